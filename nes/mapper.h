// Cartridge bank switching: mappers 0-4, 7, 9, 10, 11, 30, 34 and 66, the bank
// primitives, name-table mirroring and the MMC3 scanline IRQ counter.
#pragma once

#include <cstdint>

// mapper_regs words
enum { MMC1_PRG_SLOT, MMC1_PRG32, MMC1_CHR4K, MMC1_SHIFT, MMC1_COUNT, MMC1_PRG_BANK,
       MMC1_BLOCK256, MMC1_BLOCK512, MMC3_SELECT, MMC3_LATCH };
// ... and those of the boards beyond mapper 4: MMC2 and MMC4 (the latches 1 for $FE)
enum { MMC2_PRG, MMC2_FD0, MMC2_FE0, MMC2_FD1, MMC2_FE1, MMC2_LATCH0, MMC2_LATCH1 };
enum { UNROM512_VALUE };

// The mapper part of the FAMICOM object (nes.mapper). Reset at open (nes_load_cartridge
// assigns it whole).
struct NesMapperOpen {
    // saved: the type and the IRQ registers in the head, regs in "FAMICOM Memory",
    // wram_off in "FAMICOM Mapper"
    int32_t type = 0, irq_enable = 0, irq_counter = 0;
    int32_t regs[10] = {};
    int wram_off = 0;          // the mapper has disabled the RAM at $6000 (MMC1)
    // not saved, set again from the type by a state load
    uint16_t from = 0x8000;    // stores from here up reach the mapper ($8000; $6000 on
                               // NINA-001), taken at the start of each slice
    bool chr_latch = false;    // MMC2 and MMC4: see nes_chr_latch_fetch
};
struct NesMapper : NesMapperOpen {
    // carried over, not saved: set from the header of a board 30 cartridge only
    bool unrom512_one_screen = false;
};

// Bank primitives: -1 (and no change, or the pattern RAM fallback for CHR) when the bank
// is empty, else 0.
int nes_map_prg16(int slot, int bank);   // slot 0 = $8000, 1 = $C000
int nes_map_prg8(int slot, int bank);    // slot 0-3 = $8000, $A000, $C000, $E000
int nes_map_prg32(int bank);
int nes_map_chr8(int bank);
int nes_map_chr4(int half, int page);
int nes_copy_chr1(int slot, int page);   // 1 KB of CHR ROM copied into pattern RAM
// 0 horizontal, 1 vertical, 2 and 3 one screen (the first table), 4 one screen on the
// second table; four-screen cartridges ignore it. Other numbers change nothing.
enum { NES_MIRROR_H = 0, NES_MIRROR_V = 1, NES_MIRROR_SCREEN_A = 2, NES_MIRROR_SCREEN_B = 4 };
void nes_set_mirroring(int mode);

// The power-on PRG mapping of the current mapper (loader and reset).
void nes_map_power_on();
// Mapper 34 with more than one CHR bank (or NES 2.0 submapper 1) is the NINA-001.
bool nes_is_nina001();
// Mapper 30's mirroring bits of header byte 6.
void nes_unrom512_header(int flags6);
// MMC2 and MMC4 (nes.mapper.chr_latch set): the renderer reports each fetch of a tile's
// second plane, a $2007 read of pattern memory its address.
void nes_chr_latch_fetch(int half, unsigned tile, unsigned row);
void nes_chr_latch_read(uint16_t address);
// After a state load: the mapping the saved page numbers cannot name.
void nes_mapper_restore();
// The "FAMICOM Mapper" block, appended after the pad block.
int nes_mapper_load_state();
int nes_mapper_save_state();
void nes_mapper_reset();
void nes_mapper_write(uint16_t address, uint8_t value);
// A read-modify-write on $8000-$FFFF: the old byte, then the new one on the next cycle.
void nes_mapper_write_pair(uint16_t address, uint8_t old_value, uint8_t new_value);
// End of every scanline slice: nonzero requests an IRQ.
int nes_irq_scanline();
