// Qt key events to virtual-key codes, and how the window hands them to the host:
// auto-repeat, release by the code a key went down with, keys let go on focus loss.
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "control/emu.h"
#include "host/host.h"
#include "platform/qt/qt_keys.h"
#include "tests/window/qt_test_main.h"

namespace {

TEST(QtKeys, TranslatesToVirtualKeyCodes) {
    struct Case { int key; bool keypad; int vk; } cases[] = {
        {Qt::Key_Left, false, 37},  {Qt::Key_Up, false, 38},     {Qt::Key_Right, false, 39},
        {Qt::Key_Down, false, 40},  {Qt::Key_Return, false, 13}, {Qt::Key_Enter, true, 13},
        {Qt::Key_Shift, false, 16}, {Qt::Key_Escape, false, 27}, {Qt::Key_A, false, 'A'},
        {Qt::Key_S, false, 'S'},    {Qt::Key_Z, false, 'Z'},     {Qt::Key_4, false, '4'},
        // the numeric pad, NumLock on (digits) and off (cursor keys)
        {Qt::Key_2, true, 98},  {Qt::Key_Down, true, 98},  {Qt::Key_4, true, 100}, {Qt::Key_Left, true, 100},
        {Qt::Key_6, true, 102}, {Qt::Key_Right, true, 102}, {Qt::Key_8, true, 104}, {Qt::Key_Up, true, 104},
        {Qt::Key_5, true, 101}, {Qt::Key_Clear, true, 101}, {Qt::Key_0, true, 96}, {Qt::Key_PageUp, true, 105},
        // pause, rewind, the key box, the screenshot
        {Qt::Key_Space, false, 32}, {Qt::Key_Backspace, false, 8}, {Qt::Key_F1, false, 112}, {Qt::Key_F12, false, 123},
        // keys input.conf may bind
        {Qt::Key_F2, false, 113}, {Qt::Key_F5, false, 116}, {Qt::Key_Tab, false, 9}, {Qt::Key_Control, false, 17},
        {Qt::Key_Home, false, 36}, {Qt::Key_Delete, false, 46},
        // nothing the host knows
        {Qt::Key_Plus, true, 0}, {Qt::Key_Comma, false, 0}, {Qt::Key_F13, false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(qt_key_vk(c.key, c.keypad), c.vk) << std::hex << c.key << " " << c.keypad;
}

class QtKeyEvents : public ::testing::Test {
protected:
    QtPlatform qp;
    void SetUp() override {
        platform_install(&qp);
        ASSERT_EQ(host_open(), 0);
        input.reset();
        emu.command = CMD_NONE;
    }
    void TearDown() override {
        host_close();
        platform_install(nullptr);
        emu.command = CMD_NONE;
    }
    void key(bool down, int qt_key, unsigned scan, bool repeat = false, bool keypad = false) {
        QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, qt_key,
                    keypad ? Qt::KeypadModifier : Qt::NoModifier, scan, 0, 0, QString(), repeat);
        QCoreApplication::sendEvent(qp.picture(), &e);  // the focus widget; the window takes it
    }
};

TEST_F(QtKeyEvents, AutoRepeatPressesActAgainAndItsReleasesAreIgnored) {
    key(true, Qt::Key_Left, 113);
    EXPECT_EQ(input.key_pad_bits, 0x40);
    key(false, Qt::Key_Left, 113, true);  // the release of an auto-repeat pair
    EXPECT_EQ(input.key_pad_bits, 0x40);
    key(true, Qt::Key_Left, 113, true);
    key(false, Qt::Key_Left, 113);
    EXPECT_EQ(input.key_pad_bits, 0);

    key(true, Qt::Key_S, 39);
    EXPECT_EQ(emu.command, CMD_SAVE_STATE);
    emu.command = CMD_NONE;
    key(true, Qt::Key_S, 39, true);
    EXPECT_EQ(emu.command, CMD_SAVE_STATE);
    key(false, Qt::Key_S, 39);
}

TEST_F(QtKeyEvents, AKeyIsReleasedByTheCodeItWentDownWith) {
    // numeric pad 8 with NumLock on, released after NumLock went off
    key(true, Qt::Key_8, 80, false, true);
    EXPECT_EQ(input.key_pad_bits, 0x10);
    key(false, Qt::Key_Up, 80, false, true);
    EXPECT_EQ(input.key_pad_bits, 0);
    // Z, released after the layout made that key a Y
    key(true, Qt::Key_Z, 52);
    EXPECT_EQ(input.key_pad_bits, 0x04);
    key(false, Qt::Key_Y, 52);
    EXPECT_EQ(input.key_pad_bits, 0);
    // without scan codes (synthetic events) the key itself identifies it
    key(true, Qt::Key_Down, 0, false, true);
    EXPECT_EQ(input.key_pad_bits, 0x20);
    key(false, Qt::Key_Down, 0, false, true);
    EXPECT_EQ(input.key_pad_bits, 0);
}

TEST_F(QtKeyEvents, OpeningAMenuOrLosingTheWindowLetsGoOfHeldKeys) {
    key(true, Qt::Key_Right, 114);
    key(true, Qt::Key_Shift, 50);
    ASSERT_EQ(input.key_pad_bits, 0x80);
    QMenu* file = qp.window()->menuBar()->actions().first()->menu();
    ASSERT_NE(file, nullptr);
    emit file->aboutToShow();
    EXPECT_EQ(input.key_pad_bits, 0);
    EXPECT_EQ(input.fast_forward, 0);
    key(false, Qt::Key_Right, 114);  // the late release is harmless
    EXPECT_EQ(input.key_pad_bits, 0);

    key(true, Qt::Key_C, 54);
    ASSERT_EQ(input.key_pad_bits, 0x02);
    QWidget other;  // another window takes the keyboard
    other.show();
    other.activateWindow();
    QCoreApplication::processEvents();
    ASSERT_FALSE(qp.window()->isActiveWindow());
    EXPECT_EQ(input.key_pad_bits, 0);
}

// input.conf's keys, from the Qt event to the pad and the command.
TEST_F(QtKeyEvents, ReboundKeysActThroughTheWindow) {
    ASSERT_TRUE(bindings_parse("pad1.left = A\nsave = F5\n", "input.conf").empty());
    key(true, Qt::Key_A, 38);
    EXPECT_EQ(input.key_pad_bits, 0x40);
    key(false, Qt::Key_A, 38);
    key(true, Qt::Key_Left, 113);  // its default key is free
    EXPECT_EQ(input.key_pad_bits, 0);
    key(false, Qt::Key_Left, 113);
    key(true, Qt::Key_F5, 71);
    EXPECT_EQ(emu.command, CMD_SAVE_STATE);
    key(false, Qt::Key_F5, 71);
    bindings_reset();
}

}  // namespace

TRIEMU_QT_TEST_MAIN()
