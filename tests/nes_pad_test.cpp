// FAMICOM pad port: strobe, read order, the second pad and the state blocks.
#include <gtest/gtest.h>

#include <cstdio>

#include "control/state.h"
#include "nes/pad.h"
#include "tests/nes_fixture.h"

namespace {

std::vector<uint8_t> reads(int n) {
    std::vector<uint8_t> r;
    for (int i = 0; i < n; i++) r.push_back(nes_pad_read(0x4016));
    return r;
}

TEST(NesPad, StrobeAndReadOrder) {
    nes_pad_open();
    nes.pad.bits = 0x82;  // B and Right
    nes_pad_write(0x4016, 1);
    nes_pad_write(0x4016, 0);
    // after the eight buttons every read gives 1, and the index stays at 8
    EXPECT_EQ(reads(16), (std::vector<uint8_t>{0x80, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x81, 0x81, 0x81,
                                               0x81, 0x81, 0x81, 0x81, 0x81}));
    EXPECT_EQ(nes.pad.index, 8);
    // 1, 1, 0 resets once, at the 0; a 0 without a 1 before it resets nothing
    nes_pad_write(0x4016, 1);
    nes_pad_write(0x4016, 1);
    EXPECT_EQ(reads(1), std::vector<uint8_t>{0x81});  // still past the eighth
    nes_pad_write(0x4016, 0);
    EXPECT_EQ(nes.pad.index, 0);
    reads(3);
    nes_pad_write(0x4016, 0);
    EXPECT_EQ(nes.pad.index, 3);
    // the second pad at rest; writes to $4017 strobe nothing
    nes_pad_write(0x4017, 1);
    EXPECT_EQ(nes_pad_read(0x4017), 0x80);
    EXPECT_EQ(nes.pad.index, 3);
    // only bit 0 strobes: $09 then $08 restart the sequence, $02 is a 0
    nes_pad_write(0x4016, 0x09);
    nes_pad_write(0x4016, 0x08);
    EXPECT_EQ(nes.pad.index, 0);
    reads(3);
    nes_pad_write(0x4016, 0x01);
    nes_pad_write(0x4016, 0x02);
    EXPECT_EQ(nes.pad.index, 0);
}

TEST(NesPad, StateBlock) {
    nes_pad_open();
    nes.pad.bits = 0x5A;
    nes.pad.strobe = 1;
    // 6 mid-sequence, 8 after the eighth read: both kept
    for (int32_t index : {6, 8}) {
        nes.pad.index = index;
        state_stream.file = std::tmpfile();
        ASSERT_EQ(nes_pad_save_state(), 0);
        EXPECT_EQ(std::ftell(state_stream.file), 11 + 1 + 4 + 4);
        nes_pad_reset();
        std::rewind(state_stream.file);
        ASSERT_EQ(nes_pad_load_state(), 0);
        EXPECT_EQ(nes.pad.bits, 0x5A);
        EXPECT_EQ(nes.pad.index, index);
        EXPECT_EQ(nes.pad.strobe, 1);
        if (index == 6) std::fclose(state_stream.file);
    }
    // an index no read could make stops at 8, where the reads give 1
    std::fseek(state_stream.file, 12, SEEK_SET);
    const uint8_t bad[4] = {0x29, 0, 0, 0};
    std::fwrite(bad, 1, 4, state_stream.file);
    std::rewind(state_stream.file);
    ASSERT_EQ(nes_pad_load_state(), 0);
    EXPECT_EQ(nes.pad.index, 8);
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
}

// The host's pad word reaches the program at $4016 in the FAMICOM's order: V is A, X is
// Start, right is the eighth bit; the buttons change at frame ends only.
TEST(NesPad, HostButtonsReachTheProgram) {
    TempDir dir;
    // strobe, eight reads of $4016 shifted into $0300, the whole byte copied to $0301
    const uint8_t code[] = {0xA9, 0x01, 0x8D, 0x16, 0x40, 0xA9, 0x00, 0x8D, 0x16, 0x40, 0xA2, 0x08,
                            0xAD, 0x16, 0x40, 0x4A, 0x6E, 0x00, 0x03, 0xCA, 0xD0, 0xF6, 0xAD, 0x00,
                            0x03, 0x8D, 0x01, 0x03, 0x4C, 0x00, 0x80};
    const std::vector<uint8_t> img = nes_image(1, 0, 0x00, [&](std::vector<uint8_t>& rom) {
        std::copy(std::begin(code), std::end(code), rom.begin());
        nes_set_vector(rom, 1, 0xFFFC, 0x8000);
    });
    ASSERT_TRUE(write_file(dir.file("pad.nes"), img));
    ASSERT_TRUE(write_file(dir.file("in.txt"), std::string("2 0x89\n")));
    const ProgramRun r = run_triemu({"--headless", "--frames", "4", "--input", dir.file("in.txt"), "--dump-ram",
                                     dir.file("ram.bin"), dir.file("pad.nes")});
    ASSERT_EQ(r.status, 0);
    const std::vector<uint8_t> ram = read_file(dir.file("ram.bin"));
    ASSERT_EQ(ram.size(), 2048u);
    EXPECT_EQ(ram[0x301], 0x89);  // A, Start, Right
}

}  // namespace

namespace {

// The second pad at $4017 reads as the first at $4016, with its own index; the one strobe
// restarts both. Its block follows the mapper block; a state without it leaves pad 2 at rest.
TEST(NesPad, SecondPadAndItsBlock) {
    nes_pad_open();
    nes.pad.bits = 0x01;
    nes.pad.bits2 = 0x42;  // B and Left
    nes_pad_write(0x4016, 1);
    nes_pad_write(0x4016, 0);
    std::vector<uint8_t> second;
    for (int i = 0; i < 10; i++) second.push_back(nes_pad_read(0x4017));
    EXPECT_EQ(second, (std::vector<uint8_t>{0x80, 0x81, 0x80, 0x80, 0x80, 0x80, 0x81, 0x80, 0x81, 0x81}));
    EXPECT_EQ(reads(2), (std::vector<uint8_t>{0x81, 0x80}));
    nes_pad_write(0x4016, 1);
    nes_pad_write(0x4016, 0);
    EXPECT_EQ(nes.pad.index2, 0);
    nes_pad_read(0x4017);
    state_stream.file = std::tmpfile();
    ASSERT_EQ(nes_pad2_save_state(), 0);
    EXPECT_EQ(std::ftell(state_stream.file), 13 + 1 + 4 + 4);
    nes_pad_reset();
    std::rewind(state_stream.file);
    ASSERT_EQ(nes_pad2_load_state(), 0);
    EXPECT_EQ(nes.pad.bits2, 0x42);
    EXPECT_EQ(nes.pad.index2, 1);
    // at the stream's end: pad 2 at rest
    ASSERT_EQ(nes_pad2_load_state(), 0);
    EXPECT_EQ(nes.pad.bits2, 0);
    EXPECT_EQ(nes.pad.index2, 0);
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
}

// tests/roms/nes/two_pads.s reads sixteen bits from each port; the input script's token
// 2:0xNN sets the second pad, a line without it keeps it.
TEST(NesPad, TwoPadProgramWithTheScriptToken) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("in.txt"), std::string("2 0x81 2:0x42\n3 0x01\n")));
    const ProgramRun r = run_triemu({"--headless", "--frames", "5", "--input", dir.file("in.txt"), "--dump-ram",
                                     dir.file("ram.bin"), nes_test_program("two_pads")});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<uint8_t> ram = read_file(dir.file("ram.bin"));
    ASSERT_EQ(ram.size(), 2048u);
    const std::vector<uint8_t> first(ram.begin() + 0x300, ram.begin() + 0x310),
        second(ram.begin() + 0x310, ram.begin() + 0x320);
    EXPECT_EQ(first, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(second, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
    // recorded: the token where the second pad changed, and the replay reads the same
    const ProgramRun rec = run_triemu({"--headless", "--frames", "5", "--input", dir.file("in.txt"), "--record-input",
                                       dir.file("rec.in"), nes_test_program("two_pads")});
    ASSERT_EQ(rec.status, 0) << rec.out;
    const std::vector<uint8_t> bytes = read_file(dir.file("rec.in"));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("# triemu input recording: frame padbits [2:padbits] keys\n"), 0u) << text;
    EXPECT_NE(text.find("\n2 0x81 2:0x42\n3 0x01\n"), std::string::npos) << text;
    ASSERT_EQ(run_triemu({"--headless", "--input", dir.file("rec.in"), "--dump-ram", dir.file("replay.bin"),
                          nes_test_program("two_pads")})
                  .status,
              0);
    const std::vector<uint8_t> replay = read_file(dir.file("replay.bin"));
    ASSERT_EQ(replay.size(), 2048u);
    EXPECT_EQ(std::vector<uint8_t>(replay.begin() + 0x310, replay.begin() + 0x320), second);
}

}  // namespace
