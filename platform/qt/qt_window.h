// The desktop platform: one QMainWindow with the menu bar and the picture, driven from
// the emulation thread. Nothing here runs an event loop of its own: pump_messages()
// dispatches what the window system has queued, and the event handlers only call the
// host_on_* entry points.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QProxyStyle>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <map>
#include <vector>
#include <memory>

#include "platform/platform.h"
#include "platform/qt/sdl_audio.h"
#include "platform/qt/sdl_joystick.h"

class QAction;
class QSocketNotifier;
class QTimer;
class QFileDialog;
class QKeyEvent;
class QtPlatform;
class X11Present;

// Dialog filters as Qt takes them: "description (patterns)", patterns blank-separated
// and spelt to match either letter case ("*.[pP][cC][eE]"); "*.*" matches every name.
QStringList qt_name_filters(const std::vector<PlatformFileFilter>& filters);
// Sets up `d` as the open-file dialog: these filters, the first chosen, `default_ext`
// added to a name typed without one, showing `start_dir` (unless empty).
void qt_setup_open_dialog(QFileDialog& d, const std::vector<PlatformFileFilter>& filters,
                          const std::string& default_ext, const std::string& start_dir);

// Menu check marks as a plain tick on the chosen item and nothing on the others.
class QtMenuStyle : public QProxyStyle {
public:
    QtMenuStyle();
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

// The client area: the picture at an integer scale, each picture pixel exactly
// scale x scale device pixels, never smoothed. A new frame repaints only the picture's
// own rectangle; the black around a full-screen picture is painted when it is exposed.
class QtPicture : public QWidget {
public:
    explicit QtPicture(QWidget* parent);
    ~QtPicture() override;
    // On X11 the picture is a window of its own, into which the X server scales each frame
    // (see X11Present), when the server can; else, and on other platforms, it is painted by
    // Qt. Called once the window is shown. TRIEMU_X11_PRESENT=0 keeps Qt's painting.
    void present_on_x11();
    bool on_x11() const { return x11_ != nullptr; }
    // The last presented picture, top-down palette indices with the palette as its colour
    // table (alpha set); the paint turns them into the window's pixels.
    QImage image;
    int scale = 1;         // the window scale of the last blit
    bool fullscreen = false;
    // Takes a presented frame (bottom-up palette indices) and asks for its repaint.
    void present(const uint8_t* pixels, int width, int height, int scale, const uint32_t* palette);
    // The largest whole scale at which a w x h picture fits a W x H area, at least 1.
    static int fit_scale(int w, int h, int W, int H);
    // Pixels of `src` (32-bit, or 8-bit indices into its colour table) as s x s blocks
    // into the rectangle `r` of the 32-bit `dst`, the block of source pixel (0, 0) having
    // its corner at `origin`; r lies within dst and the scaled picture.
    static void put_scaled(uchar* dst, qsizetype dst_stride, const QRect& r, QPoint origin, const QImage& src, int s);
    // The whole of `src` (8-bit indices) as put_scaled would write it with its corner at
    // `origin`, where dst already holds `old` so written: only the pixels that differ.
    static void put_changed(uchar* dst, qsizetype dst_stride, QPoint origin, const QImage& src, const QImage& old, int s);
    // What the window's pixels under the picture are can no longer be known (the window
    // was resized, shown again, moved to another screen...): the next paint writes all.
    void forget_shown() { shown_valid_ = false; }

    // Short messages drawn over the picture (never into it), newest at the bottom, each
    // for a few seconds.
    struct Notice {
        QString text;
        bool error = false;
        std::chrono::steady_clock::time_point until;
    };
    std::vector<Notice> notices;
    void add_notice(const QString& text, bool error);
    // Drops the notices whose time is up; true when one went (the widget then repaints).
    bool expire_notices();
    // No machine: the picture area says how to open a game instead of showing a picture.
    bool idle = false;
    static const char* const IDLE_TEXT;

protected:
    void paintEvent(QPaintEvent* e) override;
    QPaintEngine* paintEngine() const override;

private:
    // Everything that `want` covers of a W x H area of device pixels, the painter's origin
    // at the area's corner.
    void paint_area(QPainter& p, int W, int H, const QRect& want);
    std::unique_ptr<X11Present> x11_;
    bool x11_uploaded_ = false;  // the server's pixmap holds `image` but for the rows below
    int x11_y0_ = 0, x11_y1_ = 0;  // the rows of `image` that changed since it was uploaded
    bool x11_borders_ = false;   // the window is black around placed_
    // The last frame into the window, its changed rows uploaded first.
    void x11_show();
    void paint_idle(QPainter& p, int W, int H, int s);
    // The part `part` of the picture placed at `target` at scale s.
    void paint_picture(QPainter& p, const QRect& part, const QRect& target, int s);
    void paint_notices(QPainter& p, const QRect& area, int s);
    // The widget in whole device pixels: its size and where the painter's origin lies.
    struct Area {
        qreal dpr, fx, fy;
        int W, H;
    };
    Area area() const;
    QRect placement(int W, int H) const;  // the picture's rectangle in an area's pixels
    uint32_t palette_[256] = {};  // the colour table of `image`, without alpha
    QImage scaled_;        // the picture at its scale, for painters that do not draw into a 32-bit image
    bool scaled_stale_ = true;
    QRect placed_;         // where the last paint put the picture
    // The picture that the window's backing store holds, written whole by the last paint,
    // so that a frame writes only the pixels that changed: most of a frame is as before,
    // and the writes to the window's memory are most of the cost of a large picture.
    bool shown_valid_ = false;
    QImage shown_;
    const uchar* shown_bits_ = nullptr;  // the device written and where in it
    qsizetype shown_stride_ = 0;
    QSize shown_device_;
    QRect shown_at_;
    int shown_scale_ = 0;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
};

class QtMainWindow : public QMainWindow {
public:
    explicit QtMainWindow(QtPlatform& owner);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;

private:
    QtPlatform& owner_;
};

class QtPlatform : public Platform {
public:
    QtPlatform();
    ~QtPlatform() override;

    bool window_create(const std::string& title, int client_width, int client_height,
                       const std::vector<PlatformMenuItem>& menu) override;
    void window_set_client_size(int width, int height) override;
    void menu_set_checked(int id, bool checked) override;
    void menu_set_greyed(int id, bool greyed) override;
    int window_set_fullscreen(bool on) override;
    void blit(const uint8_t* pixels, int width, int height, int scale, const uint32_t* palette) override;
    void pump_messages() override;
    bool pump_one_message() override;
    bool wait_messages(int ms, int index) override;
    std::optional<std::string> open_file_dialog(const std::vector<PlatformFileFilter>& filters,
                                                const std::string& default_ext,
                                                const std::string& start_dir) override;
    void message_box(const std::string& text, const std::string& caption) override;
    bool audio_open(int rate, int buffer_count, std::size_t buffer_bytes) override;
    bool audio_write(int index, const int16_t* samples) override;
    bool audio_done(int index) override;
    void audio_wait(int index, int timeout_ms) override;
    void audio_close() override;
    bool joystick_query(PlatformJoystick& out) override;
    bool joystick2_query(PlatformJoystick& out) override;
    uint32_t ticks_ms() override;
    void sleep_ms(int ms) override;

    // Called by the window's event handlers.
    void key_event(const QKeyEvent& e, bool down);
    void focus_lost();
    // The keyboard back to the picture (after a menu or a dialog), the window active.
    void focus_picture();
    void close_requested();

    QtMainWindow* window() const { return window_.get(); }
    QtPicture* picture() const { return picture_; }
    QAction* action(int id) const;  // the menu item with this command id, or null

private:
    std::unique_ptr<QtMainWindow> window_;
    QtPicture* picture_ = nullptr;
    std::map<int, QAction*> actions_;
    std::map<unsigned, int> held_;  // key identity -> the code it went down with
    int client_w_ = 256, client_h_ = 240;
    bool fullscreen_ = false;
    QPoint normal_pos_;  // where the picture area was before full screen, frame not counted
    // when to see whether full screen took effect; unset when nothing is pending
    static constexpr std::chrono::milliseconds FULLSCREEN_WAIT{500};
    std::chrono::steady_clock::time_point fullscreen_check_at_;
    bool closing_ = false;
    SdlAudio audio_;
    std::vector<int16_t> audio_scaled_;  // a buffer at the --volume level
    SdlJoystick joystick_;
    SdlJoystick joystick2_{1};
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::unique_ptr<QTimer> wait_timer_;  // ends a wait_messages at its time
    std::unique_ptr<QSocketNotifier> quit_signal_;  // wakes any event loop when a quit signal comes
    void quit_signal_came();
    void add_items(class QMenu* menu, const std::vector<PlatformMenuItem>& items);
    void refresh_picture();
    void check_fullscreen();
    void fit_window();
    void after_events();
};
