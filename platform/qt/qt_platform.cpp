// The desktop platform's services: window sizing, menu state, blit, message pump,
// dialogs, keys, and the SDL2 sound output and joystick.
#include "platform/qt/qt_platform.h"

#include <SDL.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/report.h"
#include "base/signals.h"
#include "control/emu.h"
#include "host/host.h"
#include "platform/qt/qt_keys.h"
#include "platform/qt/qt_window.h"

// Items of the settings groups carry check marks; the others (open, reset...) never do.
static bool in_settings_group(int id) {
    for (int g = 0; g < MENU_GROUP_COUNT; g++)
        for (const MenuChoice* m = menu_group(g); m->id; m++)
            if (m->id == id) return true;
    return false;
}

// The window icon, the same design as io.github.triemu.triemu.svg: a pad with a cross and two buttons.
static QIcon app_icon() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x3a, 0x67));
    p.drawRoundedRect(QRectF(2, 14, 60, 36), 14, 14);
    p.setBrush(QColor(0xee, 0xee, 0xee));
    p.drawRect(QRectF(12, 28, 16, 6));
    p.drawRect(QRectF(17, 23, 6, 16));
    p.setBrush(QColor(0xe0, 0x4f, 0x3f));
    p.drawEllipse(QRectF(38, 30, 8, 8));
    p.drawEllipse(QRectF(49, 25, 8, 8));
    return QIcon(pm);
}

// What the controller reports goes over the picture of the window that exists.
static QtPlatform* report_window = nullptr;

// A notice starts with a capital, as a sentence would ("cannot open ..." on stderr).
static void show_report(int kind, const std::string& text) {
    if (!report_window || !report_window->picture()) return;
    QString shown = QString::fromStdString(text);
    if (!shown.isEmpty()) shown[0] = shown[0].toUpper();
    report_window->picture()->add_notice(shown, kind == REPORT_ERROR);
}

QtPlatform::QtPlatform() = default;
QtPlatform::~QtPlatform() {
    if (report_window == this) {
        report_window = nullptr;
        emu_report.sink = nullptr;
    }
    audio_.close();
}

QAction* QtPlatform::action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void QtPlatform::add_items(QMenu* menu, const std::vector<PlatformMenuItem>& items) {
    for (const PlatformMenuItem& m : items) {
        if (m.separator) {
            menu->addSeparator();
        } else if (!m.children.empty()) {
            add_items(menu->addMenu(QString::fromStdString(m.caption)), m.children);
        } else {
            QAction* a = menu->addAction(QString::fromStdString(m.caption));
            const int id = m.id;
            a->setCheckable(in_settings_group(id));
            a->setChecked(m.checked);
            a->setEnabled(!m.greyed);
            QObject::connect(a, &QAction::triggered, [id] { host_on_command(id); });
            actions_[id] = a;
        }
    }
    // An open menu takes the keyboard: keys held now would never see their key-up.
    QObject::connect(menu, &QMenu::aboutToShow, [this] { focus_lost(); });
    // Closed, by a choice or by Esc, it gives the keyboard back to the picture, or the menu
    // bar would keep it (arrows choosing menus, Esc only leaving the bar) until a click.
    // Once the events of its closing are done: another menu may have opened meanwhile (the
    // arrows go from menu to menu), or a dialog that the choice opened, which gives the
    // keyboard back itself when it closes.
    QObject::connect(menu, &QMenu::aboutToHide, [this] {
        QTimer::singleShot(0, window_.get(), [this] {
            if (!QApplication::activePopupWidget() && !QApplication::activeModalWidget()) focus_picture();
        });
    });
}

bool QtPlatform::window_create(const std::string& title, int client_width, int client_height,
                               const std::vector<PlatformMenuItem>& menu) {
    window_ = std::make_unique<QtMainWindow>(*this);
    window_->setWindowTitle(QString::fromStdString(title));
    window_->setWindowIcon(app_icon());
    picture_ = new QtPicture(window_.get());
    window_->setCentralWidget(picture_);
    report_window = this;
    emu_report.sink = show_report;
    if (const int fd = signals_quit_fd(); fd >= 0) {
        quit_signal_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(quit_signal_.get(), &QSocketNotifier::activated, [this] { quit_signal_came(); });
    }
    for (const PlatformMenuItem& top : menu) {
        QMenu* m = window_->menuBar()->addMenu(QString::fromStdString(top.caption));
        add_items(m, top.children);
    }
    client_w_ = client_width;
    client_h_ = client_height;
    fit_window();
    const QRect avail = window_->screen()->availableGeometry();
    window_->move(avail.topLeft());
    window_->show();
    picture_->present_on_x11();  // once the window exists, which is then found mapped
    picture_->setFocus();
    QCoreApplication::processEvents();
    return true;
}

// Windowed: the picture area exactly client_w_ x client_h_ device pixels, the window
// fixed to that, and moved back onto the screen when it has grown past an edge.
void QtPlatform::fit_window() {
    if (!window_ || fullscreen_) return;
    const qreal dpr = window_->devicePixelRatioF();
    // at a fractional ratio one more pixel leaves room to start on a whole device pixel
    const int extra = dpr == std::floor(dpr) ? 0 : 1;
    picture_->setFixedSize(int(std::ceil(client_w_ / dpr)) + extra, int(std::ceil(client_h_ / dpr)) + extra);
    window_->layout()->setSizeConstraint(QLayout::SetFixedSize);
    window_->layout()->activate();
    const QRect avail = window_->screen()->availableGeometry();
    const QRect f = window_->frameGeometry();
    int x = f.x(), y = f.y();
    if (f.right() > avail.right()) x -= f.right() - avail.right();
    if (f.bottom() > avail.bottom()) y -= f.bottom() - avail.bottom();
    x = std::max(x, avail.left());
    y = std::max(y, avail.top());
    if (x != f.x() || y != f.y()) window_->move(x, y);
}

void QtPlatform::window_set_client_size(int width, int height) {
    client_w_ = width;
    client_h_ = height;
    fit_window();
}

void QtPlatform::menu_set_checked(int id, bool checked) {
    if (QAction* a = action(id)) {
        a->setCheckable(true);
        a->setChecked(checked);
    }
}

void QtPlatform::menu_set_greyed(int id, bool greyed) {
    if (QAction* a = action(id)) a->setEnabled(!greyed);
}

int QtPlatform::window_set_fullscreen(bool on) {
    if (!window_ || on == fullscreen_) return 0;
    fullscreen_ = on;
    picture_->fullscreen = on;
    if (on) {
        // the picture alone, at the largest whole scale, centred on black
        normal_pos_ = window_->geometry().topLeft();
        window_->menuBar()->hide();
        window_->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        picture_->setMinimumSize(0, 0);
        picture_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window_->showFullScreen();
        // A window manager makes the window cover the screen (and would take a resize now
        // as leaving full screen); with none the state alone changes nothing.
        fullscreen_check_at_ = std::chrono::steady_clock::now() + FULLSCREEN_WAIT;
    } else {
        window_->showNormal();
        window_->menuBar()->show();
        // Back where it was, by the picture area's own position: right after full screen
        // the frame is not known yet, and a move by the frame's corner lands the window
        // shifted up and left by the frame (its title bar off the screen at the top).
        window_->setGeometry(QRect(normal_pos_, window_->geometry().size()));
        fit_window();
    }
    picture_->setFocus();
    picture_->update();
    return 0;
}

void QtPlatform::blit(const uint8_t* pixels, int width, int height, int scale, const uint32_t* palette) {
    if (picture_ && width > 0 && height > 0) picture_->present(pixels, width, height, scale, palette);
}

// The picture area follows whether a machine runs, and lets notices go when their time is up.
void QtPlatform::refresh_picture() {
    if (!picture_) return;
    const bool idle = emu_idle();
    if (idle != picture_->idle) {
        picture_->idle = idle;
        picture_->update();
    }
    if (picture_->expire_notices()) picture_->update();
}

// A full-screen window that a moment after the request still does not cover the screen
// has no window manager to place it: it takes the screen itself.
void QtPlatform::check_fullscreen() {
    if (fullscreen_check_at_ == std::chrono::steady_clock::time_point() ||
        std::chrono::steady_clock::now() < fullscreen_check_at_)
        return;
    fullscreen_check_at_ = {};
    if (!window_ || !fullscreen_) return;
    const QRect screen = window_->screen()->geometry();
    if (window_->geometry() != screen) window_->setGeometry(screen);
}

void QtPlatform::pump_messages() {
    refresh_picture();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    after_events();
}

void QtPlatform::after_events() {
    check_fullscreen();
    // deleteLater() waits for an event loop to return; there is none, so run them here
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // again, in case a pending request dropped it
    if (closing_ || signals_quit_number()) host_on_destroy();
}

// SIGTERM, SIGHUP or SIGINT: a quit, as the window closing is. A modal box or file dialog
// open now runs an event loop of its own, which would hold the quit until someone closed
// it: it is closed.
void QtPlatform::quit_signal_came() {
    signals_drain();
    host_on_destroy();
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
}

// The dispatcher that a sound buffer's end wakes, set while the emulation thread waits.
static std::atomic<QAbstractEventDispatcher*> wake_target{nullptr};

static void wake_dispatcher() {
    if (QAbstractEventDispatcher* d = wake_target.load()) d->wakeUp();
}

// One blocking turn of the event loop: it returns once something was dispatched, be it
// a window event, the timer at the end of the wait, or the wake-up from the sound thread.
bool QtPlatform::wait_messages(int ms, int index) {
    QAbstractEventDispatcher* d = QCoreApplication::eventDispatcher();
    if (ms <= 0 || !d) return false;
    wake_target = d;
    if (audio_.watch(index, wake_dispatcher)) return false;  // played already
    if (!wait_timer_) {
        wait_timer_ = std::make_unique<QTimer>();
        wait_timer_->setSingleShot(true);
        wait_timer_->setTimerType(Qt::PreciseTimer);
    }
    wait_timer_->start(ms);
    refresh_picture();
    d->processEvents(QEventLoop::WaitForMoreEvents);
    wait_timer_->stop();
    audio_.watch(-1, nullptr);
    after_events();
    return true;
}

bool QtPlatform::pump_one_message() {
    QAbstractEventDispatcher* d = QCoreApplication::eventDispatcher();
    const bool any = d && d->processEvents(QEventLoop::AllEvents);
    if (closing_ || signals_quit_number()) host_on_destroy();
    return any;
}

std::optional<std::string> QtPlatform::open_file_dialog(const std::vector<PlatformFileFilter>& filters,
                                                        const std::string& default_ext,
                                                        const std::string& start_dir) {
    QFileDialog d(window_.get());
    qt_setup_open_dialog(d, filters, default_ext, start_dir);
    const bool chosen = d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty();
    focus_picture();
    if (!chosen) return std::nullopt;
    return QFile::encodeName(d.selectedFiles().first()).toStdString();
}

// Lines with a tab ("key\taction") as a table of two columns; other text as it is.
static QString box_text(const QString& text, bool& table) {
    table = text.contains('\t');
    if (!table) {
        QString shown = text;  // a sentence, as a notice is
        if (!shown.isEmpty()) shown[0] = shown[0].toUpper();
        return shown;
    }
    QString html = "<table cellspacing=\"0\" cellpadding=\"2\">";
    for (const QString& line : text.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        const QString key = tab < 0 ? line : line.left(tab), what = tab < 0 ? QString() : line.mid(tab + 1);
        html += "<tr><td style=\"padding-right:12px\"><b>" + key.toHtmlEscaped() + "</b></td><td>" +
                what.toHtmlEscaped() + "</td></tr>";
    }
    return html + "</table>";
}

void QtPlatform::message_box(const std::string& text, const std::string& caption) {
    bool table = false;
    const QString shown = box_text(QString::fromStdString(text), table);
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), shown, QMessageBox::Ok, window_.get());
    box.setTextFormat(table ? Qt::RichText : Qt::PlainText);
    box.exec();
    focus_picture();
}

bool QtPlatform::audio_open(int rate, int count, std::size_t bytes) {
    audio_scaled_.assign(bytes / 2, 0);
    return audio_.open(rate, count, bytes);
}
bool QtPlatform::audio_write(int index, const int16_t* samples) {
    if (settings.volume == 100) return audio_.write(index, samples);
    host_scale_volume(audio_scaled_.data(), samples, audio_scaled_.size(), settings.volume);
    return audio_.write(index, audio_scaled_.data());
}
bool QtPlatform::audio_done(int index) { return audio_.done(index); }
void QtPlatform::audio_wait(int index, int timeout_ms) { audio_.wait(index, timeout_ms); }
void QtPlatform::audio_close() { audio_.close(); }
bool QtPlatform::joystick_query(PlatformJoystick& out) { return joystick_.query(out); }
bool QtPlatform::joystick2_query(PlatformJoystick& out) { return joystick2_.query(out); }

uint32_t QtPlatform::ticks_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now() - start_).count());
}

void QtPlatform::sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0))); }

void QtPlatform::key_event(const QKeyEvent& e, bool down) {
    // Auto-repeat arrives as release + press pairs: the presses act again, the releases
    // would let go of a key that is still held.
    if (!down && e.isAutoRepeat()) return;
    const bool keypad = e.modifiers() & Qt::KeypadModifier;
    // A key is known by its scan code where the window system gives one, so its release
    // undoes what its press did even if the translation has changed meanwhile (NumLock,
    // Shift, layout).
    const unsigned ident = e.nativeScanCode() ? e.nativeScanCode()
                                              : 0x80000000u | unsigned(e.key()) | (keypad ? 0x40000000u : 0);
    if (down) {
        const int vk = qt_key_vk(e.key(), keypad);
        if (!vk) return;
        held_[ident] = vk;
        host_on_key_down(vk);
        return;
    }
    const auto it = held_.find(ident);
    const int vk = it != held_.end() ? it->second : qt_key_vk(e.key(), keypad);
    if (it != held_.end()) held_.erase(it);
    if (vk) host_on_key_up(vk);
}

void QtPlatform::focus_picture() {
    if (!window_ || !picture_) return;
    // With no window manager nothing gives the window the keyboard again once a dialog of
    // its own has gone: the X server leaves it with no window.
    window_->activateWindow();
    picture_->setFocus();
}

void QtPlatform::focus_lost() {
    held_.clear();
    host_on_focus_lost();
}

void QtPlatform::close_requested() {
    closing_ = true;
    host_on_destroy();
}

static int qt_argc;
static QApplication* qt_app;

// While the application starts, Qt's fatal message (no display, no usable platform plugin)
// would abort the process: it ends it with the window failure's status and the reason
// instead, the first warning before it (which names the display) being the clearer one.
static QtMessageHandler qt_default_messages;
static QString qt_start_warning;

static void qt_start_messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (type != QtDebugMsg && type != QtInfoMsg && qt_start_warning.isEmpty()) qt_start_warning = text;
        if (qt_default_messages) qt_default_messages(type, context, text);
        return;
    }
    QString why = qt_start_warning.isEmpty() ? text : qt_start_warning;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    std::fprintf(stderr, "triemu: cannot open the window: %s; run with --headless for no window\n",
                 why.toLocal8Bit().constData());
    std::fflush(stdout);
    std::_Exit(255);
}

Platform* qt_platform_open(int argc, char** argv) {
    // before any SDL subsystem starts: Ctrl-C and SIGTERM keep the program's own handling
    // (base/signals.h), which quits as the window closing does
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Device pixels throughout, so the picture scales by whole numbers on any desktop.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qt_argc = argc;
    qt_default_messages = qInstallMessageHandler(qt_start_messages);
    qt_app = new QApplication(qt_argc, argv);
    qInstallMessageHandler(qt_default_messages);
    QApplication::setApplicationName("triemu");
    QApplication::setDesktopFileName("io.github.triemu.triemu");
    QApplication::setStyle(new QtMenuStyle);
    return new QtPlatform;
}

void qt_platform_close(Platform* p) {
    delete p;
    delete qt_app;
    qt_app = nullptr;
}
