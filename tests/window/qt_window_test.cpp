// The desktop window: the menu built from the host's layout and kept in step with the
// settings, the picture at whole scales, the dialogs, dropped files, closing, and the
// joystick.
#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <map>
#include <thread>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "base/file_io.h"
#include "base/report.h"
#include "base/signals.h"
#include "control/emu.h"
#include "host/host.h"
#include "tests/support.h"
#include "tests/window/qt_test_main.h"

namespace {

class QtWindow : public ::testing::Test {
protected:
    QtPlatform qp;
    void SetUp() override {
        platform_install(&qp);
        ASSERT_EQ(host_open(), 0);
        emu.command = CMD_NONE;
        machine_run.running = -1;
        emu.machine_type = MACHINE_PCE;  // a machine runs: the window shows its picture, not the idle text
    }
    void TearDown() override {
        host_close();
        platform_install(nullptr);
        emu.command = CMD_NONE;
    }
};

// The Qt menu tree against the layout it was built from: captions, separators, which
// items carry check marks, greying.
void compare_menu(const QList<QAction*>& actions, const std::vector<PlatformMenuItem>& items, const std::string& where) {
    ASSERT_EQ(std::size_t(actions.size()), items.size()) << where;
    for (std::size_t i = 0; i < items.size(); i++) {
        const PlatformMenuItem& m = items[i];
        QAction* a = actions[qsizetype(i)];
        const std::string at = where + "/" + std::to_string(i);
        EXPECT_EQ(a->isSeparator(), m.separator) << at;
        if (m.separator) continue;
        EXPECT_EQ(a->text().toStdString(), m.caption) << at;
        if (!m.children.empty()) {
            ASSERT_NE(a->menu(), nullptr) << at;
            compare_menu(a->menu()->actions(), m.children, at + " " + m.caption);
            continue;
        }
        bool in_group = false;
        for (int g = 0; g < MENU_GROUP_COUNT; g++)
            for (const MenuChoice* c = menu_group(g); c->id; c++) in_group |= c->id == m.id;
        EXPECT_EQ(a->isCheckable(), in_group) << at << " " << m.caption;
        if (m.id != ID_SOUND_ON && m.id != ID_SOUND_OFF) {  // greyed when there is no audio device
            EXPECT_EQ(a->isEnabled(), !m.greyed) << at << " " << m.caption;
        }
    }
}

TEST_F(QtWindow, TitleMenuTreeAndDefaultChecks) {
    EXPECT_EQ(qp.window()->windowTitle().toStdString(), "PC-Engine Emulator");
    EXPECT_FALSE(qp.window()->windowFlags() & Qt::WindowMaximizeButtonHint);
    compare_menu(qp.window()->menuBar()->actions(), host_menu_layout(), "bar");
    for (int id : {40001, 40038, 40018, 40039, 40028, 40030, 40031, 40032, 40033, 40034, 40035})
        EXPECT_TRUE(qp.action(id)->isChecked()) << id;
    for (int id : {40002, 40003, 40037, 40021, 40019, 40008, 40016, 40029}) EXPECT_FALSE(qp.action(id)->isChecked()) << id;
}

TEST_F(QtWindow, ChoosingItemsMovesTheirCheckMarksAndSizesTheWindow) {
    qp.action(40003)->trigger();
    EXPECT_EQ(settings.screen_scale, 3);
    EXPECT_TRUE(qp.action(40003)->isChecked());
    EXPECT_FALSE(qp.action(40001)->isChecked());
    EXPECT_EQ(qp.picture()->size(), QSize(3 * display.width, 3 * display.height));
    qp.action(40003)->trigger();  // choosing the chosen item keeps its mark
    EXPECT_TRUE(qp.action(40003)->isChecked());
    qp.action(40001)->trigger();
    EXPECT_EQ(qp.picture()->size(), QSize(display.width, display.height));
    EXPECT_FALSE(qp.window()->isMaximized());
    EXPECT_EQ(qp.window()->minimumSize(), qp.window()->maximumSize());  // not resizable

    qp.action(40033)->trigger();
    EXPECT_FALSE(qp.action(40033)->isChecked());
    EXPECT_EQ(settings.channel_enabled[3], 0);
    qp.action(40033)->trigger();
    EXPECT_TRUE(qp.action(40033)->isChecked());
    EXPECT_EQ(settings.channel_enabled[3], 1);
    qp.action(40016)->trigger();
    EXPECT_EQ(settings.frame_skip, 100);
    EXPECT_FALSE(qp.action(40039)->isChecked());
    qp.action(40039)->trigger();
}

TEST_F(QtWindow, AWindowThatGrowsPastTheScreenEdgeIsMovedBack) {
    const QRect avail = qp.window()->screen()->availableGeometry();
    qp.window()->move(avail.right() - 100, avail.bottom() - 100);
    qp.window_set_client_size(avail.width() - 40, avail.height() * 2);
    const QRect f = qp.window()->frameGeometry();
    EXPECT_LE(f.right(), avail.right());     // fits across: pulled left
    EXPECT_GE(f.left(), avail.left());
    EXPECT_EQ(f.top(), avail.top());         // taller than the screen: its top stays visible
    host_resize_window();
}

// A 4 x 3 picture, bottom-up rows, whose every pixel has its own colour; `shade` gives
// another frame of the same size in other colours.
struct TestPicture {
    uint8_t pixels[12];
    uint32_t palette[256] = {};
    explicit TestPicture(uint32_t shade = 0) {
        for (int i = 0; i < 12; i++) {
            pixels[i] = uint8_t(20 + i);
            palette[20 + i] = 0x101010u * uint32_t(i + 1) + 0x000700u + shade;
        }
    }
    // the colour at (x, y) counted from the top
    uint32_t at(int x, int y) const { return palette[pixels[(2 - y) * 4 + x]]; }
};

// The picture three ways: as the window system was given it (the window's backing store),
// grabbed (both written in place, as 32-bit images), and drawn into a 24-bit image (which
// takes the painter's own drawing).
std::vector<QImage> shown(QtPlatform& qp) {
    // on X11 a window paints once the server has told it that it is exposed, a moment after
    // it is mapped
    for (int i = 0; i < 400 && !qp.window()->windowHandle()->isExposed(); i++) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    QtPicture* pic = qp.picture();
    const QPoint at = pic->mapTo(qp.window(), QPoint(0, 0));
    const QImage screen = qp.window()->screen()->grabWindow(qp.window()->winId(), at.x(), at.y(), pic->width(), pic->height()).toImage();
    QImage drawn(pic->size(), QImage::Format_RGB888);
    pic->render(&drawn);
    return {screen.convertToFormat(QImage::Format_RGB32), pic->grab().toImage().convertToFormat(QImage::Format_RGB32),
            drawn.convertToFormat(QImage::Format_RGB32)};
}

// Every pixel of `img`: the picture at scale s with its corner at (x0, y0), black around it.
void expect_picture(const QImage& img, const TestPicture& t, int s, int x0, int y0, const std::string& what) {
    for (int y = 0; y < img.height(); y++)
        for (int x = 0; x < img.width(); x++) {
            const bool inside = x >= x0 && x < x0 + 4 * s && y >= y0 && y < y0 + 3 * s;
            const uint32_t want = inside ? t.at((x - x0) / s, (y - y0) / s) : 0;
            ASSERT_EQ(img.pixel(x, y) & 0xFFFFFFu, want) << what << " at " << x << "," << y;
        }
}

TEST_F(QtWindow, PictureIsDrawnAtWholeScalesWithoutSmoothing) {
    const TestPicture frames[2] = {TestPicture(), TestPicture(0x300000u)};
    for (int scale : {1, 2, 3}) {
        qp.window_set_client_size(4 * scale, 3 * scale);
        for (const TestPicture& t : frames) {
            qp.blit(t.pixels, 4, 3, scale, t.palette);
            const char* how[3] = {"window", "grab", "drawn"};
            int k = 0;
            for (const QImage& img : shown(qp)) {
                ASSERT_EQ(img.size(), QSize(4 * scale, 3 * scale)) << how[k];
                expect_picture(img, t, scale, 0, 0, std::string(how[k++]) + " scale " + std::to_string(scale));
            }
        }
    }
}

TEST_F(QtWindow, FullScreenCentresTheLargestWholeScaleOnBlack) {
    struct Case { int w, h, W, H, scale; } fits[] = {
        {256, 240, 1920, 1080, 4}, {256, 240, 1024, 768, 3}, {160, 144, 1280, 1024, 7},
        {360, 216, 300, 200, 1}, {0, 0, 100, 100, 1},
    };
    for (const Case& c : fits) EXPECT_EQ(QtPicture::fit_scale(c.w, c.h, c.W, c.H), c.scale) << c.w << "x" << c.h;

    const TestPicture t;
    qp.blit(t.pixels, 4, 3, 1, t.palette);
    settings.fullscreen = 1;
    host_fullscreen_changed();
    QCoreApplication::processEvents();
    EXPECT_TRUE(qp.window()->isFullScreen());
    EXPECT_FALSE(qp.window()->menuBar()->isVisible());
    // the next frame repaints the picture alone; the black around it stays
    const TestPicture next(0x300000u);
    for (const TestPicture* f : {&t, &next}) {
        if (f == &next) qp.blit(next.pixels, 4, 3, 1, next.palette);
        for (const QImage& img : shown(qp)) {
            const int s = QtPicture::fit_scale(4, 3, img.width(), img.height());
            ASSERT_GT(s, 1);
            expect_picture(img, *f, s, (img.width() - 4 * s) / 2, (img.height() - 3 * s) / 2, "full screen");
        }
    }
    settings.fullscreen = 0;
    host_fullscreen_changed();
    QCoreApplication::processEvents();
    EXPECT_FALSE(qp.window()->isFullScreen());
    EXPECT_TRUE(qp.window()->menuBar()->isVisible());
    EXPECT_EQ(qp.picture()->size(), QSize(settings.screen_scale * display.width, settings.screen_scale * display.height));
}

// Blocks cut at every side of the written rectangle, and every scale the widening has its
// own loop for; nothing outside the rectangle is touched.
TEST(QtPictureScale, PutScaledWritesEachSourcePixelAsABlockWithinTheRectangleOnly) {
    QImage src(7, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 7; x++) src.setPixel(x, y, 0xFF000000u | uint32_t(0x10 * (y + 1) << 8 | (x + 1)));
    for (int s = 1; s <= 5; s++) {
        const QPoint origin(3, 2);
        const QRect whole(origin, QSize(7 * s, 3 * s));
        for (const QRect& r : {whole, whole.adjusted(1, 1, -1, -1), QRect(origin.x() + s + 1, origin.y() + 1, 2 * s, s),
                               QRect(origin.x() + 2 * s - 1, origin.y() + s, 1, 1)}) {
            QImage dst(7 * s + 6, 3 * s + 4, QImage::Format_RGB32);
            dst.fill(0xFFABCDEFu);
            QtPicture::put_scaled(dst.bits(), dst.bytesPerLine(), r, origin, src, s);
            for (int y = 0; y < dst.height(); y++)
                for (int x = 0; x < dst.width(); x++) {
                    const uint32_t want = r.contains(x, y) ? src.pixel((x - origin.x()) / s, (y - origin.y()) / s) : 0xFFABCDEFu;
                    ASSERT_EQ(dst.pixel(x, y), want) << "scale " << s << " at " << x << "," << y;
                }
        }
    }
}

TEST(QtDialog, FiltersInOrderFirstChosenAnyLetterCase) {
    const auto filters = host_file_filters();
    QFileDialog d;
    qt_setup_open_dialog(d, filters, "pce", "");
    ASSERT_EQ(d.nameFilters().size(), 6);
    EXPECT_EQ(d.selectedNameFilter().toStdString(), filters[0].description);
    EXPECT_EQ(d.defaultSuffix(), "pce");
    // the user sees each description as it stands
    QComboBox* combo = d.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 6);
    EXPECT_EQ(combo->currentIndex(), 0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(combo->itemText(i).toStdString(), filters[std::size_t(i)].description);

    // which names each filter lists, matched with letter case taken into account
    TempDir dir;
    for (const char* name : {"GAME.PCE", "game.nes", "Tune.Snd", "x.Gb", "bank.rom", "notes.txt", "README", "Cart.ZIP"})
        ASSERT_TRUE(write_file(dir.file(name), std::string("x")));
    const QStringList want[6] = {
        {"Cart.ZIP", "GAME.PCE", "Tune.Snd", "bank.rom", "game.nes", "x.Gb"}, {"GAME.PCE", "bank.rom"}, {"game.nes"},
        {"x.Gb"}, {"Tune.Snd"}, {"Cart.ZIP", "GAME.PCE", "README", "Tune.Snd", "bank.rom", "game.nes", "notes.txt", "x.Gb"},
    };
    const QStringList names = qt_name_filters(filters);
    for (int i = 0; i < 6; i++) {
        const QString& f = names[i];
        const QStringList patterns = f.mid(f.lastIndexOf('(') + 1).chopped(1).split(' ');
        QDir q(QString::fromStdString(dir.path));
        const QStringList got = q.entryList(patterns, QDir::Files | QDir::CaseSensitive, QDir::Name);
        EXPECT_EQ(got, want[i]) << f.toStdString();
    }
}

// Runs `check` on the modal dialog that the next call opens, then closes it.
template <class F>
void on_modal(F check) {
    QTimer::singleShot(0, [check] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        check(w);
    });
}

TEST_F(QtWindow, OpenItemRunsTheDialogAndRequestsTheChosenFile) {
    TempDir dir;
    const std::string game = dir.file("GAME.PCE");
    ASSERT_TRUE(write_file(game, std::string("x")));
    on_modal([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->nameFilters().size(), 6);
        d->selectFile(QString::fromStdString(game));
        static_cast<QDialog*>(d)->accept();  // QFileDialog's own accept, which checks the name
    });
    qp.action(ID_OPEN)->trigger();
    EXPECT_EQ(emu.command, CMD_OPEN);
    EXPECT_EQ(emu.rom_path, game);
    emu.command = CMD_NONE;
    // the next dialog shows the folder of the file last opened
    std::string shown;
    on_modal([&](QWidget* w) {
        shown = qobject_cast<QFileDialog*>(w)->directory().absolutePath().toStdString();
        qobject_cast<QDialog*>(w)->reject();
    });
    qp.action(ID_OPEN)->trigger();
    EXPECT_EQ(emu.command, CMD_NONE);
    EXPECT_EQ(shown, QDir(QString::fromStdString(dir.path)).absolutePath().toStdString());
    emu.rom_path.clear();
}

TEST_F(QtWindow, HelpShowsTheMessageBox) {
    bool seen = false;
    on_modal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Please help me");
        EXPECT_EQ(box->windowTitle(), "");
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        seen = true;
        box->accept();
    });
    qp.action(ID_HELP)->trigger();
    EXPECT_TRUE(seen);
    EXPECT_EQ(emu.command, CMD_NONE);
}

TEST_F(QtWindow, DroppingFilesOpensTheFirst) {
    QMimeData web;
    web.setUrls({QUrl("https://example.invalid/game.pce")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(qp.window(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/games/first.pce"), QUrl::fromLocalFile("/games/second.nes")});
    QDragEnterEvent enter2(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(qp.window(), &enter2);
    EXPECT_TRUE(enter2.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(qp.window(), &drop);
    EXPECT_EQ(emu.command, CMD_OPEN);
    EXPECT_EQ(emu.rom_path, "/games/first.pce");
}

TEST_F(QtWindow, ClosingBecomesAQuitEvenBehindAnotherRequest) {
    emu_request_save_state(nullptr);
    qp.window()->close();
    EXPECT_EQ(emu.command, CMD_SAVE_STATE);  // dropped for now
    EXPECT_TRUE(qp.window()->isVisible());
    emu.command = CMD_NONE;                 // the controller has saved and runs again
    machine_run.running = -1;
    qp.pump_messages();
    EXPECT_EQ(emu.command, CMD_QUIT);
}

TEST(SdlJoystick, NoneIsSilentAndAPadPluggedInLaterIsTakenUp) {
    SdlJoystick joystick;
    PlatformJoystick j;
    j.x = 1234;
    EXPECT_FALSE(joystick.query(j));
    EXPECT_EQ(j.x, 1234u);

    // a joystick of no layout SDL knows: its raw axes, hat and buttons
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 12, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr);
    struct Case { int16_t x, y; Uint8 hat; std::vector<int> pressed; uint32_t ux, uy, mask; } cases[] = {
        {0, 0, SDL_HAT_CENTERED, {}, 0x8000, 0x8000, 0},
        {-32768, 32767, SDL_HAT_CENTERED, {0, 9}, 0x0000, 0xFFFF, 0x201},
        {32767, -32768, SDL_HAT_CENTERED, {2, 3, 11}, 0xFFFF, 0x0000, 0x80C},
        {0, 0, SDL_HAT_LEFTUP, {}, 0x0000, 0x0000, 0},       // the cross key as a hat
        {0, 0, SDL_HAT_RIGHTDOWN, {}, 0xFFFF, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualHat(pad, 0, c.hat);
        SDL_JoystickSetVirtualAxis(pad, 0, c.x);
        SDL_JoystickSetVirtualAxis(pad, 1, c.y);
        for (int b = 0; b < 12; b++) {
            const bool on = std::find(c.pressed.begin(), c.pressed.end(), b) != c.pressed.end();
            SDL_JoystickSetVirtualButton(pad, b, on ? SDL_PRESSED : SDL_RELEASED);
        }
        ASSERT_TRUE(joystick.query(j));
        EXPECT_EQ(j.x, c.ux);
        EXPECT_EQ(j.y, c.uy);
        EXPECT_EQ(j.buttons, c.mask);
        EXPECT_EQ(j.pad_bits, -1);
    }
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    EXPECT_FALSE(joystick.query(j));
}

// Standard pads through SDL's game controller layer, each plugged in while the program runs
// and pulled out again: the buttons by their place, whatever their labels (Switch A is east).
// Each pad's raw buttons, hat and axes are set as its layout has them (SDL's database knows
// the Xbox 360 pad, whose cross key is a hat; the others take the virtual layout).
TEST(SdlJoystick, StandardPadsByTheirLayout) {
    SdlJoystick joystick;
    PlatformJoystick j;
    const struct { const char* name; Uint16 vendor, product; } pads[] = {
        {"Xbox 360 pad", 0x045E, 0x028E}, {"PlayStation 4 pad", 0x054C, 0x05C4}, {"Switch Pro pad", 0x057E, 0x2009},
    };
    using B = std::vector<SDL_GameControllerButton>;
    struct Case { B pressed; int16_t x, y; int bits; } cases[] = {
        {{}, 0, 0, 0},
        {{SDL_CONTROLLER_BUTTON_B}, 0, 0, 0x01},      // east: I (A)
        {{SDL_CONTROLLER_BUTTON_A}, 0, 0, 0x02},      // south: II (B)
        {{SDL_CONTROLLER_BUTTON_BACK}, 0, 0, 0x04},   // SELECT
        {{SDL_CONTROLLER_BUTTON_START}, 0, 0, 0x08},  // RUN (START)
        {{SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
          SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_GUIDE}, 0, 0, 0},  // free
        {{SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, 0, 0, 0x50},
        {{SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, 0, 0, 0xA0},
        {{}, -32768, 32767, 0x60},                    // the left stick
        {{}, 32767, -32768, 0x90},
        {{}, -16384, 16384, 0},                       // half way is not yet a direction
        {{}, -16385, 16385, 0x60},
    };
    for (const auto& p : pads) {
        SCOPED_TRACE(p.name);
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.nhats = 1;
        desc.vendor_id = p.vendor;
        desc.product_id = p.product;
        desc.name = p.name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(index));
        SDL_GameController* layout = SDL_GameControllerOpen(index);
        ASSERT_NE(layout, nullptr);
        SDL_Joystick* pad = SDL_GameControllerGetJoystick(layout);
        for (const Case& c : cases) {
            for (int b = 0; b < SDL_JoystickNumButtons(pad); b++) SDL_JoystickSetVirtualButton(pad, b, SDL_RELEASED);
            for (int a = 0; a < SDL_JoystickNumAxes(pad); a++) SDL_JoystickSetVirtualAxis(pad, a, 0);
            Uint8 hat = SDL_HAT_CENTERED;
            for (SDL_GameControllerButton b : c.pressed) {
                const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(layout, b);
                ASSERT_NE(bind.bindType, SDL_CONTROLLER_BINDTYPE_NONE) << SDL_GameControllerGetStringForButton(b);
                if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON) SDL_JoystickSetVirtualButton(pad, bind.value.button, SDL_PRESSED);
                if (bind.bindType == SDL_CONTROLLER_BINDTYPE_HAT) hat |= Uint8(bind.value.hat.hat_mask);
                if (bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS) SDL_JoystickSetVirtualAxis(pad, bind.value.axis, 32767);
            }
            SDL_JoystickSetVirtualHat(pad, 0, hat);
            const auto stick = [&](SDL_GameControllerAxis a, int16_t v) {
                const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(layout, a);
                ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_AXIS);
                SDL_JoystickSetVirtualAxis(pad, bind.value.axis, v);
            };
            stick(SDL_CONTROLLER_AXIS_LEFTX, c.x);
            stick(SDL_CONTROLLER_AXIS_LEFTY, c.y);
            ASSERT_TRUE(joystick.query(j));
            EXPECT_EQ(j.pad_bits, c.bits) << c.x << "," << c.y;
        }
        // input.conf's buttons: the left shoulder as I, east then free; the stick stays
        ASSERT_TRUE(bindings_parse("pad1.a = button:leftshoulder\n", "input.conf").empty());
        for (const Case& c : {Case{{SDL_CONTROLLER_BUTTON_LEFTSHOULDER}, 0, 0, 0x01}, Case{{SDL_CONTROLLER_BUTTON_B}, 0, 0, 0},
                              Case{{SDL_CONTROLLER_BUTTON_A}, -32768, 0, 0x42}}) {
            for (int b = 0; b < SDL_JoystickNumButtons(pad); b++) SDL_JoystickSetVirtualButton(pad, b, SDL_RELEASED);
            for (int a = 0; a < SDL_JoystickNumAxes(pad); a++) SDL_JoystickSetVirtualAxis(pad, a, 0);
            SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_CENTERED);
            const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(layout, c.pressed[0]);
            ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_BUTTON);
            SDL_JoystickSetVirtualButton(pad, bind.value.button, SDL_PRESSED);
            const SDL_GameControllerButtonBind x = SDL_GameControllerGetBindForAxis(layout, SDL_CONTROLLER_AXIS_LEFTX);
            SDL_JoystickSetVirtualAxis(pad, x.value.axis, c.x);
            ASSERT_TRUE(joystick.query(j));
            EXPECT_EQ(j.pad_bits, c.bits) << SDL_GameControllerGetStringForButton(c.pressed[0]);
        }
        bindings_reset();
        SDL_GameControllerClose(layout);
        SDL_JoystickDetachVirtual(index);
        EXPECT_FALSE(joystick.query(j));
    }
}

// ---- what the window tells the player ---------------------------------------------------------

// A 160 x 144 picture of one colour, as a GAMEBOY game at 1x.
struct FlatPicture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(160 * 144, 30);
    uint32_t palette[256] = {};
    FlatPicture() { palette[30] = 0x3c8c50; }
};

// How many pixels of the grabbed picture differ from the flat colour, in rows [y0, y1).
int changed(const QImage& img, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < img.width(); x++) n += (img.pixel(x, y) & 0xFFFFFFu) != 0x3c8c50u;
    return n;
}

TEST_F(QtWindow, ReportsShowOverThePictureForAWhileAndNeverInIt) {
    emu.machine_type = MACHINE_GB;
    qp.pump_messages();
    FlatPicture t;
    qp.window_set_client_size(160, 144);
    qp.blit(t.pixels.data(), 160, 144, 1, t.palette);
    auto grab = [&] { return qp.picture()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    EXPECT_EQ(changed(grab(), 0, 144), 0);

    emu_report_event("State saved: smoke.sta");
    emu_report_error("Cannot open game.nes: not a valid image");
    ASSERT_EQ(qp.picture()->notices.size(), 2u);
    const QImage shown = grab();
    EXPECT_GT(changed(shown, 72, 144), 400) << "no notices at the bottom";
    EXPECT_EQ(changed(shown, 0, 40), 0) << "the notices cover the whole picture";
    // readable at 1x: the error is wrapped inside the 160 pixels, not cut at its edge
    int right = 0;
    for (int y = 72; y < 144; y++)
        for (int x = 0; x < 160; x++)
            if ((shown.pixel(x, y) & 0xFFFFFFu) != 0x3c8c50u) right = std::max(right, x);
    EXPECT_LT(right, 159);
    const int lines = [&] {
        QFont f = qp.picture()->font();
        f.setPixelSize(11);
        return QFontMetrics(f).horizontalAdvance("Cannot open game.nes: not a valid image") / 150 + 1;
    }();
    EXPECT_GE(lines, 2) << "the test needs a message wider than the picture";
    // the picture itself is untouched
    EXPECT_EQ(qp.picture()->image.pixel(80, 140) & 0xFFFFFFu, 0x3c8c50u);

    // their time up, they go at the next pump
    for (auto& n : qp.picture()->notices) n.until = std::chrono::steady_clock::now();
    qp.pump_messages();
    EXPECT_TRUE(qp.picture()->notices.empty());
    EXPECT_EQ(changed(grab(), 0, 144), 0);
    // at most three at a time, the newest kept
    for (int i = 0; i < 5; i++) emu_report_event("Reset %d", i);
    ASSERT_EQ(qp.picture()->notices.size(), 3u);
    EXPECT_EQ(qp.picture()->notices.back().text, "Reset 4");
    emu_report_error("cannot open %s: No such file or directory", "/games/gone.pce");
    EXPECT_EQ(qp.picture()->notices.back().text, "Cannot open /games/gone.pce: No such file or directory");
    qp.picture()->notices.clear();
}

// A frame at a large scale writes only the pixels that changed since the last; what the
// window shows is still each frame whole: after single pixels (at a row's end too), a
// palette change, a notice come and gone, and a new scale.
TEST_F(QtWindow, EachFrameIsShownWholeThoughOnlyItsChangesAreWritten) {
    // rows that do not end on a word of eight; at 4x rows of whole 64-byte lines
    constexpr int W = 44, H = 30;
    struct Frame {
        std::vector<uint8_t> pixels = std::vector<uint8_t>(W * H);  // bottom-up
        uint32_t palette[256] = {};
        uint8_t& at(int x, int y) { return pixels[std::size_t((H - 1 - y) * W + x)]; }
    } f;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) f.at(x, y) = uint8_t(40 + (x * 7 + y * 3) % 50);
    for (int i = 0; i < 256; i++) f.palette[i] = 0x010305u * uint32_t(i);
    const auto expect_shown = [&](int s, const std::string& what) {
        const QImage img = shown(qp)[0];  // as the window system has it
        ASSERT_EQ(img.size(), QSize(W * s, H * s)) << what;
        for (int y = 0; y < img.height(); y++)
            for (int x = 0; x < img.width(); x++)
                ASSERT_EQ(img.pixel(x, y) & 0xFFFFFFu, f.palette[f.at(x / s, y / s)]) << what << " at " << x << "," << y;
    };
    for (const int s : {3, 1, 4}) {
        SCOPED_TRACE(s);
        qp.window_set_client_size(W * s, H * s);
        qp.blit(f.pixels.data(), W, H, s, f.palette);
        expect_shown(s, "first frame");
        for (const auto& [x, y] : {std::pair{W - 1, H - 1}, {9, 0}, {0, 5}, {30, 5}}) f.at(x, y)++;
        qp.blit(f.pixels.data(), W, H, s, f.palette);
        expect_shown(s, "single pixels");
        f.palette[40] ^= 0xFF00FFu;
        qp.blit(f.pixels.data(), W, H, s, f.palette);
        expect_shown(s, "another palette");
        if (s > 1) {
            emu_report_event("State saved: smoke.sta");
            qp.blit(f.pixels.data(), W, H, s, f.palette);
            QCoreApplication::processEvents();
            for (auto& n : qp.picture()->notices) n.until = std::chrono::steady_clock::now();
            qp.pump_messages();
            ASSERT_TRUE(qp.picture()->notices.empty());
            qp.blit(f.pixels.data(), W, H, s, f.palette);
            expect_shown(s, "after a notice");
        }
    }
}

TEST_F(QtWindow, WithNoMachineThePictureAreaSaysHowToOpenAGame) {
    emu.machine_type = MACHINE_NONE;
    qp.pump_messages();
    EXPECT_TRUE(qp.picture()->idle);
    const QImage img = qp.picture()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::map<uint32_t, int> colours;
    for (int y = 0; y < img.height(); y++)
        for (int x = 0; x < img.width(); x++) colours[img.pixel(x, y) & 0xFFFFFFu]++;
    EXPECT_EQ(colours.count(0xFFFFFFu), 0u) << "plain white";
    EXPECT_GT(colours.size(), 4u) << "no text drawn";
    EXPECT_EQ(std::string(QtPicture::IDLE_TEXT), "No game loaded: ﾌｧｲﾙ → 開く, or drop a file here");
    emu.machine_type = MACHINE_PCE;
    qp.pump_messages();
    EXPECT_FALSE(qp.picture()->idle);
}

// On an X server the server scales the picture (unless TRIEMU_X11_PRESENT=0 says not to):
// the screen shows what Qt's painting shows, windowed at 1x and at 3x in a larger area, full
// screen centred on black, with notices over it, and with no machine.
TEST_F(QtWindow, OnX11TheScreenShowsWhatQtPaints) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "not on X11";
    EXPECT_EQ(qp.picture()->on_x11(), qEnvironmentVariable("TRIEMU_X11_PRESENT") != "0");
    const TestPicture frames[2] = {TestPicture(), TestPicture(0x300000u)};
    const auto screen = [&] { return shown(qp)[0]; };
    // a white picture as large as the area first, so that the black around has to be put there
    const auto cover = [&](int W, int H) {
        const std::vector<uint8_t> white(std::size_t(W) * std::size_t(H), 1);
        uint32_t palette[256] = {0, 0xFFFFFFu};
        qp.blit(white.data(), W, H, 1, palette);
    };
    struct Case { int s, W, H; } windowed[] = {{1, 4, 3}, {3, 12, 9}, {3, 17, 11}, {2, 8, 6}};
    for (const Case& c : windowed) {
        qp.window_set_client_size(c.W, c.H);
        cover(c.W, c.H);
        for (const TestPicture& t : frames) {
            qp.blit(t.pixels, 4, 3, c.s, t.palette);
            const QImage img = screen();
            ASSERT_EQ(img.size(), QSize(c.W, c.H));
            expect_picture(img, t, c.s, 0, 0, "windowed " + std::to_string(c.W) + "x" + std::to_string(c.H));
        }
    }
    // pictures about 1000 pixels wide at scales whose fraction 1/s the server rounds: every
    // block where it belongs from the first to the last
    for (const int sc : {3, 5, 6, 7}) {
        const int w = 1000 / sc, h = 700 / sc;
        std::vector<uint8_t> pixels(std::size_t(w) * std::size_t(h));  // bottom-up
        uint32_t palette[256];
        for (int i = 0; i < 256; i++) palette[i] = 0x010307u * uint32_t(i);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) pixels[std::size_t((h - 1 - y) * w + x)] = uint8_t((x + 7 * y) % 251);
        qp.window_set_client_size(w * sc, h * sc);
        qp.blit(pixels.data(), w, h, sc, palette);
        const QImage img = screen();
        ASSERT_EQ(img.size(), QSize(w * sc, h * sc));
        for (int y = 0; y < img.height(); y++)
            for (int x = 0; x < img.width(); x++)
                ASSERT_EQ(img.pixel(x, y) & 0xFFFFFFu, palette[(x / sc + 7 * (y / sc)) % 251])
                    << "scale " << sc << " at " << x << "," << y;
    }
    // with no window manager the window takes the screen itself a moment after asking
    settings.fullscreen = 1;
    host_fullscreen_changed();
    const QRect whole = qp.window()->screen()->geometry();
    for (int i = 0; i < 300 && (qp.window()->geometry() != whole || qp.picture()->size() != whole.size()); i++) {
        qp.pump_messages();
        QThread::msleep(10);
    }
    ASSERT_EQ(qp.picture()->size(), whole.size());
    cover(whole.width(), whole.height());
    for (const TestPicture& t : frames) {
        qp.blit(t.pixels, 4, 3, 1, t.palette);
        const QImage img = screen();
        const int s = QtPicture::fit_scale(4, 3, img.width(), img.height());
        expect_picture(img, t, s, (img.width() - 4 * s) / 2, (img.height() - 3 * s) / 2, "full screen");
    }
    // hidden and shown again: exposed, all of it is there once more
    qp.window()->hide();
    QCoreApplication::processEvents();
    qp.window()->show();
    for (int i = 0; i < 300 && !qp.window()->isVisible(); i++) QCoreApplication::processEvents();
    QThread::msleep(50);
    {
        const QImage img = screen();
        const int s = QtPicture::fit_scale(4, 3, img.width(), img.height());
        expect_picture(img, frames[1], s, (img.width() - 4 * s) / 2, (img.height() - 3 * s) / 2, "shown again");
    }
    const auto same_as_painted = [&](const std::string& what) {
        const std::vector<QImage> ways = shown(qp);
        ASSERT_EQ(ways[0].size(), ways[1].size()) << what;
        int differ = 0;
        for (int y = 0; y < ways[0].height(); y++)
            for (int x = 0; x < ways[0].width(); x++) differ += ways[0].pixel(x, y) != ways[1].pixel(x, y);
        EXPECT_EQ(differ, 0) << what << ": pixels of the screen unlike Qt's painting";
    };
    FlatPicture flat;
    qp.blit(flat.pixels.data(), 160, 144, 1, flat.palette);
    emu_report_event("State saved: smoke.sta");
    emu_report_error("Cannot open game.nes: not a valid image");
    qp.blit(flat.pixels.data(), 160, 144, 1, flat.palette);
    same_as_painted("notices over the picture");
    emu.machine_type = MACHINE_NONE;
    qp.pump_messages();
    same_as_painted("no machine");
    qp.picture()->notices.clear();
    emu.machine_type = MACHINE_PCE;
    settings.fullscreen = 0;
    host_fullscreen_changed();
    QCoreApplication::processEvents();
}

TEST_F(QtWindow, F1ListsEveryKeyAndTheTitleStays) {
    QString text, caption;
    on_modal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        text = box->text();
        caption = box->windowTitle();
        box->accept();
    });
    host_on_key_down(112);
    EXPECT_EQ(caption, "Keys");
    // each row of the table as a row of the box, the key in bold
    EXPECT_EQ(text.count("<tr>"), static_cast<qsizetype>(HOST_KEY_COUNT));
    for (std::size_t i = 0; i < HOST_KEY_COUNT; i++) {
        const QString row = "<b>" + QString(HOST_KEYS[i].key).toHtmlEscaped() + "</b></td><td>" +
                            QString(HOST_KEYS[i].action).toHtmlEscaped();
        EXPECT_TRUE(text.contains(row)) << HOST_KEYS[i].key << "\n" << text.toStdString();
    }
    // the keys that do something are all there
    for (const char* key : {"V", "C", "Z", "X", "S", "L", "O", "P", "R", "Enter", "Esc, Q", "F1"})
        EXPECT_TRUE(text.contains(QString("<b>") + key + "</b>")) << key;
    EXPECT_EQ(qp.window()->windowTitle().toStdString(), "PC-Engine Emulator");
    EXPECT_EQ(emu.command, CMD_NONE);
}

// A failed open at start ends the program, its reason shown in a box first, as a sentence.
TEST(QtFailure, AFailedOpenAtStartShowsItsReasonInABox) {
    TempDir dir;
    const std::string bad = dir.file("bad.pce"), battery = dir.file("battery.nes");
    ASSERT_TRUE(write_file(bad, std::vector<uint8_t>(100, 0xEA)));
    // one PRG and one CHR bank with battery RAM, beside a battery file too short to use
    std::vector<uint8_t> nes(16 + 16384 + 8192, 0);
    const uint8_t head[] = {'N', 'E', 'S', 0x1A, 1, 1, 0x02};
    std::copy(std::begin(head), std::end(head), nes.begin());
    ASSERT_TRUE(write_file(battery, nes));
    ASSERT_TRUE(write_file(dir.file("battery.sav"), std::vector<uint8_t>(100, 0)));
    const std::pair<std::string, std::string> cases[] = {
        {bad, "Cannot open bad.pce: not a valid image"},
        {battery, "Cannot read " + dir.file("battery.sav") + ": 100 bytes, a battery file holds at least 8192"},
    };
    for (const auto& [image, said] : cases) {
        SCOPED_TRACE(image);
        QtPlatform p;
        platform_install(&p);
        // the window opens (and pumps its events) before the box: watch until a box is there
        QString text;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                box->accept();
            }
        });
        watch.start(10);
        testing::internal::CaptureStdout();
        EXPECT_EQ(emu_main(image), -1);
        testing::internal::GetCapturedStdout();
        watch.stop();
        platform_install(nullptr);
        EXPECT_EQ(text.toStdString(), said);
    }
}

// A battery file that cannot be written at quit says why in a box before the window goes,
// as a notice would go with it.
TEST(QtFailure, ABatteryWriteFailedAtQuitShowsItsReasonInABox) {
    TempDir dir;
    const std::string image = dir.file("battery.nes");
    std::vector<uint8_t> nes(16 + 16384 + 8192, 0);  // one PRG and one CHR bank, battery RAM
    const uint8_t head[] = {'N', 'E', 'S', 0x1A, 1, 1, 0x02};
    std::copy(std::begin(head), std::end(head), nes.begin());
    ASSERT_TRUE(write_file(image, nes));
    QtPlatform p;
    platform_install(&p);
    QString text;
    int ticks = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        } else if (++ticks == 10) {
            p.window()->close();
        }
    });
    watch.start(10);
    file_fault_set(FILE_FAULT_CREATE, EACCES, 0);
    testing::internal::CaptureStdout();
    emu_main(image);
    testing::internal::GetCapturedStdout();
    file_fault_clear();
    watch.stop();
    platform_install(nullptr);
    const std::string sav = dir.file("battery.sav");
    EXPECT_EQ(text.toStdString(), "Cannot write " + sav + ": cannot create a temporary file beside it: Permission denied");
}

// The pacing's wait ends at the first thing to deliver (delivering it) or once the sound
// buffer it watches has played, long before its time is up.
TEST_F(QtWindow, AWaitEndsAtAnEventOrAPlayedBuffer) {
    using clock = std::chrono::steady_clock;
    EXPECT_FALSE(qp.wait_messages(0, -1)) << "no time: nothing done";
    bool fired = false;
    QTimer::singleShot(1, [&] { fired = true; });
    auto t0 = clock::now();
    while (!fired) ASSERT_TRUE(qp.wait_messages(20000, -1));
    EXPECT_LT(clock::now() - t0, std::chrono::seconds(10));
    if (!audio.open) GTEST_SKIP() << "no sound device";
    ASSERT_FALSE(qp.audio_done(2));  // the queue primed at the start
    t0 = clock::now();
    while (!qp.audio_done(2)) ASSERT_TRUE(qp.wait_messages(20000, 2));
    EXPECT_LT(clock::now() - t0, std::chrono::seconds(10));
}

// SIGTERM, SIGHUP and SIGINT wake whatever event loop runs, a modal box's or the pacing's
// wait, and become a quit; the box is closed, as no one may be there to close it. In a
// process of its own: the signal stays noted.
TEST(QtSignals, AQuitSignalWakesTheEventLoopClosesAModalBoxAndQuits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto signal_later = [](int sig) {
        return std::thread([sig] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(::getpid(), sig);
        });
    };
    EXPECT_EXIT(
        {
            ::alarm(20);  // a box that stays open fails the test
            signals_catch_quit();  // before the window, which then watches its pipe
            QtPlatform p;
            platform_install(&p);
            if (host_open() != 0) std::_Exit(2);
            emu.command = CMD_NONE;
            std::thread first = signal_later(SIGTERM);
            p.message_box("Waiting for a signal", "");
            first.join();
            const bool box_quit = emu.command == CMD_QUIT;
            emu.command = CMD_NONE;
            machine_run.running = -1;
            std::thread second = signal_later(SIGHUP);
            const auto t0 = std::chrono::steady_clock::now();
            while (emu.command != CMD_QUIT && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8))
                p.wait_messages(8000, -1);
            const bool woke = std::chrono::steady_clock::now() - t0 < std::chrono::seconds(4);
            second.join();
            std::_Exit(box_quit && woke && emu.command == CMD_QUIT && signals_quit_number() == SIGTERM ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

TRIEMU_QT_TEST_MAIN()
