// The main window's widgets: the picture, the event handlers, the menu style and the
// open-file dialog's filters.
#include "platform/qt/qt_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/host.h"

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
                          const std::string& default_ext) {
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    // Qt's own dialog, which shows each description as it is and nothing more
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList names = qt_name_filters(filters);
    d.setNameFilters(names);
    if (!names.isEmpty()) d.selectNameFilter(names.first());
    d.setDefaultSuffix(QString::fromStdString(default_ext));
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

int QtPicture::fit_scale(int w, int h, int W, int H) {
    if (w <= 0 || h <= 0) return 1;
    return std::max(1, std::min(W / w, H / h));
}

void QtPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Work in device pixels so that a desktop scale factor cannot stretch a picture
    // pixel to a fractional size.
    const qreal dpr = devicePixelRatioF();
    // At a fractional ratio this widget may start between two device pixels of the
    // window; start the picture on the next whole one.
    const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0))) * dpr;
    const qreal fx = std::ceil(origin.x() - 1e-6) - origin.x(), fy = std::ceil(origin.y() - 1e-6) - origin.y();
    const int W = int(width() * dpr - fx + 1e-6), H = int(height() * dpr - fy + 1e-6);
    p.scale(1 / dpr, 1 / dpr);
    p.translate(fx, fy);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (idle) {
        paint_idle(p, W, H, fullscreen ? std::max(1, std::min(W / 256, H / 240)) : scale);
        return;
    }
    if (image.isNull()) {
        // nothing presented yet: the window's own background
        p.fillRect(0, 0, W, H, fullscreen ? Qt::black : Qt::white);
        paint_notices(p, QRect(0, 0, W, H), scale);
        return;
    }
    const int w = image.width(), h = image.height();
    const int s = fullscreen ? fit_scale(w, h, W, H) : scale;
    const int x = fullscreen ? (W - w * s) / 2 : 0, y = fullscreen ? (H - h * s) / 2 : 0;
    // Replicated here rather than by a scaled drawImage, whose fixed-point stepping
    // drifts by a pixel at large factors.
    if (dirty || scaled.width() != w * s || scaled.height() != h * s) {
        scaled = replicate(image, s);
        dirty = false;
    }
    const QRect target(x, y, w * s, h * s);
    const QRegion outside = QRegion(0, 0, W, H).subtracted(target);
    for (const QRect& r : outside) p.fillRect(r, Qt::black);
    p.drawImage(x, y, scaled);
    paint_notices(p, target, s);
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

QImage QtPicture::replicate(const QImage& src, int s) {
    if (s <= 1) return src;
    QImage out(src.width() * s, src.height() * s, QImage::Format_RGB32);
    for (int y = 0; y < src.height(); y++) {
        const auto* in = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y * s));
        for (int x = 0; x < src.width(); x++)
            for (int k = 0; k < s; k++) *row++ = in[x];
        for (int k = 1; k < s; k++) std::memcpy(out.scanLine(y * s + k), out.constScanLine(y * s), std::size_t(out.bytesPerLine()));
    }
    return out;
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

void QtMainWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && !isActiveWindow()) owner_.focus_lost();
    QMainWindow::changeEvent(e);
}
