// GAMEBOY pad and timer: P1 reads by group, the pad sampled once per frame, TIMA's step
// rates and its overflow request, and the pad state block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "control/state.h"
#include "gb/gb.h"
#include "gb/pad.h"
#include "tests/support.h"

namespace {

TEST(GbPad, P1ReadsTheSelectedGroup) {
    struct Case {
        uint8_t written, held, read;
    } cases[] = {
        {0x10, 0x01 | 0x08, 0x26},  // buttons: A and START
        {0x20, 0x40 | 0x20, 0x15},  // directions: left and down
        {0x20, 0x80 | 0x10, 0x1A},  // right and up
        {0x10, 0xF0, 0x2F},         // directions do not show in the button group
        {0x00, 0xFF, 0x0F},         // both groups: nothing seen
        {0x30, 0xFF, 0x3F},         // neither
        {0xDF, 0x02, 0x2D},         // only bits 5-4 select: B
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.written) << " " << int(c.held));
        gb_pad_reset();
        gb_pad_bits = c.held;
        gb_io_write(0xFF00, c.written);
        EXPECT_EQ(gb_io_read(0xFF00), c.read);
    }
}

TEST(GbPad, StateBlock) {
    TempDir dir;
    gb_pad_bits = 0x81;
    gb_pad_write(0xFF00, 0x20);
    const std::string p = dir.file("pad.bin");
    state_stream = std::fopen(p.c_str(), "wb");
    ASSERT_EQ(gb_pad_save_state(), 0);
    std::fclose(state_stream);
    EXPECT_EQ(read_file(p), (std::vector<uint8_t>{'G', 'A', 'M', 'E', 'B', 'O', 'Y', ' ', 'P', 'a', 'd', 0x81, 2, 0, 0,
                                                  0, 0, 0, 0, 0}));
    gb_pad_reset();
    state_stream = std::fopen(p.c_str(), "rb");
    EXPECT_EQ(gb_pad_load_state(), 0);
    std::fclose(state_stream);
    state_stream = nullptr;
    EXPECT_EQ(gb_io_read(0xFF00), 0x10 | 0x0E);
}

// Slices from the start of counting to each timer request, over `n` requests.
std::vector<int> timer_periods(uint8_t tac, uint8_t tma, int n) {
    std::memset(gb_io_regs, 0, sizeof gb_io_regs);
    gb_timer_prescale = 0;
    gb_io_write(0xFF07, tac);
    gb_io_write(0xFF06, tma);
    gb_io_write(0xFF05, tma);
    std::vector<int> periods;
    int slices = 0;
    while (int(periods.size()) < n && slices < 100000) {
        slices++;
        if (gb_timer_slice()) {
            periods.push_back(slices);
            slices = 0;
        }
    }
    return periods;
}

TEST(GbTimer, StepsEveryFourSlicesOrEverySlice) {
    // TMA $F0: 16 steps to each overflow
    EXPECT_EQ(timer_periods(0x04, 0xF0, 3), (std::vector<int>{64, 64, 64}));
    EXPECT_EQ(timer_periods(0x05, 0xF0, 3), (std::vector<int>{16, 16, 16}));
    EXPECT_EQ(timer_periods(0x07, 0xF0, 2), (std::vector<int>{16, 16}));
    // the enable bit is not consulted
    EXPECT_EQ(timer_periods(0x00, 0xF0, 2), (std::vector<int>{64, 64}));
    EXPECT_EQ(timer_periods(0x01, 0x00, 2), (std::vector<int>{256, 256}));
    EXPECT_EQ(gb_io_read(0xFF05), 0x00);  // reloaded from TMA, read back as plain storage
}

}  // namespace
