// The band renderer: background rows from the tile cache, sprite rows from the per-row
// sprite lists. Bands are closed by pce_vdc_line (a raster split or the last visible
// row), so a frame without splits is one call per layer.
//
// Background map at VRAM word 0: pce.vdc.map_width x pce.vdc.map_height / 8 words, bits 0-11 tile,
// bits 12-15 palette. Tile t (16 words at t * 16): row r is word r (planes 0, 1) and
// word r + 8 (planes 2, 3), bit 7 the leftmost pixel.
// Sprite attribute table at SATB, 4 words per sprite:
//   0 Y (top frame row Y - 1), 1 X (frame column), 2 pattern (bits 1-10),
//   3 palette 0-3, priority 7, width 8, x-flip 11, height 12-13, y-flip 15.
// Sprite cells are 16 x 16, 64 words: line l of plane k is word l + 16k, bit 15 leftmost.
#include <algorithm>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/bit_spread.h"
#include "pce/pce.h"
#include "pce/video.h"

void pce_decode_tile(int tile) {
    const uint16_t* src = pce.vdc.vram + tile * 16;
    uint8_t* dst = pce.render.tile_cache + tile * 64;
    for (int r = 0; r < 8; r++) {
        const uint16_t p01 = src[r], p23 = src[r + 8];
        for (int c = 0; c < 8; c++) {
            const int b = 7 - c;
            dst[r * 8 + c] = uint8_t(((p01 >> b) & 1) | (((p01 >> (b + 8)) & 1) << 1) |
                                     (((p23 >> b) & 1) << 2) | (((p23 >> (b + 8)) & 1) << 3));
        }
    }
    pce.render.tile_stale[tile] = 1;
}

void pce_decode_sprite_cell(int cell) {
    const uint16_t* src = pce.vdc.vram + cell * 64;
    uint8_t* dst = pce.render.sprite_cache + cell * 256;
    uint16_t lines = 0;
    for (int l = 0; l < 16; l++, dst += 16) {
        const uint16_t p0 = src[l], p1 = src[l + 16], p2 = src[l + 32], p3 = src[l + 48];
        // bits 15-8 are the left eight pixels
        for (int h = 0; h < 2; h++) {
            const int shift = h == 0 ? 8 : 0;
            const uint64_t v = BIT_SPREAD[(p0 >> shift) & 0xFF] | BIT_SPREAD[(p1 >> shift) & 0xFF] << 1 |
                               BIT_SPREAD[(p2 >> shift) & 0xFF] << 2 | BIT_SPREAD[(p3 >> shift) & 0xFF] << 3;
            std::memcpy(dst + 8 * h, &v, 8);
        }
        if (p0 | p1 | p2 | p3) lines = uint16_t(lines | 1 << l);
    }
    pce.render.sprite_lines[cell] = lines;
    pce.render.sprite_stale[cell] = 1;
}

// Eight pixels in the opposite order: the bytes of the word reversed.
[[maybe_unused]] static uint64_t reverse_bytes(uint64_t v) {
    v = (v & 0x00FF00FF00FF00FFull) << 8 | ((v >> 8) & 0x00FF00FF00FF00FFull);
    v = (v & 0x0000FFFF0000FFFFull) << 16 | ((v >> 16) & 0x0000FFFF0000FFFFull);
    return v << 32 | v >> 32;
}

static void clear_rows(uint8_t* frame, int first, int last) {
    for (int row = first; row <= last; row++)
        std::memset(frame + row * FRAME_PITCH + pce.vdc.display_x, 0, std::size_t(pce.vdc.display_width));
}

void pce_draw_bg_band(int first, int last) {
    if (first > last) return;
    if (!(pce.vdc.regs[VDC_CR] & 0x80)) {
        clear_rows(pce.render.bg_frame, first, last);
        return;
    }
    const int bxr = pce.vdc.regs[VDC_BXR];
    const int tiles = pce.vdc.display_width / 8 + 1;
    const int tx0 = ((bxr >> 3) & 0x7F) % pce.vdc.map_width;
    const int wmask = pce.vdc.map_width - 1, hmask = pce.vdc.map_height - 1;
    int y = (pce.vdc.regs[VDC_BYR] + 1) & hmask;
    // in locals: the byte stores below could otherwise be taken to change them
    const uint8_t* const stale = pce.render.tile_stale;
    const uint8_t* const cache = pce.render.tile_cache;
    const uint16_t* const vram = pce.vdc.vram;
    uint8_t* const frame = pce.render.bg_frame + pce.vdc.display_x - (bxr & 7);
    const int map_width = pce.vdc.map_width;
    // a chunk is the run of band rows that share one tile row
    for (int row = first; row <= last;) {
        const int ty = y & 7;
        const int n = std::min(8 - ty, last - row + 1);
        const uint16_t* map_row = vram + (y >> 3) * map_width;
        uint8_t* dst = frame + row * FRAME_PITCH;
        int tx = tx0;
        for (int c = 0; c < tiles; c++, dst += 8) {
            const uint16_t w = map_row[tx];
            const int tile = w & 0x0FFF;
            if (!stale[tile]) pce_decode_tile(tile);
            const uint8_t* src = cache + tile * 64 + ty * 8;
            // the palette number in the high nibble of every byte
            const uint64_t palw = (w >> 12) * (BYTES_01 << 4);
            const auto line = [&](int i) {
                uint64_t px;
                std::memcpy(&px, src + i * 8, 8);
                px |= palw;
                std::memcpy(dst + i * FRAME_PITCH, &px, 8);
            };
            // a chunk is mostly a whole tile row: its eight lines unrolled
            if (n == 8) {
#if defined(__SSE2__)
                // two lines a load
                const __m128i pal2 = _mm_set1_epi64x(int64_t(palw));
#pragma GCC unroll 4
                for (int i = 0; i < 8; i += 2) {
                    const __m128i px = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 8)), pal2);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i * FRAME_PITCH), px);
                    _mm_storeh_pi(reinterpret_cast<__m64*>(dst + (i + 1) * FRAME_PITCH), _mm_castsi128_ps(px));
                }
#else
#pragma GCC unroll 8
                for (int i = 0; i < 8; i++) line(i);
#endif
            } else {
                for (int i = 0; i < n; i++) line(i);
            }
            tx = (tx + 1) & wmask;
        }
        row += n;
        y = (y + n) & hmask;
    }
}

void pce_build_sprite_lists() {
    std::memset(pce.render.sprite_count, 0, sizeof pce.render.sprite_count);
    static constexpr int heights[4] = {1, 2, 4, 4};
    // 63 first, so sprite 0's slices come last in every row and are drawn on top
    for (int n = 63; n >= 0; n--) {
        const uint16_t a = uint16_t(pce.vdc.regs[VDC_SATB] + 4 * n);
        const uint16_t w0 = pce.vdc.vram[a], w1 = pce.vdc.vram[uint16_t(a + 1)];
        const uint16_t w2 = pce.vdc.vram[uint16_t(a + 2)], w3 = pce.vdc.vram[uint16_t(a + 3)];
        const int y0 = uint16_t((w0 & 0x3FF) - 1);  // Y = 0 gives 65535: never shown
        const int x = w1 & 0x3FF;
        uint16_t base = uint16_t((w2 & 0xFFFE) * 32);
        const uint8_t palette = uint8_t((w3 & 0x0F) * 16), priority = uint8_t(w3 & 0x80);
        const int cols = (w3 & 0x100) ? 2 : 1, rows = heights[(w3 >> 12) & 3];
        const bool hflip = w3 & 0x800, vflip = w3 & 0x8000;
        // larger sprites ignore the low pattern bits their cell layout uses
        if (rows == 2) base &= 0xFF40;
        if (rows == 4) base &= 0xFE40;
        if (cols == 2) base &= 0xFF80;
        for (int j = 0; j < rows; j++)
            for (int k = 0; k < cols; k++) {
                const int pj = vflip ? rows - 1 - j : j, pk = hflip ? cols - 1 - k : k;
                const int cell = base + (2 * pj + pk) * 64;
                SpriteEntry e{};
                e.x = uint16_t(x + 16 * k);
                e.hflip = hflip ? 1 : 0;
                e.palette = palette;
                e.priority = priority;
                // rows only grow with l: past the last frame row the cell's lines end
                const int top = y0 + 16 * j, lines = std::min(16, FRAME_ROWS - top);
                // the cell's line for row l: l, or 15 - l flipped
                const int line0 = cell + (vflip ? 15 : 0), step = vflip ? -1 : 1;
                for (int l = 0; l < lines; l++) {
                    uint32_t& count = pce.render.sprite_count[top + l];
                    if (count >= SPRITES_PER_ROW) continue;
                    e.pattern = uint16_t(line0 + step * l);
                    pce.render.sprite_entries[top + l][count++] = e;
                }
            }
    }
}

// Among the sprites on a pixel the lowest-numbered one with a pixel there wins; only then
// does its priority bit decide against the background, so a sprite without priority over
// an opaque background pixel shows the background and hides the higher-numbered sprites
// under it. The lists run from sprite 63 to 0, so each slice overwrites the ones before.
// Clears the band's rows of the sprite layer where they may hold pixels.
static void clear_sprite_rows(int first, int last) {
    PceRender& r = pce.render;
    if (r.sprite_clear_x != pce.vdc.display_x || r.sprite_clear_width != pce.vdc.display_width) {
        std::fill(std::begin(r.sprite_row_used), std::end(r.sprite_row_used), true);
        r.sprite_clear_x = pce.vdc.display_x;
        r.sprite_clear_width = pce.vdc.display_width;
    }
    for (int row = first; row <= last; row++) {
        if (!r.sprite_row_used[row]) continue;
        clear_rows(r.sprite_frame, row, row);
        r.sprite_row_used[row] = false;
    }
}

// The sixteen pixels of a slice whose line is not at the usual place in its cell, read
// from VRAM: left half first.
static void slice_from_vram(const SpriteEntry& e, uint64_t half[2]) {
    const uint16_t p0 = pce.vdc.vram[e.pattern], p1 = pce.vdc.vram[uint16_t(e.pattern + 16)];
    const uint16_t p2 = pce.vdc.vram[uint16_t(e.pattern + 32)], p3 = pce.vdc.vram[uint16_t(e.pattern + 48)];
    const auto& spread = e.hflip ? BIT_SPREAD_MIRRORED : BIT_SPREAD;
    for (int h = 0; h < 2; h++) {
        // the leftmost eight are bits 15-8, or bits 0-7 mirrored
        const int shift = (h == 0) != bool(e.hflip) ? 8 : 0;
        half[h] = spread[(p0 >> shift) & 0xFF] | spread[(p1 >> shift) & 0xFF] << 1 |
                  spread[(p2 >> shift) & 0xFF] << 2 | spread[(p3 >> shift) & 0xFF] << 3;
    }
}

void pce_draw_sprite_band(int first, int last) {
    if (first > last) return;
    clear_sprite_rows(first, last);
    if (!(pce.vdc.regs[VDC_CR] & 0x40)) return;
    for (int row = first; row <= last; row++) {
        uint8_t* dst = pce.render.sprite_frame + row * FRAME_PITCH;
        const uint8_t* bg = pce.render.bg_frame + row * FRAME_PITCH;
        const uint32_t count = std::min<uint32_t>(pce.render.sprite_count[row], SPRITES_PER_ROW);
        for (uint32_t s = 0; s < count; s++) {
            const SpriteEntry& e = pce.render.sprite_entries[row][s];
            if (e.x > FRAME_PITCH - 16) continue;  // only a damaged state file gets here
            // the line's sixteen pixels, left first; a line at the usual place in its cell
            // comes from the cell cache, and is passed over when blank. Colour 0 is
            // transparent. Each pixel of the slice decides its column against the sprites
            // drawn before it: without priority it shows over background colour 0 and
            // elsewhere leaves the background showing
            const uint8_t* line = nullptr;
            if ((e.pattern & 0x30) == 0) {
                const int cell = e.pattern >> 6;
                if (!pce.render.sprite_stale[cell]) pce_decode_sprite_cell(cell);
                if (!(pce.render.sprite_lines[cell] >> (e.pattern & 15) & 1)) continue;
                line = pce.render.sprite_cache + cell * 256 + (e.pattern & 15) * 16;
            }
#if defined(__SSE2__)
            // the sixteen pixels at once, in one register from the cache
            __m128i v;
            if (line) {
                v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
                if (e.hflip) {
                    // the sixteen bytes reversed: dwords, the words in them, the bytes in those
                    v = _mm_shuffle_epi32(v, 0x1B);
                    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
                    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
                }
            } else {
                uint64_t half[2];
                slice_from_vram(e, half);
                if (!(half[0] | half[1])) continue;
                v = _mm_set_epi64x(int64_t(half[1]), int64_t(half[0]));
            }
            const __m128i zero = _mm_setzero_si128(), blank = _mm_cmpeq_epi8(v, zero);
            __m128i shown = _mm_andnot_si128(blank, _mm_set1_epi8(-1));
            if (!e.priority) {
                const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bg + e.x));
                shown = _mm_and_si128(shown, _mm_cmpeq_epi8(_mm_and_si128(under, _mm_set1_epi8(0x0F)), zero));
            }
            pce.render.sprite_row_used[row] = true;
            __m128i* const out = reinterpret_cast<__m128i*>(dst + e.x);
            const __m128i coloured = _mm_or_si128(v, _mm_set1_epi8(char(e.palette)));
            _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(out), blank), _mm_and_si128(coloured, shown)));
#else
            uint64_t half[2];
            if (line) {
                std::memcpy(half, line, 16);
                if (e.hflip) {
                    const uint64_t left = half[0];
                    half[0] = reverse_bytes(half[1]);
                    half[1] = reverse_bytes(left);
                }
            } else {
                slice_from_vram(e, half);
            }
            // eight pixels at a time
            const uint64_t palw = e.palette * BYTES_01;
            for (int h = 0; h < 2; h++) {
                const uint64_t v = half[h];
                const uint64_t mask = nonzero_bytes(v);
                if (!mask) continue;
                const int col = e.x + 8 * h;
                uint64_t shown = mask;
                if (!e.priority) {
                    uint64_t under;
                    std::memcpy(&under, bg + col, 8);
                    shown &= ~nonzero_bytes(under & 0x0F0F0F0F0F0F0F0Full);
                }
                pce.render.sprite_row_used[row] = true;
                uint64_t out;
                std::memcpy(&out, dst + col, 8);
                out = (out & ~mask) | ((v + palw) & shown);
                std::memcpy(dst + col, &out, 8);
            }
#endif
        }
    }
}
