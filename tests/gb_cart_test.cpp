// GAMEBOY MBC3 and MBC5 cartridges: the header's sizes and their refusals, mirrored banks,
// bank registers and RAM enable, the MBC3 clock, the battery file with the clock's bytes,
// and the "GAMEBOY Cartridge" state block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/state.h"
#include "gb/cart.h"
#include "gb/cpu_internal.h"
#include "gb/gb.h"
#include "tests/support.h"

namespace {

// `banks` ROM banks, bank b holding b's low byte everywhere but byte 1 (b's high byte) and
// the header.
std::vector<uint8_t> cart(int type, int rom_code, int ram_code, int banks) {
    std::vector<uint8_t> img;
    for (int b = 0; b < banks; b++) {
        img.insert(img.end(), 16384, uint8_t(b));
        img[std::size_t(b) * 16384 + 1] = uint8_t(b >> 8);
    }
    img[0x147] = uint8_t(type);
    img[0x148] = uint8_t(rom_code);
    img[0x149] = uint8_t(ram_code);
    return img;
}

struct GbCart : testing::Test {
    TempDir dir;
    std::string path, out, err;

    int open(const std::vector<uint8_t>& img) {
        path = dir.file("game.gb");
        EXPECT_TRUE(write_file(path, img));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int r = gb_open(path);
        err = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
        return r;
    }
    void close() {
        testing::internal::CaptureStdout();
        gb_close();
        testing::internal::GetCapturedStdout();
    }
    void SetUp() override { gb_power_on(); }
    void TearDown() override {
        close();
        gb_power_on();  // the clock's catch_up setting too
    }
    static uint8_t peek(uint16_t a) { return gb_core::read(a); }
    static void poke(uint16_t a, uint8_t v) { gb_core::write(a, v); }
    static int rom_bank() { return peek(0x4000) | peek(0x4001) << 8; }
    // The clock's registers as the program reads them: latched, then selected one by one.
    static std::vector<int> read_clock() {
        poke(0x6000, 0);
        poke(0x6000, 1);
        std::vector<int> v;
        for (int r = 8; r <= 12; r++) {
            poke(0x4000, uint8_t(r));
            v.push_back(peek(0xA123));
        }
        return v;
    }
    static void run_seconds(int s) {
        for (int i = 0; i < s; i++) gb_cart_frame(int32_t(GB_CLOCK_SECOND / GB_SLICE_CLOCKS) + 1);
    }
};

TEST_F(GbCart, HeaderSizesAreCheckedAgainstTheType) {
    struct Case {
        const char* name;
        int type, rom_code, ram_code;
        const char* reason;  // null: opens
    } cases[] = {
        {"MBC5 8 MB, 128 KB", 0x1B, 8, 4, nullptr},
        {"MBC5 64 KB RAM", 0x1A, 1, 5, nullptr},
        {"MBC3 2 MB, 32 KB", 0x13, 6, 3, nullptr},
        {"MBC3 4 MB", 0x13, 7, 3, "ROM size code too large for its type: 07"},
        {"MBC3 128 KB RAM", 0x10, 1, 4, "RAM size code too large for its type: 04"},
        {"MBC3 64 KB RAM", 0x10, 1, 5, "RAM size code too large for its type: 05"},
        {"MBC5 16 MB", 0x19, 9, 0, "ROM size code too large for its type: 09"},
        {"MBC5 RAM code 6", 0x1A, 1, 6, "RAM size code too large for its type: 06"},
        {"type $20", 0x20, 0, 0, "cartridge type not supported: 20"},
        {"type $FF", 0xFF, 0, 0, "cartridge type not supported: FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int r = open(cart(c.type, c.rom_code, c.ram_code, 2));
        if (!c.reason) {
            EXPECT_EQ(r, 0) << err;
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_NE(err.find(c.reason), std::string::npos) << err;
            EXPECT_EQ(gb.mem.rom_banks[0], nullptr);
        }
        close();
    }
}

// A file shorter than its header's size: the banks past its end mirror those it holds; a
// trailing part of a bank reads $FF past its end.
TEST_F(GbCart, BanksPastTheFileEndMirror) {
    auto img = cart(0x19, 8, 0, 3);
    img.resize(img.size() + 100, 0x33);  // a part of bank 3
    ASSERT_EQ(open(img), 0);
    EXPECT_NE(out.find("  Allocate 512 x 16k ROM Bank ... Ok\n"), std::string::npos) << out;
    EXPECT_EQ(gb.cart.rom_banks_read, 4);
    const struct { int select, seen; } cases[] = {{1, 1}, {2, 2}, {4, 0}, {5, 1}, {256, 0}, {511, 3}};
    for (const auto& c : cases) {
        poke(0x2000, uint8_t(c.select));
        poke(0x3000, uint8_t(c.select >> 8));
        EXPECT_EQ(gb.mem.pages[2], gb.mem.rom_banks[c.seen]) << c.select;
    }
    poke(0x2000, 3);
    poke(0x3000, 0);
    EXPECT_EQ(peek(0x4063), 0x33);
    EXPECT_EQ(peek(0x4064), 0xFF);
}

struct Write {
    uint16_t address;
    uint8_t value;
};

TEST_F(GbCart, BankRegistersAndRamEnable) {
    struct Case {
        const char* name;
        int type, rom_code, ram_code;
        std::vector<Write> writes;
        int rom_bank;
        int ram;  // what $A000 reads: the RAM bank's mark (0xA0 + bank) or $FF
    } cases[] = {
        {"MBC5 at open", 0x1B, 8, 4, {}, 1, 0xFF},
        {"MBC5 bank 0 selectable", 0x1B, 8, 4, {{0x2000, 0}}, 0, 0xFF},
        {"MBC5 bit 8", 0x1B, 8, 4, {{0x3000, 1}, {0x2000, 0}}, 256, 0xFF},
        {"MBC5 9 bits", 0x1B, 8, 4, {{0x2FFF, 0xFF}, {0x3FFF, 0xFF}}, 511, 0xFF},
        {"MBC5 masked by the count", 0x1B, 5, 4, {{0x2000, 0x45}}, 5, 0xFF},
        {"MBC5 RAM bank 15", 0x1B, 8, 4, {{0x0000, 0x0A}, {0x4000, 0x0F}}, 1, 0xAF},
        {"MBC5 RAM off again", 0x1B, 8, 4, {{0x0000, 0x0A}, {0x4000, 3}, {0x1FFF, 0}}, 1, 0xFF},
        {"MBC5 RAM masked by its count", 0x1B, 8, 3, {{0x0000, 0x0A}, {0x4000, 0x0F}}, 1, 0xA3},
        {"MBC5 no RAM", 0x19, 8, 0, {{0x0000, 0x0A}}, 1, 0xFF},
        {"rumble: bit 3 is the motor", 0x1E, 8, 4, {{0x0000, 0x0A}, {0x4000, 0x0F}}, 1, 0xA7},
        {"MBC3 0 reads as 1", 0x13, 6, 3, {{0x2000, 0}}, 1, 0xFF},
        {"MBC3 7 bits", 0x13, 6, 3, {{0x2000, 0xFF}}, 127, 0xFF},
        {"MBC3 $80 is bank 0, read as 1", 0x13, 6, 3, {{0x2000, 0x80}}, 1, 0xFF},
        {"MBC3 RAM bank 3", 0x13, 6, 3, {{0x0000, 0x0A}, {0x4000, 3}}, 1, 0xA3},
        {"MBC3 no clock at $08", 0x13, 6, 3, {{0x0000, 0x0A}, {0x4000, 8}}, 1, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(open(cart(c.type, c.rom_code, c.ram_code, 2 << c.rom_code)), 0);
        for (int i = 0; i < gb.cart.ram_bank_count; i++) gb.mem.ram_banks[i][0] = uint8_t(0xA0 + i);
        for (const Write& w : c.writes) poke(w.address, w.value);
        EXPECT_EQ(rom_bank(), c.rom_bank);
        EXPECT_EQ(peek(0xA000), c.ram);
        EXPECT_EQ(peek(0x0001), 0);  // bank 0 stays at $0000
        close();
    }
}

// Disabled RAM takes no writes; enabled, a write lands in the selected bank.
TEST_F(GbCart, WritesToDisabledRamAreDropped) {
    ASSERT_EQ(open(cart(0x1B, 1, 3, 4)), 0);
    poke(0xA010, 0x42);
    poke(0x8010, 0x24);  // video RAM is written as ever
    EXPECT_EQ(gb.mem.ram_banks[0][0x10], 0);
    EXPECT_EQ(gb.mem.vram[0x10], 0x24);
    poke(0x0000, 0x0A);
    poke(0x4000, 2);
    poke(0xA010, 0x42);
    EXPECT_EQ(gb.mem.ram_banks[2][0x10], 0x42);
    EXPECT_EQ(peek(0xA010), 0x42);
}

TEST_F(GbCart, ClockLatchHaltAndDayCarry) {
    ASSERT_EQ(open(cart(0x10, 1, 3, 4)), 0);
    poke(0x0000, 0x0A);
    EXPECT_EQ(read_clock(), (std::vector<int>{0, 0, 0, 0, 0}));
    run_seconds(61);
    // latched values stay until the next $00, $01
    poke(0x4000, 8);
    EXPECT_EQ(peek(0xA000), 0);
    EXPECT_EQ(read_clock(), (std::vector<int>{1, 1, 0, 0, 0}));
    run_seconds(5);
    poke(0x6000, 1);  // $01 without $00 first: no latch
    poke(0x4000, 8);
    EXPECT_EQ(peek(0xA000), 1);
    // halt, then set 23:59:59 of day 511: the clock stands until the halt bit is cleared
    poke(0x4000, 12);
    poke(0xA000, 0x41);
    const Write set[] = {{0x4000, 8}, {0xA000, 59}, {0x4000, 9}, {0xA000, 59}, {0x4000, 10},
                         {0xA000, 23}, {0x4000, 11}, {0xA000, 0xFF}};
    for (const Write& w : set) poke(w.address, w.value);
    run_seconds(3);
    EXPECT_EQ(read_clock(), (std::vector<int>{59, 59, 23, 0xFF, 0x41}));
    poke(0x4000, 12);
    poke(0xA000, 0x01);
    run_seconds(1);
    EXPECT_EQ(read_clock(), (std::vector<int>{0, 0, 0, 0, 0x80}));
    run_seconds(1);
    EXPECT_EQ(read_clock(), (std::vector<int>{1, 0, 0, 0, 0x80}));  // the carry stays until written
    // a register written past its range counts on to its width and wraps without a carry
    poke(0x4000, 8);
    poke(0xA000, 63);
    run_seconds(1);
    EXPECT_EQ(read_clock(), (std::vector<int>{0, 0, 0, 0, 0x80}));
    // disabled, the clock reads $FF and takes no writes
    poke(0x0000, 0);
    poke(0x4000, 8);
    poke(0xA000, 30);
    EXPECT_EQ(peek(0xA000), 0xFF);
    poke(0x0000, 0x0A);
    EXPECT_EQ(read_clock()[0], 0);
}

TEST_F(GbCart, ClockCountsFramesOfEmulatedTime) {
    ASSERT_EQ(open(cart(0x0F, 1, 0, 4)), 0);
    poke(0x0000, 0x0A);
    // 60 frames of 70224 clocks are 1.0046 seconds
    for (int f = 0; f < 59; f++) gb_cart_frame(GB_SLICES_PER_FRAME);
    EXPECT_EQ(read_clock()[0], 0);
    gb_cart_frame(GB_SLICES_PER_FRAME);
    EXPECT_EQ(read_clock()[0], 1);
}

std::vector<uint8_t> clock_tail(const uint32_t regs[10], uint64_t time) {
    std::vector<uint8_t> t;
    for (int i = 0; i < 10; i++)
        for (int k = 0; k < 4; k++) t.push_back(uint8_t(regs[i] >> (8 * k)));
    for (int k = 0; k < 8; k++) t.push_back(uint8_t(time >> (8 * k)));
    return t;
}

// The battery file: the RAM, then the clock's 48 bytes; without them the clock starts at 0.
// Only with the catch-up on (the window) does the clock run on by the time since the file
// was written.
TEST_F(GbCart, BatteryFileKeepsTheClockAfterTheRam) {
    const std::string sav = dir.file("game.sav");
    const uint32_t regs[10] = {10, 20, 3, 0x40, 0x01, 9, 19, 2, 0x3F, 0x01};
    const uint64_t written = uint64_t(std::time(nullptr)) - 3600;
    std::vector<uint8_t> file(32768, 0x5A);
    const auto tail = clock_tail(regs, written);
    file.insert(file.end(), tail.begin(), tail.end());
    for (bool catch_up : {false, true}) {
        SCOPED_TRACE(catch_up);
        ASSERT_TRUE(write_file(sav, file));
        gb.cart.clock.catch_up = catch_up;
        ASSERT_EQ(open(cart(0x10, 1, 3, 4)), 0);
        poke(0x0000, 0x0A);
        EXPECT_EQ(peek(0xA000), 0x5A);
        poke(0x4000, 10);
        EXPECT_EQ(peek(0xA000), 2);  // the latched hours as the file had them
        EXPECT_EQ(read_clock(), catch_up ? (std::vector<int>{10, 20, 4, 0x40, 0x01})
                                         : (std::vector<int>{10, 20, 3, 0x40, 0x01}));
        close();
        const auto saved = read_file(sav);
        ASSERT_EQ(saved.size(), 32768u + 48u);
        uint64_t t = 0;
        for (int k = 7; k >= 0; k--) t = t << 8 | saved[32768 + 40 + std::size_t(k)];
        if (catch_up) {
            EXPECT_GE(t, written + 3600);
        } else {
            // the counting registers and the time as they were; the latched ones as last latched
            EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 32768, saved.begin() + 32768 + 20),
                      std::vector<uint8_t>(tail.begin(), tail.begin() + 20));
            EXPECT_EQ(t, written);
        }
        gb.cart.clock.catch_up = false;
    }
    // RAM alone: the clock at zero
    ASSERT_TRUE(write_file(sav, std::vector<uint8_t>(32768, 0x11)));
    ASSERT_EQ(open(cart(0x10, 1, 3, 4)), 0);
    poke(0x0000, 0x0A);
    EXPECT_EQ(read_clock(), (std::vector<int>{0, 0, 0, 0, 0}));
    close();
    // a clock without RAM: the file is the 48 bytes alone
    std::remove(sav.c_str());
    ASSERT_EQ(open(cart(0x0F, 1, 0, 4)), 0) << err << out;
    close();
    EXPECT_EQ(read_file(sav).size(), 48u);
    // MBC5 with a battery: its RAM alone (the clock's file is too short for it)
    EXPECT_EQ(open(cart(0x1B, 1, 4, 4)), -1);
    std::remove(sav.c_str());
    ASSERT_EQ(open(cart(0x1B, 1, 4, 4)), 0);
    close();
    EXPECT_EQ(read_file(dir.file("game.sav")).size(), 131072u);
}

TEST_F(GbCart, StateKeepsBanksEnableAndClock) {
    ASSERT_EQ(open(cart(0x10, 6, 3, 128)), 0);
    poke(0x0000, 0x0A);
    poke(0x2000, 0x55);
    poke(0x4000, 10);
    poke(0xA000, 7);  // hours
    run_seconds(2);
    gb_cart_frame(1000);
    const std::string sta = dir.file("game.sta");
    state_stream.file = std::fopen(sta.c_str(), "wb");
    ASSERT_EQ(gb_save_state(), 0);
    std::fclose(state_stream.file);
    const auto bytes = read_file(sta);
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_NE(text.find("GAMEBOY Pad"), std::string::npos);
    EXPECT_GT(text.find("GAMEBOY Cartridge"), text.find("GAMEBOY Pad"));
    const uint32_t clocks = gb.cart.clock.clocks;
    gb_reset();
    run_seconds(9);
    EXPECT_EQ(rom_bank(), 1);
    state_stream.file = std::fopen(sta.c_str(), "rb");
    testing::internal::CaptureStdout();
    EXPECT_EQ(gb_load_state(), 0);
    testing::internal::GetCapturedStdout();
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
    EXPECT_EQ(rom_bank(), 0x55);
    EXPECT_EQ(gb.cart.clock.clocks, clocks);
    EXPECT_EQ(peek(0xA000), 0);  // hours register selected, latched before the write
    EXPECT_EQ(read_clock(), (std::vector<int>{2, 0, 7, 0, 0}));
}

TEST_F(GbCart, StateOfAnMbc5BankPast255) {
    ASSERT_EQ(open(cart(0x1A, 8, 2, 512)), 0);
    poke(0x3000, 1);
    poke(0x2000, 0x2C);  // bank 300
    const std::string sta = dir.file("game.sta");
    state_stream.file = std::fopen(sta.c_str(), "wb");
    ASSERT_EQ(gb_save_state(), 0);
    std::fclose(state_stream.file);
    const auto bytes = read_file(sta);
    const std::string text(bytes.begin(), bytes.end());
    // page 2 as block number 1542 + 4 x (300 - 256)
    const std::size_t at = text.find("GAMEBOY Memory") + 14 + 8192 + 16384 + 8192 + 8;
    EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, 1542 + 4 * 44);
    poke(0x3000, 0);
    state_stream.file = std::fopen(sta.c_str(), "rb");
    testing::internal::CaptureStdout();
    EXPECT_EQ(gb_load_state(), 0);
    testing::internal::GetCapturedStdout();
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
    EXPECT_EQ(rom_bank(), 300);
    EXPECT_EQ(gb_block_address(1542 + 4 * 44 + 2), gb.mem.rom_banks[300] + 0x2000);
    EXPECT_EQ(gb_block_number(gb.mem.rom_banks[511] + 0x3000), 1542 + 4 * 255 + 3);
}

}  // namespace
