// FAMICOM picture processor: registers $2000-$2007, the PPU address space, sprite DMA,
// the scanline clock (VBlank, NMI, sprite 0, frame end) and the line-batched renderer.
#pragma once

#include <cstdint>

constexpr int NES_FRAME_PITCH = 288;  // 256 pixels and a 16-byte margin each side
constexpr int NES_FRAME_LINES = 240;

extern uint8_t nes_ppu_ctrl, nes_ppu_mask, nes_ppu_status, nes_oam_addr, nes_scroll_x, nes_scroll_y;
extern int32_t nes_nt_select, nes_vram_step, nes_spr_table, nes_bg_table;
extern int32_t nes_scroll_latch, nes_addr_latch, nes_read_fresh, nes_mirror_mode;
extern uint16_t nes_vram_addr;
extern uint8_t nes_oam[256];
extern uint8_t nes_ppu_mem[8192];   // PPU $2000-$3FFF: name-table quarters, palette at $1F00
extern uint8_t* nes_palette;        // 32 bytes
extern uint8_t* nes_nt_slots[8];    // 1 KB quarters behind $2000, $2400, $2800, $2C00
extern uint8_t* nes_frame;          // 240 rows of NES_FRAME_PITCH palette indices 0-31
// Line timing (not saved).
extern int nes_ppu_line, nes_in_vblank, nes_bg_y, nes_render_from, nes_skip_count;

// nes_bg_y counts the background's lines down from the vertical scroll: 0-239 are the
// rows of the selected vertical name table and 240-479 those of the other. A position of
// 240-255 (tile rows 30 and 31, which are the attribute bytes) is held as 480-495; from
// there the PPU runs on into row 0 of the same table, which is 496 on.
constexpr int NES_BG_Y_ATTR = 480, NES_BG_Y_WRAPPED = 496;
// The count for a position 0-255 of the selected table.
inline int nes_bg_y_from(int y) { return y < 240 ? y : y - 240 + NES_BG_Y_ATTR; }
// The row of the selected or the other table (+2) that a count shows: row 0-255, table 0 or 2.
inline void nes_bg_y_row(int c, unsigned& row, unsigned& table) {
    const unsigned u = unsigned(c);
    table = 0;
    if (u < unsigned(NES_BG_Y_ATTR)) {
        row = u % 240;
        if (u >= 240) table = 2;
    } else if (u < unsigned(NES_BG_Y_WRAPPED)) {
        row = u - NES_BG_Y_ATTR + 240;
    } else {
        row = (u - NES_BG_Y_WRAPPED) % 240;
    }
}
extern const uint8_t nes_colors[64][3];  // red, green, blue levels 0-5

int nes_ppu_open();
void nes_ppu_reset();
void nes_ppu_close();
uint8_t nes_ppu_read(uint16_t address);
void nes_ppu_write(uint16_t address, uint8_t value);
uint8_t nes_ppu_mem_read(uint16_t address);
void nes_ppu_mem_write(uint16_t address, uint8_t value);
void nes_sprite_dma(const uint8_t* source);
int nes_scanline();
void nes_ppu_line_start(int line);
int nes_ppu_frame_end();
int nes_ppu_load_state();
int nes_ppu_save_state();

// Renderer: draws the lines run since the last batch, background then sprites.
void nes_ppu_catch_up();
void nes_render_bg(int first, int last);
void nes_render_sprites(int first, int last);
int nes_convert_frame(uint8_t* dest, int width, int height, int flags);
