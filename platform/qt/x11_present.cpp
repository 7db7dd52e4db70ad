// The X11 presentation: shared-memory uploads at the picture's own size, scaled by RENDER.
#include "platform/qt/x11_present.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/render.h>
#include <xcb/shm.h>

#include <bit>
#include <cstdlib>

namespace {

// Owns a reply that xcb allocated with malloc, so each early return in open still frees it.
// Copying is deleted because two owners would free the same pointer twice, and a failed request
// leaves r null, which the bool test reports.
template <class T>
struct Reply {
    T* r;
    explicit Reply(T* p) : r(p) {}
    ~Reply() { std::free(r); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return r; }
    explicit operator bool() const { return r != nullptr; }
};

// Waits for the server's verdict on a request sent in its _checked form, which costs a round trip.
// That is why set-up calls such as bind and attach use it and the per-frame drawing does not.
bool checked(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* e = xcb_request_check(c, cookie);
    std::free(e);
    return e == nullptr;
}

// 0x00RRGGBB in 24 bits of depth, no alpha
bool is_rgb24(const xcb_render_pictforminfo_t& f) {
    // The masks and shifts mean something only for a direct format, and depth 24 also keeps out
    // the 32-bit formats that carry alpha.
    const xcb_render_directformat_t& d = f.direct;
    return f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 24 && d.red_shift == 16 && d.red_mask == 0xFF &&
           d.green_shift == 8 && d.green_mask == 0xFF && d.blue_shift == 0 && d.blue_mask == 0xFF && d.alpha_mask == 0;
}

}  // namespace

// Tests everything the later drawing takes for granted and returns null at the first thing
// lacking, so the other methods need not test for it again.
std::unique_ptr<X11Present> X11Present::open(xcb_connection_t* c, xcb_window_t probe) {
    if (!c || xcb_connection_has_error(c) || !probe) return nullptr;
    // These two replies belong to the connection's cache and must not be freed, so they stay out
    // of Reply.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(c, &xcb_render_id);
    if (!shm || !shm->present || !render || !render->present) return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool lsb = std::endian::native == std::endian::little;
    // Pixels are written as native 32-bit words and the server copies them as they are, so a
    // different byte order would swap the colour channels.
    if (setup->image_byte_order != (lsb ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST)) return nullptr;
    bool words = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == 24) words = it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    if (!words) return nullptr;

    // All five requests go out before the first reply is read, so together they wait for about one
    // round trip instead of five.
    const auto shm_version = xcb_shm_query_version(c);
    const auto render_version = xcb_render_query_version(c, 0, 11);
    const auto formats_cookie = xcb_render_query_pict_formats(c);
    const auto attrs_cookie = xcb_get_window_attributes(c, probe);
    const auto geometry_cookie = xcb_get_geometry(c, probe);
    // A null error pointer makes xcb drop an error and return null. All five replies are collected
    // before any is tested, so none stays behind in the connection's queue.
    Reply sv(xcb_shm_query_version_reply(c, shm_version, nullptr));
    Reply rv(xcb_render_query_version_reply(c, render_version, nullptr));
    Reply formats(xcb_render_query_pict_formats_reply(c, formats_cookie, nullptr));
    Reply attrs(xcb_get_window_attributes_reply(c, attrs_cookie, nullptr));
    Reply geometry(xcb_get_geometry_reply(c, geometry_cookie, nullptr));
    // transforms and filters came with RENDER 0.6
    if (!sv || !rv || !formats || !attrs || !geometry || (rv->major_version == 0 && rv->minor_version < 6)) return nullptr;
    if (geometry->depth != 24) return nullptr;
    uint32_t rgb24 = 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.r); it.rem; xcb_render_pictforminfo_next(&it))
        if (is_rgb24(*it.data)) rgb24 = it.data->id;
    // the window's own format, which must be the same so that pixels go in unchanged
    uint32_t visual_format = 0;
    // Pictures are made with rgb24_ for the pixmap and the window alike, so the probe's visual has
    // to map to that very format.
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.r); s.rem; xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                if (v.data->visual == attrs->visual) visual_format = v.data->format;
    if (!rgb24 || visual_format != rgb24) return nullptr;

    // From here on a failure destroys p, whose ids are still zero, so the destructor has nothing
    // to free on the server. The segment tried next holds 256 * 240 * 4 = 245760 bytes and stays
    // as frames_[0], serving frames up to that size without a new one.
    std::unique_ptr<X11Present> p(new X11Present(c));
    p->rgb24_ = rgb24;
    // the server shares memory with this process (not so over a network)
    if (!p->attach(p->frames_[0], std::size_t(256) * 240 * 4)) return nullptr;
    return p;
}

bool X11Present::bind(xcb_window_t window) {
    // Both requests are queued before either is checked. An id is stored only when its object
    // exists, so the destructor never frees one the server refused.
    const uint32_t picture = xcb_generate_id(c_), gc = xcb_generate_id(c_);
    const auto picture_made = xcb_render_create_picture_checked(c_, picture, window, rgb24_, 0, nullptr);
    const auto gc_made = xcb_create_gc_checked(c_, gc, window, 0, nullptr);
    const bool picture_ok = checked(c_, picture_made), gc_ok = checked(c_, gc_made);
    if (picture_ok) window_picture_ = picture;
    if (gc_ok) window_gc_ = gc;
    window_ = window;
    return picture_ok && gc_ok;
}

// The connection is only borrowed and stays open. Since it lives on, the flush at the end is what
// sends the queued frees.
X11Present::~X11Present() {
    for (Segment& s : frames_) release(s);
    release(canvas_);
    if (pixmap_picture_) xcb_render_free_picture(c_, pixmap_picture_);
    if (pixmap_gc_) xcb_free_gc(c_, pixmap_gc_);
    if (pixmap_) xcb_free_pixmap(c_, pixmap_);
    if (window_picture_) xcb_render_free_picture(c_, window_picture_);
    if (window_gc_) xcb_free_gc(c_, window_gc_);
    xcb_flush(c_);
}

// Whatever s held is gone even when this fails, leaving it empty with size 0, so the next call of
// pixels tries again.
bool X11Present::attach(Segment& s, std::size_t bytes) {
    release(s);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const uint32_t seg = xcb_generate_id(c_);
    // The last argument makes the server's mapping read-only: it only ever takes pixels out of the
    // segment.
    const bool ok = checked(c_, xcb_shm_attach_checked(c_, seg, uint32_t(id), 1));
    // Marking it for removal now, on success and refusal alike, means the memory cannot outlive
    // both mappings, even if the process dies without running its destructor.
    shmctl(id, IPC_RMID, nullptr);  // freed once both sides have let go
    if (!ok) {
        shmdt(addr);
        return false;
    }
    s.seg = seg;
    s.addr = addr;
    s.size = bytes;
    return true;
}

// The detach is queued behind any put that still reads the segment, and the server has its own
// mapping, so unmapping here at once does not disturb that read. Discarding the fence's reply
// keeps it from lingering unread in xcb.
void X11Present::release(Segment& s) {
    if (s.fenced) xcb_discard_reply(c_, s.fence);
    s.fenced = false;
    if (s.seg) xcb_shm_detach(c_, s.seg);
    if (s.addr) shmdt(s.addr);
    s = Segment{};
}

// The server answers in order, so once this reply is here the put before it has been carried out.
// The focus itself is of no interest.
void X11Present::wait(Segment& s) {
    if (!s.fenced) return;
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus_cookie_t{s.fence}, nullptr));
    s.fenced = false;
}

// A put has no reply of its own, so a small request that has one is sent right behind it.
void X11Present::fence(Segment& s) {
    s.fence = xcb_get_input_focus(c_).sequence;
    s.fenced = true;
}

// Segment s, free of the server's last read, holding w x h pixels; null on a failure.
uint32_t* X11Present::pixels(Segment& s, int w, int h) {
    wait(s);
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    // The range is tested before attach can run, so a negative size never reaches shmget. The
    // limit keeps sizes within the protocol's 16-bit fields; a larger segment is kept for a
    // smaller picture.
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF || (s.size < bytes && !attach(s, bytes))) return nullptr;
    return static_cast<uint32_t*>(s.addr);
}

// Hands out the segment that the next upload reads. As the two alternate, it may hold an older
// picture than the last one, so the caller must write at least the rows it will upload.
uint32_t* X11Present::frame(int w, int h) {
    uint32_t* p = pixels(frames_[next_], w, h);
    if (!p) return nullptr;
    frame_w_ = w;
    frame_h_ = h;
    return p;
}

bool X11Present::upload(int y0, int y1) {
    Segment& s = frames_[next_];
    if (!s.seg || frame_w_ <= 0) return false;
    const bool made = pixmap_w_ != frame_w_ || pixmap_h_ != frame_h_;
    if (made) {
        if (pixmap_picture_) xcb_render_free_picture(c_, pixmap_picture_);
        if (pixmap_gc_) xcb_free_gc(c_, pixmap_gc_);
        if (pixmap_) xcb_free_pixmap(c_, pixmap_);
        pixmap_ = xcb_generate_id(c_);
        // The depth must be that of rgb24_, or the picture made on this pixmap would be refused.
        xcb_create_pixmap(c_, 24, pixmap_, window_, uint16_t(frame_w_), uint16_t(frame_h_));
        pixmap_gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, pixmap_gc_, pixmap_, 0, nullptr);
        pixmap_picture_ = xcb_generate_id(c_);
        xcb_render_create_picture(c_, pixmap_picture_, pixmap_, rgb24_, 0, nullptr);
        static const char nearest[] = "nearest";
        xcb_render_set_picture_filter(c_, pixmap_picture_, sizeof nearest - 1, nearest, 0, nullptr);
        pixmap_w_ = frame_w_;
        pixmap_h_ = frame_h_;
        // A new picture has no transform yet, so compose has to send one even if the scale is
        // unchanged.
        scale_ = 0;
    }
    // A new pixmap's contents are undefined, so a partial upload would show garbage around it. The
    // segment is not swapped, so the caller can complete the same frame and call again with all
    // rows.
    if (made && (y0 != 0 || y1 != frame_h_)) return false;
    if (y1 <= y0) return true;
    // Source and destination rows are the same: for y0 = 8 and y1 = 16, eight rows are read from
    // row 8 of the segment and land at row 8 of the pixmap.
    xcb_shm_put_image(c_, pixmap_, pixmap_gc_, uint16_t(frame_w_), uint16_t(frame_h_), 0, uint16_t(y0), uint16_t(frame_w_),
                      uint16_t(y1 - y0), 0, int16_t(y0), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, s.seg, 0);
    fence(s);
    next_ ^= 1;
    return true;
}

// The server samples the source at (x + 1/2) * k + c for window pixel x, in 16.16 fixed
// point, where k = 1/s rounded down, and rounds down (a sample at exactly n goes to n - 1).
// k * s falls short of 1 by d/65536, which adds up over the blocks: the offset c that keeps
// every sample in its own block of n, when there is one (not so at scales far beyond any
// screen's).
bool X11Present::scale_offset(int s, int n, int32_t& c) {
    if (s <= 0 || n <= 0) return false;
    // For s = 3 and n = 256: k = 21845, d = 1 and half = 10923, so lo = -10667, hi = 10923 and c =
    // 128. For s = 20, k = 3276 and d = 16 give lo = 2443 above hi = 1654, and the scale is
    // refused.
    const int64_t k = 0x10000 / s, d = 0x10000 - k * s, half = (k + 1) / 2;
    // the first pixel of the last block above its start, the last of the first below its end
    const int64_t lo = int64_t(n - 1) * d + 1 - half, hi = d + k - half;
    if (lo > hi) return false;
    c = int32_t(lo + (hi - lo) / 2);  // the middle, for servers that compute otherwise
    return true;
}

// The offset depends on the length, so width and height are tested apart; one can fail where the
// other passes.
bool X11Present::scales_exactly(int s, int w, int h) {
    int32_t c = 0;
    return scale_offset(s, w, c) && scale_offset(s, h, c);
}

// Draws nothing until an upload has made the pixmap, or when the scale cannot be exact.
void X11Present::compose(int x, int y, int s, int W, int H, bool borders) {
    if (!pixmap_picture_ || !scales_exactly(s, pixmap_w_, pixmap_h_)) return;
    if (s != scale_) {
        int32_t cx = 0, cy = 0;
        scale_offset(s, pixmap_w_, cx);
        scale_offset(s, pixmap_h_, cy);
        const int32_t k = 0x10000 / s;
        // The matrix maps window pixels back to source pixels, hence k = 1/s on the diagonal and
        // the offsets in the last column.
        const xcb_render_transform_t t = {k, 0, cx, 0, k, cy, 0, 0, 0x10000};
        xcb_render_set_picture_transform(c_, pixmap_picture_, t);
        scale_ = s;
    }
    const int w = pixmap_w_ * s, h = pixmap_h_ * s;
    xcb_render_composite(c_, XCB_RENDER_PICT_OP_SRC, pixmap_picture_, 0, window_picture_, 0, 0, 0, 0, int16_t(x),
                         int16_t(y), uint16_t(w), uint16_t(h));
    if (!borders) return;
    xcb_rectangle_t around[4];
    uint32_t n = 0;
    const auto add = [&](int rx, int ry, int rw, int rh) {
        if (rw > 0 && rh > 0) around[n++] = {int16_t(rx), int16_t(ry), uint16_t(rw), uint16_t(rh)};
    };
    // Full-width strips above and below, then the sides between them. A 256 x 240 picture at scale
    // 4 centred in 1920 x 1080 has its corner at (448, 60), giving two strips of 1920 x 60 and two
    // of 448 x 960. Empty strips are dropped by add.
    add(0, 0, W, y);
    add(0, y + h, W, H - y - h);
    add(0, y, x, h);
    add(x + w, y, W - x - w, h);
    if (n) xcb_render_fill_rectangles(c_, XCB_RENDER_PICT_OP_SRC, window_picture_, {0, 0, 0, 0xFFFF}, n, around);
}

// There is only one canvas segment, so this waits until the server has read the previous
// put_canvas.
uint32_t* X11Present::canvas(int W, int H) {
    uint32_t* p = pixels(canvas_, W, H);
    if (!p) return nullptr;
    canvas_w_ = W;
    canvas_h_ = H;
    return p;
}

// Copies straight to the window without scaling, so it needs bind for window_gc_ but no pixmap.
void X11Present::put_canvas() {
    if (!canvas_.seg || canvas_w_ <= 0) return;
    xcb_shm_put_image(c_, window_, window_gc_, uint16_t(canvas_w_), uint16_t(canvas_h_), 0, 0, uint16_t(canvas_w_),
                      uint16_t(canvas_h_), 0, 0, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, canvas_.seg, 0);
    fence(canvas_);
}

void X11Present::flush() { xcb_flush(c_); }
