// Keyboard and joystick 1 into PadBits, and the keyboard's shortcuts.
#include <gtest/gtest.h>

#include "control/emu.h"
#include "host/host.h"
#include "platform/headless/headless.h"

namespace {

struct InputPlatform : HeadlessPlatform {
    InputPlatform() : HeadlessPlatform(HeadlessOptions{}) {}
    bool has_joystick = false;
    PlatformJoystick joy;
    std::vector<bool> fullscreen_calls;
    bool joystick_query(PlatformJoystick& out) override {
        if (has_joystick) out = joy;
        return has_joystick;
    }
    bool has_joystick2 = false;
    PlatformJoystick joy2;
    bool joystick2_query(PlatformJoystick& out) override {
        if (has_joystick2) out = joy2;
        return has_joystick2;
    }
    int window_set_fullscreen(bool on) override {
        fullscreen_calls.push_back(on);
        return 0;
    }
};

class HostInput : public ::testing::Test {
protected:
    InputPlatform hp;
    void SetUp() override {
        platform_install(&hp);
        input.reset();
        settings.reset();
        settings.frame_skip_choice = 0;  // keep the pacing out of the way
        emu.command = CMD_NONE;
    }
    void TearDown() override {
        platform_install(nullptr);
        emu.command = CMD_NONE;
    }
};

TEST_F(HostInput, PadKeysSetAndClearTheirBits) {
    struct Case { int vk; int bit; } cases[] = {
        {'V', 0x01}, {'C', 0x02}, {'Z', 0x04}, {'X', 0x08}, {38, 0x10}, {104, 0x10}, {40, 0x20},
        {98, 0x20},  {37, 0x40},  {100, 0x40}, {39, 0x80}, {102, 0x80},
    };
    for (const Case& c : cases) {
        host_key_down(c.vk);
        EXPECT_EQ(host_poll_input(), c.bit) << c.vk;
        host_key_up(c.vk);
        EXPECT_EQ(host_poll_input(), 0) << c.vk;
    }
    // left and right together report both; unbound keys do nothing
    host_key_down(37);
    host_key_down(39);
    host_key_down('A');
    host_key_down(101);  // numeric pad 5
    EXPECT_EQ(host_poll_input(), 0xC0);
    EXPECT_EQ(emu.command, CMD_NONE);
}

TEST_F(HostInput, AnArrowAndItsPadKeyShareOneBit) {
    host_key_down(38);
    host_key_down(104);
    host_key_up(104);  // releasing either clears it, the other still held
    EXPECT_EQ(host_poll_input(), 0);
}

TEST_F(HostInput, ShortcutsLeaveRequests) {
    struct Case { int vk; int command; } cases[] = {
        {'S', CMD_SAVE_STATE}, {'L', CMD_LOAD_STATE}, {'O', CMD_RECORD}, {'P', CMD_RECORD_END},
        {'R', CMD_RESET}, {27, CMD_QUIT}, {'Q', CMD_QUIT},
    };
    for (const Case& c : cases) {
        host_key_down(c.vk);
        EXPECT_EQ(emu.command, c.command) << c.vk;
        EXPECT_EQ(machine_run.running, 0) << c.vk;
        host_key_up(c.vk);
        emu.command = CMD_NONE;
        machine_run.running = -1;
    }
    EXPECT_EQ(host_poll_input(), 0);
}

TEST_F(HostInput, EnterFlipsFullScreenAndShiftHoldsFastForward) {
    host_key_down(13);
    host_key_down(13);  // an auto-repeat acts again
    host_key_down(13);
    EXPECT_EQ(settings.fullscreen, 1);
    EXPECT_EQ(hp.fullscreen_calls, (std::vector<bool>{true, false, true}));
    host_key_down(16);
    EXPECT_NE(input.fast_forward, 0);
    EXPECT_EQ(host_poll_input(), 0);
    host_key_up(16);
    EXPECT_EQ(input.fast_forward, 0);
}

TEST_F(HostInput, LosingTheFocusReleasesEveryKey) {
    host_key_down(37);
    host_key_down('X');
    host_key_down(16);
    host_on_focus_lost();
    EXPECT_EQ(host_poll_input(), 0);
    EXPECT_EQ(input.fast_forward, 0);
}

TEST_F(HostInput, JoystickButtonsAndAxes) {
    EXPECT_EQ(host_poll_input(), 0);  // none plugged in
    hp.has_joystick = true;
    struct Case { uint32_t x, y, buttons; int bits; } cases[] = {
        {0x7FFF, 0x7FFF, 0, 0},
        {0x7FFF, 0x7FFF, 1u << 2, 0x01},               // button 3: I
        {0x7FFF, 0x7FFF, 1u << 0, 0x02},               // buttons 1, 2: II
        {0x7FFF, 0x7FFF, 1u << 1, 0x02},
        {0x7FFF, 0x7FFF, 1u << 4, 0x04},               // buttons 5, 10: SELECT
        {0x7FFF, 0x7FFF, 1u << 9, 0x04},
        {0x7FFF, 0x7FFF, 1u << 3, 0x08},               // buttons 4, 6, 9: RUN
        {0x7FFF, 0x7FFF, 1u << 5, 0x08},
        {0x7FFF, 0x7FFF, 1u << 8, 0x08},
        {0x7FFF, 0x7FFF, (1u << 6) | (1u << 7) | (1u << 10), 0},  // 7, 8, 11: unused
        {0x3FFF, 0x7FFF, 0, 0x40}, {0x4000, 0x7FFF, 0, 0},        // left only below 0x4000
        {0xC001, 0x7FFF, 0, 0x80}, {0xC000, 0x7FFF, 0, 0},        // right only above 0xC000
        {0x7FFF, 0x0000, 0, 0x10}, {0x7FFF, 0x4000, 0, 0},
        {0x7FFF, 0xFFFF, 0, 0x20}, {0x7FFF, 0xC000, 0, 0},
        {0x0000, 0xFFFF, 0x3FF, 0x6F},
    };
    for (const Case& c : cases) {
        hp.joy = {c.x, c.y, c.buttons};
        EXPECT_EQ(host_poll_input(), c.bits) << std::hex << c.x << " " << c.y << " " << c.buttons;
    }
    // merged with the keyboard; rebuilt on every poll
    host_key_down('V');
    hp.joy = {0x7FFF, 0x7FFF, 1u << 0};
    EXPECT_EQ(host_poll_input(), 0x03);
    hp.has_joystick = false;
    EXPECT_EQ(host_poll_input(), 0x01);
    // a standard pad comes mapped by its layout: its PadBits, whatever its raw buttons say
    hp.has_joystick = true;
    hp.joy = {0x0000, 0x7FFF, 1u << 2, 0x28};
    EXPECT_EQ(host_poll_input(), 0x29);
    hp.joy = {0x7FFF, 0x7FFF, 0, 0};
    EXPECT_EQ(host_poll_input(), 0x01);
}

// The second pad: T G F H and K J U I, and joystick 2, read at the same poll as the first;
// none of its keys moves the first pad or leaves a command.
TEST_F(HostInput, SecondPadKeysAndJoystick) {
    struct Case { int vk; int bit; } cases[] = {
        {'K', 0x01}, {'J', 0x02}, {'U', 0x04}, {'I', 0x08}, {'T', 0x10}, {'G', 0x20}, {'F', 0x40}, {'H', 0x80},
    };
    for (const Case& c : cases) {
        host_key_down(c.vk);
        EXPECT_EQ(host_poll_input(), 0) << c.vk;
        EXPECT_EQ(host_pad2(), c.bit) << c.vk;
        host_key_up(c.vk);
        host_poll_input();
        EXPECT_EQ(host_pad2(), 0) << c.vk;
    }
    EXPECT_EQ(emu.command, CMD_NONE);
    hp.has_joystick2 = true;
    hp.joy2 = {0x0000, 0x7FFF, 1u << 2};  // left, I
    host_key_down('I');
    host_poll_input();
    EXPECT_EQ(host_pad2(), 0x49);
    host_on_focus_lost();
    hp.has_joystick2 = false;
    host_poll_input();
    EXPECT_EQ(host_pad2(), 0);
}

}  // namespace
