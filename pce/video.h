// The video parts of the PC-Engine object (pce.vdc, pce.render, pce.vce, see pce/pce.h)
// and what the VDC (vdc.cpp), the band renderer (render.cpp) and the VCE (vce.cpp) share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/host_link.h"

// Register numbers used by name.
constexpr int VDC_MAWR = 0, VDC_MARR = 1, VDC_VWR = 2, VDC_CR = 5, VDC_RCR = 6, VDC_BXR = 7,
              VDC_BYR = 8, VDC_MWR = 9, VDC_HSR = 10, VDC_HDR = 11, VDC_VPR = 12, VDC_VDW = 13,
              VDC_VCR = 14, VDC_DCR = 15, VDC_SOUR = 16, VDC_DESR = 17, VDC_LENR = 18,
              VDC_SATB = 19;

// ---- frame buffers -------------------------------------------------------------------------
// One row per pce.line number. A row is a 32-column margin left of display_x, up to 1024
// displayed columns, and 32 columns of slack for the last tile of a row (up to 7 columns
// past the width) and for sprites at X up to 1023 (31 columns past it), so no register
// value makes a band write outside its own row.
constexpr int FRAME_ROWS = 400;
constexpr int FRAME_PITCH = 1088;
constexpr std::size_t FRAME_BYTES = std::size_t(FRAME_ROWS) * FRAME_PITCH;
constexpr int TILE_COUNT = 4096;
constexpr int SPRITE_CELLS = 1024;  // 64-word cells of VRAM
constexpr int SPRITES_PER_ROW = 64;

struct SpriteEntry {
    uint16_t pattern;   // VRAM word of plane 0 of this line; planes 1-3 at +16, +32, +48
    uint16_t x;         // frame column of the first pixel
    uint8_t hflip;
    uint8_t palette;    // palette base: (attribute & 15) * 16
    uint8_t priority;   // 0x80 = in front of the background
};

// ---- HuC6270 VDC -------------------------------------------------------------------------
// Reset at open (pce_video_init assigns it whole).
struct PceVdcOpen {
    // saved in "PC-Engine Video"
    uint16_t* vram = nullptr;      // 64 K words (allocated at open)
    uint16_t regs[32] = {};
    uint8_t select = 0;
    uint8_t status = 0;
    int32_t map_width = 64;        // tiles: 32, 64, 128
    int32_t map_height = 256;      // pixel rows: 256, 512
    int32_t display_x = 32, display_y = 0, display_width = 360, display_height = 216;
    int32_t vpr_high = 0, vcr_value = 0;
    // not saved
    uint32_t transfer_words = 0;   // words moved by transfers since the last frame's line 320
};
struct PceVdc : PceVdcOpen {
    // carried over from game to game, not saved
    uint16_t increment = 1;        // VRAM address step after a high-byte access
    uint16_t band_start = 64;      // first frame row not yet drawn this frame
};

// ---- band renderer -------------------------------------------------------------------------
// Reset at open (pce_video_init): the buffers it allocates, none of them saved.
struct PceRenderOpen {
    uint8_t* bg_frame = nullptr;       // palette * 16 + colour; colour 0 transparent
    uint8_t* sprite_frame = nullptr;   // palette base + colour 1..15; 0 = no sprite pixel
    uint8_t* tile_cache = nullptr;     // 4096 tiles x 8 x 8 pixel values 0..15
    uint8_t* tile_stale = nullptr;     // per tile: 0 = decode again before use, 1 = valid
    uint8_t* sprite_cache = nullptr;   // per cell 16 lines x 16 pixel values 0..15, leftmost first
    uint8_t* sprite_stale = nullptr;   // per cell: 0 = decode again before use, 1 = valid
    uint16_t sprite_lines[SPRITE_CELLS] = {};  // per valid cell: bit l set where line l has a pixel
    // the rows of sprite_frame stored to since their last clearing, and the columns a
    // clearing covers (display_x, display_width); a row neither stored to nor clearing
    // other columns is all clear there already
    bool sprite_row_used[FRAME_ROWS] = {};
    int32_t sprite_clear_x = -1, sprite_clear_width = -1;
};
struct PceRender : PceRenderOpen {
    // carried over from game to game, saved in "PC-Engine Video": the sprite line lists
    uint32_t sprite_count[FRAME_ROWS] = {};
    SpriteEntry sprite_entries[FRAME_ROWS][SPRITES_PER_ROW] = {};
    // carried over, not saved: the state walk's buffer
    std::vector<uint8_t> state_bytes;
};

// ---- HuC6260 VCE -------------------------------------------------------------------------
// Reset at open (pce_video_init), saved in "PC-Engine Video".
struct PceVceOpen {
    uint16_t address = 0;
    uint8_t control = 0;
};
struct PceVce : PceVceOpen {
    // carried over from game to game: the colour table, saved in "PC-Engine Video"
    uint16_t colors[512] = {};     // 9 bits: blue 0-2, red 3-5, green 6-8
    // carried over, not saved
    int32_t skip_count = 0;        // frames since the last presented one
    HostLayersRgb rgb = {};        // the conversion's colour tables for a frontend's pixels
    // carried over, not saved: the conversion's tables are remade only when what they are
    // made from changes: lut from lut_colors, rgb from lut and rgb_palette
    uint8_t lut[HOST_LAYERS_LUT_SIZE] = {};
    uint16_t lut_colors[512] = {};
    uint32_t rgb_palette[256] = {};
    bool lut_made = false, rgb_made = false;
};

void pce_draw_bg_band(int first, int last);
void pce_draw_sprite_band(int first, int last);
void pce_build_sprite_lists();
void pce_decode_tile(int tile);
void pce_decode_sprite_cell(int cell);
// True when the frame being run will be drawn and presented.
bool pce_frame_drawn();
