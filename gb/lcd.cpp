// GAMEBOY LCD. Background and window lines are drawn only when a register write is about
// to change them and at frame end; sprites once per frame over the finished lines. The
// frame holds colour numbers, and the palettes are applied when the host converts it.
#include "gb/lcd.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "base/host_link.h"
#include "base/stream.h"
#include "gb/cpu_internal.h"
#include "gb/gb.h"

using namespace gb_lcd_index;

// LCDC-WX at open and reset.
static void set_open_registers() {
    static constexpr uint8_t REGS[12] = {0x91, 0, 0, 0, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0, 0};
    std::memcpy(gb.lcd.regs, REGS, sizeof REGS);
}

int gb_lcd_open() {
    std::free(gb.lcd.frame);
    static_cast<GbLcdOpen&>(gb.lcd) = GbLcdOpen{};
    if (!(gb.lcd.frame = static_cast<uint8_t*>(std::calloc(1, GB_FRAME_SIZE)))) return -1;
    host_video_mode_changed(160, 144);
    set_open_registers();
    return 0;
}

void gb_lcd_reset() {
    if (gb.mem.vram) std::memset(gb.mem.vram, 0, GB_VRAM_SIZE);
    static_cast<GbLcdStart&>(gb.lcd) = GbLcdStart{};
    set_open_registers();
}

void gb_lcd_close() {
    std::free(gb.lcd.frame);
    gb.lcd.frame = nullptr;
}

uint8_t gb_lcd_read(uint32_t address) {
    if (address >= 0xFE00 && address <= 0xFE9F) return gb.lcd.oam[address & 0xFF];
    return gb.lcd.regs[address & 0x3F];
}

// DMA: 160 bytes from v * $100 through the CPU's read decode, at once.
static void dma(uint8_t v) {
    for (unsigned i = 0; i < 160; i++) gb.lcd.oam[i] = gb_core::read(uint16_t(v << 8 | i));
}

void gb_lcd_write(uint32_t address, uint8_t value) {
    if (address >= 0xFE00 && address <= 0xFE9F) {
        gb.lcd.oam[address & 0xFF] = value;
    } else if (address == 0xFF46) {
        dma(value);
    } else {
        // lines up to the current one are drawn with the values they were shown with
        gb_lcd_catch_up();
        gb.lcd.regs[address & 0x3F] = value;
    }
}

// ---- timing ------------------------------------------------------------------------------

static void new_frame_colors();

void gb_lcd_finish_frame() {
    uint8_t* r = gb.lcd.regs;
    r[LY] = 143;
    gb_lcd_catch_up();
    gb.lcd.next_line = 154;
    r[LY] = 144;
    if (gb.color.on) gb_render_color_sprites(0, 143);
    else gb_render_sprites(0, 143);
    if (gb.lcd.frame_count >= settings.frame_skip) {
        host_present_frame();
        if (gb.color.on) new_frame_colors();
        gb.lcd.frame_count = 0;
    } else {
        gb.lcd.frame_count++;
    }
    gb.lcd.obj_seen = 0;
}

void gb_lcd_force_frame_end() {
    const uint8_t ly = gb.lcd.regs[LY];
    gb_lcd_finish_frame();
    gb.lcd.regs[LY] = ly;
    gb.lcd.next_line = 0;  // the next frame is drawn from its top
}

void gb_lcd_catch_up() {
    if (gb.lcd.frame_count < settings.frame_skip || !gb.lcd.frame) return;
    const uint8_t ly = gb.lcd.regs[LY];
    if (gb.lcd.next_line <= ly) {
        if (gb.color.on) {
            gb_render_color_lines(gb.lcd.next_line, ly);
        } else {
            gb_render_background(gb.lcd.next_line, ly);
            gb_render_window(gb.lcd.next_line, ly);
        }
    }
    gb.lcd.next_line = uint8_t(ly + 1);
}

// ---- drawing -------------------------------------------------------------------------------

// Tile data address of tile t: $8000 + 16t, or with LCDC bit 4 clear $9000 + 16t signed.
static unsigned tile_base(unsigned t) {
    if (gb.lcd.regs[LCDC] & 0x10) return 16 * t;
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
// The same one bit up, for a row's high byte.
static constexpr std::array<uint64_t, 256> make_spread_high() {
    std::array<uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; v++) t[v] = SPREAD[v] << 1;
    return t;
}
static constexpr std::array<uint64_t, 256> SPREAD_HIGH = make_spread_high();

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
    const uint8_t lo = gb.mem.vram[row_addr & 0x3FFF], hi = gb.mem.vram[(row_addr + 1) & 0x3FFF];
    const uint64_t px = SPREAD[lo] | SPREAD[hi] << 1 | uint64_t(tag) * 0x0101010101010101u;
    std::memcpy(out, &px, 8);
}

// The 21 tiles of one background line from map row map_row, column col0, into out (eight
// bytes a tile): the plain form. The map row is taken in at most two runs, from col0 to its
// end and from its start on.
void gb_tiles_row_plain(uint8_t* out, const uint8_t* map_row, const uint8_t* vram, unsigned row_offset, unsigned col0,
                        unsigned high_tiles) {
    const uint16_t* base = TILE_BASES[high_tiles].data();
    const uint8_t* rows = vram + row_offset;
    const unsigned first = col0 + 21 <= 32 ? 21 : 32 - col0;
    const uint8_t* map = map_row + col0;
    for (unsigned run = 0, n = first; run < 2; run++, n = 21 - first, map = map_row) {
        for (const uint8_t* const end = map + n; map != end; map++, out += 8) {
            const uint8_t* row = rows + base[*map];
            const uint64_t px = SPREAD[row[0]] | SPREAD_HIGH[row[1]];
            std::memcpy(out, &px, 8);
        }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Byte p: p / 4; the byte of tile p / 8's low byte among the dword lanes of a step; and the
// bit of pixel p, 7 - p % 8.
static constexpr std::array<uint8_t, 64> make_tile_table(int kind) {
    std::array<uint8_t, 64> t{};
    for (int p = 0; p < 64; p++) t[p] = uint8_t(kind == 0 ? p / 4 : kind == 1 ? 4 * (p / 8) : 0x80 >> (p % 8));
    return t;
}
alignas(64) static constexpr std::array<uint8_t, 64> TILE_QUARTER = make_tile_table(0);
alignas(64) static constexpr std::array<uint8_t, 64> TILE_LOW_AT = make_tile_table(1);
alignas(64) static constexpr std::array<uint8_t, 64> TILE_BIT_OF = make_tile_table(2);

// The line's tile numbers by a byte permute of the map row, their rows' two bytes by two
// gathers, then 64 pixels a step: byte permutes put each tile's low and high byte under its
// eight pixels, and a test of each pixel's bit makes the two colour bits. The last step
// stores only the line's 168 bytes. Nothing goes through memory between the steps (a wide
// load of bytes just stored one by one waited for them). The tile data offset of tile t is
// 16t, or with LCDC bit 4 clear $800 + 16 (t XOR $80). (The permutes and gathers take masks,
// as GCC 12 warns of the unmasked forms.)
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) static void tiles_row_vbmi(uint8_t* out, const uint8_t* map_row,
                                                                                  const uint8_t* vram, unsigned row_offset,
                                                                                  unsigned col0, unsigned high_tiles) {
    const __mmask64 all = ~__mmask64(0);
    const __m512i map = _mm512_maskz_broadcast_i64x4(0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map_row)));
    const __m512i quarter = _mm512_load_si512(TILE_QUARTER.data()), wrap = _mm512_set1_epi8(31);
    const __m512i flip = _mm512_set1_epi32(high_tiles ? 0 : 0x80);
    const __m512i add = _mm512_set1_epi32(int((high_tiles ? 0 : 0x800) + row_offset));
    __m512i off[2];
    for (int h = 0; h < 2; h++) {
        // tiles 16h to 16h + 15, one a dword lane, the lane's other bytes cleared
        const __m512i at = _mm512_and_si512(_mm512_add_epi8(quarter, _mm512_set1_epi8(char(col0 + 16 * h))), wrap);
        const __m512i t = _mm512_maskz_permutexvar_epi8(0x1111111111111111u, at, map);
        off[h] = _mm512_add_epi32(_mm512_maskz_slli_epi32(0xFFFF, _mm512_xor_si512(t, flip), 4), add);
    }
    const __m512i zero = _mm512_setzero_si512();
    const __m512i rows0 = _mm512_mask_i32gather_epi32(zero, 0xFFFF, off[0], vram, 1);
    const __m512i rows1 = _mm512_mask_i32gather_epi32(zero, 0x001F, off[1], vram, 1);
    const __m512i low_at = _mm512_load_si512(TILE_LOW_AT.data()), bits = _mm512_load_si512(TILE_BIT_OF.data());
    const __m512i one = _mm512_set1_epi8(1), two = _mm512_set1_epi8(2), half = _mm512_set1_epi8(32);
    for (int k = 0; k < 3; k++) {
        const __m512i w = k < 2 ? rows0 : rows1, at = k == 1 ? _mm512_add_epi8(low_at, half) : low_at;
        const __m512i lo = _mm512_maskz_permutexvar_epi8(all, at, w);
        const __m512i hi = _mm512_maskz_permutexvar_epi8(all, _mm512_add_epi8(at, one), w);
        __m512i px = _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(lo, bits), one);
        px = _mm512_mask_add_epi8(px, _mm512_test_epi8_mask(hi, bits), px, two);
        _mm512_mask_storeu_epi8(out + 64 * k, k < 2 ? all : (__mmask64(1) << 40) - 1, px);
    }
}

std::vector<GbTilesRow> gb_tiles_row_forms() {
    std::vector<GbTilesRow> forms{gb_tiles_row_plain};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) forms.push_back(tiles_row_vbmi);
    return forms;
}
#else
std::vector<GbTilesRow> gb_tiles_row_forms() { return {gb_tiles_row_plain}; }
#endif

void gb_render_background(int first, int last) {
    const GbTilesRow tiles_row = gb.forms.tiles_row;
    const uint8_t* r = gb.lcd.regs;
    for (int y = first; y <= last; y++) {
        uint8_t* line = gb_frame_at(0, y);
        if (!(r[LCDC] & 0x01) || !(r[LCDC] & 0x80)) {
            std::memset(line, 0, 168);
            continue;
        }
        const unsigned v = unsigned(y + r[SCY]) & 0xFF;
        const uint8_t* map_row = gb.mem.vram + ((r[LCDC] & 0x08) ? 0x1C00 : 0x1800) + (v >> 3) * 32;
        // every tile row lies below $9800
        tiles_row(line - (r[SCX] & 7), map_row, gb.mem.vram, (v & 7) * 2, r[SCX] >> 3u, (r[LCDC] >> 4) & 1u);
    }
}

// The window line is LY - WY itself: there is no window line counter.
void gb_render_window(int first, int last) {
    const uint8_t* r = gb.lcd.regs;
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
            const unsigned t = gb.mem.vram[map_row + unsigned(col)];
            draw_row(out, tile_base(t) + unsigned(d & 7) * 2, 0x10);
        }
    }
}

// Entry 39 first, so lower entries land on top; no limit of sprites per line.
void gb_render_sprites(int first, int last) {
    const uint8_t* r = gb.lcd.regs;
    if (!gb.lcd.obj_seen || !(r[LCDC] & 0x80) || !gb.lcd.frame) return;
    const int height = (r[LCDC] & 0x04) ? 16 : 8;
    for (int e = 39; e >= 0; e--) {
        const uint8_t* s = &gb.lcd.oam[e * 4];
        const int top = s[0] - 16, left = s[1] - 8;
        const uint8_t attr = s[3];
        const uint8_t tag = uint8_t(0x20 | ((attr & 0x10) ? 4 : 0));
        const unsigned tile = height == 16 ? s[2] & 0xFE : s[2];
        for (int y = top < first ? first : top; y <= last && y < top + height; y++) {
            int row = y - top;
            if (attr & 0x40) row = height - 1 - row;  // Y flip: halves exchanged, rows mirrored
            const unsigned addr = 16 * tile + unsigned(row) * 2;  // the bottom half is tile + 1
            const uint8_t lo = gb.mem.vram[addr & 0x3FFF], hi = gb.mem.vram[(addr + 1) & 0x3FFF];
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

// ---- the colour console's lines -------------------------------------------------------------

// A colour frame is shown through 256 colours of its own: each 15-bit colour a line is shown
// with takes the next free entry the first time the frame uses it (past 256, the nearest
// entry already used). The frame holds, as on the monochrome console, a 6-bit index per
// pixel: background and window palette * 4 + colour (bit 7 their priority attribute), sprites
// 32 + palette * 4 + colour. Each line keeps the palettes it was drawn with (a palette write
// shows from the next line drawn), as one of the frame's tables of 64 entries.
namespace {

uint32_t rgb_of(uint16_t c) {
    const auto level = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return level(c & 31) << 16 | level(c >> 5 & 31) << 8 | level(c >> 10 & 31);
}

uint8_t entry_of(uint16_t c) {
    c &= 0x7FFF;
    if (gb.lcd.color_stamp[c] == gb.lcd.color_generation) return gb.lcd.color_entry[c];
    const uint32_t rgb = rgb_of(c);
    uint8_t e = 0;
    if (gb.lcd.colors_used < 256) {
        e = uint8_t(gb.lcd.colors_used++);
        gb.lcd.frame_colors[e] = rgb;
    } else {
        int best = 1 << 30;
        for (int i = 0; i < 256; i++) {
            int d = 0;
            for (int k = 0; k < 24; k += 8) {
                const int x = int(rgb >> k & 255) - int(gb.lcd.frame_colors[i] >> k & 255);
                d += x * x;
            }
            if (d < best) {
                best = d;
                e = uint8_t(i);
            }
        }
    }
    gb.lcd.color_stamp[c] = gb.lcd.color_generation;
    gb.lcd.color_entry[c] = e;
    return e;
}

// The table of the palettes as they are now, made when they changed since the last one.
uint8_t current_table() {
    if (gb.color.palettes_changed || gb.lcd.line_tables_used == 0) {
        if (gb.lcd.line_tables_used == 145) gb.lcd.line_tables_used = 144;  // cannot happen: one per line at most
        uint8_t* t = gb.lcd.line_tables[gb.lcd.line_tables_used++];
        for (int i = 0; i < 64; i++) t[i] = entry_of(gb.lcd.color_words[i]);
        gb.color.palettes_changed = false;
    }
    return uint8_t(gb.lcd.line_tables_used - 1);
}

// A tile row with its attributes: palette, tile bank, flips, priority.
[[gnu::always_inline]] inline uint64_t attr_row(unsigned tile_at, uint8_t a, unsigned row) {
    if (a & 0x40) row = 7 - row;
    const uint8_t* p = gb.mem.vram + ((a & 0x08) ? 0x2000u : 0u) + tile_at + row * 2;
    const auto& spread = (a & 0x20) ? SPREAD_FLIPPED : SPREAD;
    return spread[p[0]] | spread[p[1]] << 1 | uint64_t((a & 7) << 2 | (a & 0x80)) * EVERY_BYTE;
}
}  // namespace

static void new_frame_colors() {
    if (++gb.lcd.color_generation == 0) {  // after 2^32 frames the stamps start over
        std::memset(gb.lcd.color_stamp, 0, sizeof gb.lcd.color_stamp);
        gb.lcd.color_generation = 1;
    }
    gb.lcd.colors_used = 0;
    gb.lcd.line_tables_used = 0;
    gb.color.palettes_changed = true;
}

// Background and window lines with the attributes of video RAM bank 1; a map row whose
// attributes are all 0 is drawn as the monochrome console draws it. In colour mode LCDC
// bit 0 does not blank the background: it is the master priority the sprites look at.
void gb_render_color_lines(int first, int last) {
    const uint8_t* r = gb.lcd.regs;
    const uint16_t* base = TILE_BASES[(r[LCDC] >> 4) & 1].data();
    for (int y = first; y <= last && y < 144; y++) {
        gb.lcd.line_table_of[y] = current_table();
        uint8_t* line = gb_frame_at(0, y);
        if (!(r[LCDC] & 0x80)) {
            std::memset(line, 0, 168);
            continue;
        }
        const unsigned v = unsigned(y + r[SCY]) & 0xFF;
        const unsigned map = ((r[LCDC] & 0x08) ? 0x1C00u : 0x1800u) + (v >> 3) * 32;
        const uint8_t* map_row = gb.mem.vram + map;
        const uint8_t* attrs = map_row + 0x2000;
        uint64_t any[4];
        std::memcpy(any, attrs, 32);
        const unsigned col0 = r[SCX] >> 3;
        uint8_t* out = line - (r[SCX] & 7);
        if ((any[0] | any[1] | any[2] | any[3]) == 0) {
            const uint8_t* rows = gb.mem.vram + (v & 7) * 2;
            for (unsigned i = 0; i <= 20; i++, out += 8) {
                const uint8_t* row = rows + base[map_row[(col0 + i) & 31]];
                const uint64_t px = SPREAD[row[0]] | SPREAD[row[1]] << 1;
                std::memcpy(out, &px, 8);
            }
        } else {
            for (unsigned i = 0; i <= 20; i++, out += 8) {
                const unsigned c = (col0 + i) & 31;
                const uint64_t px = attr_row(base[map_row[c]], attrs[c], v & 7);
                std::memcpy(out, &px, 8);
            }
        }
        if ((r[LCDC] & 0x20) && y >= r[WY] && r[WY] < 144) {
            const unsigned d = unsigned(y - r[WY]);
            const unsigned wmap = ((r[LCDC] & 0x40) ? 0x1C00u : 0x1800u) + (d >> 3) * 32;
            uint8_t* wout = gb_frame_at((r[WX] & 7) - 7, y);
            for (int i = 0; i <= 20; i++, wout += 8) {
                const int col = i - (r[WX] >> 3);
                if (col < 0) continue;
                const uint64_t px = attr_row(base[gb.mem.vram[wmap + unsigned(col)]], gb.mem.vram[0x2000 + wmap + unsigned(col)], d & 7);
                std::memcpy(wout, &px, 8);
            }
        }
    }
}

// Sprites once per frame over the finished lines, entry 39 first so that a lower entry lands
// on top (OAM order alone): palette and tile bank from the attributes. With LCDC bit 0 set, a
// nonzero background colour stays in front where its priority attribute or the sprite's asks.
void gb_render_color_sprites(int first, int last) {
    const uint8_t* r = gb.lcd.regs;
    if (!gb.lcd.obj_seen || !(r[LCDC] & 0x80) || !gb.lcd.frame) return;
    const int height = (r[LCDC] & 0x04) ? 16 : 8;
    const bool master = r[LCDC] & 0x01;
    for (int e = 39; e >= 0; e--) {
        const uint8_t* s = &gb.lcd.oam[e * 4];
        const int top = s[0] - 16, left = s[1] - 8;
        const uint8_t attr = s[3];
        const uint8_t tag = uint8_t(0x20 | (attr & 7) << 2);
        const unsigned tile = height == 16 ? s[2] & 0xFE : s[2];
        const uint8_t* bank = gb.mem.vram + ((attr & 0x08) ? 0x2000 : 0);
        for (int y = top < first ? first : top; y <= last && y < top + height; y++) {
            int row = y - top;
            if (attr & 0x40) row = height - 1 - row;
            const unsigned addr = (16 * tile + unsigned(row) * 2) & 0x1FFF;
            const uint8_t lo = bank[addr], hi = bank[addr + 1];
            if ((lo | hi) == 0) continue;
            const auto& spread = (attr & 0x20) ? SPREAD_FLIPPED : SPREAD;
            const uint64_t c = spread[lo] | spread[hi] << 1;
            uint8_t* out = gb_frame_at(left, y);
            uint64_t o;
            std::memcpy(&o, out, 8);
            uint64_t land = (c | c >> 1) & EVERY_BYTE;
            if (master) {
                // the background's own pixels (not a sprite's) with a colour, where either asks
                const uint64_t bg = ~(o >> 5) & EVERY_BYTE;
                const uint64_t colored = (o | o >> 1) & EVERY_BYTE;
                const uint64_t asks = (attr & 0x80) ? EVERY_BYTE : (o >> 7) & EVERY_BYTE;
                land &= ~(bg & colored & asks);
            }
            land *= 0xFF;
            o = (o & ~land) | ((c | tag * EVERY_BYTE) & land);
            std::memcpy(out, &o, 8);
        }
    }
}

// ---- conversion ----------------------------------------------------------------------------

// Shades 0-3 in the host's colour cube: light green to black.
static constexpr uint8_t SHADE_INDEX[4] = {151, 102, 59, 10};

void gb_rgb_row_plain(uint32_t* out, const uint8_t* in, std::size_t n, const uint32_t lut[64]) {
    for (std::size_t i = 0; i < n; i++) out[i] = lut[in[i] & 63];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Sixteen pixels a step (widened with a zero mask, as GCC 12 warns of the unmasked form):
// two two-register permutes look the low five bits up in each half
// of the table, and bit 5 picks the half.
__attribute__((target("avx512f"))) static void rgb_row_avx512(uint32_t* out, const uint8_t* in, std::size_t n,
                                                             const uint32_t lut[64]) {
    const __m512i t0 = _mm512_loadu_si512(lut), t1 = _mm512_loadu_si512(lut + 16);
    const __m512i t2 = _mm512_loadu_si512(lut + 32), t3 = _mm512_loadu_si512(lut + 48);
    const __m512i bit5 = _mm512_set1_epi32(32);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i x = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        const __m512i low = _mm512_permutex2var_epi32(t0, x, t1), high = _mm512_permutex2var_epi32(t2, x, t3);
        _mm512_storeu_si512(out + i, _mm512_mask_blend_epi32(_mm512_test_epi32_mask(x, bit5), low, high));
    }
    gb_rgb_row_plain(out + i, in + i, n - i, lut);
}

// Eight pixels a step through a gather.
__attribute__((target("avx2"))) static void rgb_row_avx2(uint32_t* out, const uint8_t* in, std::size_t n,
                                                        const uint32_t lut[64]) {
    const __m256i mask = _mm256_set1_epi32(63);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
        const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(lut), _mm256_and_si256(x, mask), 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    }
    gb_rgb_row_plain(out + i, in + i, n - i, lut);
}

#endif

std::vector<GbRgbRow> gb_rgb_row_forms() {
    std::vector<GbRgbRow> forms{gb_rgb_row_plain};
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) forms.push_back(rgb_row_avx2);
    if (__builtin_cpu_supports("avx512f")) forms.push_back(rgb_row_avx512);
#endif
    return forms;
}

GbForms gb_forms() { return {.tiles_row = gb_tiles_row_forms().back(), .rgb_row = gb_rgb_row_forms().back()}; }

// The monochrome console's 64 entries: background and window through BGP, sprites through
// OBP0 and OBP1, as screen palette indexes.
static void mono_lut(uint8_t lut[64]) {
    const uint8_t* r = gb.lcd.regs;
    std::memset(lut, 0, 64);
    for (int n = 0; n < 4; n++) lut[n] = lut[16 + n] = SHADE_INDEX[(r[BGP] >> (2 * n)) & 3];
    for (int i = 0; i < 8; i++) lut[32 + i] = SHADE_INDEX[((i < 4 ? r[OBP0] : r[OBP1]) >> (2 * (i & 3))) & 3];
}

// WebAssembly: the picture in XRGB rows, top-down, through the tables below and the colours
// of the screen palette or (GAMEBOY COLOR) of the frame, each run of lines drawn with one
// table at once by the host's vector rows.
static void rgb_picture(HostRgbPicture& pic) {
    uint8_t shades[64] = {};
    if (!gb.color.on) mono_lut(shades);
    const uint32_t* colours = gb.color.on ? gb.lcd.frame_colors : pic.palette;
    auto table = [&](int row) { return gb.color.on ? gb.lcd.line_tables[gb.lcd.line_table_of[row]] : shades; };
    for (int row = 0; row < 144;) {
        const uint8_t* lut = table(row);
        int end = row + 1;
        while (end < 144 && table(end) == lut) end++;
        uint32_t rgb[64];
        for (int i = 0; i < 64; i++) rgb[i] = colours[lut[i]];
        host_rgb64_rows(pic.pixels + std::size_t(row) * 160, 160, gb_frame_at(0, row), GB_FRAME_STRIDE, end - row, 160, rgb);
        row = end;
    }
    if (gb.color.on) host_set_frame_palette(gb.lcd.frame_colors);
    pic.filled = true;
}

// A picture of the frame's size goes straight into the frontend's pixels where it takes
// them, each row through the colours of its table.
static bool convert_rgb(int width, int height) {
    HostRgbPicture* rgb = display.rgb_picture;
    if (!rgb || width != 160 || height != 144) return false;
    const GbRgbRow rgb_row = gb.forms.rgb_row;
    uint32_t colours[64];
    if (gb.color.on) {
        int table = -1;
        for (int row = 0; row < 144; row++) {
            if (gb.lcd.line_table_of[row] != table) {
                table = gb.lcd.line_table_of[row];
                for (int i = 0; i < 64; i++) colours[i] = gb.lcd.frame_colors[gb.lcd.line_tables[table][i]];
            }
            rgb_row(rgb->pixels + 160 * row, gb_frame_at(0, row), 160, colours);
        }
    } else {
        uint8_t lut[64];
        mono_lut(lut);
        for (int i = 0; i < 64; i++) colours[i] = rgb->palette[lut[i]];
        for (int row = 0; row < 144; row++) rgb_row(rgb->pixels + 160 * row, gb_frame_at(0, row), 160, colours);
    }
    rgb->filled = true;
    return true;
}

void gb_convert_frame(uint8_t* dib, int width, int height, int format) {
    if (format != 2 || !gb.lcd.frame || !dib || width < 160 || height < 144) return;
    if constexpr (HOST_RGB64_ROWS) {
        if (HostRgbPicture* pic = display.rgb_picture; pic && width == 160 && height == 144) {
            rgb_picture(*pic);
            return;
        }
    } else if (convert_rgb(width, height)) {
        return;
    }
    if (gb.color.on) {
        for (int row = 0; row < 144; row++) {
            uint8_t* dst = dib + std::size_t((height - 144) / 2 + 143 - row) * std::size_t(width) + (width - 160) / 2;
            host_lut64_row(dst, gb_frame_at(0, row), 160, gb.lcd.line_tables[gb.lcd.line_table_of[row]]);
        }
        host_set_frame_palette(gb.lcd.frame_colors);
        return;
    }
    uint8_t lut[64];
    mono_lut(lut);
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
    S::u32(gb.lcd.obj_seen);
    // The slice count must lie inside a line: from anywhere else the line counter would
    // not advance for up to 2^31 slices, and no frame would end to poll the host.
    uint32_t subline = uint32_t(gb.lcd.subline);
    S::u32(subline);
    if (S::loading) {
        if (subline > 11) {
            std::printf("  Bad field in %s\n", "GAMEBOY Video");
            return -1;
        }
        gb.lcd.subline = int32_t(subline);
    }
    S::block(gb.lcd.oam, sizeof gb.lcd.oam);
    S::block(gb.lcd.regs, sizeof gb.lcd.regs);
    for (uint16_t& w : gb.lcd.color_words) S::u16(w);
    return 0;
}

int gb_lcd_load_state() { return lcd_state<StateLoad>(); }
int gb_lcd_save_state() { return lcd_state<StateSave>(); }
