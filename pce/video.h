// Globals shared by the VDC (vdc.cpp), the band renderer (render.cpp) and the VCE
// (vce.cpp). Not for use outside pce/ except by tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- VDC ---------------------------------------------------------------------------------
extern uint16_t* vram;            // 64 K words
extern uint16_t vdc_regs[32];
extern uint8_t vdc_select;
extern uint8_t vdc_status;
extern uint16_t vdc_increment;    // VRAM address step after a high-byte access
extern int32_t map_width;         // tiles: 32, 64, 128
extern int32_t map_height;        // pixel rows: 256, 512
extern int32_t display_x, display_y, display_width, display_height;
extern int32_t vpr_high, vcr_value;
extern uint16_t band_start;       // first frame row not yet drawn this frame

// Register numbers used by name.
constexpr int VDC_MAWR = 0, VDC_MARR = 1, VDC_VWR = 2, VDC_CR = 5, VDC_RCR = 6, VDC_BXR = 7,
              VDC_BYR = 8, VDC_MWR = 9, VDC_HSR = 10, VDC_HDR = 11, VDC_VPR = 12, VDC_VDW = 13,
              VDC_VCR = 14, VDC_DCR = 15, VDC_SOUR = 16, VDC_DESR = 17, VDC_LENR = 18,
              VDC_SATB = 19;

// ---- frame buffers -------------------------------------------------------------------------
// One row per pce_line number. A row is a 32-column margin left of display_x, up to 1024
// displayed columns, and 32 columns of slack for the last tile of a row (up to 7 columns
// past the width) and for sprites at X up to 1023 (31 columns past it), so no register
// value makes a band write outside its own row.
constexpr int FRAME_ROWS = 400;
constexpr int FRAME_PITCH = 1088;
constexpr std::size_t FRAME_BYTES = std::size_t(FRAME_ROWS) * FRAME_PITCH;
extern uint8_t* bg_frame;         // palette * 16 + colour; colour 0 transparent
extern uint8_t* sprite_frame;     // palette base + colour 1..15; 0 = no sprite pixel

// ---- tile cache ------------------------------------------------------------------------------
constexpr int TILE_COUNT = 4096;
extern uint8_t* tile_cache;       // 4096 tiles x 8 x 8 pixel values 0..15
extern uint8_t* tile_stale;       // per tile: 0 = decode again before use, 1 = valid

// ---- sprite cell cache -----------------------------------------------------------------------
constexpr int SPRITE_CELLS = 1024;  // 64-word cells of VRAM
extern uint8_t* sprite_cache;     // per cell 16 lines x 16 pixel values 0..15, leftmost first
extern uint8_t* sprite_stale;     // per cell: 0 = decode again before use, 1 = valid
inline void vdc_mark_stale(uint16_t word) {
    tile_stale[word >> 4] = 0;
    sprite_stale[word >> 6] = 0;
}

// ---- sprite line lists -----------------------------------------------------------------------
struct SpriteEntry {
    uint16_t pattern;   // VRAM word of plane 0 of this line; planes 1-3 at +16, +32, +48
    uint16_t x;         // frame column of the first pixel
    uint8_t hflip;
    uint8_t palette;    // palette base: (attribute & 15) * 16
    uint8_t priority;   // 0x80 = in front of the background
};
constexpr int SPRITES_PER_ROW = 64;
extern uint32_t sprite_count[FRAME_ROWS];
extern SpriteEntry sprite_entries[FRAME_ROWS][SPRITES_PER_ROW];

void pce_draw_bg_band(int first, int last);
void pce_draw_sprite_band(int first, int last);
void pce_build_sprite_lists();
void pce_decode_tile(int tile);
void pce_decode_sprite_cell(int cell);

// ---- VCE ---------------------------------------------------------------------------------
extern uint16_t vce_colors[512];  // 9 bits: blue 0-2, red 3-5, green 6-8
extern uint16_t vce_address;
extern uint8_t vce_control;
extern int32_t pce_skip_count;    // frames since the last presented one
// True when the frame being run will be drawn and presented.
bool pce_frame_drawn();
