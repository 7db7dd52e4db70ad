// Line-batched rendering into nes.render.frame, and its conversion to screen palette
// indices or to the frontend's XRGB8888 pixels.
//
// Frame bytes: background 4 x palette + colour (0-15), sprites 16 + 4 x palette + colour
// (colour 1-3). The 16-byte margins take the fine-scrolled first tile and sprites that
// hang off the right edge whole.
#include <algorithm>
#include <cstring>

#include "base/bit_spread.h"
#include "base/host_link.h"
#include "nes/mapper.h"
#include "nes/nes.h"
#include "nes/ppu.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

// clang-format off
const uint8_t nes_colors[64][3] = {
    {2,2,2}, {0,1,3}, {0,0,3}, {1,0,3}, {3,0,3}, {3,0,1}, {3,0,0}, {1,0,0},
    {1,1,0}, {1,1,0}, {0,1,0}, {0,1,0}, {0,1,1}, {0,0,0}, {0,0,0}, {0,0,0},
    {3,3,3}, {0,3,4}, {1,1,4}, {3,0,4}, {4,0,4}, {4,0,3}, {4,1,2}, {4,1,1},
    {3,3,0}, {1,3,0}, {0,3,0}, {1,3,1}, {0,3,3}, {0,0,0}, {0,0,0}, {0,0,0},
    {4,4,4}, {1,4,5}, {3,3,5}, {4,1,5}, {5,0,5}, {5,1,4}, {5,2,2}, {5,3,1},
    {4,4,0}, {3,4,0}, {0,4,0}, {1,4,1}, {0,4,4}, {1,1,1}, {0,0,0}, {0,0,0},
    {5,5,5}, {3,5,5}, {4,4,5}, {5,3,5}, {5,1,5}, {5,3,5}, {5,4,4}, {5,4,3},
    {5,5,1}, {4,5,1}, {3,5,3}, {4,5,4}, {1,5,5}, {3,3,3}, {0,0,0}, {0,0,0},
};
// clang-format on

template <bool LATCH, bool PORTABLE = false>
static void render_bg(int first, int last);
template <bool LATCH>
static void render_sprites(int first, int last);

// Boards whose pattern banks follow the tiles fetched (MMC2, MMC4) are drawn a line at a
// time, background then sprites, so a bank switched within a line shows from the next
// tile on.
void nes_ppu_catch_up() {
    if (nes.render.skip_count < settings.frame_skip) return;  // this frame will not be shown
    const int last = std::min(nes.ppu.line, NES_FRAME_LINES - 1);
    if (nes.render.from <= last && nes.render.from >= 0 && nes.render.frame) {
        if (nes.mapper.chr_latch) {
            for (int line = nes.render.from; line <= last; line++) {
                render_bg<true>(line, line);
                render_sprites<true>(line, line);
            }
        } else {
            nes_render_bg(nes.render.from, last);
            nes_render_sprites(nes.render.from, last);
        }
    }
    nes.render.from = nes.ppu.line + 1;
}

void nes_render_bg(int first, int last) { render_bg<false>(first, last); }
void nes_render_bg_portable(int first, int last) { render_bg<false, true>(first, last); }
void nes_render_sprites(int first, int last) { render_sprites<false>(first, last); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// The lines of one tile row, 64 pixels a step (AVX-512 VBMI): the first 32 tiles' planes
// as eight rows a word, in registers for all the lines; for each line a byte permute puts
// the line's row of each tile in all eight of its pixels, a test against each pixel's bit
// gives the pixels that are set, and those add 1 and 2 to the palette. Tile 32 as below.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) static void bg_lines_vbmi(
    uint8_t* out, const uint8_t* patterns, const uint16_t* tiles, const uint64_t* colours, unsigned fy, int lines) {
    alignas(64) uint64_t lo[32], hi[32];
    for (int k = 0; k < 32; k++) {
        std::memcpy(&lo[k], patterns + tiles[k], 8);
        std::memcpy(&hi[k], patterns + tiles[k] + 8, 8);
    }
    __m512i planes_lo[4], planes_hi[4], palette[4];
    for (int m = 0; m < 4; m++) {
        planes_lo[m] = _mm512_load_si512(lo + 8 * m);
        planes_hi[m] = _mm512_load_si512(hi + 8 * m);
        palette[m] = _mm512_loadu_si512(colours + 8 * m);
    }
    const __m512i bits = _mm512_set1_epi64(0x0102040810204080ll);  // pixel j: bit 7 - j
    const __m512i tile_of = _mm512_set_epi64(0x3838383838383838ll, 0x3030303030303030ll, 0x2828282828282828ll,
                                             0x2020202020202020ll, 0x1818181818181818ll, 0x1010101010101010ll,
                                             0x0808080808080808ll, 0);
    const __m512i one = _mm512_set1_epi8(1), two = _mm512_set1_epi8(2);
    const unsigned last = tiles[32];
    for (int r = 0; r < lines; r++, out += NES_FRAME_PITCH) {
        const unsigned y = fy + unsigned(r);
        const __m512i at = _mm512_add_epi8(tile_of, _mm512_set1_epi8(char(y)));
        for (int m = 0; m < 4; m++) {
            const __mmask64 set_lo = _mm512_test_epi8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64(0), at, planes_lo[m]), bits);
            const __mmask64 set_hi = _mm512_test_epi8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64(0), at, planes_hi[m]), bits);
            __m512i px = _mm512_mask_add_epi8(palette[m], set_lo, palette[m], one);
            px = _mm512_mask_add_epi8(px, set_hi, px, two);
            _mm512_storeu_si512(out + 64 * m, px);
        }
        const uint64_t px = BIT_SPREAD[patterns[last + y]] | (BIT_SPREAD[patterns[last + 8 + y]] << 1) | colours[32];
        std::memcpy(out + 256, &px, 8);
    }
}

// The same 32 pixels a step with AVX2: byte shuffles within each 128-bit half (two tiles),
// a compare for the set pixels, and the planes and palettes read again for each line.
__attribute__((target("avx2"))) static void bg_lines_avx2(uint8_t* out, const uint8_t* patterns, const uint16_t* tiles,
                                                          const uint64_t* colours, unsigned fy, int lines) {
    alignas(32) uint64_t lo[32], hi[32];
    for (int k = 0; k < 32; k++) {
        std::memcpy(&lo[k], patterns + tiles[k], 8);
        std::memcpy(&hi[k], patterns + tiles[k] + 8, 8);
    }
    const __m256i bits = _mm256_set1_epi64x(0x0102040810204080ll);
    const __m256i tile_of = _mm256_set_epi64x(0x0808080808080808ll, 0, 0x0808080808080808ll, 0);
    const __m256i one = _mm256_set1_epi8(1), two = _mm256_set1_epi8(2);
    const unsigned last = tiles[32];
    for (int r = 0; r < lines; r++, out += NES_FRAME_PITCH) {
        const unsigned y = fy + unsigned(r);
        const __m256i at = _mm256_add_epi8(tile_of, _mm256_set1_epi8(char(y)));
        for (int m = 0; m < 8; m++) {
            const __m256i l = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(lo + 4 * m)), at);
            const __m256i h = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(hi + 4 * m)), at);
            const __m256i set_lo = _mm256_cmpeq_epi8(_mm256_and_si256(l, bits), bits);
            const __m256i set_hi = _mm256_cmpeq_epi8(_mm256_and_si256(h, bits), bits);
            __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours + 4 * m));
            px = _mm256_or_si256(px, _mm256_or_si256(_mm256_and_si256(set_lo, one), _mm256_and_si256(set_hi, two)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * m), px);
        }
        const uint64_t px = BIT_SPREAD[patterns[last + y]] | (BIT_SPREAD[patterns[last + 8 + y]] << 1) | colours[32];
        std::memcpy(out + 256, &px, 8);
    }
}

static NesBgLines bg_lines_form() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) return bg_lines_vbmi;
    if (__builtin_cpu_supports("avx2")) return bg_lines_avx2;
    return nullptr;
}
#else
static NesBgLines bg_lines_form() { return nullptr; }
#endif

// Whole tile rows: the two pattern bytes spread to eight pixels at once, the palette
// added to all eight. The lines of one tile row show the same 33 tiles, so their names and
// attributes are read once for all of them. LATCH: each fetch of tile $FD or $FE reaches
// the mapper, which may switch the half. PORTABLE: never the AVX-512 or AVX2 form.
template <bool LATCH, bool PORTABLE>
static void render_bg(int first, int last) {
    // The registers in locals: the frame's stores could alias the machine object, so the
    // compiler would load them again on every line.
    const NesPpu& ppu = nes.ppu;
    const bool shown = ppu.mask & 0x08;
    const unsigned half = unsigned(ppu.bg_table) & 1;
    const unsigned fine_x = ppu.scroll_x & 7u, first_col = unsigned(ppu.scroll_x) >> 3;
    const unsigned nt_select = unsigned(ppu.nt_select);
    uint8_t* const frame = nes.render.frame;
    if (!shown) {
        for (int line = first; line <= last; line++) std::memset(frame + line * NES_FRAME_PITCH + 16, 0, 256);
        return;
    }
    int bg_y = ppu.bg_y;
    for (int line = first; line <= last;) {
        // f: tile row x 8 + pixel row of the table vf (see nes_bg_y_row); the count runs on
        // through the rest of the tile row, as every region of the count starts at row 0
        unsigned f, vf;
        nes_bg_y_row(bg_y, f, vf);
        const unsigned fy = f & 7, ty = f >> 3, attr_row = f >> 5;
        const unsigned half_shift = (f & 16) ? 4 : 0;
        const int lines = std::min(int(8 - fy), last - line + 1);
        // 33 tiles: from the first column to the end of its name table, then on in the next
        uint16_t tiles[33];   // the tile's offset in the pattern half
        uint64_t colours[33]; // its palette in every byte
        unsigned col = first_col;
        for (int k = 0; k < 33;) {
            const unsigned cx0 = col & 31;
            const int run = std::min(33 - k, int(32 - cx0));
            const uint8_t* nt = ppu.nt_slots[(nt_select ^ vf ^ (col >> 5)) & 3];
            const uint8_t* names = nt + ty * 32;
            const uint8_t* attrs = nt + 0x3C0 + attr_row * 8;
            for (unsigned cx = cx0; cx < cx0 + unsigned(run); cx++, k++) {
                tiles[k] = uint16_t(names[cx] * 16);
                colours[k] = uint64_t((attrs[cx >> 2] >> ((cx & 2) + half_shift)) & 3) * 4 * BYTES_01;
            }
            col += unsigned(run);
        }
        if constexpr (!LATCH && !PORTABLE) {
            if (const NesBgLines wide = nes.forms.bg_lines) {
                wide(frame + line * NES_FRAME_PITCH + 16 - fine_x, nes.mem.chr_pages[half], tiles, colours, fy, lines);
                line += lines;
                bg_y += lines;
                continue;
            }
        }
        for (int r = 0; r < lines; r++, line++) {
            const uint8_t* patterns = nes.mem.chr_pages[half] + fy + unsigned(r);
            uint8_t* out = frame + line * NES_FRAME_PITCH + 16 - fine_x;
            auto tile = [&](int k) {
                const unsigned t = tiles[k];
                const uint64_t px = BIT_SPREAD[patterns[t]] | (BIT_SPREAD[patterns[t + 8]] << 1) | colours[k];
                std::memcpy(out + 8 * k, &px, 8);
                if constexpr (LATCH) {
                    nes_chr_latch_fetch(int(half), t >> 4, fy + unsigned(r));
                    patterns = nes.mem.chr_pages[half] + fy + unsigned(r);
                }
            };
            // three tiles a turn: 33 = 11 x 3
            for (int k = 0; k < 33; k += 3) {
                tile(k);
                tile(k + 1);
                tile(k + 2);
            }
        }
        bg_y += lines;
    }
    nes.ppu.bg_y = bg_y;
}

// One sprite row as one word, for flip and priority: its colours, the mask of
// its opaque pixels, less (BEHIND) those over a background pixel or a sprite, and the
// frame's bytes kept where the mask is clear.
template <bool FLIP, bool BEHIND>
static void sprite_row(uint8_t* out, const uint8_t* pattern, uint8_t base) {
    const auto& spread = FLIP ? BIT_SPREAD_MIRRORED : BIT_SPREAD;
    const uint64_t colour = spread[pattern[0]] | (spread[pattern[8]] << 1);
    if (!colour) return;
    uint64_t old;
    std::memcpy(&old, out, 8);
    uint64_t m = nonzero_bytes(colour);
    if constexpr (BEHIND) m &= ~nonzero_bytes(old & (3 * BYTES_01));
    const uint64_t v = (old & ~m) | ((colour + base * BYTES_01) & m);
    std::memcpy(out, &v, 8);
}

// A sprite's lines one under the other, line k from the pattern row row(k).
template <bool FLIP, bool BEHIND, class Row>
static void sprite_lines(uint8_t* out, int count, uint8_t base, Row row) {
    for (int k = 0; k < count; k++, out += NES_FRAME_PITCH) sprite_row<FLIP, BEHIND>(out, row(k), base);
}

// Sprite 63 first, so lower numbers end on top; no per-line limit. LATCH (one line):
// the patterns are fetched first, sprite 0 first as the PPU does, each fetch reaching the
// mapper, and drawn with the banks they were fetched from.
template <bool LATCH>
static void render_sprites(int first, int last) {
    if (!(nes.ppu.mask & 0x10)) return;
    const bool tall = nes.ppu.ctrl & 0x20;
    const int height = tall ? 16 : 8;
    [[maybe_unused]] const uint8_t* fetched[LATCH ? 64 : 1];
    if constexpr (LATCH) {
        for (int n = 0; n < 64; n++) {
            const uint8_t* s = nes.ppu.oam + 4 * n;
            const int y = s[0], a = s[2];
            if (first < y + 1 || first > y + height) continue;
            int r = first - y - 1;
            unsigned half, tile;
            if (tall) {
                if (a & 0x80) r = 15 - r;
                half = s[1] & 1;
                tile = (s[1] & 0xFEu) + unsigned(r >> 3);
            } else {
                if (a & 0x80) r = 7 - r;
                half = unsigned(nes.ppu.spr_table) & 1;
                tile = s[1];
            }
            fetched[n] = nes.mem.chr_pages[half] + tile * 16 + unsigned(r & 7);
            nes_chr_latch_fetch(int(half), tile, unsigned(r & 7));
        }
    }
    for (int n = 63; n >= 0; n--) {
        const uint8_t* s = nes.ppu.oam + 4 * n;
        const int y = s[0], t = s[1], a = s[2], x = s[3];
        const int from = std::max(y + 1, first), to = std::min(y + height, last);
        if (from > to) continue;
        const uint8_t base = uint8_t(16 + 4 * (a & 3));
        auto row = [&](int k) {
            int r = from + k - y - 1;
            const uint8_t* pattern;
            if (tall) {
                if (a & 0x80) r = 15 - r;
                pattern = nes.mem.chr_pages[t & 1] + (t & 0xFE) * 16 + ((r & 8) * 2) + (r & 7);
            } else {
                if (a & 0x80) r = 7 - r;
                pattern = nes.mem.chr_pages[nes.ppu.spr_table & 1] + t * 16 + r;
            }
            if constexpr (LATCH) pattern = fetched[n];
            return pattern;
        };
        uint8_t* const out = nes.render.frame + from * NES_FRAME_PITCH + x + 16;
        const int count = to - from + 1;
        // the row drawing specialised for flip (bit 6) and priority (bit 5)
        switch (((a >> 6) & 1) | ((a >> 4) & 2)) {
        case 0: sprite_lines<false, false>(out, count, base, row); break;
        case 1: sprite_lines<true, false>(out, count, base, row); break;
        case 2: sprite_lines<false, true>(out, count, base, row); break;
        default: sprite_lines<true, true>(out, count, base, row); break;
        }
    }
}

// ---- conversion ------------------------------------------------------------------------------

void nes_rgb_rows_plain(uint32_t* out, const uint8_t* in, std::size_t pitch, std::size_t n, std::size_t rows,
                        const uint32_t colours[32]) {
    for (std::size_t y = 0; y < rows; y++, out += n, in += pitch)
        for (std::size_t i = 0; i < n; i++) out[i] = colours[in[i] & 31];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Eight pixels a step: the 32 colours in four registers, each looked up by the index's low
// three bits, and the four results merged on bits 3 and 4 (moved up to each lane's sign).
__attribute__((target("avx2"))) static void rgb_rows_avx2(uint32_t* out, const uint8_t* in, std::size_t pitch,
                                                          std::size_t n, std::size_t rows, const uint32_t colours[32]) {
    __m256 t[4];
    for (int k = 0; k < 4; k++) t[k] = _mm256_loadu_ps(reinterpret_cast<const float*>(colours + 8 * k));
    for (std::size_t y = 0; y < rows; y++, out += n, in += pitch) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256i x = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
            const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(x, 28));
            const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(x, 27));
            const __m256 lo = _mm256_blendv_ps(_mm256_permutevar8x32_ps(t[0], x), _mm256_permutevar8x32_ps(t[1], x), bit3);
            const __m256 hi = _mm256_blendv_ps(_mm256_permutevar8x32_ps(t[2], x), _mm256_permutevar8x32_ps(t[3], x), bit3);
            _mm256_storeu_ps(reinterpret_cast<float*>(out + i), _mm256_blendv_ps(lo, hi, bit4));
        }
        nes_rgb_rows_plain(out + i, in + i, pitch, n - i, 1, colours);
    }
}

// Sixteen bytes in both halves of a register.
__attribute__((target("avx2"))) static inline __m256i both_halves(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

// Thirty-two pixels a step where every colour is its three components (the top byte 0):
// each component a 32-entry byte table, two 16-entry shuffles merged on bit 4, and the
// three byte rows interleaved into pixels. Other colours go the eight-pixel way.
__attribute__((target("avx2"))) static void rgb_rows_avx2_bytes(uint32_t* out, const uint8_t* in, std::size_t pitch,
                                                                std::size_t n, std::size_t rows,
                                                                const uint32_t colours[32]) {
    alignas(16) uint8_t planes[3][32];
    uint32_t top = 0;
    for (int i = 0; i < 32; i++) {
        planes[0][i] = uint8_t(colours[i]);
        planes[1][i] = uint8_t(colours[i] >> 8);
        planes[2][i] = uint8_t(colours[i] >> 16);
        top |= colours[i] >> 24;
    }
    if (top) {
        rgb_rows_avx2(out, in, pitch, n, rows, colours);
        return;
    }
    const __m256i b0 = both_halves(planes[0]), b1 = both_halves(planes[0] + 16);
    const __m256i g0 = both_halves(planes[1]), g1 = both_halves(planes[1] + 16);
    const __m256i r0 = both_halves(planes[2]), r1 = both_halves(planes[2] + 16);
    const __m256i low5 = _mm256_set1_epi8(31), zero = _mm256_setzero_si256();
    for (std::size_t y = 0; y < rows; y++, out += n, in += pitch) {
        std::size_t i = 0;
        for (; i + 32 <= n; i += 32) {
            const __m256i x = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), low5);
            const __m256i bit4 = _mm256_slli_epi16(x, 3);  // to each byte's bit 7
            const __m256i vb = _mm256_blendv_epi8(_mm256_shuffle_epi8(b0, x), _mm256_shuffle_epi8(b1, x), bit4);
            const __m256i vg = _mm256_blendv_epi8(_mm256_shuffle_epi8(g0, x), _mm256_shuffle_epi8(g1, x), bit4);
            const __m256i vr = _mm256_blendv_epi8(_mm256_shuffle_epi8(r0, x), _mm256_shuffle_epi8(r1, x), bit4);
            // within each 128-bit half: blue and green, red and 0, then the two as pixels
            const __m256i bg_lo = _mm256_unpacklo_epi8(vb, vg), bg_hi = _mm256_unpackhi_epi8(vb, vg);
            const __m256i r_lo = _mm256_unpacklo_epi8(vr, zero), r_hi = _mm256_unpackhi_epi8(vr, zero);
            const __m256i p0 = _mm256_unpacklo_epi16(bg_lo, r_lo);  // pixels 0-3 and 16-19
            const __m256i p1 = _mm256_unpackhi_epi16(bg_lo, r_lo);  // 4-7 and 20-23
            const __m256i p2 = _mm256_unpacklo_epi16(bg_hi, r_hi);  // 8-11 and 24-27
            const __m256i p3 = _mm256_unpackhi_epi16(bg_hi, r_hi);  // 12-15 and 28-31
            __m256i* o = reinterpret_cast<__m256i*>(out + i);
            _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
            _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
            _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
            _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
        }
        if (i < n) rgb_rows_avx2(out + i, in + i, pitch, n - i, 1, colours);
    }
}

// Sixteen pixels a step: the 32 colours in two registers, one two-register permute. (The
// masked widening: GCC 12 takes the unmasked one's undefined source for uninitialised.)
__attribute__((target("avx512f"))) static void rgb_rows_avx512(uint32_t* out, const uint8_t* in, std::size_t pitch,
                                                               std::size_t n, std::size_t rows,
                                                               const uint32_t colours[32]) {
    const __m512i lo = _mm512_loadu_si512(colours), hi = _mm512_loadu_si512(colours + 16);
    for (std::size_t y = 0; y < rows; y++, out += n, in += pitch) {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m512i x = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
            _mm512_storeu_si512(out + i, _mm512_permutex2var_epi32(lo, x, hi));
        }
        nes_rgb_rows_plain(out + i, in + i, pitch, n - i, 1, colours);
    }
}

// Sixty-four indexes a step, one byte permute of the 64-entry table (AVX-512 VBMI; masked,
// as with the widening below).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) static void index_row_vbmi(uint8_t* out, const uint8_t* in,
                                                                                   std::size_t n, const uint8_t lut[64]) {
    const __m512i t = _mm512_loadu_si512(lut);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        _mm512_storeu_si512(out + i, _mm512_maskz_permutexvar_epi8(~__mmask64(0), _mm512_loadu_si512(in + i), t));
    host_lut64_row(out + i, in + i, n - i, lut);
}

std::vector<NesIndexRow> nes_index_row_forms() {
    std::vector<NesIndexRow> forms;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) forms.push_back(index_row_vbmi);
    forms.push_back(host_lut64_row);
    return forms;
}

std::vector<NesRgbRows> nes_rgb_rows_forms() {
    std::vector<NesRgbRows> forms;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) forms.push_back(rgb_rows_avx512);
    if (__builtin_cpu_supports("avx2")) {
        forms.push_back(rgb_rows_avx2_bytes);
        forms.push_back(rgb_rows_avx2);
    }
    forms.push_back(nes_rgb_rows_plain);
    return forms;
}
#else
std::vector<NesIndexRow> nes_index_row_forms() { return {host_lut64_row}; }
std::vector<NesRgbRows> nes_rgb_rows_forms() { return {nes_rgb_rows_plain}; }
#endif

NesForms nes_forms() {
    return {.bg_lines = bg_lines_form(), .rgb_rows = nes_rgb_rows_forms().front(), .index_row = nes_index_row_forms().front()};
}

// The 32 frame values as screen palette indices: background colour 0 of every palette
// shows the backdrop.
static void frame_indices(uint8_t table[32]) {
    auto cube = [](uint8_t colour) {
        const uint8_t* c = nes_colors[colour & 0x3F];
        return uint8_t(10 + c[0] + 6 * c[1] + 36 * c[2]);
    };
    for (int i = 0; i < 32; i++) table[i] = cube(nes.ppu.palette[i]);
    table[0] = table[4] = table[8] = table[12] = cube(nes.ppu.palette[0]);
}

int nes_convert_frame(uint8_t* dest, int width, int height, int flags) {
    if (!nes.render.frame || width < 256 || height < NES_FRAME_LINES) return -1;
    uint8_t table[32];
    frame_indices(table);
    // a picture of the frame's size goes straight into the frontend's pixels where it takes them
    if (HostRgbPicture* rgb = display.rgb_picture; rgb && width == 256 && height == NES_FRAME_LINES) {
        uint32_t colours[32];
        for (int i = 0; i < 32; i++) colours[i] = rgb->palette[table[i]];
        if constexpr (HOST_RGB64_ROWS) {
            uint32_t colours64[64];
            for (int i = 0; i < 64; i++) colours64[i] = colours[i & 31];
            host_rgb64_rows(rgb->pixels, 256, nes.render.frame + 16, NES_FRAME_PITCH, NES_FRAME_LINES, 256, colours64);
        } else {
            nes.forms.rgb_rows(rgb->pixels, nes.render.frame + 16, NES_FRAME_PITCH, 256, NES_FRAME_LINES, colours);
        }
        rgb->filled = true;
        return 0;
    }
    // frame bytes are 0-31: the row helper's 64 entries hold the table twice
    uint8_t lut[64];
    for (int i = 0; i < 64; i++) lut[i] = table[i & 31];
    const NesIndexRow index_row = nes.forms.index_row;
    const int x0 = (width - 256) / 2, y0 = (height - NES_FRAME_LINES) / 2;
    for (int y = 0; y < NES_FRAME_LINES; y++) {
        const int row = (flags & 2) ? y0 + NES_FRAME_LINES - 1 - y : y0 + y;
        index_row(dest + std::size_t(row) * std::size_t(width) + x0, nes.render.frame + y * NES_FRAME_PITCH + 16, 256, lut);
    }
    return 0;
}
