// Mappers 0-4. Switching rewrites page pointers only, except MMC3 CHR banking, which
// copies 1 KB pages into pattern RAM. Pattern switches first draw the lines already
// run, so they keep the patterns they were shown with.
#include "nes/mapper.h"

#include <cstring>

#include "nes/nes.h"
#include "nes/ppu.h"

static uint8_t* prg_bank(int bank) {
    return (bank >= 0 && bank < 256) ? nes_prg_banks[bank] : nullptr;
}

static uint8_t* chr_bank(int bank) {
    return (bank >= 0 && bank < 256) ? nes_chr_banks[bank] : nullptr;
}

int nes_map_prg16(int slot, int bank) {
    uint8_t* b = prg_bank(bank);
    if (!b) return -1;
    for (int i = 0; i < 8; i++) nes_pages[16 + 8 * (slot & 1) + i] = b + std::size_t(i) * NES_PAGE;
    return 0;
}

int nes_map_prg8(int slot, int bank) {
    uint8_t* b = bank >= 0 ? prg_bank(bank / 2) : nullptr;
    if (!b) return -1;
    b += std::size_t(bank & 1) * 8192;
    for (int i = 0; i < 4; i++) nes_pages[16 + 4 * (slot & 3) + i] = b + std::size_t(i) * NES_PAGE;
    return 0;
}

int nes_map_prg32(int bank) {
    if (bank < 0 || bank > 127 || !prg_bank(2 * bank) || !prg_bank(2 * bank + 1)) return -1;
    nes_map_prg16(0, 2 * bank);
    nes_map_prg16(1, 2 * bank + 1);
    return 0;
}

int nes_map_chr8(int bank) {
    nes_ppu_catch_up();
    uint8_t* b = chr_bank(bank);
    const int r = b ? 0 : -1;
    if (!b) b = nes_chr_ram;
    nes_chr_pages[0] = b;
    nes_chr_pages[1] = b + 4096;
    return r;
}

int nes_map_chr4(int half, int page) {
    nes_ppu_catch_up();
    half &= 1;
    uint8_t* b = page >= 0 ? chr_bank(page / 2) : nullptr;
    if (!b) {
        nes_chr_pages[half] = nes_chr_ram + half * 4096;
        return -1;
    }
    nes_chr_pages[half] = b + (page & 1) * 4096;
    return 0;
}

int nes_copy_chr1(int slot, int page) {
    nes_ppu_catch_up();
    slot &= 7;
    nes_chr_pages[slot / 4] = nes_chr_ram + (slot / 4) * 4096;
    uint8_t* b = page >= 0 ? chr_bank(page / 8) : nullptr;
    if (!b) return -1;
    std::memcpy(nes_chr_ram + slot * 1024, b + (page % 8) * 1024, 1024);
    return 0;
}

void nes_set_mirroring(int mode) {
    static constexpr int SLOTS[4][4] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    if (nes_four_screen) {
        for (int k = 0; k < 4; k++) nes_nt_slots[k] = nes_ppu_mem + k * 1024;
        return;
    }
    nes_mirror_mode = mode;
    if (mode < 0 || mode > 3) return;
    for (int k = 0; k < 4; k++) nes_nt_slots[k] = nes_ppu_mem + SLOTS[mode][k] * 1024;
}

void nes_map_power_on() {
    nes_map_prg16(0, 0);
    if (nes_mapper_type == 0 || nes_mapper_type == 3) {
        nes_map_prg16(1, 0);  // a 16 KB image shows its one bank twice
        nes_map_prg16(1, 1);
    } else {
        nes_map_prg16(1, nes_prg_count - 1);
    }
}

void nes_mapper_reset() {
    for (auto& r : nes_mapper_regs) r = 0;
    nes_map_power_on();
    nes_map_chr8(0);
}

// ---- MMC1: a 5-bit serial port, register chosen by address bits 13-14 -----------------

static void mmc1_prg_update(bool only_switchable) {
    int32_t* r = nes_mapper_regs;
    const int block = r[MMC1_BLOCK512] | r[MMC1_BLOCK256];
    const int bank = block | r[MMC1_PRG_BANK];
    if (r[MMC1_PRG32]) {
        nes_map_prg32(bank >> 1);
        return;
    }
    if (!only_switchable) nes_map_prg16(1, block | 0x0F);
    nes_map_prg16(r[MMC1_PRG_SLOT], bank);
}

static void mmc1_write(uint16_t address, uint8_t v) {
    int32_t* r = nes_mapper_regs;
    if (v & 0x80) {
        r[MMC1_SHIFT] = r[MMC1_COUNT] = 0;
        return;
    }
    const int count = r[MMC1_COUNT];
    if (count < 0 || count > 4) {  // only a state file can hold such a count
        r[MMC1_SHIFT] = r[MMC1_COUNT] = 0;
        return;
    }
    r[MMC1_SHIFT] |= (v & 1) << count;
    r[MMC1_COUNT] = count + 1;
    if (count < 4) return;
    const int w = r[MMC1_SHIFT] & 0x1F;
    r[MMC1_SHIFT] = r[MMC1_COUNT] = 0;
    const int mask = nes_prg_count - 1;
    switch ((address >> 13) & 3) {
    case 0:  // control: mirroring, PRG mode, CHR mode
        nes_set_mirroring(~w & 3);
        r[MMC1_PRG_SLOT] = (w & 4) ? 0 : 1;
        r[MMC1_PRG32] = (w & 8) ? 0 : 1;
        r[MMC1_CHR4K] = (w >> 4) & 1;
        break;
    case 1:  // CHR 0, and the 256 KB block of large images
        r[MMC1_BLOCK256] = (mask & w) & 0x10;
        if (nes_prg_count == 64) r[MMC1_BLOCK512] = 2 * r[MMC1_BLOCK256];
        if (r[MMC1_CHR4K]) nes_map_chr4(0, w);  // all five bits: 32 pages of 4 KB
        else nes_map_chr8(w & 0xF);
        mmc1_prg_update(false);
        break;
    case 2:  // CHR 1
        if (r[MMC1_CHR4K]) {
            r[MMC1_BLOCK512] = ((w & 0x10) << 1) & mask;
            nes_map_chr4(1, w);
        }
        mmc1_prg_update(false);
        break;
    default:  // PRG bank
        r[MMC1_PRG_BANK] = (mask & w) & 0xF;
        mmc1_prg_update(true);
        break;
    }
}

// ---- MMC3 ---------------------------------------------------------------------------------

static void mmc3_bank_data(uint8_t v) {
    const int s = nes_mapper_regs[MMC3_SELECT];
    const int m = 8 * nes_chr_count - 1;  // 1 KB page mask
    const bool inv = s & 0x80;
    const int prg_mask = 2 * nes_prg_count - 1;
    switch (s & 7) {
    case 0:
        nes_copy_chr1(inv ? 4 : 0, (v & m) & 0xFE);
        nes_copy_chr1(inv ? 5 : 1, v | 1);
        break;
    case 1:
        nes_copy_chr1(inv ? 6 : 2, (v & m) & 0xFE);
        nes_copy_chr1(inv ? 7 : 3, v | 1);
        break;
    case 2: nes_copy_chr1(inv ? 0 : 4, v & m); break;
    case 3: nes_copy_chr1(inv ? 1 : 5, v & m); break;
    case 4: nes_copy_chr1(inv ? 2 : 6, v & m); break;
    case 5: nes_copy_chr1(inv ? 3 : 7, v & m); break;
    case 6: nes_map_prg8((s & 0x40) ? 2 : 0, v & prg_mask); break;
    default: nes_map_prg8(1, v & prg_mask); break;
    }
}

static void mmc3_write(uint16_t address, uint8_t v) {
    switch (address) {
    case 0x8000:
        nes_mapper_regs[MMC3_SELECT] = v;
        // bit 6 swaps the fixed second-last 8 KB bank between $C000 and $8000
        nes_map_prg8((v & 0x40) ? 0 : 2, 2 * nes_prg_count - 2);
        nes_map_prg8(3, 2 * nes_prg_count - 1);
        break;
    case 0x8001: mmc3_bank_data(v); break;
    case 0xA000: nes_set_mirroring(~v & 1); break;
    case 0xC000: nes_mapper_irq_counter = v; break;
    case 0xC001: nes_mapper_regs[MMC3_LATCH] = v; break;
    case 0xE000:
        nes_mapper_irq_enable = 0;
        nes_mapper_irq_counter = nes_mapper_regs[MMC3_LATCH];
        break;
    case 0xE001: nes_mapper_irq_enable = 1; break;
    default: break;
    }
}

void nes_mapper_write(uint16_t address, uint8_t v) {
    switch (nes_mapper_type) {
    case 0:
    case 3: nes_map_chr8((nes_chr_count - 1) & v); break;
    case 1: mmc1_write(address, v); break;
    case 2: nes_map_prg16(0, (nes_prg_count - 1) & v); break;
    case 4: mmc3_write(address, v); break;
    default: break;
    }
}

// The MMC1 ignores a write on the cycle right after another, so it takes only the old
// byte; the reset idiom INC on a ROM byte of $FF relies on that. The others take both.
void nes_mapper_write_pair(uint16_t address, uint8_t old_value, uint8_t new_value) {
    nes_mapper_write(address, old_value);
    if (nes_mapper_type != 1) nes_mapper_write(address, new_value);
}

// Counts visible lines only; fires once at exactly 0 and runs on below it until the
// program reloads it.
int nes_irq_scanline() {
    if (!nes_mapper_irq_enable || nes_line < 0 || nes_line > 239) return 0;
    // wraps rather than overflows when left running for days
    nes_mapper_irq_counter = int32_t(uint32_t(nes_mapper_irq_counter) - 1);
    return nes_mapper_irq_counter == 0 ? -1 : 0;
}
