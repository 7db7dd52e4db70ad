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

int nes_ppu_open() {
    std::free(nes.render.frame);
    // the line timing as at program start: the game before ended its last frame in VBlank
    // with the picture drawn, and the first frame here begins at line 0 without a line -1
    nes.render = NesRender{};
    static_cast<NesPpuOpen&>(nes.ppu) = NesPpuOpen{};
    nes.render.frame = static_cast<uint8_t*>(std::calloc(1, std::size_t(NES_FRAME_LINES) * NES_FRAME_PITCH));
    if (!nes.render.frame) return -1;
    host_video_mode_changed(256, 240);
    for (int k = 0; k < 8; k++) nes.ppu.nt_slots[k] = nes.ppu.mem + k * 1024;
    nes_set_mirroring(nes.ppu.mirror_mode);
    return 0;
}

void nes_ppu_reset() {
    static_cast<NesPpuRegisters&>(nes.ppu) = NesPpuRegisters{};
    nes_set_mirroring(nes.ppu.mirror_mode);
}

void nes_ppu_close() {
    std::free(nes.render.frame);
    nes.render.frame = nullptr;
}

// ---- PPU address space ----------------------------------------------------------------------

// $0000-$1FFF pattern halves, $2000-$2FFF name tables, $3F00-$3FFF the 32 palette bytes
// eight times over ($3F10 and its mirrors fold onto $3F00 alone); $3000-$3EFF holds
// nothing.
static uint8_t* ppu_byte(uint16_t a) {
    a &= 0x3FFF;
    if (a < 0x2000) return nes.mem.chr_pages[a >> 12] + (a & 0xFFF);
    if (a < 0x3000) return nes.ppu.nt_slots[(a >> 10) & 3] + (a & 0x3FF);
    if (a < 0x3F00) return nullptr;
    const unsigned i = a & 0x1F;
    return i == 0x10 ? nes.ppu.palette : nes.ppu.palette + i;
}

uint8_t nes_ppu_mem_read(uint16_t a) {
    const uint8_t* p = ppu_byte(a);
    return p ? *p : 0;
}

// Pattern memory is writable only on cartridges without CHR ROM: ROM ignores the write,
// and the MMC3's copies in pattern RAM stand for ROM too.
void nes_ppu_mem_write(uint16_t a, uint8_t v) {
    if ((a & 0x3FFF) < 0x2000 && nes.mem.chr_count > 0) return;
    if (uint8_t* p = ppu_byte(a)) *p = v;
}

// ---- registers ------------------------------------------------------------------------------

uint8_t nes_ppu_read(uint16_t address) {
    switch (address & 7) {
    case 0: return nes.ppu.ctrl;
    case 1: return nes.ppu.mask;
    case 2: {
        nes_ppu_catch_up();
        const uint8_t r = nes.ppu.status;
        nes.ppu.addr_latch = 0;
        nes.ppu.scroll_latch = -1;
        // reading does not acknowledge VBlank: the flag stays until line -1
        if (!nes.ppu.in_vblank) nes.ppu.status &= 0x7F;
        else if (!(nes.ppu.ctrl & 0x80)) nes.ppu.nt_select = 0;
        return r;
    }
    case 4: return nes.ppu.oam[nes.ppu.oam_addr++];
    case 5:
        if (nes.ppu.scroll_latch) {
            nes.ppu.scroll_latch = 0;
            return nes.ppu.scroll_x;
        }
        nes.ppu.scroll_latch = -1;
        return uint8_t(nes.ppu.line + nes.ppu.scroll_y);
    case 7: {
        // no read buffer: the first read after an address repeats the byte
        const uint8_t r = nes_ppu_mem_read(nes.ppu.vram_addr);
        if (nes.mapper.chr_latch) nes_chr_latch_read(nes.ppu.vram_addr);
        if (nes.ppu.read_fresh) nes.ppu.read_fresh = 0;
        else nes.ppu.vram_addr = uint16_t((nes.ppu.vram_addr + nes.ppu.vram_step) & 0x3FFF);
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
        nes.ppu.ctrl = v;
        nes.ppu.nt_select = v & 3;
        nes.ppu.vram_step = (v & 4) ? 32 : 1;
        nes.ppu.spr_table = (v >> 3) & 1;
        nes.ppu.bg_table = (v >> 4) & 1;
        break;
    case 1:  // PPUMASK: bit 3 background, bit 4 sprites; the others are not used
        nes_ppu_catch_up();
        nes.ppu.mask = v;
        break;
    case 2: std::printf("PPU Error\n"); break;
    case 3: nes.ppu.oam_addr = v; break;
    case 4: nes.ppu.oam[nes.ppu.oam_addr++] = v; break;
    case 5:  // PPUSCROLL: X, then Y
        nes_ppu_catch_up();
        if (nes.ppu.scroll_latch) {
            nes.ppu.scroll_x = v;
            nes.ppu.scroll_latch = 0;
            break;
        }
        // the vertical scroll is taken only during VBlank; 240-255 start in the attribute rows
        if (nes.ppu.in_vblank) {
            nes.ppu.scroll_y = v;
            if (v > 0) nes.ppu.bg_y = nes_bg_y_from(v);
        }
        nes.ppu.scroll_latch = -1;
        break;
    case 6:  // PPUADDR: high 6 bits, then the low byte
        // mid-picture, the address bits set the tile row and zero the pixel row
        if (!nes.ppu.in_vblank && nes.ppu.line >= 0) {
            nes_ppu_catch_up();
            // on the position the count stands for; a count in the other table gives its own bits
            const int c = nes.ppu.bg_y;
            const int y = c < NES_BG_Y_ATTR ? c : c < NES_BG_Y_WRAPPED ? c - NES_BG_Y_ATTR + 240 : c - NES_BG_Y_WRAPPED;
            if (nes.ppu.addr_latch == 0) nes.ppu.bg_y = nes_bg_y_from(((v & 3) << 6) | (y & 0x38));
            else nes.ppu.bg_y = nes_bg_y_from(((v >> 2) & 0x38) | (y & 0xC7));
        }
        if (nes.ppu.addr_latch == 0) {
            nes.ppu.vram_addr = uint16_t(((v & 0x3F) << 8) | (nes.ppu.vram_addr & 0xFF));
            nes.ppu.addr_latch = -1;
        } else {
            nes.ppu.vram_addr = uint16_t((nes.ppu.vram_addr & 0x3F00) | v);
            nes.ppu.addr_latch = 0;
            nes.ppu.read_fresh = -1;
        }
        break;
    default:
        // a write after the address is set takes the place of the discarded first read,
        // as the palette upload that reads once to step over a mirrored backdrop expects
        nes_ppu_mem_write(nes.ppu.vram_addr, v);
        nes.ppu.vram_addr = uint16_t((nes.ppu.vram_addr + nes.ppu.vram_step) & 0x3FFF);
        nes.ppu.read_fresh = 0;
        break;
    }
}

void nes_sprite_dma(const uint8_t* source) { std::memcpy(nes.ppu.oam, source, 256); }

// ---- timing ---------------------------------------------------------------------------------

// Sprite 0's flag comes from its pattern row alone: no X, no flip, no background test.
static void sprite0_test(int line) {
    const int y = nes.ppu.oam[0], t = nes.ppu.oam[1], a = nes.ppu.oam[2];
    if (!(y < line && line <= y + 16)) return;
    int r = (line - y - 1) & 15;
    const uint8_t* row;
    if (nes.ppu.ctrl & 0x20) {
        if (a & 0x80) r = 15 - r;
        row = nes.mem.chr_pages[t & 1] + (t & 0xFE) * 16 + ((r & 8) * 2) + (r & 7);
    } else {
        if (r >= 8) return;
        if (a & 0x80) r = 7 - r;
        row = nes.mem.chr_pages[nes.ppu.spr_table & 1] + t * 16 + r;
    }
    if (row[0] || row[8]) nes.ppu.status |= 0x40;
}

void nes_ppu_line_start(int line) {
    nes.ppu.line = line;
    if (line == -1) {
        nes.ppu.in_vblank = 0;
        nes.render.from = 0;
        nes.ppu.status &= 0x3F;
    }
    sprite0_test(line);
}

int nes_ppu_frame_end() {
    nes.ppu.line = 239;
    nes_ppu_catch_up();
    nes.ppu.bg_y = nes_bg_y_from(nes.ppu.scroll_y);
    nes.ppu.line = 255;
    nes.render.from = 256;
    if (nes.render.skip_count >= settings.frame_skip) {
        host_present_frame();
        nes.render.skip_count = 0;
    } else {
        nes.render.skip_count++;
    }
    nes.ppu.status |= 0x80;
    nes.ppu.in_vblank = 1;
    return nes.ppu.ctrl & 0x80;
}

int nes_scanline() {
    nes.line++;
    if (nes.line >= -1 && nes.line <= 239) nes_ppu_line_start(nes.line);
    if (nes.line == 243) {
        const int r = nes_ppu_frame_end();
        nes_pad_poll();
        nes_apu_frame();
        return r;
    }
    if (nes.line >= 263) nes.line = -2;
    return 0;
}

// ---- state ------------------------------------------------------------------------------------

// The name tables and palette, OAM, the name-table slots as 1 KB page numbers of
// nes.ppu.mem, then the registers and latches.
template <class S>
static int ppu_state() {
    if (S::tag("FAMICOM Video") != 0) return -1;
    for (int k = 0; k < 8; k++) S::block(nes.ppu.mem + k * 1024, 1024);
    S::block(nes.ppu.oam, 256);
    for (uint8_t*& slot : nes.ppu.nt_slots) {
        uint32_t q = 0;
        if (!S::loading)
            for (uint32_t k = 0; k < 8; k++)
                if (slot == nes.ppu.mem + k * 1024) q = k;
        S::u32(q);
        if (S::loading) slot = nes.ppu.mem + (q < 8 ? q : 0) * 1024;
    }
    S::u32(nes.ppu.mirror_mode);
    S::u32(nes.ppu.vram_step);
    S::u32(nes.ppu.nt_select);
    S::u32(nes.ppu.spr_table);
    S::u32(nes.ppu.bg_table);
    NesPpu& p = nes.ppu;
    for (uint8_t* b : {&p.ctrl, &p.mask, &p.status, &p.oam_addr, &p.scroll_x, &p.scroll_y})
        S::u8(*b);
    S::u32(nes.ppu.scroll_latch);
    S::u16(nes.ppu.vram_addr);
    S::u32(nes.ppu.addr_latch);
    S::u32(nes.ppu.read_fresh);
    if (S::loading) {
        // the values the registers can give
        nes.ppu.vram_step &= 0x3FFF;
        nes.ppu.nt_select &= 3;
        nes.ppu.spr_table &= 1;
        nes.ppu.bg_table &= 1;
        nes.ppu.vram_addr &= 0x3FFF;
        nes_set_mirroring(nes.ppu.mirror_mode);
    }
    return 0;
}

int nes_ppu_load_state() { return ppu_state<StateLoad>(); }
int nes_ppu_save_state() { return ppu_state<StateSave>(); }
