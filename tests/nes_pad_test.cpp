// FAMICOM pad port: strobe, read order and the state block.
#include <gtest/gtest.h>

#include <cstdio>

#include "control/state.h"
#include "nes/pad.h"

namespace {

std::vector<uint8_t> reads(int n) {
    std::vector<uint8_t> r;
    for (int i = 0; i < n; i++) r.push_back(nes_pad_read(0x4016));
    return r;
}

TEST(NesPad, StrobeAndReadOrder) {
    nes_pad_open();
    nes_pad_bits = 0x81;  // A and Right
    nes_pad_write(0x4016, 1);
    nes_pad_write(0x4016, 0);
    EXPECT_EQ(reads(9), (std::vector<uint8_t>{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x81}));
    // 1, 1, 0 resets once, at the 0; a 0 without a 1 before it resets nothing
    nes_pad_write(0x4016, 1);
    nes_pad_write(0x4016, 1);
    EXPECT_EQ(reads(1), std::vector<uint8_t>{0x80});
    nes_pad_write(0x4016, 0);
    EXPECT_EQ(nes_pad_index, 0);
    reads(3);
    nes_pad_write(0x4016, 0);
    EXPECT_EQ(nes_pad_index, 3);
    // no second pad
    nes_pad_write(0x4017, 1);
    EXPECT_EQ(nes_pad_read(0x4017), 0x80);
    EXPECT_EQ(nes_pad_index, 3);
}

TEST(NesPad, StateBlock) {
    nes_pad_open();
    nes_pad_bits = 0x5A;
    nes_pad_index = 6;
    nes_pad_strobe = 1;
    state_stream = std::tmpfile();
    ASSERT_EQ(nes_pad_save_state(), 0);
    EXPECT_EQ(std::ftell(state_stream), 11 + 1 + 4 + 4);
    nes_pad_reset();
    std::rewind(state_stream);
    ASSERT_EQ(nes_pad_load_state(), 0);
    EXPECT_EQ(nes_pad_bits, 0x5A);
    EXPECT_EQ(nes_pad_index, 6);
    EXPECT_EQ(nes_pad_strobe, 1);
    // an index no read could make is kept within the eight buttons
    std::fseek(state_stream, 12, SEEK_SET);
    const uint8_t bad[4] = {0x29, 0, 0, 0};
    std::fwrite(bad, 1, 4, state_stream);
    std::rewind(state_stream);
    ASSERT_EQ(nes_pad_load_state(), 0);
    EXPECT_LT(nes_pad_index, 8);
    std::fclose(state_stream);
    state_stream = nullptr;
}

}  // namespace
