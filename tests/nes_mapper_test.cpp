// Mappers 0-4 on images whose every PRG bank holds its own number and every CHR bank
// 0x80 + its number, so one read shows which bank a slot holds.
#include <gtest/gtest.h>

#include "nes/mapper.h"
#include "nes/ppu.h"
#include "tests/nes_fixture.h"

namespace {

struct Write {
    uint16_t address;
    uint8_t value;
};

struct MapperCase {
    const char* name;
    int prg, chr;
    uint8_t flags6;
    std::vector<Write> writes;
    int at_8000, at_a000, at_c000, at_e000;  // PRG bank bytes seen; -1: not checked
    int chr0;                                // first byte of pattern half 0; -1: not checked
    int chr1 = -1;                           // the same of half 1
};

// MMC1 serial writes of a 5-bit value, low bit first.
std::vector<Write> mmc1(uint16_t address, int value) {
    std::vector<Write> w;
    for (int i = 0; i < 5; i++) w.push_back({address, uint8_t((value >> i) & 1)});
    return w;
}
std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const MapperCase CASES[] = {
    {"0: CHR select masked by the bank count", 2, 2, 0x00, {{0x8000, 3}}, 0, 0, 1, 1, 0x81},
    {"2: bank 7 at $8000", 8, 0, 0x20, {{0x8000, 0x07}}, 7, 7, 7, 7, -1},
    {"2: $0F masked to 7, $C000 fixed", 8, 0, 0x20, {{0xC123, 0x0F}}, 7, 7, 7, 7, -1},
    {"2: power-on", 8, 0, 0x20, {}, 0, 0, 7, 7, -1},
    {"3: $05 selects CHR bank 1", 2, 4, 0x30, {{0x8000, 0x05}}, 0, 0, 1, 1, 0x81},
    {"1: 0,1,0,0,0 to $E000 selects bank 2", 4, 0, 0x10, mmc1(0xE000, 2), 2, 2, 3, 3, -1},
    {"1: four bits then a reset bit change nothing", 4, 0, 0x10,
     std::vector<Write>{{0xE000, 0}, {0xE000, 1}, {0xE000, 0}, {0xE000, 0}, {0xE000, 0x80}} + mmc1(0xE000, 1), 1, 1, 3, 3, -1},
    {"1: control $08 switches $C000", 4, 0, 0x10, mmc1(0x8000, 0x08) + mmc1(0xE000, 2), 0, 0, 2, 2, -1},
    {"1: control $0C switches $8000", 4, 0, 0x10, mmc1(0x8000, 0x0C) + mmc1(0xE000, 2), 2, 2, 3, 3, -1},
    {"1: control $00 is 32 KB mode", 4, 0, 0x10, mmc1(0x8000, 0x00) + mmc1(0xE000, 2), 2, 2, 3, 3, -1},
    {"1: 8 KB CHR takes the 4 KB page pair, bit 0 dropped", 2, 4, 0x10, mmc1(0x8000, 0x0C) + mmc1(0xA000, 7), -1, -1, -1, -1, 0x83},
    {"1: 4 KB CHR", 2, 4, 0x10, mmc1(0x8000, 0x1C) + mmc1(0xA000, 5), -1, -1, -1, -1, 0x82},
    {"1: 4 KB CHR takes all five bits", 2, 16, 0x10, mmc1(0x8000, 0x1C) + mmc1(0xA000, 24) + mmc1(0xC000, 27), -1,
     -1, -1, -1, 0x8C, 0x8D},
    {"4: $40 puts the second-last bank at $8000", 4, 0, 0x40, {{0x8000, 0x40}}, 3, 0, 3, 3, -1},
    {"4: register 6 = 3", 4, 0, 0x40, {{0x8000, 0x06}, {0x8001, 0x03}}, 1, 0, 3, 3, -1},
    {"4: register 7 = 4", 4, 0, 0x40, {{0x8000, 0x07}, {0x8001, 0x04}}, 0, 2, 3, 3, -1},
    {"4: $A001, $8002, $E002 do nothing", 4, 0, 0x40, {{0xA001, 0xFF}, {0x8002, 0x46}, {0xE002, 1}}, 0, 0, 3, 3, -1},
    {"4: CHR register 2 copies 1 KB into pattern RAM", 2, 2, 0x40, {{0x8000, 0x82}, {0x8001, 0x0A}}, -1, -1, -1, -1, 0x81},
};

TEST(NesMapper, WritesSelectTheBanks) {
    TempDir dir;
    for (const MapperCase& c : CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(nes_open_image(dir, nes_image(c.prg, c.chr, c.flags6)), 0);
        for (const Write& w : c.writes) nes_mapper_write(w.address, w.value);
        const int want[4] = {c.at_8000, c.at_a000, c.at_c000, c.at_e000};
        for (int s = 0; s < 4; s++)
            if (want[s] >= 0) {
                EXPECT_EQ(nes_peek(uint16_t(0x8000 + s * 0x2000)), want[s]) << "slot " << s;
            }
        if (c.chr0 >= 0) {
            EXPECT_EQ(nes_ppu_mem_read(0x0000), c.chr0);
        }
        if (c.chr1 >= 0) {
            EXPECT_EQ(nes_ppu_mem_read(0x1000), c.chr1);
        }
        // ROM itself is never written
        EXPECT_EQ(nes_prg_banks[0][0], 0);
        nes_close();
    }
}

TEST(NesMapper, MirroringModes) {
    TempDir dir;
    ASSERT_EQ(nes_open_image(dir, nes_image(1, 0, 0x01)), 0);  // header: vertical
    auto quarters = [] {
        std::vector<long> q;
        for (int k = 0; k < 4; k++) q.push_back((nes_nt_slots[k] - nes_ppu_mem) / 1024);
        return q;
    };
    EXPECT_EQ(quarters(), (std::vector<long>{0, 1, 0, 1}));
    nes_set_mirroring(0);
    EXPECT_EQ(quarters(), (std::vector<long>{0, 0, 1, 1}));
    nes_set_mirroring(2);
    EXPECT_EQ(quarters(), (std::vector<long>{0, 0, 0, 0}));
    nes_set_mirroring(9);  // unknown: unchanged, but stored
    EXPECT_EQ(quarters(), (std::vector<long>{0, 0, 0, 0}));
    EXPECT_EQ(nes_mirror_mode, 9);
    nes_close();
    ASSERT_EQ(nes_open_image(dir, nes_image(1, 0, 0x48)), 0);  // MMC3 four screens
    nes_mapper_write(0xA000, 0);
    EXPECT_EQ(quarters(), (std::vector<long>{0, 1, 2, 3}));
    nes_close();
}

// Latch 3, reload, enable: the IRQ comes at the end of the third visible line slice and
// not again in the frame; the counter runs on below 0.
TEST(NesMapper, Mmc3CounterFiresOnceAtZero) {
    TempDir dir;
    ASSERT_EQ(nes_open_image(dir, nes_image(2, 0, 0x40)), 0);
    nes_line = 9;
    nes_mapper_write(0xC001, 3);
    nes_mapper_write(0xE000, 0);
    nes_mapper_write(0xE001, 0);
    std::vector<int> fired;
    for (int line = 10; line < 300; line++) {
        nes_line = line;
        if (nes_irq_scanline()) fired.push_back(line);
    }
    EXPECT_EQ(fired, std::vector<int>{12});
    EXPECT_EQ(nes_mapper_irq_counter, 3 - 230);
    // disabled: nothing counts
    nes_mapper_write(0xE000, 0);
    nes_line = 20;
    EXPECT_EQ(nes_irq_scanline(), 0);
    EXPECT_EQ(nes_mapper_irq_counter, 3);
    nes_close();
}

// tests/roms/nes/mmc1_banks.s: the MMC1 template's way, the serial port reset by INC on
// a ROM byte of $FF (the mapper takes the old byte and drops the new one), code called in
// PRG banks 0-6, 4 KB CHR pages read back through $2007.
TEST(NesMapperPrograms, Mmc1ResetByIncAndBankCalls) {
    std::vector<uint8_t> ram;
    NesPicture pic;
    ASSERT_NO_FATAL_FAILURE(nes_run_program("mmc1_banks", 4, ram, pic));
    // banks 0-6 answer with their number; bank 3 after an unfinished write and a reset;
    // the first bytes of CHR pages 5 and 2
    EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x300, ram.begin() + 0x30B),
              (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 0, 3, 5, 2}));
}

// tests/roms/nes/mmc3_banks.s: MMC3 PRG and CHR registers as the MMC3 template writes
// them, on CHR ROM that a palette clear running off $3FFF onto $0000 must leave alone.
// Pattern pages show their number as pixels (colour 2, or 3 where a bit is set).
TEST(NesMapperPrograms, Mmc3BanksAndReadOnlyPatterns) {
    std::vector<uint8_t> ram;
    NesPicture pic;
    ASSERT_NO_FATAL_FAILURE(nes_run_program("mmc3_banks", 4, ram, pic));
    // $8000 = bank 3, $A000 = bank 5; with bit 6: $8000 = bank 6 (second last), $C000 =
    // bank 4; pattern $0000 still clear; $1010 unchanged by a write of $77
    EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x300, ram.begin() + 0x306),
              (std::vector<uint8_t>{3, 5, 6, 4, 0, 2}));
    constexpr int BG_PAGES[4] = {0, 5, 9, 14}, SPRITE_PAGES[4] = {2, 3, 12, 13};
    constexpr uint8_t BACKDROP = 0x21, BG[2] = {0x16, 0x2A}, SPRITE[2] = {0x12, 0x28};
    expect_nes_picture(pic, [&](int x, int y) {
        const int s = (x - 32) / 32;
        if (x < 32 || (x - 32) % 32 >= 8 || s >= 4) return int(BACKDROP);
        const int bit = 7 - x % 8;
        if (y >= 80 && y < 88) return int(BG[(BG_PAGES[s] >> bit) & 1]);
        if (y >= 120 && y < 128) return int(SPRITE[(SPRITE_PAGES[s] >> bit) & 1]);
        return int(BACKDROP);
    });
}

}  // namespace
