// GAMEBOY pad and timer: P1 reads by group, the pad sampled once per frame, TIMA's step
// rates and its overflow request, and the pad state block.
#include <gtest/gtest.h>

#include <cstdio>

#include "control/state.h"
#include "gb/gb.h"
#include "gb/pad.h"
#include "tests/support.h"

namespace {

// Each test starts from a machine as at power on.
struct GbPad : testing::Test {
    void SetUp() override { gb_power_on(); }
};
struct GbTimer : testing::Test {
    void SetUp() override { gb_power_on(); }
};

TEST_F(GbPad, P1ReadsTheSelectedGroup) {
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
        gb.pad.bits = c.held;
        gb_io_write(0xFF00, c.written);
        EXPECT_EQ(gb_io_read(0xFF00), c.read);
    }
}

TEST_F(GbPad, StateBlock) {
    TempDir dir;
    gb.pad.bits = 0x81;
    gb_pad_write(0xFF00, 0x20);
    const std::string p = dir.file("pad.bin");
    state_stream.file = std::fopen(p.c_str(), "wb");
    ASSERT_EQ(gb_pad_save_state(), 0);
    std::fclose(state_stream.file);
    EXPECT_EQ(read_file(p), (std::vector<uint8_t>{'G', 'A', 'M', 'E', 'B', 'O', 'Y', ' ', 'P', 'a', 'd', 0x81, 2, 0, 0,
                                                  0, 0, 0, 0, 0}));
    gb_pad_reset();
    state_stream.file = std::fopen(p.c_str(), "rb");
    EXPECT_EQ(gb_pad_load_state(), 0);
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
    EXPECT_EQ(gb_io_read(0xFF00), 0x10 | 0x0E);
}

// TIMA's steps and DIV over `slices` slice ends from a cleared divider, with TMA 0: the
// steps are 256 for each request plus what TIMA holds.
struct TimerRun {
    long steps;
    uint8_t div;
};
TimerRun run_timer(uint8_t tac, long slices) {
    gb_power_on();
    gb_io_write(0xFF04, 0x5A);  // clears DIV and the divider
    gb_io_write(0xFF07, tac);
    long requests = 0;
    for (long i = 0; i < slices; i++) requests += gb_timer_slice() != 0;
    return {requests * 256 + gb_io_read(0xFF05), gb_io_read(0xFF04)};
}

// 60 frames of 70224 clocks: TIMA at 4096, 262144, 65536 or 16384 Hz while TAC bit 2 is
// set, still without it; DIV at 16384 Hz either way.
TEST_F(GbTimer, CountsAtTheRatesTacSelectsFromCpuClocks) {
    constexpr long SLICES = 60L * 154 * 12, CLOCKS = SLICES * 38;
    ASSERT_EQ(CLOCKS, 60L * 70224);
    const long per_step[4] = {1024, 16, 64, 256};
    for (uint8_t tac = 0; tac < 8; tac++) {
        SCOPED_TRACE(int(tac));
        const TimerRun r = run_timer(tac, SLICES);
        EXPECT_EQ(r.steps, (tac & 4) ? CLOCKS / per_step[tac & 3] : 0);
        EXPECT_EQ(r.div, uint8_t(CLOCKS / 256));
    }
}

TEST_F(GbTimer, OverflowReloadsTmaAndWritingDivClearsIt) {
    gb_io_write(0xFF04, 0);
    gb_io_write(0xFF07, 0x05);  // a step every 16 clocks
    gb_io_write(0xFF06, 0xF0);
    gb_io_write(0xFF05, 0xFE);
    EXPECT_EQ(gb_timer_slice(), -1);       // 38 clocks: 2 steps, the second overflows
    EXPECT_EQ(gb_io_read(0xFF05), 0xF0);
    EXPECT_EQ(gb_timer_slice(), 0);        // 76: 4 steps in all
    EXPECT_EQ(gb_io_read(0xFF05), 0xF2);
    for (int i = 0; i < 5; i++) gb_timer_slice();
    EXPECT_EQ(gb_io_read(0xFF04), 1);      // 266 clocks
    gb_io_write(0xFF04, 0x77);
    EXPECT_EQ(gb_io_read(0xFF04), 0);
    for (int i = 0; i < 6; i++) gb_timer_slice();
    EXPECT_EQ(gb_io_read(0xFF04), 0);      // 228 clocks since the write
    gb_timer_slice();
    EXPECT_EQ(gb_io_read(0xFF04), 1);
}

}  // namespace
