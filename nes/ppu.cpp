// PPU registers and timing. A frame is 265 slices, lines -1 to 263; VBlank and the NMI
// request start at line 243. Drawing is lazy: anything that changes the picture first
// catches the renderer up to the line being run.
#include "nes/ppu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_link.h"
#include "base/stream.h"
#include "nes/apu.h"
#include "nes/mapper.h"
#include "nes/nes.h"
#include "nes/pad.h"

uint8_t nes_ppu_ctrl, nes_ppu_mask, nes_ppu_status, nes_oam_addr, nes_scroll_x, nes_scroll_y;
int32_t nes_nt_select, nes_vram_step = 1, nes_spr_table, nes_bg_table;
int32_t nes_scroll_latch = -1, nes_addr_latch, nes_read_fresh, nes_mirror_mode;
uint16_t nes_vram_addr;
uint8_t nes_oam[256];
uint8_t nes_ppu_mem[8192];
uint8_t* nes_palette = nes_ppu_mem + 0x1F00;
uint8_t* nes_nt_slots[8];
uint8_t* nes_frame;
int nes_ppu_line, nes_in_vblank, nes_bg_y, nes_render_from, nes_skip_count;

static void reset_registers() {
    nes_ppu_ctrl = nes_ppu_mask = nes_ppu_status = nes_oam_addr = nes_scroll_x = nes_scroll_y = 0;
    nes_nt_select = nes_spr_table = nes_bg_table = 0;
    nes_vram_step = 1;
    nes_scroll_latch = -1;
    nes_vram_addr = 0;
    nes_addr_latch = nes_read_fresh = 0;
}

int nes_ppu_open() {
    std::free(nes_frame);
    nes_frame = static_cast<uint8_t*>(std::calloc(1, std::size_t(NES_FRAME_LINES) * NES_FRAME_PITCH));
    if (!nes_frame) return -1;
    host_video_mode_changed(256, 240);
    for (int k = 0; k < 8; k++) nes_nt_slots[k] = nes_ppu_mem + k * 1024;
    reset_registers();
    // the line timing as at program start: the game before ended its last frame in VBlank
    // with the picture drawn, and the first frame here begins at line 0 without a line -1
    nes_ppu_line = nes_in_vblank = nes_bg_y = nes_render_from = nes_skip_count = 0;
    nes_set_mirroring(nes_mirror_mode);
    return 0;
}

void nes_ppu_reset() {
    reset_registers();
    nes_set_mirroring(nes_mirror_mode);
}

void nes_ppu_close() {
    std::free(nes_frame);
    nes_frame = nullptr;
}

// ---- PPU address space ----------------------------------------------------------------------

// $0000-$1FFF pattern halves, $2000-$2FFF name tables, $3F00-$3FFF the 32 palette bytes
// eight times over ($3F10 and its mirrors fold onto $3F00 alone); $3000-$3EFF holds
// nothing.
static uint8_t* ppu_byte(uint16_t a) {
    a &= 0x3FFF;
    if (a < 0x2000) return nes_chr_pages[a >> 12] + (a & 0xFFF);
    if (a < 0x3000) return nes_nt_slots[(a >> 10) & 3] + (a & 0x3FF);
    if (a < 0x3F00) return nullptr;
    const unsigned i = a & 0x1F;
    return i == 0x10 ? nes_palette : nes_palette + i;
}

uint8_t nes_ppu_mem_read(uint16_t a) {
    const uint8_t* p = ppu_byte(a);
    return p ? *p : 0;
}

// Pattern memory is writable only on cartridges without CHR ROM: ROM ignores the write,
// and the MMC3's copies in pattern RAM stand for ROM too.
void nes_ppu_mem_write(uint16_t a, uint8_t v) {
    if ((a & 0x3FFF) < 0x2000 && nes_chr_count > 0) return;
    if (uint8_t* p = ppu_byte(a)) *p = v;
}

// ---- registers ------------------------------------------------------------------------------

uint8_t nes_ppu_read(uint16_t address) {
    switch (address & 7) {
    case 0: return nes_ppu_ctrl;
    case 1: return nes_ppu_mask;
    case 2: {
        nes_ppu_catch_up();
        const uint8_t r = nes_ppu_status;
        nes_addr_latch = 0;
        nes_scroll_latch = -1;
        // reading does not acknowledge VBlank: the flag stays until line -1
        if (!nes_in_vblank) nes_ppu_status &= 0x7F;
        else if (!(nes_ppu_ctrl & 0x80)) nes_nt_select = 0;
        return r;
    }
    case 4: return nes_oam[nes_oam_addr++];
    case 5:
        if (nes_scroll_latch) {
            nes_scroll_latch = 0;
            return nes_scroll_x;
        }
        nes_scroll_latch = -1;
        return uint8_t(nes_ppu_line + nes_scroll_y);
    case 7: {
        // no read buffer: the first read after an address repeats the byte
        const uint8_t r = nes_ppu_mem_read(nes_vram_addr);
        if (nes_chr_latch) nes_chr_latch_read(nes_vram_addr);
        if (nes_read_fresh) nes_read_fresh = 0;
        else nes_vram_addr = uint16_t((nes_vram_addr + nes_vram_step) & 0x3FFF);
        return r;
    }
    default:
        std::printf("PPU Error\n");
        return 0;
    }
}

void nes_ppu_write(uint16_t address, uint8_t v) {
    switch (address & 7) {
    case 0:  // PPUCTRL: name table, step, pattern halves, 8x16, NMI enable
        nes_ppu_catch_up();
        nes_ppu_ctrl = v;
        nes_nt_select = v & 3;
        nes_vram_step = (v & 4) ? 32 : 1;
        nes_spr_table = (v >> 3) & 1;
        nes_bg_table = (v >> 4) & 1;
        break;
    case 1:  // PPUMASK: bit 3 background, bit 4 sprites; the others are not used
        nes_ppu_catch_up();
        nes_ppu_mask = v;
        break;
    case 2: std::printf("PPU Error\n"); break;
    case 3: nes_oam_addr = v; break;
    case 4: nes_oam[nes_oam_addr++] = v; break;
    case 5:  // PPUSCROLL: X, then Y
        nes_ppu_catch_up();
        if (nes_scroll_latch) {
            nes_scroll_x = v;
            nes_scroll_latch = 0;
            break;
        }
        // the vertical scroll is taken only during VBlank; 240-255 start in the attribute rows
        if (nes_in_vblank) {
            nes_scroll_y = v;
            if (v > 0) nes_bg_y = nes_bg_y_from(v);
        }
        nes_scroll_latch = -1;
        break;
    case 6:  // PPUADDR: high 6 bits, then the low byte
        // mid-picture, the address bits set the tile row and zero the pixel row
        if (!nes_in_vblank && nes_ppu_line >= 0) {
            nes_ppu_catch_up();
            // on the position the count stands for; a count in the other table gives its own bits
            const int c = nes_bg_y;
            const int y = c < NES_BG_Y_ATTR ? c : c < NES_BG_Y_WRAPPED ? c - NES_BG_Y_ATTR + 240 : c - NES_BG_Y_WRAPPED;
            if (nes_addr_latch == 0) nes_bg_y = nes_bg_y_from(((v & 3) << 6) | (y & 0x38));
            else nes_bg_y = nes_bg_y_from(((v >> 2) & 0x38) | (y & 0xC7));
        }
        if (nes_addr_latch == 0) {
            nes_vram_addr = uint16_t(((v & 0x3F) << 8) | (nes_vram_addr & 0xFF));
            nes_addr_latch = -1;
        } else {
            nes_vram_addr = uint16_t((nes_vram_addr & 0x3F00) | v);
            nes_addr_latch = 0;
            nes_read_fresh = -1;
        }
        break;
    default:
        // a write after the address is set takes the place of the discarded first read,
        // as the palette upload that reads once to step over a mirrored backdrop expects
        nes_ppu_mem_write(nes_vram_addr, v);
        nes_vram_addr = uint16_t((nes_vram_addr + nes_vram_step) & 0x3FFF);
        nes_read_fresh = 0;
        break;
    }
}

void nes_sprite_dma(const uint8_t* source) { std::memcpy(nes_oam, source, 256); }

// ---- timing ---------------------------------------------------------------------------------

// Sprite 0's flag comes from its pattern row alone: no X, no flip, no background test.
static void sprite0_test(int line) {
    const int y = nes_oam[0], t = nes_oam[1], a = nes_oam[2];
    if (!(y < line && line <= y + 16)) return;
    int r = (line - y - 1) & 15;
    const uint8_t* row;
    if (nes_ppu_ctrl & 0x20) {
        if (a & 0x80) r = 15 - r;
        row = nes_chr_pages[t & 1] + (t & 0xFE) * 16 + ((r & 8) * 2) + (r & 7);
    } else {
        if (r >= 8) return;
        if (a & 0x80) r = 7 - r;
        row = nes_chr_pages[nes_spr_table & 1] + t * 16 + r;
    }
    if (row[0] || row[8]) nes_ppu_status |= 0x40;
}

void nes_ppu_line_start(int line) {
    nes_ppu_line = line;
    if (line == -1) {
        nes_in_vblank = 0;
        nes_render_from = 0;
        nes_ppu_status &= 0x3F;
    }
    sprite0_test(line);
}

int nes_ppu_frame_end() {
    nes_ppu_line = 239;
    nes_ppu_catch_up();
    nes_bg_y = nes_bg_y_from(nes_scroll_y);
    nes_ppu_line = 255;
    nes_render_from = 256;
    if (nes_skip_count >= frame_skip) {
        host_present_frame();
        nes_skip_count = 0;
    } else {
        nes_skip_count++;
    }
    nes_ppu_status |= 0x80;
    nes_in_vblank = 1;
    return nes_ppu_ctrl & 0x80;
}

int nes_scanline() {
    nes_line++;
    if (nes_line >= -1 && nes_line <= 239) nes_ppu_line_start(nes_line);
    if (nes_line == 243) {
        const int r = nes_ppu_frame_end();
        nes_pad_poll();
        nes_apu_frame();
        return r;
    }
    if (nes_line >= 263) nes_line = -2;
    return 0;
}

// ---- state ------------------------------------------------------------------------------------

// The name tables and palette, OAM, the name-table slots as 1 KB page numbers of
// nes_ppu_mem, then the registers and latches.
template <class S>
static int ppu_state() {
    if (S::tag("FAMICOM Video") != 0) return -1;
    for (int k = 0; k < 8; k++) S::block(nes_ppu_mem + k * 1024, 1024);
    S::block(nes_oam, 256);
    for (uint8_t*& slot : nes_nt_slots) {
        uint32_t q = 0;
        if (!S::loading)
            for (uint32_t k = 0; k < 8; k++)
                if (slot == nes_ppu_mem + k * 1024) q = k;
        S::u32(q);
        if (S::loading) slot = nes_ppu_mem + (q < 8 ? q : 0) * 1024;
    }
    S::u32(nes_mirror_mode);
    S::u32(nes_vram_step);
    S::u32(nes_nt_select);
    S::u32(nes_spr_table);
    S::u32(nes_bg_table);
    for (uint8_t* b : {&nes_ppu_ctrl, &nes_ppu_mask, &nes_ppu_status, &nes_oam_addr, &nes_scroll_x, &nes_scroll_y})
        S::u8(*b);
    S::u32(nes_scroll_latch);
    S::u16(nes_vram_addr);
    S::u32(nes_addr_latch);
    S::u32(nes_read_fresh);
    if (S::loading) {
        // the values the registers can give
        nes_vram_step &= 0x3FFF;
        nes_nt_select &= 3;
        nes_spr_table &= 1;
        nes_bg_table &= 1;
        nes_vram_addr &= 0x3FFF;
        nes_set_mirroring(nes_mirror_mode);
    }
    return 0;
}

int nes_ppu_load_state() { return ppu_state<StateLoad>(); }
int nes_ppu_save_state() { return ppu_state<StateSave>(); }
