// GAMEBOY LCD. Background and window lines are drawn only when a register write is about
// to change them and at frame end; sprites once per frame over the finished lines. The
// frame holds colour numbers, and the palettes are applied when the host converts it.
#include "gb/lcd.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/host_link.h"
#include "base/stream.h"
#include "gb/cpu_internal.h"
#include "gb/gb.h"

uint8_t gb_lcd_regs[64];
uint8_t gb_oam[256];
uint8_t* gb_frame;
int32_t gb_lcd_subline;
int32_t gb_obj_seen;
uint8_t gb_next_line;
int32_t gb_frame_count;
uint16_t gb_color_words[64];

using namespace gb_lcd_index;

static void set_open_registers() {
    static constexpr uint8_t REGS[12] = {0x91, 0, 0, 0, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0, 0};
    std::memcpy(gb_lcd_regs, REGS, sizeof REGS);
    static constexpr uint16_t WORDS[4] = {0x7FFF, 0x6318, 0x4210, 0x2108};
    for (int i = 0; i < 64; i++) gb_color_words[i] = WORDS[i & 3];
    gb_obj_seen = 0;
    gb_lcd_subline = 0;
}

int gb_lcd_open() {
    std::free(gb_frame);
    if (!(gb_frame = static_cast<uint8_t*>(std::calloc(1, GB_FRAME_SIZE)))) return -1;
    host_video_mode_changed(160, 144);
    set_open_registers();
    return 0;
}

void gb_lcd_reset() {
    if (gb_vram) std::memset(gb_vram, 0, GB_VRAM_SIZE);
    set_open_registers();
}

void gb_lcd_close() {
    std::free(gb_frame);
    gb_frame = nullptr;
}

uint8_t gb_lcd_read(uint32_t address) {
    if (address >= 0xFE00 && address <= 0xFE9F) return gb_oam[address & 0xFF];
    return gb_lcd_regs[address & 0x3F];
}

// DMA: 160 bytes from v * $100 through the CPU's read decode, at once.
static void dma(uint8_t v) {
    for (unsigned i = 0; i < 160; i++) gb_oam[i] = gb_core::read(uint16_t(v << 8 | i));
}

void gb_lcd_write(uint32_t address, uint8_t value) {
    if (address >= 0xFE00 && address <= 0xFE9F) {
        gb_oam[address & 0xFF] = value;
    } else if (address == 0xFF46) {
        dma(value);
    } else {
        // lines up to the current one are drawn with the values they were shown with
        gb_lcd_catch_up();
        gb_lcd_regs[address & 0x3F] = value;
    }
}

// ---- timing ------------------------------------------------------------------------------

void gb_lcd_finish_frame() {
    uint8_t* r = gb_lcd_regs;
    r[LY] = 143;
    gb_lcd_catch_up();
    gb_next_line = 154;
    r[LY] = 144;
    gb_render_sprites(0, 143);
    if (gb_frame_count >= frame_skip) {
        host_present_frame();
        gb_frame_count = 0;
    } else {
        gb_frame_count++;
    }
    gb_obj_seen = 0;
}

void gb_lcd_force_frame_end() {
    const uint8_t ly = gb_lcd_regs[LY];
    gb_lcd_finish_frame();
    gb_lcd_regs[LY] = ly;
    gb_next_line = 0;  // the next frame is drawn from its top
}

void gb_lcd_catch_up() {
    if (gb_frame_count < frame_skip || !gb_frame) return;
    const uint8_t ly = gb_lcd_regs[LY];
    if (gb_next_line <= ly) {
        gb_render_background(gb_next_line, ly);
        gb_render_window(gb_next_line, ly);
    }
    gb_next_line = uint8_t(ly + 1);
}

// ---- drawing -------------------------------------------------------------------------------

// Tile data address of tile t: $8000 + 16t, or with LCDC bit 4 clear $9000 + 16t signed.
static unsigned tile_base(unsigned t) {
    if (gb_lcd_regs[LCDC] & 0x10) return 16 * t;
    return t < 128 ? 0x1000 + 16 * t : 0x0800 + 16 * (t - 128);
}

// tile_base of every tile for LCDC bit 4 clear (0) and set (1)
static constexpr std::array<std::array<uint16_t, 256>, 2> make_tile_bases() {
    std::array<std::array<uint16_t, 256>, 2> b{};
    for (unsigned t = 0; t < 256; t++) {
        b[0][t] = uint16_t(t < 128 ? 0x1000 + 16 * t : 0x0800 + 16 * (t - 128));
        b[1][t] = uint16_t(16 * t);
    }
    return b;
}
static constexpr std::array<std::array<uint16_t, 256>, 2> TILE_BASES = make_tile_bases();

// A tile row byte spread over eight bytes: byte k (in memory order) holds bit 7 - k.
static constexpr std::array<uint64_t, 256> make_spread() {
    std::array<uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; v++)
        for (unsigned k = 0; k < 8; k++) {
            const unsigned byte = std::endian::native == std::endian::little ? k : 7 - k;
            t[v] |= uint64_t((v >> (7 - k)) & 1) << (8 * byte);
        }
    return t;
}
static constexpr std::array<uint64_t, 256> SPREAD = make_spread();

// The same mirrored, for sprites flipped in X: byte k holds bit k.
static constexpr std::array<uint64_t, 256> make_spread_flipped() {
    std::array<uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; v++)
        for (unsigned k = 0; k < 8; k++) {
            const unsigned byte = std::endian::native == std::endian::little ? k : 7 - k;
            t[v] |= uint64_t((v >> k) & 1) << (8 * byte);
        }
    return t;
}
static constexpr std::array<uint64_t, 256> SPREAD_FLIPPED = make_spread_flipped();
constexpr uint64_t EVERY_BYTE = 0x0101010101010101u;

// Eight pixels of one tile row at once, leftmost first, each colour OR tag.
static void draw_row(uint8_t* out, unsigned row_addr, uint8_t tag) {
    const uint8_t lo = gb_vram[row_addr & 0x3FFF], hi = gb_vram[(row_addr + 1) & 0x3FFF];
    const uint64_t px = SPREAD[lo] | SPREAD[hi] << 1 | uint64_t(tag) * 0x0101010101010101u;
    std::memcpy(out, &px, 8);
}

void gb_render_background(int first, int last) {
    const uint8_t* r = gb_lcd_regs;
    for (int y = first; y <= last; y++) {
        uint8_t* line = gb_frame_at(0, y);
        if (!(r[LCDC] & 0x01) || !(r[LCDC] & 0x80)) {
            std::memset(line, 0, 168);
            continue;
        }
        const unsigned v = unsigned(y + r[SCY]) & 0xFF;
        const uint8_t* map_row = gb_vram + ((r[LCDC] & 0x08) ? 0x1C00 : 0x1800) + (v >> 3) * 32;
        const uint16_t* base = TILE_BASES[(r[LCDC] >> 4) & 1].data();
        const uint8_t* rows = gb_vram + (v & 7) * 2;  // every tile row lies below $9800
        const unsigned col0 = r[SCX] >> 3;
        uint8_t* out = line - (r[SCX] & 7);
        for (unsigned i = 0; i <= 20; i++, out += 8) {
            const uint8_t* row = rows + base[map_row[(col0 + i) & 31]];
            const uint64_t px = SPREAD[row[0]] | SPREAD[row[1]] << 1;
            std::memcpy(out, &px, 8);
        }
    }
}

// The window line is LY - WY itself: there is no window line counter.
void gb_render_window(int first, int last) {
    const uint8_t* r = gb_lcd_regs;
    if ((r[LCDC] & 0xA0) != 0xA0) return;
    for (int y = first; y <= last; y++) {
        const int d = y - r[WY];
        if (d < 0 || d >= 144) continue;
        const unsigned map = (r[LCDC] & 0x40) ? 0x1C00 : 0x1800;
        const unsigned map_row = map + unsigned(d >> 3) * 32;
        uint8_t* out = gb_frame_at((r[WX] & 7) - 7, y);
        for (int i = 0; i <= 20; i++, out += 8) {
            const int col = i - (r[WX] >> 3);
            if (col < 0) continue;
            const unsigned t = gb_vram[map_row + unsigned(col)];
            draw_row(out, tile_base(t) + unsigned(d & 7) * 2, 0x10);
        }
    }
}

// Entry 39 first, so lower entries land on top; no limit of sprites per line.
void gb_render_sprites(int first, int last) {
    const uint8_t* r = gb_lcd_regs;
    if (!gb_obj_seen || !(r[LCDC] & 0x80) || !gb_frame) return;
    const int height = (r[LCDC] & 0x04) ? 16 : 8;
    for (int e = 39; e >= 0; e--) {
        const uint8_t* s = &gb_oam[e * 4];
        const int top = s[0] - 16, left = s[1] - 8;
        const uint8_t attr = s[3];
        const uint8_t tag = uint8_t(0x20 | ((attr & 0x10) ? 4 : 0));
        const unsigned tile = height == 16 ? s[2] & 0xFE : s[2];
        for (int y = top < first ? first : top; y <= last && y < top + height; y++) {
            int row = y - top;
            if (attr & 0x40) row = height - 1 - row;  // Y flip: halves exchanged, rows mirrored
            const unsigned addr = 16 * tile + unsigned(row) * 2;  // the bottom half is tile + 1
            const uint8_t lo = gb_vram[addr & 0x3FFF], hi = gb_vram[(addr + 1) & 0x3FFF];
            if ((lo | hi) == 0) continue;
            // the row's eight pixels at once: a byte mask of the colours that land
            const auto& spread = (attr & 0x20) ? SPREAD_FLIPPED : SPREAD;
            const uint64_t c = spread[lo] | spread[hi] << 1;
            uint8_t* out = gb_frame_at(left, y);  // inside the margin, even at the edges
            uint64_t o;
            std::memcpy(&o, out, 8);
            uint64_t land = (c | c >> 1) & EVERY_BYTE;
            // behind the background: only over colour 0 of anything drawn before
            if (attr & 0x80) land &= ~(o | o >> 1) & EVERY_BYTE;
            land *= 0xFF;
            o = (o & ~land) | ((c | tag * EVERY_BYTE) & land);
            std::memcpy(out, &o, 8);
        }
    }
}

// ---- conversion ----------------------------------------------------------------------------

// Shades 0-3 in the host's colour cube: light green to black.
static constexpr uint8_t SHADE_INDEX[4] = {151, 102, 59, 10};

void gb_convert_frame(uint8_t* dib, int width, int height, int format) {
    if (format != 2 || !gb_frame || !dib || width < 160 || height < 144) return;
    uint8_t lut[64] = {};
    const uint8_t* r = gb_lcd_regs;
    for (int n = 0; n < 4; n++) lut[n] = lut[16 + n] = SHADE_INDEX[(r[BGP] >> (2 * n)) & 3];
    for (int i = 0; i < 8; i++) lut[32 + i] = SHADE_INDEX[((i < 4 ? r[OBP0] : r[OBP1]) >> (2 * (i & 3))) & 3];
    for (int row = 0; row < 144; row++) {
        const uint8_t* src = gb_frame_at(0, row);
        uint8_t* dst = dib + std::size_t((height - 144) / 2 + 143 - row) * std::size_t(width) + (width - 160) / 2;
        host_lut64_row(dst, src, 160, lut);
    }
}

// ---- state block ---------------------------------------------------------------------------

template <class S>
static int lcd_state() {
    if (S::tag("GAMEBOY Video") != 0) return -1;
    S::u32(gb_obj_seen);
    // The slice count must lie inside a line: from anywhere else the line counter would
    // not advance for up to 2^31 slices, and no frame would end to poll the host.
    uint32_t subline = uint32_t(gb_lcd_subline);
    S::u32(subline);
    if (S::loading) {
        if (subline > 11) {
            std::printf("  Bad field in %s\n", "GAMEBOY Video");
            return -1;
        }
        gb_lcd_subline = int32_t(subline);
    }
    S::block(gb_oam, sizeof gb_oam);
    S::block(gb_lcd_regs, sizeof gb_lcd_regs);
    for (uint16_t& w : gb_color_words) S::u16(w);
    return 0;
}

int gb_lcd_load_state() { return lcd_state<StateLoad>(); }
int gb_lcd_save_state() { return lcd_state<StateSave>(); }
