// Mappers 0-4 and the boards 7, 9, 10, 11, 30, 34 and 66. Switching rewrites page
// pointers only, except MMC3 CHR banking, which copies 1 KB pages into pattern RAM.
// Pattern switches first draw the lines already run, so they keep the patterns they were
// shown with.
#include "nes/mapper.h"

#include "base/stream.h"

#include <cstring>

#include "nes/nes.h"
#include "nes/ppu.h"

static uint8_t* prg_bank(int bank) {
    return (bank >= 0 && bank < 256) ? nes.mem.prg_banks[bank] : nullptr;
}

static uint8_t* chr_bank(int bank) {
    return (bank >= 0 && bank < 256) ? nes.mem.chr_banks[bank] : nullptr;
}

int nes_map_prg16(int slot, int bank) {
    uint8_t* b = prg_bank(bank);
    if (!b) return -1;
    for (int i = 0; i < 8; i++) nes.mem.pages[16 + 8 * (slot & 1) + i] = b + std::size_t(i) * NES_PAGE;
    return 0;
}

int nes_map_prg8(int slot, int bank) {
    uint8_t* b = bank >= 0 ? prg_bank(bank / 2) : nullptr;
    if (!b) return -1;
    b += std::size_t(bank & 1) * 8192;
    for (int i = 0; i < 4; i++) nes.mem.pages[16 + 4 * (slot & 3) + i] = b + std::size_t(i) * NES_PAGE;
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
    if (!b) b = nes.mem.chr_ram;
    nes.mem.chr_pages[0] = b;
    nes.mem.chr_pages[1] = b + 4096;
    return r;
}

int nes_map_chr4(int half, int page) {
    nes_ppu_catch_up();
    half &= 1;
    uint8_t* b = page >= 0 ? chr_bank(page / 2) : nullptr;
    if (!b) {
        nes.mem.chr_pages[half] = nes.mem.chr_ram + half * 4096;
        return -1;
    }
    nes.mem.chr_pages[half] = b + (page & 1) * 4096;
    return 0;
}

int nes_copy_chr1(int slot, int page) {
    nes_ppu_catch_up();
    slot &= 7;
    nes.mem.chr_pages[slot / 4] = nes.mem.chr_ram + (slot / 4) * 4096;
    uint8_t* b = page >= 0 ? chr_bank(page / 8) : nullptr;
    if (!b) return -1;
    std::memcpy(nes.mem.chr_ram + slot * 1024, b + (page % 8) * 1024, 1024);
    return 0;
}

void nes_set_mirroring(int mode) {
    static constexpr int SLOTS[5][4] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    if (nes.mem.four_screen) {
        for (int k = 0; k < 4; k++) nes.ppu.nt_slots[k] = nes.ppu.mem + k * 1024;
        return;
    }
    nes.ppu.mirror_mode = mode;
    if (mode < 0 || mode > NES_MIRROR_SCREEN_B) return;
    for (int k = 0; k < 4; k++) nes.ppu.nt_slots[k] = nes.ppu.mem + SLOTS[mode][k] * 1024;
}

// 32 KB bank b of the image, counted modulo the banks there are; a 16 KB image shows its
// one bank in both halves.
static void map_prg32_mod(int b) {
    const int n = nes.mem.prg_count / 2;
    if (n == 0) {
        nes_map_prg16(0, 0);
        nes_map_prg16(1, 0);
        return;
    }
    nes_map_prg32(b % n);
}

// 8 KB CHR bank b modulo the CHR ROM there is; pattern RAM without CHR ROM.
static void map_chr8_mod(int b) { nes_map_chr8(nes.mem.chr_count ? b % nes.mem.chr_count : NES_BANK_CHR_RAM); }

// 4 KB CHR page p modulo the pages there are, of CHR ROM or else of the pattern RAM.
static void map_chr4_mod(int half, int p) {
    if (nes.mem.chr_count) {
        nes_map_chr4(half, p % (2 * nes.mem.chr_count));
        return;
    }
    nes_ppu_catch_up();
    nes.mem.chr_pages[half & 1] = nes.mem.chr_ram + std::size_t(p % int(nes.mem.chr_ram_size / 4096)) * 4096;
}

// The board's bus conflict: the ROM drives the byte at the address while the CPU drives
// its value, and the register takes the AND of the two.
static uint8_t conflict(uint16_t a, uint8_t v) { return uint8_t(v & nes.mem.pages[a >> 11][a & 0x7FF]); }

bool nes_is_nina001() {
    return nes.mapper.type == 34 && (nes.mem.submapper == 1 || (nes.mem.submapper != 2 && nes.mem.chr_count > 1));
}

static void mmc2_apply();
static void unrom512_apply();

void nes_map_power_on() {
    nes.mapper.from = 0x8000;
    nes.mapper.chr_latch = nes.mapper.type == 9 || nes.mapper.type == 10;
    switch (nes.mapper.type) {
    case 0:
    case 3:
        nes_map_prg16(0, 0);
        nes_map_prg16(1, 0);  // a 16 KB image shows its one bank twice
        nes_map_prg16(1, 1);
        break;
    case 7:
        map_prg32_mod(0);
        nes_set_mirroring(NES_MIRROR_SCREEN_A);
        break;
    case 34:
        if (nes_is_nina001()) nes.mapper.from = 0x6000;
        map_prg32_mod(0);
        break;
    case 11:
    case 66: map_prg32_mod(0); break;
    case 9:  // MMC2: $8000 switched, the last three 8 KB banks fixed
        for (int i = 0; i < 4; i++) nes_map_prg8(i, i ? 2 * nes.mem.prg_count - 4 + i : 0);
        break;
    default:  // 1, 2, 4, 10, 30: bank 0, then the last bank fixed at $C000
        nes_map_prg16(0, 0);
        nes_map_prg16(1, nes.mem.prg_count - 1);
        break;
    }
}

void nes_mapper_reset() {
    for (auto& r : nes.mapper.regs) r = 0;
    nes_map_power_on();
    nes_map_chr8(0);
    if (nes.mapper.type == 9 || nes.mapper.type == 10) {
        nes.mapper.regs[MMC2_LATCH0] = nes.mapper.regs[MMC2_LATCH1] = 1;
        mmc2_apply();
    }
    if (nes.mapper.type == 30) unrom512_apply();
    if (nes.mapper.wram_off) {
        nes.mapper.wram_off = 0;
        nes_map_wram();
    }
}

// ---- MMC1: a 5-bit serial port, register chosen by address bits 13-14 -----------------

static void mmc1_prg_update(bool only_switchable) {
    int32_t* r = nes.mapper.regs;
    const int block = r[MMC1_BLOCK512] | r[MMC1_BLOCK256];
    const int bank = block | r[MMC1_PRG_BANK];
    if (r[MMC1_PRG32]) {
        nes_map_prg32(bank >> 1);
        return;
    }
    // the fixed slot: the first bank of the 256 KB block at $8000 while $C000 switches,
    // else its last bank at $C000, within the banks there are (a smaller image answers
    // with its own last bank, as the chip's unused address lines leave it)
    if (!only_switchable) {
        if (r[MMC1_PRG_SLOT]) nes_map_prg16(0, block % nes.mem.prg_count);
        else nes_map_prg16(1, (block | 0x0F) % nes.mem.prg_count);
    }
    nes_map_prg16(r[MMC1_PRG_SLOT], bank);
}

static void mmc1_write(uint16_t address, uint8_t v) {
    int32_t* r = nes.mapper.regs;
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
    const int mask = nes.mem.prg_count - 1;
    switch ((address >> 13) & 3) {
    case 0:  // control: mirroring (0 and 1 one screen, the lower or the upper table), PRG mode, CHR mode
        nes_set_mirroring((w & 3) == 1 ? NES_MIRROR_SCREEN_B : ~w & 3);
        r[MMC1_PRG_SLOT] = (w & 4) ? 0 : 1;
        r[MMC1_PRG32] = (w & 8) ? 0 : 1;
        r[MMC1_CHR4K] = (w >> 4) & 1;
        mmc1_prg_update(false);  // the new mode takes effect at once
        break;
    case 1:  // CHR 0, and the 256 KB block of large images
        r[MMC1_BLOCK256] = (mask & w) & 0x10;
        if (nes.mem.prg_count == 64) r[MMC1_BLOCK512] = 2 * r[MMC1_BLOCK256];
        // all five bits: 32 pages of 4 KB; in 8 KB mode the page pair, bit 0 ignored
        if (r[MMC1_CHR4K]) map_chr4_mod(0, w);
        else map_chr8_mod((w & 0x1E) >> 1);
        mmc1_prg_update(false);
        break;
    case 2:  // CHR 1
        if (r[MMC1_CHR4K]) {
            r[MMC1_BLOCK512] = ((w & 0x10) << 1) & mask;
            map_chr4_mod(1, w);
        }
        mmc1_prg_update(false);
        break;
    default:  // PRG bank; bit 4 disables the RAM at $6000 (MMC1B)
        r[MMC1_PRG_BANK] = (mask & w) & 0xF;
        mmc1_prg_update(true);
        if (nes.mapper.wram_off != ((w >> 4) & 1)) {
            nes.mapper.wram_off = (w >> 4) & 1;
            nes_map_wram();
        }
        break;
    }
}

// ---- MMC3 ---------------------------------------------------------------------------------

static void mmc3_bank_data(uint8_t v) {
    const int s = nes.mapper.regs[MMC3_SELECT];
    const int m = 8 * nes.mem.chr_count - 1;  // 1 KB page mask
    const bool inv = s & 0x80;
    const int prg_mask = 2 * nes.mem.prg_count - 1;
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
        nes.mapper.regs[MMC3_SELECT] = v;
        // bit 6 swaps the fixed second-last 8 KB bank between $C000 and $8000
        nes_map_prg8((v & 0x40) ? 0 : 2, 2 * nes.mem.prg_count - 2);
        nes_map_prg8(3, 2 * nes.mem.prg_count - 1);
        break;
    case 0x8001: mmc3_bank_data(v); break;
    case 0xA000: nes_set_mirroring(~v & 1); break;
    case 0xC000: nes.mapper.irq_counter = v; break;
    case 0xC001: nes.mapper.regs[MMC3_LATCH] = v; break;
    case 0xE000:
        nes.mapper.irq_enable = 0;
        nes.mapper.irq_counter = nes.mapper.regs[MMC3_LATCH];
        break;
    case 0xE001: nes.mapper.irq_enable = 1; break;
    default: break;
    }
}

// ---- MMC2 (9) and MMC4 (10): CHR banks chosen by a latch that the fetch of tile $FD or
// $FE sets --------------------------------------------------------------------------------

// The pattern halves as the latches choose.
static void mmc2_apply() {
    const int32_t* r = nes.mapper.regs;
    map_chr4_mod(0, r[MMC2_LATCH0] ? r[MMC2_FE0] : r[MMC2_FD0]);
    map_chr4_mod(1, r[MMC2_LATCH1] ? r[MMC2_FE1] : r[MMC2_FD1]);
}

// Bank switching without drawing first: the renderer calls it between two tiles.
static void mmc2_set_latch(int half, int fe) {
    int32_t* r = nes.mapper.regs;
    int32_t& latch = r[half ? MMC2_LATCH1 : MMC2_LATCH0];
    if (latch == fe) return;
    latch = fe;
    const int p = half ? (fe ? r[MMC2_FE1] : r[MMC2_FD1]) : (fe ? r[MMC2_FE0] : r[MMC2_FD0]);
    const int pages = 2 * nes.mem.chr_count;
    nes.mem.chr_pages[half] =
        pages ? nes.mem.chr_banks[(p % pages) / 2] + ((p % pages) & 1) * 4096 : nes.mem.chr_ram + half * 4096;
}

// The latch sees the fetch of a tile's second plane: $xFD8-$xFDF sets $FD, $xFE8-$xFEF
// $FE. The MMC2 takes only $0FD8 and $0FE8 in the first half (so row 0 of a tile).
void nes_chr_latch_fetch(int half, unsigned tile, unsigned row) {
    if (tile != 0xFD && tile != 0xFE) return;
    if (nes.mapper.type == 9 && half == 0 && row != 0) return;
    mmc2_set_latch(half, tile == 0xFE);
}

// A $2007 read of pattern memory reaches the latch too; the lines run so far keep their banks.
void nes_chr_latch_read(uint16_t a) {
    a &= 0x3FFF;
    if (a >= 0x2000 || (a & 0xFF0) < 0xFD0 || (a & 0xFF0) > 0xFE0 || (a & 0x8) == 0) return;
    nes_ppu_catch_up();
    nes_chr_latch_fetch(a >> 12, (a >> 4) & 0xFF, a & 7);
}

static void mmc2_write(uint16_t a, uint8_t v) {
    int32_t* r = nes.mapper.regs;
    switch (a >> 12) {
    case 0xA:
        r[MMC2_PRG] = v & 0xF;
        if (nes.mapper.type == 9) nes_map_prg8(0, r[MMC2_PRG] % (2 * nes.mem.prg_count));
        else nes_map_prg16(0, r[MMC2_PRG] % nes.mem.prg_count);
        return;
    case 0xB: r[MMC2_FD0] = v & 0x1F; break;
    case 0xC: r[MMC2_FE0] = v & 0x1F; break;
    case 0xD: r[MMC2_FD1] = v & 0x1F; break;
    case 0xE: r[MMC2_FE1] = v & 0x1F; break;
    case 0xF: nes_set_mirroring((v & 1) ? NES_MIRROR_H : NES_MIRROR_V); return;
    default: return;
    }
    mmc2_apply();
}

// ---- UNROM 512 (30): 16 KB PRG, 8 KB CHR RAM banks, one screen chosen where the header
// asks for it; the flash form (battery bit) takes its register at $C000-$FFFF only and has
// no bus conflicts, the flash itself is not kept ---------------------------------------------

static void unrom512_apply() {
    const int32_t v = nes.mapper.regs[UNROM512_VALUE];
    nes_map_prg16(0, (v & 0x1F) % nes.mem.prg_count);
    const int banks = int(nes.mem.chr_ram_size / 8192);
    if (nes.mem.chr_count == 0) {
        nes_ppu_catch_up();
        uint8_t* b = nes.mem.chr_ram + std::size_t(((v >> 5) & 3) % banks) * 8192;
        nes.mem.chr_pages[0] = b;
        nes.mem.chr_pages[1] = b + 4096;
    } else {
        map_chr8_mod((v >> 5) & 3);
    }
    if (nes.mapper.unrom512_one_screen) nes_set_mirroring((v & 0x80) ? NES_MIRROR_SCREEN_B : NES_MIRROR_SCREEN_A);
}

static void unrom512_write(uint16_t a, uint8_t v) {
    if (nes.mem.has_battery) {
        if (a < 0xC000) return;
    } else {
        v = conflict(a, v);
    }
    nes.mapper.regs[UNROM512_VALUE] = v;
    unrom512_apply();
}

void nes_unrom512_header(int flags6) {
    // bit 3 with bit 0 clear: one screen, switched by bit 7; both: four screens
    nes.mapper.unrom512_one_screen = (flags6 & 9) == 8;
    if (nes.mapper.unrom512_one_screen) {
        nes.mem.four_screen = 0;
        nes_set_mirroring(NES_MIRROR_SCREEN_A);
    }
}

// ---- NINA-001 (34 with CHR ROM): registers at $7FFD-$7FFF, in front of the RAM ----------

static void nina001_write(uint16_t a, uint8_t v) {
    if (a >= 0x8000) return;
    nes.mem.wpages[a >> 11][a & 0x7FF] = v;
    if (a == 0x7FFD) map_prg32_mod(v & 1);
    else if (a == 0x7FFE) map_chr4_mod(0, v & 0xF);
    else if (a == 0x7FFF) map_chr4_mod(1, v & 0xF);
}

void nes_mapper_write(uint16_t address, uint8_t v) {
    switch (nes.mapper.type) {
    case 0:
    case 3: nes_map_chr8((nes.mem.chr_count - 1) & v); break;
    case 1: mmc1_write(address, v); break;
    case 2: nes_map_prg16(0, (nes.mem.prg_count - 1) & v); break;
    case 4: mmc3_write(address, v); break;
    case 7:  // AxROM: 32 KB bank, bit 4 the one screen; bus conflicts only on submapper 2
        if (nes.mem.submapper == 2) v = conflict(address, v);
        map_prg32_mod(v & 0x0F);
        nes_set_mirroring((v & 0x10) ? NES_MIRROR_SCREEN_B : NES_MIRROR_SCREEN_A);
        break;
    case 9:
    case 10: mmc2_write(address, v); break;
    case 11:  // Color Dreams: PRG in bits 0-1, CHR in bits 4-7
        v = conflict(address, v);
        map_prg32_mod(v & 3);
        map_chr8_mod(v >> 4);
        break;
    case 30: unrom512_write(address, v); break;
    case 34:
        if (nes_is_nina001()) {
            nina001_write(address, v);
        } else {  // BNROM
            map_prg32_mod(conflict(address, v));
        }
        break;
    case 66:  // GxROM: PRG in bits 4-5, CHR in bits 0-1
        v = conflict(address, v);
        map_prg32_mod((v >> 4) & 3);
        map_chr8_mod(v & 3);
        break;
    default: break;
    }
}

// After a state load: what the saved page numbers cannot name (CHR RAM beyond its first
// 8 KB, the RAM switched off) mapped again from the registers.
void nes_mapper_restore() {
    if (nes.mapper.type == 30) unrom512_apply();
    if (nes.mapper.type == 34) nes.mapper.from = nes_is_nina001() ? 0x6000 : 0x8000;
    nes.mapper.chr_latch = nes.mapper.type == 9 || nes.mapper.type == 10;
}

// The MMC1 ignores a write on the cycle right after another, so it takes only the old
// byte; the reset idiom INC on a ROM byte of $FF relies on that. The others take both.
void nes_mapper_write_pair(uint16_t address, uint8_t old_value, uint8_t new_value) {
    nes_mapper_write(address, old_value);
    if (nes.mapper.type != 1) nes_mapper_write(address, new_value);
}

// Counts visible lines only; fires once at exactly 0 and runs on below it until the
// program reloads it.
int nes_irq_scanline() {
    if (!nes.mapper.irq_enable || nes.line < 0 || nes.line > 239) return 0;
    // wraps rather than overflows when left running for days
    nes.mapper.irq_counter = int32_t(uint32_t(nes.mapper.irq_counter) - 1);
    return nes.mapper.irq_counter == 0 ? -1 : 0;
}

// ---- "FAMICOM Mapper" block, after the pad: what the ten register words do not hold ------

// The RAM switch of the MMC1 and the pattern RAM beyond its first 8 KB (UNROM 512). A
// file written before the block existed ends before it: the RAM on, nothing else.
int nes_mapper_load_state() {
    if (state_read_at_end()) {
        nes.mapper.wram_off = 0;
    } else {
        if (state_read_tag("FAMICOM Mapper") != 0) return -1;
        nes.mapper.wram_off = state_read_u32() ? 1 : 0;
        state_read_block(nes.mem.chr_ram + 8192, nes.mem.chr_ram_size - 8192);
    }
    nes_mapper_restore();
    return 0;
}

int nes_mapper_save_state() {
    if (state_write_tag("FAMICOM Mapper") != 0) return -1;
    state_write_u32(uint32_t(nes.mapper.wram_off));
    state_write_block(nes.mem.chr_ram + 8192, nes.mem.chr_ram_size - 8192);
    return 0;
}
