// The main window's widgets: the picture, the event handlers, the menu style and the
// open-file dialog's filters.
#include "platform/qt/qt_window.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QUrl>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/host.h"
#include "platform/qt/x11_present.h"

// ---- dialog filters -------------------------------------------------------------------------

static QString either_case(const QString& pattern) {
    if (pattern == "*.*") return "*";  // every name, with or without a dot
    QString out;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            out += QString("[%1%2]").arg(c.toLower()).arg(c.toUpper());
        else
            out += c;
    }
    return out;
}

QStringList qt_name_filters(const std::vector<PlatformFileFilter>& filters) {
    QStringList out;
    for (const PlatformFileFilter& f : filters) {
        QStringList patterns;
        for (const std::string& p : f.patterns) patterns << either_case(QString::fromStdString(p));
        out << QString::fromStdString(f.description) + " (" + patterns.join(' ') + ")";
    }
    return out;
}

void qt_setup_open_dialog(QFileDialog& d, const std::vector<PlatformFileFilter>& filters,
                          const std::string& default_ext, const std::string& start_dir) {
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    // Qt's own dialog, which shows each description as it is and nothing more
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList names = qt_name_filters(filters);
    d.setNameFilters(names);
    if (!names.isEmpty()) d.selectNameFilter(names.first());
    d.setDefaultSuffix(QString::fromStdString(default_ext));
    if (!start_dir.empty()) d.setDirectory(QFile::decodeName(QByteArray::fromStdString(start_dir)));
}

// ---- menu style -----------------------------------------------------------------------------

QtMenuStyle::QtMenuStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

void QtMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->checkType == QStyleOptionMenuItem::NotCheckable) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Draw the item without its indicator (the check column stays reserved), then a tick
    // in that column when the item is chosen.
    QStyleOptionMenuItem plain = *item;
    plain.checkType = QStyleOptionMenuItem::NotCheckable;
    plain.checked = false;
    QProxyStyle::drawControl(element, &plain, painter, widget);
    if (!item->checked) return;
    const QRect r = item->rect;
    const int size = std::min(r.height() - 6, 12);
    const QRect box(r.left() + 6, r.center().y() - size / 2, size, size);
    const bool lit = (item->state & State_Selected) && (item->state & State_Enabled);
    QPen pen(item->palette.color(lit ? QPalette::HighlightedText : QPalette::Text), 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    const QPointF tick[3] = {{box.left() + 0.5, box.top() + size * 0.55},
                             {box.left() + size * 0.4, box.bottom() - 0.5},
                             {box.right() + 0.5, box.top() + 0.5}};
    painter->drawPolyline(tick, 3);
    painter->restore();
}

// ---- the picture ---------------------------------------------------------------------------

QtPicture::QtPicture(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QtPicture::~QtPicture() = default;

void QtPicture::present_on_x11() {
    if (x11_ || QGuiApplication::platformName() != "xcb" || qEnvironmentVariable("TRIEMU_X11_PRESENT") == "0") return;
    // a fractional ratio would put the window between device pixels
    const qreal dpr = devicePixelRatioF();
    if (dpr != std::floor(dpr)) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    std::unique_ptr<X11Present> present = X11Present::open(x11->connection(), xcb_window_t(window()->winId()));
    if (!present) return;
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    if (!present->bind(xcb_window_t(winId()))) {
        setAttribute(Qt::WA_PaintOnScreen, false);
        setAttribute(Qt::WA_NoSystemBackground, false);
        return;
    }
    x11_ = std::move(present);
}

QPaintEngine* QtPicture::paintEngine() const { return x11_ ? nullptr : QWidget::paintEngine(); }

int QtPicture::fit_scale(int w, int h, int W, int H) {
    if (w <= 0 || h <= 0) return 1;
    return std::max(1, std::min(W / w, H / h));
}

QtPicture::Area QtPicture::area() const {
    // Work in device pixels so that a desktop scale factor cannot stretch a picture
    // pixel to a fractional size.
    const qreal dpr = devicePixelRatioF();
    // At a fractional ratio this widget may start between two device pixels of the
    // window; start the picture on the next whole one.
    const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0))) * dpr;
    const qreal fx = std::ceil(origin.x() - 1e-6) - origin.x(), fy = std::ceil(origin.y() - 1e-6) - origin.y();
    return {dpr, fx, fy, int(width() * dpr - fx + 1e-6), int(height() * dpr - fy + 1e-6)};
}

QRect QtPicture::placement(int W, int H) const {
    const int w = image.width(), h = image.height();
    const int s = fullscreen ? fit_scale(w, h, W, H) : scale;
    const int x = fullscreen ? (W - w * s) / 2 : 0, y = fullscreen ? (H - h * s) / 2 : 0;
    return QRect(x, y, w * s, h * s);
}

// ---- what the window says ---------------------------------------------------------------------

const char* const QtPicture::IDLE_TEXT = "No game loaded: ﾌｧｲﾙ → 開く, or drop a file here";

constexpr auto EVENT_TIME = std::chrono::milliseconds(2500);
constexpr auto ERROR_TIME = std::chrono::milliseconds(5000);
constexpr std::size_t MAX_NOTICES = 3;

void QtPicture::add_notice(const QString& text, bool error) {
    if (notices.size() == MAX_NOTICES) notices.erase(notices.begin());
    notices.push_back({text, error, std::chrono::steady_clock::now() + (error ? ERROR_TIME : EVENT_TIME)});
    update();
}

bool QtPicture::expire_notices() {
    if (notices.empty()) return false;
    const auto now = std::chrono::steady_clock::now();
    const std::size_t before = notices.size();
    std::erase_if(notices, [&](const Notice& n) { return n.until <= now; });
    return notices.size() != before;
}

// Text in device pixels, growing with the window scale: 11 px at 1x is readable over a
// 160-pixel GAMEBOY picture once wrapped.
static QFont notice_font(const QFont& base, int s, int shrink) {
    QFont f(base);
    f.setPixelSize(std::max(8, 7 + 4 * std::clamp(s, 1, 3) - shrink));
    return f;
}

void QtPicture::paint_idle(QPainter& p, int W, int H, int s) {
    p.fillRect(0, 0, W, H, QColor(0x20, 0x24, 0x2c));
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(notice_font(font(), s, 0));
    p.setPen(QColor(0xe8, 0xe8, 0xe8));
    const int margin = 8 * std::clamp(s, 1, 3);
    p.drawText(QRect(margin, 0, W - 2 * margin, H), Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(IDLE_TEXT));
    paint_notices(p, QRect(0, 0, W, H), s);
}

// The notices at the bottom of `area`, each wrapped to its width in a dark box; the text
// shrinks when they would cover more than half of it.
void QtPicture::paint_notices(QPainter& p, const QRect& area, int s) {
    if (notices.empty() || area.width() < 16 || area.height() < 16) return;
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    const int pad = 3, gap = 2;
    const int inner = area.width() - 2 * (pad + 2);
    for (int shrink = 0;; shrink++) {
        const QFont f = notice_font(font(), s, shrink);
        p.setFont(f);
        std::vector<QRect> boxes;
        int total = 0;
        for (const Notice& n : notices) {
            const QRect r = p.boundingRect(QRect(0, 0, inner, 10000), Qt::AlignLeft | Qt::TextWordWrap, n.text);
            boxes.push_back(r);
            total += r.height() + 2 * pad + gap;
        }
        if (total > area.height() / 2 && f.pixelSize() > 8) continue;
        int y = area.bottom() + 1 - gap;
        for (std::size_t i = notices.size(); i-- > 0;) {
            const QRect& r = boxes[i];
            const QRect box(area.left() + 2, y - r.height() - 2 * pad, r.width() + 2 * pad, r.height() + 2 * pad);
            p.fillRect(box, notices[i].error ? QColor(120, 16, 16, 215) : QColor(0, 0, 0, 190));
            p.setPen(notices[i].error ? QColor(0xff, 0xe0, 0x80) : Qt::white);
            p.drawText(box.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::TextWordWrap, notices[i].text);
            y = box.top() - gap;
        }
        break;
    }
    p.restore();
}

void QtPicture::present(const uint8_t* pixels, int width, int height, int s, const uint32_t* palette) {
    if (image.width() != width || image.height() != height) {
        image = QImage(width, height, QImage::Format_Indexed8);
        std::memset(palette_, 0, sizeof palette_);
        image.setColorTable(QList<QRgb>(256, 0xFF000000u));
        x11_uploaded_ = false;
    }
    // the colour table changes rarely; setting it anew would copy it each frame
    if (std::memcmp(palette_, palette, sizeof palette_) != 0) {
        shown_valid_ = false;
        x11_uploaded_ = false;
        std::memcpy(palette_, palette, sizeof palette_);
        QList<QRgb> table(256);
        for (int i = 0; i < 256; i++) table[i] = palette[i] | 0xFF000000u;
        image.setColorTable(table);
    }
    uchar* bits = image.bits();
    if (x11_) {
        // the rows that changed, which alone go to the server
        int y0 = height, y1 = 0;
        for (int y = 0; y < height; y++) {  // bottom-up
            uchar* row = bits + y * image.bytesPerLine();
            const uint8_t* in = pixels + std::size_t(height - 1 - y) * std::size_t(width);
            if (std::memcmp(row, in, std::size_t(width)) == 0) continue;
            std::memcpy(row, in, std::size_t(width));
            y0 = std::min(y0, y);
            y1 = y + 1;
        }
        x11_y0_ = std::min(x11_y0_, y0);
        x11_y1_ = std::max(x11_y1_, y1);
        scale = s;
        scaled_stale_ = true;
        x11_show();
        return;
    }
    for (int y = 0; y < height; y++)  // bottom-up
        std::memcpy(bits + y * image.bytesPerLine(), pixels + std::size_t(height - 1 - y) * std::size_t(width),
                    std::size_t(width));
    scale = s;
    scaled_stale_ = true;
    const Area a = area();
    const QRect target = placement(a.W, a.H);
    if (target != placed_ || a.dpr != 1 || a.fx != 0 || a.fy != 0) {
        update();  // moved or resized: the black around it changes too
        return;
    }
    update(target);
}

// A source row: 32-bit pixels as they are, or indices through a palette.
struct DirectRow {
    const uint32_t* in;
    uint32_t operator[](int x) const { return in[x]; }
    DirectRow operator+(int x) const { return {in + x}; }
};
struct IndexedRow {
    const uint8_t* in;
    const uint32_t* palette;
    uint32_t operator[](int x) const { return palette[in[x]]; }
    IndexedRow operator+(int x) const { return {in + x, palette}; }
};

// Output pixel i of a row is source pixel (first + i) / s.
template <class Row>
static void widen_row_any(uint32_t* out, Row in, int first, int n, int s) {
    int sx = first / s, k = first % s;
    for (int i = 0; i < n; sx++, k = 0) {
        const uint32_t v = in[sx];
        for (const int end = std::min(n, i + s - k); i < end; i++) out[i] = v;
    }
}

// The same with the scale known, whole blocks in a loop that the compiler can unroll.
template <int S, class Row>
static void widen_row(uint32_t* out, Row in, int first, int n) {
    const int lead = std::min(n, (S - first % S) % S);  // the end of a block cut on the left
    widen_row_any(out, in, first, lead, S);
    const Row src = in + (first + lead) / S;
    uint32_t* dst = out + lead;
    const int blocks = (n - lead) / S;
    for (int b = 0; b < blocks; b++) {
        const uint32_t v = src[b];
        for (int k = 0; k < S; k++) dst[b * S + k] = v;
    }
    widen_row_any(dst + blocks * S, src + blocks, 0, n - lead - blocks * S, S);
}

template <class Row>
static void widen(uint32_t* out, Row in, int first, int n, int s) {
    switch (s) {
    case 1: widen_row<1>(out, in, first, n); break;
    case 2: widen_row<2>(out, in, first, n); break;
    case 3: widen_row<3>(out, in, first, n); break;
    case 4: widen_row<4>(out, in, first, n); break;
    default: widen_row_any(out, in, first, n, s); break;
    }
}

// Copies a row past the cache where the target has SSE2: the rows go to the window system,
// which reads them in another process, so filling this core's cache with them (after first
// reading each line in) only costs time.
static void copy_row(uint32_t* out, const uint32_t* in, int n) {
#if defined(__SSE2__)
    int i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 15) != 0; i++) out[i] = in[i];
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    for (; i < n; i++) out[i] = in[i];
#else
    std::memcpy(out, in, std::size_t(n) * 4);
#endif
}

void QtPicture::put_scaled(uchar* dst, qsizetype stride, const QRect& r, QPoint origin, const QImage& src, int s) {
    const int first = r.left() - origin.x(), n = r.width();
    // each source row widened once here, in the cache, then copied to the rows of its block
    std::vector<uint32_t> row(std::size_t(std::max(n, 0)));
    const bool indexed = src.format() == QImage::Format_Indexed8;
    uint32_t palette[256] = {};
    if (indexed)
        for (int i = 0; i < src.colorCount() && i < 256; i++) palette[i] = src.color(i);
    int row_sy = -1;
    for (int y = r.top(); y <= r.bottom(); y++) {
        const int sy = (y - origin.y()) / s;
        const uint32_t* made = row.data();
        if (indexed) {
            if (sy != row_sy) widen(row.data(), IndexedRow{src.constScanLine(sy), palette}, first, n, s);
        } else {
            const auto* in = reinterpret_cast<const uint32_t*>(src.constScanLine(sy));
            if (s == 1) made = in + first;
            else if (sy != row_sy) widen(row.data(), DirectRow{in}, first, n, s);
        }
        row_sy = sy;
        copy_row(reinterpret_cast<uint32_t*>(dst + y * stride) + r.left(), made, n);
    }
#if defined(__SSE2__)
    _mm_sfence();  // the streamed stores are seen before the window system reads the rows
#endif
}

// Spans of changed pixels closer together than this are written as one.
constexpr int SPAN_GAP = 8;
// Below this scale finding the changes costs more than writing the whole picture.
constexpr int DELTA_SCALE = 3;

void QtPicture::put_changed(uchar* dst, qsizetype stride, QPoint origin, const QImage& src, const QImage& old, int s) {
    const int w = src.width(), W = w * s;
    uint32_t palette[256] = {};
    for (int i = 0; i < src.colorCount() && i < 256; i++) palette[i] = src.color(i);
    std::vector<uint32_t> row(static_cast<std::size_t>(W));
    // Spans are widened to whole 64-byte lines of the window's memory: a streamed store
    // to part of a line, or a plain store beside streamed ones, costs more than the line.
    const bool lines = stride % 64 == 0;
    const int lead = int((reinterpret_cast<uintptr_t>(dst) + std::size_t(origin.x()) * 4) % 64) / 4;
    for (int sy = 0; sy < src.height(); sy++) {
        const uint8_t* a = src.constScanLine(sy);
        const uint8_t* b = old.constScanLine(sy);
        int written = 0;  // the end of what this row has written, in output pixels
        const auto put = [&](int x0, int x1) {  // source pixels [x0, x1) of this row
            int d0 = x0 * s, d1 = x1 * s;
            if (lines) {
                d0 = std::max(written, (d0 + lead) / 16 * 16 - lead);
                d1 = std::min(W, (d1 + lead + 15) / 16 * 16 - lead);
            }
            d0 = std::max(d0, 0);
            written = d1;
            if (d1 <= d0) return;
            widen(row.data(), IndexedRow{a, palette}, d0, d1 - d0, s);
            for (int k = 0; k < s; k++)
                copy_row(reinterpret_cast<uint32_t*>(dst + (origin.y() + sy * s + k) * stride) + origin.x() + d0,
                         row.data(), d1 - d0);
        };
        int start = -1, end = 0;  // the span gathered so far
        for (int x = 0; x < w; x += 8) {
            const int n = std::min(8, w - x);
            uint64_t wa = 0, wb = 0;
            std::memcpy(&wa, a + x, std::size_t(n));
            std::memcpy(&wb, b + x, std::size_t(n));
            const uint64_t d = wa ^ wb;
            if (!d) continue;
            int lo = x, hi = x + n;  // the first and one past the last pixel that differ
            if constexpr (std::endian::native == std::endian::little) {
                lo = x + std::countr_zero(d) / 8;
                hi = x + 8 - std::countl_zero(d) / 8;
            }
            if (start >= 0 && lo - end > SPAN_GAP) {
                put(start, end);
                start = -1;
            }
            if (start < 0) start = lo;
            end = hi;
        }
        if (start >= 0) put(start, end);
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// The painter's own image when it draws straight into one of 32-bit pixels (the window's
// backing store), with no transform left but a shift; else null.
static QImage* device_image(QPainter& p) {
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
    QPaintDevice* d = engine->paintDevice();
    if (!d || d->devType() != QInternal::Image) return nullptr;
    auto* img = static_cast<QImage*>(d);
    const QImage::Format f = img->format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    if (p.deviceTransform().type() > QTransform::TxTranslate) return nullptr;
    return img;
}

void QtPicture::paintEvent(QPaintEvent* e) {
    // Exposed, resized or asked for: all of it again. A grab or a render still paints.
    if (x11_ && !redirected(nullptr) && !sharedPainter()) {
        x11_borders_ = false;
        x11_show();
        return;
    }
    QPainter p(this);
    const Area a = area();
    p.scale(1 / a.dpr, 1 / a.dpr);
    p.translate(a.fx, a.fy);
    // the part to paint, in the painter's device pixels
    const QRectF er(e->rect());
    const QRect want = QRectF(er.x() * a.dpr - a.fx, er.y() * a.dpr - a.fy, er.width() * a.dpr, er.height() * a.dpr)
                           .toAlignedRect() &
                       QRect(0, 0, a.W, a.H);
    paint_area(p, a.W, a.H, want);
}

void QtPicture::paint_area(QPainter& p, int W, int H, const QRect& want) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (idle) {
        shown_valid_ = false;
        paint_idle(p, W, H, fullscreen ? std::max(1, std::min(W / 256, H / 240)) : scale);
        return;
    }
    if (image.isNull()) {
        shown_valid_ = false;
        // nothing presented yet: the window's own background
        p.fillRect(want, fullscreen ? Qt::black : Qt::white);
        paint_notices(p, QRect(0, 0, W, H), scale);
        return;
    }
    const QRect target = placement(W, H);
    placed_ = target;
    if (!target.contains(want)) {
        const QRect around[4] = {QRect(0, 0, W, target.top()), QRect(0, target.bottom() + 1, W, H - target.bottom() - 1),
                                 QRect(0, target.top(), target.left(), target.height()),
                                 QRect(target.right() + 1, target.top(), W - target.right() - 1, target.height())};
        for (const QRect& r : around)
            if (r.intersects(want)) p.fillRect(r & want, Qt::black);
    }
    const QRect part = target & want;
    if (part.isEmpty()) return;
    const int s = target.width() / image.width();
    paint_picture(p, part, target, s);
    paint_notices(p, target, s);
}

// A row of indices as 32-bit pixels, past the cache where the target has SSE2: the server
// reads them from another core.
static void convert_row(uint32_t* out, const uint8_t* in, int n, const uint32_t* palette) {
    int x = 0;
#if defined(__SSE2__)
    for (; x < n && (reinterpret_cast<uintptr_t>(out + x) & 15) != 0; x++) out[x] = palette[in[x]];
    for (; x + 4 <= n; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_setr_epi32(int(palette[in[x]]), int(palette[in[x + 1]]), int(palette[in[x + 2]]),
                                        int(palette[in[x + 3]])));
#endif
    for (; x < n; x++) out[x] = palette[in[x]];
}

void QtPicture::x11_show() {
    const Area a = area();
    const QRect target = image.isNull() ? QRect() : placement(a.W, a.H);
    if (idle || image.isNull() || !notices.empty() ||
        !X11Present::scales_exactly(target.width() / image.width(), image.width(), image.height())) {
        // rare: painted here as Qt's painting would, and put whole
        uint32_t* px = x11_->canvas(a.W, a.H);
        if (!px) return;
        QImage canvas(reinterpret_cast<uchar*>(px), a.W, a.H, qsizetype(a.W) * 4, QImage::Format_RGB32);
        {
            QPainter p(&canvas);
            paint_area(p, a.W, a.H, canvas.rect());
        }
        x11_->put_canvas();
        x11_->flush();
        x11_borders_ = false;
        return;
    }
    const int w = image.width(), h = image.height();
    if (!x11_uploaded_) {
        x11_y0_ = 0;
        x11_y1_ = h;
    }
    if (x11_y0_ < x11_y1_) {
        uint32_t* out = x11_->frame(w, h);
        if (!out) return;
        for (int y = x11_y0_; y < x11_y1_; y++) convert_row(out + std::size_t(y) * std::size_t(w), image.constScanLine(y), w, palette_);
#if defined(__SSE2__)
        _mm_sfence();  // the streamed stores are seen before the server reads the rows
#endif
        if (!x11_->upload(x11_y0_, x11_y1_)) {  // a new pixmap: all of it
            for (int y = 0; y < h; y++) convert_row(out + std::size_t(y) * std::size_t(w), image.constScanLine(y), w, palette_);
#if defined(__SSE2__)
            _mm_sfence();
#endif
            x11_->upload(0, h);
        }
        x11_uploaded_ = true;
        x11_y0_ = h;
        x11_y1_ = 0;
    } else if (x11_borders_ && target == placed_) {
        return;  // the window shows this frame already
    }
    x11_->compose(target.x(), target.y(), target.width() / image.width(), a.W, a.H, !x11_borders_ || target != placed_);
    placed_ = target;
    x11_borders_ = true;
    x11_->flush();
}

void QtPicture::paint_picture(QPainter& p, const QRect& part, const QRect& target, int s) {
    if (QImage* dev = device_image(p)) {
        // Written in place: a drawImage would first need the picture made at its scale
        // and then copied. constBits, because bits() may detach the image from the buffer
        // that the window system shows.
        const QTransform& t = p.deviceTransform();
        const QPoint shift(qRound(t.dx()), qRound(t.dy()));
        const QRect r = part.translated(shift) & dev->rect(), at = target.translated(shift);
        uchar* bits = const_cast<uchar*>(dev->constBits());
        const bool whole = r == at;
        // a grab or a render paints elsewhere and leaves the window as it is
        QBackingStore* store = backingStore();
        const bool on_window = store && store->paintDevice() == static_cast<QPaintDevice*>(dev);
        if (on_window && whole && s >= DELTA_SCALE && shown_valid_ && shown_bits_ == bits && shown_stride_ == dev->bytesPerLine() &&
            shown_device_ == dev->size() && shown_at_ == at && shown_scale_ == s)
            put_changed(bits, dev->bytesPerLine(), at.topLeft(), image, shown_, s);
        else if (!r.isEmpty())
            put_scaled(bits, dev->bytesPerLine(), r, at.topLeft(), image, s);
        if (!on_window) return;
        // Kept where the device keeps what was painted (the backing store of an X11 or
        // an offscreen window is one image whose painted parts are not cleared first, as
        // long as the window has no alpha channel) and the notices painted next leave the
        // picture as it is.
        static const bool kept = QGuiApplication::platformName() == "xcb" || QGuiApplication::platformName() == "offscreen";
        const QWindow* w = window()->windowHandle();
        shown_valid_ = kept && whole && s >= DELTA_SCALE && notices.empty() && w && !w->format().hasAlpha();
        if (shown_valid_) {
            if (shown_.size() != image.size()) shown_ = QImage(image.size(), QImage::Format_Indexed8);
            std::memcpy(shown_.bits(), image.constBits(), std::size_t(image.sizeInBytes()));
            shown_bits_ = bits;
            shown_stride_ = dev->bytesPerLine();
            shown_device_ = dev->size();
            shown_at_ = at;
            shown_scale_ = s;
        }
        return;
    }
    // Replicated here rather than by a scaled drawImage, whose fixed-point stepping
    // drifts by a pixel at large factors.
    if (scaled_stale_ || scaled_.size() != target.size()) {
        if (scaled_.size() != target.size()) scaled_ = QImage(target.size(), QImage::Format_RGB32);
        put_scaled(scaled_.bits(), scaled_.bytesPerLine(), scaled_.rect(), QPoint(0, 0), image, s);
        scaled_stale_ = false;
    }
    p.drawImage(part.topLeft(), scaled_, part.translated(-target.topLeft()));
}

void QtPicture::resizeEvent(QResizeEvent* e) {
    forget_shown();
    x11_borders_ = false;
    QWidget::resizeEvent(e);
}

void QtPicture::moveEvent(QMoveEvent* e) {
    forget_shown();
    QWidget::moveEvent(e);
}

// ---- the window ------------------------------------------------------------------------------

QtMainWindow::QtMainWindow(QtPlatform& owner)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      owner_(owner) {
    setAcceptDrops(true);
}

void QtMainWindow::keyPressEvent(QKeyEvent* e) { owner_.key_event(*e, true); }
void QtMainWindow::keyReleaseEvent(QKeyEvent* e) { owner_.key_event(*e, false); }

void QtMainWindow::closeEvent(QCloseEvent* e) {
    // The window stays until the controller has acted on the quit.
    e->ignore();
    owner_.close_requested();
}

static QString first_local_file(const QMimeData* m) {
    if (!m || !m->hasUrls()) return {};
    for (const QUrl& u : m->urls())
        if (u.isLocalFile()) return u.toLocalFile();
    return {};
}

void QtMainWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (!first_local_file(e->mimeData()).isEmpty()) e->acceptProposedAction();
}

void QtMainWindow::dropEvent(QDropEvent* e) {
    const QString path = first_local_file(e->mimeData());
    if (path.isEmpty()) return;
    e->acceptProposedAction();
    host_on_drop(QFile::encodeName(path).toStdString());
    activateWindow();
    if (owner_.picture()) owner_.picture()->setFocus();
}

// Whatever may give the window a new backing store, or another in place of the one painted.
bool QtMainWindow::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::PlatformSurface:
    case QEvent::WinIdChange:
        if (owner_.picture()) owner_.picture()->forget_shown();
        break;
    default: break;
    }
    return QMainWindow::event(e);
}

void QtMainWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && !isActiveWindow()) owner_.focus_lost();
    QMainWindow::changeEvent(e);
}
