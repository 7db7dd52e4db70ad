// GAMEBOY machine: cartridge loading and its progress lines, the refusals, MBC1 and MBC2
// banking, the memory map, battery files, reset, and the machine's state file section.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/emu.h"
#include "control/soundlog.h"
#include "control/state.h"
#include "gb/cpu.h"
#include "gb/cpu_internal.h"
#include "gb/gb.h"
#include "gb/lcd.h"
#include "gb/sound.h"
#include "tests/support.h"

namespace {

// A cartridge whose every ROM bank holds its own number in every byte but the header.
std::vector<uint8_t> cart(int type, int rom_code, int ram_code = 0, int banks = -1) {
    if (banks < 0) banks = 2 << rom_code;
    std::vector<uint8_t> img;
    for (int b = 0; b < banks; b++) img.insert(img.end(), 16384, uint8_t(b));
    img[0x147] = uint8_t(type);
    img[0x148] = uint8_t(rom_code);
    img[0x149] = uint8_t(ram_code);
    return img;
}

struct GbMachine : testing::Test {
    TempDir dir;
    std::string path;
    std::string out;  // the progress lines of the last open

    int open(const std::vector<uint8_t>& img, const std::string& name = "game.gb") {
        path = dir.file(name);
        EXPECT_TRUE(write_file(path, img));
        testing::internal::CaptureStdout();
        const int r = gb_open(path);
        out = testing::internal::GetCapturedStdout();
        return r;
    }
    void SetUp() override { gb_power_on(); }
    void TearDown() override {
        testing::internal::CaptureStdout();
        gb_close();
        testing::internal::GetCapturedStdout();
    }
    static uint8_t peek(uint16_t a) { return gb_core::read(a); }
    static void poke(uint16_t a, uint8_t v) { gb_core::write(a, v); }
    // Each RAM bank marked with 0xA0 + its number at offset 0.
    static void mark_ram_banks() {
        for (int i = 0; i < gb.cart.ram_bank_count; i++) gb.mem.ram_banks[i][0] = uint8_t(0xA0 + i);
    }
};

TEST_F(GbMachine, LoadingPrintsItsProgress) {
    const std::string sav = dir.file("game.sav");
    ASSERT_TRUE(write_file(sav, std::vector<uint8_t>(8192, 0x5A)));
    ASSERT_EQ(open(cart(3, 1, 3)), 0);
    EXPECT_EQ(out, "  Opening " + path + "\n  Reading Header\n  Allocate 4 x 16k ROM Bank ... Ok\n"
                   "  Allocate 4 x 8k RAM Bank .... Ok\n  Closing " + path + "\nMapping Memory ( Type 3 )\n"
                   "  Reading " + sav + "\n");
    EXPECT_EQ(peek(0xA000), 0x5A);
    EXPECT_EQ(peek(0x4000), 1);
    EXPECT_EQ(peek(0x7FFF), 1);
    EXPECT_EQ(gb.cpu.pc, 0x0100);
}

TEST_F(GbMachine, RefusedImagesLeaveNothingAllocated) {
    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        std::string tail;  // the end of the progress lines
    } cases[] = {
        {"short", cart(1, 2, 0, 3), "  Allocate 8 x 16k ROM Bank .."},  // no line break of its own
        {"header cut", std::vector<uint8_t>(16000, 0), "  Reading Header\n"},
        {"mapper 4", cart(4, 0), "Mapping Memory ( Type 4 )\nUndefined Mapper Type\n"},
        {"mapper 0x14", cart(0x14, 0), "Mapping Memory ( Type 20 )\nUndefined Mapper Type\n"},
        {"size code 8", cart(1, 0), "  ROM size code 08: more than 256 banks\n"},
    };
    cases[4].img[0x148] = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open(c.img), -1);
        ASSERT_GE(out.size(), c.tail.size());
        EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail);
        EXPECT_EQ(gb.mem.vram, nullptr);
        EXPECT_EQ(gb.mem.rom_banks[0], nullptr);
        EXPECT_FALSE(gb.cart.has_battery);
    }
    EXPECT_EQ(gb_open(dir.file("missing.gb")), -1);
}

TEST_F(GbMachine, ShortBatteryFileFailsAndIsNotOverwritten) {
    const std::string sav = dir.file("game.sav");
    ASSERT_TRUE(write_file(sav, std::vector<uint8_t>(100, 1)));
    EXPECT_EQ(open(cart(3, 0)), -1);
    EXPECT_EQ(read_file(sav).size(), 100u);
}

// ---- banking ---------------------------------------------------------------------------------

struct Write {
    uint16_t address;
    uint8_t value;
};

struct BankCase {
    const char* name;
    int type, rom_code, ram_code;
    std::vector<Write> writes;
    int rom_bank, ram_bank;  // seen at $4000 and $A000 afterwards
};

const BankCase BANK_CASES[] = {
    // the 0-to-1 rule looks at the whole number before the bank count masks it
    {"32K: odd value",                1, 0, 0, {{0x2000, 0x07}}, 1, 0},
    {"32K: even value",               1, 0, 0, {{0x2000, 0x06}}, 0, 0},
    {"32K: 0 gives bank 1",           1, 0, 0, {{0x2000, 0x00}}, 1, 0},
    {"64 banks: 0x20 has low bits 0", 1, 5, 0, {{0x2000, 0x20}}, 1, 0},
    {"64 banks: 0x00 is bank 1",      1, 5, 0, {{0x2000, 0x00}}, 1, 0},
    {"64 banks: high bits then 0",    1, 5, 0, {{0x4000, 0x01}, {0x2000, 0x00}}, 0x20, 0},
    {"64 banks: low 5 bits",          1, 5, 0, {{0x3FFF, 0x3F}}, 0x1F, 0},
    {"128 banks: high then low",      1, 6, 0, {{0x2000, 0x05}, {0x5000, 0x03}}, 0x65 & 127, 0},
    {"mode 1: RAM bank switch",       3, 5, 3, {{0x2000, 0x05}, {0x6000, 0x01}, {0x4000, 0x02}}, 5, 2},
    {"mode 1: one RAM bank",          2, 5, 2, {{0x6000, 0x01}, {0x4000, 0x03}}, 1, 0},
    {"mode 1: low write clears high", 1, 5, 0, {{0x4000, 0x01}, {0x6000, 0x01}, {0x2000, 0x03}}, 3, 0},
    {"mode 0: 0x40 masked to bank 0", 3, 5, 3, {{0x4000, 0x02}}, 0, 0},
    {"$0000 RAM enable ignored",      1, 2, 0, {{0x0000, 0x0A}, {0x1FFF, 0x00}}, 1, 0},
    {"MBC2: low 4 bits",              5, 3, 0, {{0x2000, 0x17}}, 7, 0},
    {"MBC2: address bit 8 not tested", 6, 3, 0, {{0x2100, 0x03}}, 3, 0},
    {"MBC2: other regions",           5, 3, 0, {{0x4000, 0x03}, {0x0000, 0x03}}, 1, 0},
    {"no MBC",                        0, 2, 0, {{0x2000, 0x03}}, 1, 0},
    {"type 9 no MBC",                 9, 2, 0, {{0x2000, 0x03}}, 1, 0},
};

TEST_F(GbMachine, BankRegisters) {
    for (const BankCase& c : BANK_CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open(cart(c.type, c.rom_code, c.ram_code)), 0);
        mark_ram_banks();
        for (const Write& w : c.writes) poke(w.address, w.value);
        EXPECT_EQ(peek(0x4000), c.rom_bank);
        EXPECT_EQ(peek(0x6000), c.rom_bank);
        EXPECT_EQ(peek(0xA000), 0xA0 + c.ram_bank);
        EXPECT_EQ(peek(0x0000), 0);  // bank 0 stays at $0000
        TearDown();
    }
}

TEST_F(GbMachine, MemoryMap) {
    ASSERT_EQ(open(cart(0, 0)), 0);
    poke(0xE123, 0x77);  // the echo of work RAM
    EXPECT_EQ(peek(0xC123), 0x77);
    EXPECT_EQ(gb.mem.wram[0x123], 0x77);
    poke(0xA010, 0x42);  // cartridge RAM on a cartridge without banking
    EXPECT_EQ(gb.mem.ram_banks[0][0x10], 0x42);
    poke(0x8001, 0x33);
    EXPECT_EQ(gb.mem.vram[1], 0x33);
    poke(0x1234, 0x99);  // ROM is never written
    poke(0x5678, 0x99);
    EXPECT_EQ(peek(0x1234), 0);
    EXPECT_EQ(peek(0x5678), 1);
    // serial and high RAM are plain storage; a write to DIV clears it
    poke(0xFF01, 0x12);
    poke(0xFF04, 0x34);
    poke(0xFFFE, 0x56);
    poke(0xFEA5, 0x78);
    EXPECT_EQ(peek(0xFF01), 0x12);
    EXPECT_EQ(peek(0xFF04), 0x00);
    EXPECT_EQ(peek(0xFFFE), 0x56);
    EXPECT_EQ(peek(0xFEA5), 0x78);
    EXPECT_EQ(gb_io_read(0x1234), 0);
}

// The CPU reads stored I/O values in place and writes plain storage in place: every
// address above $FE00 reads as the decode answers it, and only plain storage is written
// past the decode.
TEST_F(GbMachine, IoReadsAndPlainWritesInPlaceAgreeWithTheDecode) {
    ASSERT_EQ(open(cart(0, 0)), 0);
    for (int i = 0; i < 256; i++) gb.lcd.oam[i] = uint8_t(i ^ 0x11);
    for (int i = 0; i < 64; i++) gb.lcd.regs[i] = uint8_t(i ^ 0x22);
    for (int i = 0; i < 64; i++) gb.sound.regs[i] = uint8_t(i ^ 0x33);
    for (int i = 0; i < 512; i++) gb.mem.io_regs[i] = uint8_t(i ^ 0x44);
    gb.cpu.int_flags = 0x15;
    gb.cpu.int_enable = 0x1A;
    for (uint32_t a = 0xFE00; a <= 0xFFFF; a++) EXPECT_EQ(peek(uint16_t(a)), gb_io_read(a)) << std::hex << a;
    poke(0xFF80, 0x5C);  // high RAM
    poke(0xFF01, 0x6D);  // serial data
    poke(0xFF45, 0x7E);  // LYC: the LCD's register, not plain storage
    EXPECT_EQ(gb.mem.io_regs[0x180], 0x5C);
    EXPECT_EQ(gb.mem.io_regs[0x101], 0x6D);
    EXPECT_EQ(gb.lcd.regs[0x05], 0x7E);
    EXPECT_EQ(gb.mem.io_regs[0x145], 0x45 ^ 0x44);
}

TEST_F(GbMachine, ResetMapsBank1AgainAndKeepsTheBankRegisters) {
    ASSERT_EQ(open(cart(3, 3, 3)), 0);
    mark_ram_banks();
    poke(0x2000, 0x05);
    poke(0x6000, 0x01);
    poke(0x4000, 0x02);
    poke(0xC000, 0x11);
    gb_reset();
    EXPECT_EQ(peek(0x4000), 1);
    EXPECT_EQ(peek(0xA000), 0xA0);
    EXPECT_EQ(gb.cart.mbc_mode, 1u);
    EXPECT_EQ(gb.cart.mbc_low, 5u);
    EXPECT_EQ(gb.cart.mbc_high, 0x40u);
    EXPECT_EQ(peek(0xC000), 0x11);
}

TEST_F(GbMachine, BatteryRamIsWrittenAtCloseAndReadBack) {
    const std::string sav = dir.file("game.sav");
    for (int type : {3, 6, 9}) {
        SCOPED_TRACE(type);
        std::remove(sav.c_str());
        ASSERT_EQ(open(cart(type, 1, 3)), 0);
        EXPECT_EQ(peek(0xA000), 0);
        mark_ram_banks();
        poke(0xBFFF, uint8_t(type));
        testing::internal::CaptureStdout();
        gb_close();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Writing " + sav + "\n");
        const std::vector<uint8_t> bytes = read_file(sav);
        ASSERT_EQ(bytes.size(), 4 * 8192u);  // every RAM bank, in order
        for (int i = 0; i < 4; i++) EXPECT_EQ(bytes[std::size_t(i) * 8192], 0xA0 + i);
        ASSERT_EQ(open(cart(type, 1, 3)), 0);
        EXPECT_EQ(peek(0xBFFF), type);
        for (int i = 0; i < 4; i++) EXPECT_EQ(gb.mem.ram_banks[i][0], 0xA0 + i);
        TearDown();
    }
    std::remove(sav.c_str());
    ASSERT_EQ(open(cart(1, 1, 3)), 0);
    TearDown();
    EXPECT_FALSE(file_exists(sav));
}

// Files of other sizes: an 8 KB file (ours before, or of a one-bank game) fills bank 0;
// a longer one as many whole banks as it holds (a trailing part, such as a clock's
// bytes appended by another program, is left); a shorter one fails the open.
TEST_F(GbMachine, BatteryFileLoadsTheWholeBanksItHolds) {
    const std::string sav = dir.file("game.sav");
    struct Case {
        std::size_t size;
        int banks_loaded;
    } cases[] = {{8192, 1}, {2 * 8192 + 48, 2}, {4 * 8192, 4}, {6 * 8192, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> file(c.size);
        for (std::size_t i = 0; i < c.size; i++) file[i] = uint8_t(0xB0 + i / 8192);
        ASSERT_TRUE(write_file(sav, file));
        ASSERT_EQ(open(cart(3, 1, 3)), 0);
        for (int i = 0; i < 4; i++) EXPECT_EQ(gb.mem.ram_banks[i][100], i < c.banks_loaded ? 0xB0 + i : 0) << i;
        TearDown();
        EXPECT_EQ(read_file(sav).size(), 4 * 8192u);
    }
    ASSERT_TRUE(write_file(sav, std::vector<uint8_t>(8191, 1)));
    EXPECT_EQ(open(cart(3, 1, 3)), -1);
    EXPECT_EQ(read_file(sav).size(), 8191u);
}

TEST_F(GbMachine, BatteryPathOfANameWithoutADot) {
    ASSERT_EQ(open(cart(3, 0), "game_gb"), 0);
    EXPECT_EQ(gb.cart.sav_path, dir.file("game_gb.sav"));
}

// Power on closes the game (its battery written) and puts back what an open keeps: the
// sprite table, the divider, the battery path, the settings.
TEST_F(GbMachine, PowerOnClosesAndPutsBackWhatCarriesOver) {
    ASSERT_EQ(open(cart(3, 0)), 0);
    gb.mem.ram_banks[0][5] = 0x5A;
    gb_io_write(0xFE10, 0x77);
    gb.timer.prescale = 0x1234;
    gb.color.force_mono = true;
    gb.cart.clock.catch_up = true;
    testing::internal::CaptureStdout();
    gb_power_on();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(dir.file("game.sav")).at(5), 0x5A);
    EXPECT_EQ(gb.mem.rom_banks[0], nullptr);
    EXPECT_EQ(gb.mem.pages[2], nullptr);
    EXPECT_EQ(gb.lcd.oam[0x10], 0);
    EXPECT_EQ(gb.timer.prescale, 0);
    EXPECT_TRUE(gb.cart.sav_path.empty());
    EXPECT_FALSE(gb.color.force_mono);
    EXPECT_FALSE(gb.cart.clock.catch_up);
    EXPECT_EQ(gb.mem.mbc_write_limit, 0x8000u);
    EXPECT_EQ(gb.lcd.color_generation, 1u);
}

// The next game's open assigns the LCD's, colour console's and sound's open sections whole
// and leaves their carried-over parts as the last game left them; reset keeps the frame.
TEST_F(GbMachine, AnotherOpenStartsTheOpenSectionsAndKeepsWhatCarriesOver) {
    std::vector<uint8_t> color = cart(3, 0);
    color[0x143] = 0x80;
    ASSERT_EQ(open(color), 0);
    ASSERT_TRUE(gb.color.on);
    gb.lcd.obj_seen = 2;
    gb.lcd.color_words[3] = 0x1234;
    gb.lcd.regs[gb_lcd_index::LCDC] = 0x11;
    gb.lcd.regs[0x20] = 0x5A;  // past WX: no program reaches it, a state load does
    gb.lcd.oam[0x10] = 0x77;
    gb.lcd.frame_count = 2;
    gb.color.hdma_source = 0x1230;
    gb.color.hdma_blocks = 3;
    gb.sound.channels[0].volume = 9;
    gb.sound.master_left = 7;
    gb.sound.wave_written = 1;
    gb.sound.regs[0x12] = 0xF3;
    testing::internal::CaptureStdout();
    gb_close();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(open(cart(3, 0)), 0);
    EXPECT_FALSE(gb.color.on);
    EXPECT_EQ(gb.lcd.obj_seen, 0);
    EXPECT_EQ(gb.lcd.color_words[3], 0x2108);
    EXPECT_EQ(gb.lcd.regs[gb_lcd_index::LCDC], 0x91);
    EXPECT_EQ(gb.color.hdma_source, 0);
    EXPECT_EQ(gb.color.hdma_blocks, 0);
    EXPECT_EQ(gb.sound.channels[0].volume, 0);
    EXPECT_EQ(gb.sound.master_left, 0);
    EXPECT_EQ(gb.sound.wave_written, 0);
    EXPECT_EQ(gb.sound.reserved[1], 0x100u);
    EXPECT_EQ(gb.lcd.regs[0x20], 0x5A);
    EXPECT_EQ(gb.lcd.oam[0x10], 0x77);
    EXPECT_EQ(gb.lcd.frame_count, 2);
    EXPECT_EQ(gb.sound.regs[0x12], 0xF3);
    const uint8_t* frame = gb.lcd.frame;
    gb.lcd.obj_seen = 2;
    gb_reset();
    EXPECT_EQ(gb.lcd.frame, frame);
    EXPECT_EQ(gb.lcd.obj_seen, 0);
}

// ---- state file section ------------------------------------------------------------------------

struct GbState : GbMachine {
    std::string state;
    int save() {
        state = dir.file("game.sta");
        state_stream.file = std::fopen(state.c_str(), "wb");
        const int r = gb_save_state();
        std::fclose(state_stream.file);
        state_stream.file = nullptr;
        return r;
    }
    int load(const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(write_file(state, bytes));
        state_stream.file = std::fopen(state.c_str(), "rb");
        testing::internal::CaptureStdout();
        const int r = gb_load_state();
        out = testing::internal::GetCapturedStdout();
        std::fclose(state_stream.file);
        state_stream.file = nullptr;
        return r;
    }
};

// Offset of the memory block's page numbers in a state file of a cartridge with n RAM banks.
std::size_t page_offset(const std::vector<uint8_t>& s, int ram_banks) {
    const std::string text(s.begin(), s.end());
    return text.find("GAMEBOY Memory") + 14 + std::size_t(ram_banks) * 8192 + 16384 + 8192;
}

uint32_t u32_at(const std::vector<uint8_t>& s, std::size_t at) {
    return uint32_t(s[at] | s[at + 1] << 8 | s[at + 2] << 16 | s[at + 3] << 24);
}

TEST_F(GbState, SectionRoundTripsWithItsBanks) {
    ASSERT_EQ(open(cart(3, 4, 3)), 0);
    mark_ram_banks();
    poke(0x2000, 0x09);
    poke(0x6000, 0x01);
    poke(0x4000, 0x03);
    poke(0xFF80, 0x12);
    poke(0xC000, 0x34);
    gb.cpu.pc = 0x4567;
    ASSERT_EQ(save(), 0);
    const std::vector<uint8_t> bytes = read_file(state);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 18), "GAMEBOY State File");
    EXPECT_EQ(std::string(bytes.begin() + 18 + 512, bytes.begin() + 18 + 512 + 11), "GAMEBOY CPU");
    // pages as block numbers: ROM 0, ROM 0 + 8K, bank 9 twice, video RAM, RAM bank 3, work RAM twice
    const std::size_t at = page_offset(bytes, 4);
    const uint32_t expect[8] = {0, 2, 36, 38, 1536, 1030, 1540, 1540};
    for (int i = 0; i < 8; i++) EXPECT_EQ(u32_at(bytes, at + 4 * std::size_t(i)), expect[i]) << i;
    EXPECT_EQ(u32_at(bytes, at + 32), 1u);  // gb.cart.mbc_mode, gb.cart.mbc_high, gb.cart.mbc_low
    EXPECT_EQ(u32_at(bytes, at + 36), 0x60u);
    EXPECT_EQ(u32_at(bytes, at + 40), 9u);

    gb_reset();
    poke(0xFF80, 0);
    poke(0xC000, 0);
    ASSERT_EQ(load(bytes), 0);
    EXPECT_EQ(peek(0x4000), 9);
    EXPECT_EQ(peek(0xA000), 0xA3);
    EXPECT_EQ(peek(0xFF80), 0x12);
    EXPECT_EQ(peek(0xC000), 0x34);
    EXPECT_EQ(gb.cpu.pc, 0x4567);
    // saving again gives the same bytes
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(read_file(state), bytes);
}

// Wave RAM is in no sound block; the state keeps it, with which bytes were written, and the
// load rebuilds channel 3's table and the read-back from it.
TEST_F(GbState, WaveRamSurvivesASaveAndLoad) {
    ASSERT_EQ(open(cart(1, 1, 0)), 0);
    int8_t at_open[GB_WAVE_SIZE];
    std::memcpy(at_open, gb.sound.wave_samples, sizeof at_open);
    for (uint16_t k = 0; k < 15; k++) poke(uint16_t(0xFF30 + k), uint8_t(0x10 * k + (15 - k)));  // byte 15 unwritten
    int8_t saved[GB_WAVE_SIZE];
    std::memcpy(saved, gb.sound.wave_samples, sizeof saved);
    ASSERT_EQ(save(), 0);
    const std::vector<uint8_t> bytes = read_file(state);

    for (uint16_t k = 0; k < 16; k++) poke(uint16_t(0xFF30 + k), 0x77);
    ASSERT_EQ(load(bytes), 0);
    EXPECT_EQ(std::vector<int8_t>(gb.sound.wave_samples, gb.sound.wave_samples + GB_WAVE_SIZE),
              std::vector<int8_t>(saved, saved + GB_WAVE_SIZE));
    EXPECT_EQ(gb.sound.wave_samples[15], at_open[15]);
    EXPECT_EQ(gb.sound.wave_samples[31], at_open[31]);
    EXPECT_EQ(peek(0xFF30), 0x0F);
    EXPECT_EQ(peek(0xFF3E), 0xE1);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(read_file(state), bytes);

    // a recording begun after the load starts with the written bytes alone
    emu.soundlog_path = dir.file("game.snd");
    emu.machine_type = MACHINE_GB;
    testing::internal::CaptureStdout();
    ASSERT_EQ(soundlog_start(), 0);
    soundlog_stop();
    testing::internal::GetCapturedStdout();
    emu.machine_type = MACHINE_NONE;
    const std::vector<uint8_t> log = read_file(emu.soundlog_path);
    const std::size_t events = log.size() - 15 * 3;
    for (uint16_t k = 0; k < 15; k++) {
        const std::size_t at = events + 3 * k;
        EXPECT_EQ(log[at] | log[at + 1] << 8, 0xFF30 + k);
        EXPECT_EQ(log[at + 2], 0x10 * k + (15 - k));
    }

    // a file saved with no wave bytes recorded (all zero there) plays the wave as at open
    std::vector<uint8_t> old = bytes;
    std::fill(old.begin() + 18, old.begin() + 18 + 512, 0);
    ASSERT_EQ(load(old), 0);
    EXPECT_EQ(std::vector<int8_t>(gb.sound.wave_samples, gb.sound.wave_samples + GB_WAVE_SIZE),
              std::vector<int8_t>(at_open, at_open + GB_WAVE_SIZE));
}

TEST_F(GbState, PageNumbersFromTheFileAreChecked) {
    ASSERT_EQ(open(cart(1, 1, 0)), 0);
    ASSERT_EQ(save(), 0);
    const std::vector<uint8_t> good = read_file(state);
    const std::size_t at = page_offset(good, 1);
    // out of range, a ROM bank the cartridge lacks, RAM bank 1 of one, a page past a buffer's end
    for (uint32_t n : {1542u, 0xFFFFFFFFu, 4u * 4, 1024u + 2, 1024u + 1, 4u * 1 + 3, 1539u, 1541u}) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 4; k++) bad[at + 8 + std::size_t(k)] = uint8_t(n >> (8 * k));
        poke(0xC000, 0x99);
        EXPECT_EQ(load(bad), -1);
        EXPECT_NE(out.find("GAMEBOY Memory"), std::string::npos);
        EXPECT_EQ(peek(0x4000), 1);  // the pages stay as they were
    }
    // a file for another machine fails on the first tag
    EXPECT_EQ(load(std::vector<uint8_t>{'F', 'A', 'M', 'I', 'C', 'O', 'M', ' ', 'S', 't', 'a', 't', 'e', ' ', 'F', 'i',
                                        'l', 'e', 0}), -1);
    EXPECT_EQ(out, "  Tag Error GAMEBOY State File\n");
    // cut inside the CPU block: its fields did not all arrive
    EXPECT_EQ(load(std::vector<uint8_t>(good.begin(), good.begin() + 18 + 512 + 20)), -1);
    EXPECT_NE(out.find("  Error in GAMEBOY CPU\n"), std::string::npos) << out;
}

}  // namespace
