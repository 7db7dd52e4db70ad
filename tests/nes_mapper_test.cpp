// Mappers 0-4 and the later boards on images whose every PRG bank holds its own number
// and every CHR bank 0x80 + its number, so one read shows which bank a slot holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/host_link.h"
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
    uint8_t flags7 = 0;                      // header byte 7: the mapper's high bits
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
    {"1: control $08 fixes the first bank at $8000 at once", 4, 0, 0x10,
     mmc1(0x8000, 0x00) + mmc1(0xE000, 2) + mmc1(0x8000, 0x08), 0, 0, 2, 2, -1},
    {"1: control $0C fixes the last bank of a 128 KB image at once", 8, 0, 0x10,
     mmc1(0x8000, 0x00) + mmc1(0xE000, 2) + mmc1(0x8000, 0x0C), 2, 2, 7, 7, -1},
    {"4: $40 puts the second-last bank at $8000", 4, 0, 0x40, {{0x8000, 0x40}}, 3, 0, 3, 3, -1},
    {"4: register 6 = 3", 4, 0, 0x40, {{0x8000, 0x06}, {0x8001, 0x03}}, 1, 0, 3, 3, -1},
    {"4: register 7 = 4", 4, 0, 0x40, {{0x8000, 0x07}, {0x8001, 0x04}}, 0, 2, 3, 3, -1},
    {"4: $A001, $8002, $E002 do nothing", 4, 0, 0x40, {{0xA001, 0xFF}, {0x8002, 0x46}, {0xE002, 1}}, 0, 0, 3, 3, -1},
    {"4: CHR register 2 copies 1 KB into pattern RAM", 2, 2, 0x40, {{0x8000, 0x82}, {0x8001, 0x0A}}, -1, -1, -1, -1, 0x81},
    // the boards beyond mapper 4; the written bytes go to ROM bytes of $FF (the banks'
    // own numbers are below them), so bus conflicts leave them whole here
    {"7: 32 KB bank 2", 8, 0, 0x70, {{0xFFF0, 0x02}}, 4, 4, 5, 5, -1},
    {"7: bank 5 of 4, counted modulo", 8, 0, 0x70, {{0xFFF0, 0x05}}, 2, 2, 3, 3, -1},
    {"9: $A000 8 KB bank 5 at $8000, the last three fixed", 4, 4, 0x90, {{0xA000, 5}}, 2, 2, 3, 3, -1},
    {"9: $B000/$C000 and the latch at $FE: $C000's page", 2, 4, 0x90, {{0xB000, 4}, {0xC000, 5}}, -1, -1, -1, -1, 0x82},
    {"10: $A000 16 KB bank 2 at $8000", 4, 4, 0xA0, {{0xA000, 2}}, 2, 2, 3, 3, -1},
    {"11: PRG in bits 0-1, CHR in 4-7", 8, 4, 0xB0, {{0xFFF0, 0x21}}, 2, 2, 3, 3, 0x82},
    {"30: PRG in bits 0-4 at $8000", 8, 0, 0xE0, {{0xFFF0, 0x05}}, 5, 5, 7, 7, -1, -1, 0x10},
    {"34 BNROM: 32 KB bank 3", 8, 0, 0x20, {{0xFFF0, 0x03}}, 6, 6, 7, 7, -1, -1, 0x20},
    {"34 NINA-001: $7FFD PRG, $7FFE and $7FFF CHR", 4, 2, 0x20, {{0x7FFD, 1}, {0x7FFE, 3}, {0x7FFF, 2}}, 2, 2, 3, 3,
     0x81, 0x81, 0x20},
    {"66: PRG in bits 4-5, CHR in 0-1", 8, 4, 0x20, {{0xFFF0, 0x13}}, 2, 2, 3, 3, 0x83, -1, 0x40},
};

TEST(NesMapper, WritesSelectTheBanks) {
    TempDir dir;
    for (const MapperCase& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> img = nes_image(c.prg, c.chr, c.flags6, [&](std::vector<uint8_t>& rom) {
            for (int b = 0; b < c.prg; b++) rom[std::size_t(b) * 16384 + 0x3FF0] = 0xFF;
        });
        img[7] = c.flags7;
        ASSERT_EQ(nes_open_image(dir, img), 0);
        for (const Write& w : c.writes) {
            if (w.address >= nes.mapper.from) nes_mapper_write(w.address, w.value);
        }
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
        EXPECT_EQ(nes.mem.prg_banks[0][0], 0);
        nes_close();
    }
}

// Bus conflicts: the register takes the written value AND the ROM byte at the address
// ($8100 holds $12 here; without the conflict each would take $FF); AxROM has them only as NES 2.0 submapper 2, UNROM 512 only
// without flash (the battery bit), where its register is at $C000-$FFFF alone.
TEST(NesMapper, BusConflictsAndTheBoardsWithout) {
    TempDir dir;
    const struct {
        const char* name;
        uint8_t flags6, flags7, byte8;
        uint16_t at;
        int at_8000;  // the 16 KB bank at $8000 after writing $FF
    } cases[] = {
        {"GxROM: PRG bits 4-5 of $12", 0x20, 0x40, 0, 0x8100, 2},
        {"Color Dreams: bits 0-1 of $12", 0xB0, 0x00, 0, 0x8100, 4},
        {"BNROM: $12 modulo 4 banks", 0x20, 0x20, 0, 0x8100, 4},
        {"UNROM 512: bits 0-4 of $12 modulo 8", 0xE0, 0x10, 0, 0x8100, 2},
        {"UNROM 512 flash: $8000-$BFFF ignored", 0xE2, 0x10, 0, 0x8100, 0},
        {"UNROM 512 flash: no conflict at $C000-$FFFF", 0xE2, 0x10, 0, 0xC100, 7},
        {"AxROM: no conflict", 0x70, 0x00, 0, 0x8100, 6},
        {"AxROM submapper 2: conflict", 0x70, 0x08, 0x20, 0x8100, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint8_t> img = nes_image(8, 0, k.flags6, [](std::vector<uint8_t>& rom) {
            rom[0x100] = 0x12;
        });
        img[7] = k.flags7;
        img[8] = k.byte8;
        testing::internal::CaptureStdout();
        ASSERT_EQ(nes_open_image(dir, img), 0);
        testing::internal::GetCapturedStdout();
        if (k.flags6 == 0x70) {
            nes_mapper_write(0x8000, 0);  // $8000-$BFFF: bank 0, whose $8100 holds $31
        }
        nes_mapper_write(k.at, 0xFF);
        EXPECT_EQ(nes_peek(0x8000), k.at_8000);
        nes_close();
    }
}

TEST(NesMapper, MirroringModes) {
    TempDir dir;
    ASSERT_EQ(nes_open_image(dir, nes_image(1, 0, 0x01)), 0);  // header: vertical
    auto quarters = [] {
        std::vector<long> q;
        for (int k = 0; k < 4; k++) q.push_back((nes.ppu.nt_slots[k] - nes.ppu.mem) / 1024);
        return q;
    };
    EXPECT_EQ(quarters(), (std::vector<long>{0, 1, 0, 1}));
    nes_set_mirroring(0);
    EXPECT_EQ(quarters(), (std::vector<long>{0, 0, 1, 1}));
    nes_set_mirroring(2);
    EXPECT_EQ(quarters(), (std::vector<long>{0, 0, 0, 0}));
    nes_set_mirroring(9);  // unknown: unchanged, but stored
    EXPECT_EQ(quarters(), (std::vector<long>{0, 0, 0, 0}));
    EXPECT_EQ(nes.ppu.mirror_mode, 9);
    nes_close();
    ASSERT_EQ(nes_open_image(dir, nes_image(1, 0, 0x48)), 0);  // MMC3 four screens
    nes_mapper_write(0xA000, 0);
    EXPECT_EQ(quarters(), (std::vector<long>{0, 1, 2, 3}));
    nes_close();
    // one screen on the second table is mode 4: MMC1 control 1, AxROM bit 4, UNROM 512
    // bit 7 where header byte 6 has bit 3 without bit 0
    const struct {
        uint8_t flags6, flags7;
        std::vector<Write> writes;
        std::vector<long> want;
    } screens[] = {
        {0x10, 0, mmc1(0x8000, 1), {1, 1, 1, 1}},
        {0x10, 0, mmc1(0x8000, 0), {0, 0, 0, 0}},
        {0x70, 0, {{0xFFF0, 0x10}}, {1, 1, 1, 1}},
        {0x70, 0, {{0xFFF0, 0x00}}, {0, 0, 0, 0}},
        {0xE8, 0x10, {{0xFFF0, 0x80}}, {1, 1, 1, 1}},
        {0xE0, 0x10, {{0xFFF0, 0x80}}, {0, 0, 1, 1}},
        {0x90, 0, {{0xF000, 0}}, {0, 1, 0, 1}},
        {0x90, 0, {{0xF000, 1}}, {0, 0, 1, 1}},
    };
    for (const auto& k : screens) {
        SCOPED_TRACE(testing::Message() << "mapper " << (k.flags6 >> 4 | k.flags7));
        std::vector<uint8_t> img = nes_image(2, 0, k.flags6, [](std::vector<uint8_t>& rom) { rom[0x7FF0] = 0xFF; });
        img[7] = k.flags7;
        ASSERT_EQ(nes_open_image(dir, img), 0);
        for (const Write& w : k.writes) nes_mapper_write(w.address, w.value);
        EXPECT_EQ(quarters(), k.want);
        nes_close();
    }
}

// MMC1: $E000 bit 4 switches the RAM at $6000 off (reads open bus, stores lost) and on
// again with its bytes; in 4 KB mode a board with pattern RAM switches its 4 KB pages.
TEST(NesMapper, Mmc1RamSwitchAndPatternRamPages) {
    TempDir dir;
    ASSERT_EQ(nes_open_image(dir, nes_image(4, 0, 0x10)), 0);
    nes.mem.sram[0] = 0x42;
    for (const Write& w : mmc1(0xE000, 0x10)) nes_mapper_write(w.address, w.value);
    EXPECT_EQ(nes_peek(0x6000), 0x60);
    EXPECT_EQ(nes_peek(0x7FFF), 0x7F);
    nes.mem.wpages[12][0] = 0x99;  // where a store goes now
    EXPECT_EQ(nes.mem.sram[0], 0x42);
    // a state keeps it off
    const std::vector<uint8_t> state = nes_state_bytes();
    for (const Write& w : mmc1(0xE000, 0x00)) nes_mapper_write(w.address, w.value);
    EXPECT_EQ(nes_peek(0x6000), 0x42);
    ASSERT_EQ(nes_load_state_bytes(state), 0);
    EXPECT_EQ(nes_peek(0x6000), 0x60);
    EXPECT_EQ(nes.mapper.wram_off, 1);
    for (const Write& w : mmc1(0x8000, 0x1C) + mmc1(0xA000, 1) + mmc1(0xC000, 0)) nes_mapper_write(w.address, w.value);
    EXPECT_EQ(nes.mem.chr_pages[0], nes.mem.chr_ram + 4096);
    EXPECT_EQ(nes.mem.chr_pages[1], nes.mem.chr_ram);
    nes_close();
}

// MMC2: the fetch of tile $FD or $FE's second plane switches the latch of its half, from
// the next tile on: a line of tiles $10, $FE, $10 in half 0 shows page FD's tile $10, then
// $FE, then page FE's tile $10. The MMC2 takes only row 0 of a tile in half 0. A $2007
// read of $0FE8 sets the latch as a fetch does.
TEST(NesMapper, Mmc2LatchSwitchesWithinTheLine) {
    TempDir dir;
    ASSERT_EQ(nes_open_image(dir, nes_image(2, 2, 0x91, [](std::vector<uint8_t>& rom) {
                  const std::size_t chr = 2 * 16384;
                  for (std::size_t i = 0; i < 4 * 4096; i++) rom[chr + i] = 0;
                  rom[chr + 0x100] = 0xFF;                 // page 0 (FD), tile $10: colour 1
                  rom[chr + 0x1000 + 0x108] = 0xFF;        // page 1 (FE), tile $10: colour 2
                  rom[chr + 0x1000 + 0xFE0] = 0xFF;        // page 1, tile $FE: colour 1
                  rom[chr + 0xFE0] = 0xFF;                 // page 0, tile $FE: colour 1
              })),
              0);
    nes_mapper_write(0xB000, 0);  // FD0: page 0
    nes_mapper_write(0xC000, 1);  // FE0: page 1
    nes_mapper_write(0x8000, 0);
    testing::internal::CaptureStdout();
    // latch 0 to $FD by a $2007 read of $0FD8
    nes_ppu_write(0x2006, 0x0F);
    nes_ppu_write(0x2006, 0xD8);
    nes_ppu_read(0x2007);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nes.mem.chr_pages[0], nes.mem.chr_banks[0]);
    nes.ppu.mem[0] = 0x10;
    nes.ppu.mem[1] = 0xFE;
    nes.ppu.mem[2] = 0x10;
    nes.ppu.mask = 0x08;
    nes.ppu.scroll_x = 0;
    nes.ppu.bg_y = 0;
    nes.ppu.line = 0;
    nes.render.from = 0;
    settings.frame_skip = -1;
    nes_ppu_catch_up();
    const uint8_t* row = nes.render.frame + 16;
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[8], 1);
    EXPECT_EQ(row[16], 2);
    EXPECT_EQ(nes.mapper.regs[MMC2_LATCH0], 1);
    // row 1 of tile $FD in half 0: no switch on the MMC2
    nes_chr_latch_fetch(0, 0xFD, 1);
    EXPECT_EQ(nes.mapper.regs[MMC2_LATCH0], 1);
    nes_chr_latch_fetch(0, 0xFD, 0);
    EXPECT_EQ(nes.mapper.regs[MMC2_LATCH0], 0);
    nes_close();
}

// NINA-001 (mapper 34 with CHR ROM): the CPU's stores to $7FFD-$7FFF reach its registers
// and the RAM under them; BNROM's stores there are RAM alone.
TEST(NesMapper, Nina001RegistersTakeTheCpuStores) {
    TempDir dir;
    for (const int chr : {2, 0}) {
        SCOPED_TRACE(chr ? "NINA-001" : "BNROM");
        std::vector<uint8_t> img = nes_image(4, chr, 0x20);
        img[7] = 0x20;
        ASSERT_EQ(nes_open_image(dir, img), 0);
        const uint8_t code[] = {0xA9, 0x01, 0x8D, 0xFD, 0x7F, 0xA9, 0x03, 0x8D, 0xFE, 0x7F};  // $7FFD = 1, $7FFE = 3
        std::copy(std::begin(code), std::end(code), nes.mem.ram + 0x300);
        nes.cpu.pc = 0x0300;
        nes.cpu.cycles_left = 12;
        nes_cpu_execute_board();
        EXPECT_EQ(nes.cpu.pc, 0x030A);
        EXPECT_EQ(nes.mem.sram[0x1FFD], 1);
        EXPECT_EQ(nes.mem.sram[0x1FFE], 3);
        EXPECT_EQ(nes_peek(0x8000), chr ? 2 : 0);
        if (chr) {
            EXPECT_EQ(nes_ppu_mem_read(0x0000), 0x81);
        }
        nes_close();
    }
}

// The "FAMICOM Mapper" block follows the pad block: a state written before it existed
// (the same bytes without it) loads, with the RAM on; UNROM 512's pattern RAM banks past
// the first come back with their bytes and the bank mapped.
TEST(NesMapper, MapperBlockAfterThePadAndStatesWithoutIt) {
    TempDir dir;
    std::vector<uint8_t> img = nes_image(4, 0, 0xE0, [](std::vector<uint8_t>& rom) { rom[3 * 16384] = 0xFF; });
    img[7] = 0x10;
    ASSERT_EQ(nes_open_image(dir, img), 0);
    nes_mapper_write(0xC000, 0x40);  // CHR RAM bank 2
    ASSERT_EQ(nes.mem.chr_pages[0], nes.mem.chr_ram + 2 * 8192);
    nes.mem.chr_ram[2 * 8192 + 5] = 0x77;
    const std::vector<uint8_t> state = nes_state_bytes();
    const std::string tag = "FAMICOM Mapper";
    const std::size_t at = std::search(state.begin(), state.end(), tag.begin(), tag.end()) - state.begin();
    constexpr std::size_t PAD2_BLOCK = 13 + 1 + 4 + 4;  // "FAMICOM Pad 2" after it
    ASSERT_EQ(at, state.size() - PAD2_BLOCK - tag.size() - 4 - 24576);
    nes_mapper_write(0xC000, 0x00);
    nes.mem.chr_ram[2 * 8192 + 5] = 0;
    ASSERT_EQ(nes_load_state_bytes(state), 0);
    EXPECT_EQ(nes.mem.chr_pages[0], nes.mem.chr_ram + 2 * 8192);
    EXPECT_EQ(nes.mem.chr_ram[2 * 8192 + 5], 0x77);
    nes_close();
    // an MMC1 state without the block: loads, RAM on
    ASSERT_EQ(nes_open_image(dir, nes_image(4, 0, 0x10)), 0);
    std::vector<uint8_t> old = nes_state_bytes();
    old.resize(old.size() - PAD2_BLOCK - tag.size() - 4);
    for (const Write& w : mmc1(0xE000, 0x10)) nes_mapper_write(w.address, w.value);
    ASSERT_EQ(nes_load_state_bytes(old), 0);
    EXPECT_EQ(nes.mapper.wram_off, 0);
    EXPECT_EQ(nes.mem.pages[12], nes.mem.sram);
    // a wrong tag where the block stands is refused
    std::vector<uint8_t> bad = nes_state_bytes();
    bad[bad.size() - PAD2_BLOCK - 5] ^= 1;  // the mapper block's tag
    EXPECT_EQ(nes_load_state_bytes(bad), -1);
    nes_close();
}

// Latch 3, reload, enable: the IRQ comes at the end of the third visible line slice and
// not again in the frame; the counter runs on below 0.
TEST(NesMapper, Mmc3CounterFiresOnceAtZero) {
    TempDir dir;
    ASSERT_EQ(nes_open_image(dir, nes_image(2, 0, 0x40)), 0);
    nes.line = 9;
    nes_mapper_write(0xC001, 3);
    nes_mapper_write(0xE000, 0);
    nes_mapper_write(0xE001, 0);
    std::vector<int> fired;
    for (int line = 10; line < 300; line++) {
        nes.line = line;
        if (nes_irq_scanline()) fired.push_back(line);
    }
    EXPECT_EQ(fired, std::vector<int>{12});
    EXPECT_EQ(nes.mapper.irq_counter, 3 - 230);
    // disabled: nothing counts
    nes_mapper_write(0xE000, 0);
    nes.line = 20;
    EXPECT_EQ(nes_irq_scanline(), 0);
    EXPECT_EQ(nes.mapper.irq_counter, 3);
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

// tests/roms/nes/board_*.s (boards32.inc): the 32 KB PRG boards switched by the CPU from
// code in RAM: banks 0-3 read back at $8000, then $FF written over a ROM byte of the value
// for bank 1 (bus conflicts: bank 1; AxROM without: bank 3), CHR banks 0-3 through $2007,
// and AxROM's two one-screen tables.
TEST(NesMapperPrograms, ThirtyTwoKilobyteBoardsFromTheirOwnCode) {
    const struct {
        const char* program;
        std::vector<uint8_t> want;
    } cases[] = {
        {"board_axrom", {0, 1, 2, 3, 3, 0, 0, 0, 0, 0x11, 0x22}},
        {"board_bnrom", {0, 1, 2, 3, 1, 0, 0, 0, 0, 0, 0}},
        {"board_gxrom", {0, 1, 2, 3, 1, 0, 1, 2, 3, 0, 0}},
        {"board_colordreams", {0, 1, 2, 3, 1, 0, 1, 2, 3, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        std::vector<uint8_t> ram;
        NesPicture pic;
        ASSERT_NO_FATAL_FAILURE(nes_run_program(c.program, 4, ram, pic));
        EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x300, ram.begin() + 0x30B), c.want);
    }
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
