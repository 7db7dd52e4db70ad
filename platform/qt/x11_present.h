// Frames shown past Qt's painting, on an X server with MIT-SHM and RENDER: a frame goes at
// its own size into shared memory, from there into a pixmap of the server's, and the server
// scales it into the window by a whole factor, nearest pixel, so that this process writes a
// picture's own pixels and never its scaled copy. Requests are only queued and flushed: a
// shared segment is written again only after a reply that follows its last use, which by
// then has long arrived.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class X11Present {
public:
    // Null unless the server has both extensions at the versions needed, shares memory with
    // this process, keeps 24-bit pixels as 32-bit words of this byte order, and `probe` (a
    // window of the visual that the picture's will have) is 24 bits deep with 0x00RRGGBB
    // pixels.
    static std::unique_ptr<X11Present> open(xcb_connection_t* c, xcb_window_t probe);
    // Draws into `window` from now on; false when the server refused it.
    bool bind(xcb_window_t window);
    ~X11Present();
    X11Present(const X11Present&) = delete;
    X11Present& operator=(const X11Present&) = delete;

    // Memory for a w x h frame, 32-bit 0x00RRGGBB pixels in rows of w; null on a failure.
    uint32_t* frame(int w, int h);
    // Rows [y0, y1) of the frame written last into the server's pixmap, which holds the rest
    // of it already unless it was made anew; false when it was (then all of them are needed).
    bool upload(int y0, int y1);
    // Whether the server can scale a w x h pixmap by s with each block exactly s x s.
    static bool scales_exactly(int s, int w, int h);
    // The pixmap at scale s with its corner at (x, y); with `borders`, black over the rest
    // of the W x H window.
    void compose(int x, int y, int s, int W, int H, bool borders);
    // Memory for the whole window's pixels, W x H in rows of W (each row a whole number of
    // 32-bit words), and its writing into the window.
    uint32_t* canvas(int W, int H);
    void put_canvas();
    void flush();

private:
    struct Segment {
        uint32_t seg = 0;  // the server's name for it, 0 when none is attached
        void* addr = nullptr;
        std::size_t size = 0;
        bool fenced = false;
        unsigned int fence = 0;  // the sequence of the request that follows its last use
    };
    explicit X11Present(xcb_connection_t* c) : c_(c) {}
    static bool scale_offset(int s, int n, int32_t& c);
    bool attach(Segment& s, std::size_t bytes);
    uint32_t* pixels(Segment& s, int w, int h);
    void release(Segment& s);
    void wait(Segment& s);
    void fence(Segment& s);

    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    uint32_t window_picture_ = 0, rgb24_ = 0;
    uint32_t window_gc_ = 0;
    Segment frames_[2];  // used in turn
    int next_ = 0;
    Segment canvas_;
    int canvas_w_ = 0, canvas_h_ = 0;
    uint32_t pixmap_ = 0, pixmap_picture_ = 0, pixmap_gc_ = 0;
    int pixmap_w_ = 0, pixmap_h_ = 0, frame_w_ = 0, frame_h_ = 0;
    int scale_ = 0;  // the transform the pixmap's picture has
};
