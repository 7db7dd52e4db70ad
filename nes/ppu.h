// FAMICOM picture processor: registers $2000-$2007, the PPU address space, sprite DMA,
// the scanline clock (VBlank, NMI, sprite 0, frame end) and the line-batched renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int NES_FRAME_PITCH = 288;  // 256 pixels and a 16-byte margin each side
constexpr int NES_FRAME_LINES = 240;

// ---- the picture processor part of the FAMICOM object (nes.ppu) ---------------------------
// The registers and latches: reset at open and at reset (assigned whole), saved in
// "FAMICOM Video".
struct NesPpuRegisters {
    uint8_t ctrl = 0, mask = 0, status = 0, oam_addr = 0, scroll_x = 0, scroll_y = 0;
    int32_t nt_select = 0, vram_step = 1, spr_table = 0, bg_table = 0;
    int32_t scroll_latch = -1, addr_latch = 0, read_fresh = 0;
    uint16_t vram_addr = 0;
};
// Reset at open (nes_ppu_open assigns it whole).
struct NesPpuOpen : NesPpuRegisters {
    // saved, as 1 KB page numbers of mem
    uint8_t* nt_slots[8] = {};   // 1 KB quarters behind $2000, $2400, $2800, $2C00
    // the line timing, not saved
    int line = 0, in_vblank = 0, bg_y = 0;
};
struct NesPpu : NesPpuOpen {
    // carried over from game to game, saved: the name tables and palette, the sprite
    // table, and the mirroring (which the cartridge load sets, but on four screens)
    uint8_t oam[256] = {};
    uint8_t mem[8192] = {};      // PPU $2000-$3FFF: name-table quarters, palette at $1F00
    int32_t mirror_mode = 0;
    uint8_t* palette = mem + 0x1F00;  // 32 bytes
};

// The renderer part (nes.render): reset at open (nes_ppu_open assigns it whole and
// allocates the frame), not saved.
struct NesRender {
    uint8_t* frame = nullptr;    // 240 rows of NES_FRAME_PITCH palette indices 0-31
    int from = 0;                // the first line not yet drawn
    int skip_count = 0;          // frames since the last presented one
};

// nes.ppu.bg_y counts the background's lines down from the vertical scroll: 0-239 are the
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
void nes_render_bg_portable(int first, int last);  // without the vector forms: for their tests
void nes_render_sprites(int first, int last);
// Into frame_dib's screen palette indices, or where the host takes XRGB8888 pixels
// (display.rgb_picture) and the picture is the frame's size, into those.
int nes_convert_frame(uint8_t* dest, int width, int height, int flags);
// Rows of frame values to colours, out[i] = colours[in[i] & 31], `rows` rows of n values
// `pitch` bytes apart into rows of n pixels one after the other: the plain form, and the
// forms this processor runs, the fastest first and the plain one last (gives their count).
using NesRgbRows = void (*)(uint32_t* out, const uint8_t* in, std::size_t pitch, std::size_t n, std::size_t rows,
                            const uint32_t colours[32]);
void nes_rgb_rows_plain(uint32_t* out, const uint8_t* in, std::size_t pitch, std::size_t n, std::size_t rows,
                        const uint32_t colours[32]);
std::vector<NesRgbRows> nes_rgb_rows_forms();
// A row of frame values to screen palette indices, out[i] = lut[in[i] & 63]: the forms
// this processor runs, the fastest first and the host's row helper last.
using NesIndexRow = void (*)(uint8_t* out, const uint8_t* in, std::size_t n, const uint8_t lut[64]);
std::vector<NesIndexRow> nes_index_row_forms();
// The background's lines of one tile row, 32 pixels a step (AVX-512 VBMI or AVX2): out,
// the pattern half, the 33 tiles' offsets and palettes, the first pixel row, the lines.
using NesBgLines = void (*)(uint8_t* out, const uint8_t* patterns, const uint16_t* tiles, const uint64_t* colours,
                            unsigned fy, int lines);
// The fastest forms this processor runs, chosen as the program starts: nes.forms, carried
// over and never saved. bg_lines is null where no vector form runs.
struct NesForms {
    NesBgLines bg_lines;
    NesRgbRows rgb_rows;
    NesIndexRow index_row;
};
NesForms nes_forms();
