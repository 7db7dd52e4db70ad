// Cartridge bank switching: mappers 0-4, the bank primitives, name-table mirroring and
// the MMC3 scanline IRQ counter.
#pragma once

#include <cstdint>

// mapper_regs words
enum { MMC1_PRG_SLOT, MMC1_PRG32, MMC1_CHR4K, MMC1_SHIFT, MMC1_COUNT, MMC1_PRG_BANK,
       MMC1_BLOCK256, MMC1_BLOCK512, MMC3_SELECT, MMC3_LATCH };

// Bank primitives: -1 (and no change, or the pattern RAM fallback for CHR) when the bank
// is empty, else 0.
int nes_map_prg16(int slot, int bank);   // slot 0 = $8000, 1 = $C000
int nes_map_prg8(int slot, int bank);    // slot 0-3 = $8000, $A000, $C000, $E000
int nes_map_prg32(int bank);
int nes_map_chr8(int bank);
int nes_map_chr4(int half, int page);
int nes_copy_chr1(int slot, int page);   // 1 KB of CHR ROM copied into pattern RAM
// 0 horizontal, 1 vertical, 2 and 3 one screen; four-screen cartridges ignore it.
void nes_set_mirroring(int mode);

// The power-on PRG mapping of the current mapper (loader and reset).
void nes_map_power_on();
void nes_mapper_reset();
void nes_mapper_write(uint16_t address, uint8_t value);
// A read-modify-write on $8000-$FFFF: the old byte, then the new one on the next cycle.
void nes_mapper_write_pair(uint16_t address, uint8_t old_value, uint8_t new_value);
// End of every scanline slice: nonzero requests an IRQ.
int nes_irq_scanline();
