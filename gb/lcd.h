// GAMEBOY LCD: registers $FF40-$FF4B, the sprite table $FE00-$FE9F, the line counter and
// status modes stepped once per CPU slice, deferred line drawing, frame conversion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gb/color.h"

constexpr int GB_FRAME_STRIDE = 288;  // 160 x 144 screen with a 16-pixel margin all round
constexpr int GB_FRAME_MARGIN = 16;
constexpr std::size_t GB_FRAME_SIZE = std::size_t(GB_FRAME_STRIDE) * GB_FRAME_STRIDE;

extern uint8_t gb_lcd_regs[64];    // $FF40-$FF7F, index address AND $3F
namespace gb_lcd_index {
enum { LCDC = 0x00, STAT = 0x01, SCY = 0x02, SCX = 0x03, LY = 0x04, LYC = 0x05, BGP = 0x07,
       OBP0 = 0x08, OBP1 = 0x09, WY = 0x0A, WX = 0x0B };
}
extern uint8_t gb_oam[256];        // 40 entries of Y, X, tile, attributes
// Colour numbers tagged with their source: $0x background, $1x window, $20-$23 sprite
// palette 0, $24-$27 sprite palette 1.
extern uint8_t* gb_frame;
extern int32_t gb_lcd_subline;     // slices into the current line, 0-11
extern int32_t gb_obj_seen;        // LCDC bit 1 ORed over the frame's slices
extern uint8_t gb_next_line;       // first line not yet drawn this frame
extern int32_t gb_frame_count;     // frames since the last shown one
extern uint16_t gb_color_words[64];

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
int gb_lcd_load_state();
int gb_lcd_save_state();
// Frame byte of screen pixel (x, y); the margin takes x and y from -16 to 271.
inline uint8_t* gb_frame_at(int x, int y) {
    return gb_frame + (y + GB_FRAME_MARGIN) * GB_FRAME_STRIDE + (x + GB_FRAME_MARGIN);
}

// 12 slices a line, 154 lines; every line runs modes 2, 3, 0 and mode 1 is never shown.
// The coincidence is tested once per line, against the number of the line after it.
// Nonzero asks for the LCD status interrupt.
inline int gb_lcd_slice() {
    using namespace gb_lcd_index;
    uint8_t* r = gb_lcd_regs;
    if (++gb_lcd_subline >= 12) {
        r[LY] = uint8_t(r[LY] + 1);
        if (r[LY] >= 154) r[LY] = 0;
        gb_lcd_subline = 0;
    }
    gb_obj_seen |= r[LCDC] & 0x02;
    switch (gb_lcd_subline) {
    case 0:
        r[STAT] = uint8_t((r[STAT] & ~0x03) | 0x02);
        if (r[LY] == 0) gb_next_line = 0;
        if ((r[LY] + 1) % 154 == r[LYC]) {
            r[STAT] |= 0x04;
            return (r[STAT] & 0x40) ? -1 : 0;
        }
        r[STAT] &= uint8_t(~0x04);
        return 0;
    case 4: r[STAT] |= 0x03; return 0;
    case 7:
        r[STAT] &= uint8_t(~0x03);
        if (gb_hdma_hblank) gb_hdma_line();
        return 0;
    default: return 0;
    }
}

// At line 144 the frame is finished and shown: nonzero, the VBlank request.
inline int gb_lcd_frame_end() {
    if (gb_lcd_regs[gb_lcd_index::LY] != 144 || gb_lcd_subline != 0) return 0;
    gb_lcd_finish_frame();
    return -1;
}
