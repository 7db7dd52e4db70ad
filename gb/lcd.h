// GAMEBOY LCD: registers $FF40-$FF4B, the sprite table $FE00-$FE9F, the line counter and
// status modes stepped once per CPU slice, deferred line drawing, frame conversion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>


constexpr int GB_FRAME_STRIDE = 288;  // 160 x 144 screen with a 16-pixel margin all round
constexpr int GB_FRAME_MARGIN = 16;
constexpr std::size_t GB_FRAME_SIZE = std::size_t(GB_FRAME_STRIDE) * GB_FRAME_STRIDE;

namespace gb_lcd_index {
enum { LCDC = 0x00, STAT = 0x01, SCY = 0x02, SCX = 0x03, LY = 0x04, LYC = 0x05, BGP = 0x07,
       OBP0 = 0x08, OBP1 = 0x09, WY = 0x0A, WX = 0x0B };
}

// The colour words at open and reset: white, light, dark, black, sixteen times.
constexpr std::array<uint16_t, 64> gb_lcd_open_words() {
    constexpr uint16_t SHADES[4] = {0x7FFF, 0x6318, 0x4210, 0x2108};
    std::array<uint16_t, 64> w{};
    for (std::size_t i = 0; i < w.size(); i++) w[i] = SHADES[i & 3];
    return w;
}

// The LCD part of the GAMEBOY object (gb.lcd). Saved in "GAMEBOY Video": obj_seen,
// subline, the sprite table, the registers and the colour words.
// Set at open and at reset (gb_lcd_open and gb_lcd_reset assign it whole).
struct GbLcdStart {
    int32_t subline = 0;        // slices into the current line, 0-11
    int32_t obj_seen = 0;       // LCDC bit 1 ORed over the frame's slices
    std::array<uint16_t, 64> color_words = gb_lcd_open_words();
};
// Reset at open (gb_lcd_open assigns it whole, then allocates the frame anew).
struct GbLcdOpen : GbLcdStart {
    // Colour numbers tagged with their source: $0x background, $1x window, $20-$23 sprite
    // palette 0, $24-$27 sprite palette 1. Not saved.
    uint8_t* frame = nullptr;
};
// Carried over from game to game.
struct GbLcd : GbLcdOpen {
    // $FF40-$FF7F, index address AND $3F. Open and reset set LCDC-WX to their first
    // values; $FF4C-$FF7F, which no program reaches, keep what the last state load gave
    // them, so that a state saved after the next open holds the same bytes.
    uint8_t regs[64] = {};
    // 40 entries of Y, X, tile, attributes: open leaves the table as the last game left it
    // until the next game writes its own.
    uint8_t oam[256] = {};
    // not saved
    uint8_t next_line = 0;      // first line not yet drawn this frame; line 0 sets it again
    int32_t frame_count = 0;    // frames since the last shown one: the skipping runs on
    // The colour console's lookup from 15-bit colours to the frame's entries (gb/lcd.cpp):
    // a cache that each shown frame starts again.
    uint32_t color_stamp[32768] = {};  // the frame generation that gave colour c its entry
    uint8_t color_entry[32768] = {};
    uint32_t color_generation = 1;
    int colors_used = 0;
    uint32_t frame_colors[256] = {};   // 0x00RRGGBB of each entry
    uint8_t line_tables[145][64] = {};
    uint8_t line_table_of[144] = {};   // the table each line was drawn with
    int line_tables_used = 0;
};

int gb_lcd_open();
void gb_lcd_reset();
void gb_lcd_close();
uint8_t gb_lcd_read(uint32_t address);
void gb_lcd_write(uint32_t address, uint8_t value);
// Draws what is missing through line 143, the sprites, and shows the frame when its
// turn has come.
void gb_lcd_finish_frame();
// Ends a frame that never reached line 144 (a program that keeps writing LY): finishes and
// shows it as gb_lcd_frame_end does; LY keeps its value.
void gb_lcd_force_frame_end();
void gb_lcd_catch_up();
void gb_render_background(int first, int last);
void gb_render_window(int first, int last);
void gb_render_sprites(int first, int last);
// The colour console's background and window lines, and its sprites.
void gb_render_color_lines(int first, int last);
void gb_render_color_sprites(int first, int last);
// XRGB8888 pixels of n colour numbers through a table of 64 colours (the number AND 63):
// the plain form, and every form the processor can run, the plain one first.
void gb_rgb_row_plain(uint32_t* out, const uint8_t* in, std::size_t n, const uint32_t lut[64]);
using GbRgbRow = void (*)(uint32_t*, const uint8_t*, std::size_t, const uint32_t*);
std::vector<GbRgbRow> gb_rgb_row_forms();
// The 21 tiles of a background line into out, eight bytes a tile (colour numbers 0-3): the
// map row, video RAM, the line's row in a tile (2 * (line AND 7)), the first column and
// LCDC bit 4; the plain form and every form the processor can run, the plain one first.
using GbTilesRow = void (*)(uint8_t* out, const uint8_t* map_row, const uint8_t* vram, unsigned row_offset, unsigned col0,
                            unsigned high_tiles);
void gb_tiles_row_plain(uint8_t* out, const uint8_t* map_row, const uint8_t* vram, unsigned row_offset, unsigned col0,
                        unsigned high_tiles);
std::vector<GbTilesRow> gb_tiles_row_forms();
// The fastest of each that this processor runs (the last of its forms), chosen as the
// program starts: gb.forms, carried over and never saved.
struct GbForms {
    GbTilesRow tiles_row;
    GbRgbRow rgb_row;
};
GbForms gb_forms();
int gb_lcd_load_state();
int gb_lcd_save_state();
// gb_frame_at, gb_lcd_slice and gb_lcd_frame_end, which reach into the machine, are in gb/gb.h.
#include "gb/gb.h"
