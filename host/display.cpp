// Frame presentation: the machine converts its frame into display.frame_dib as indices of the
// screen palette, and the platform blits it at the window scale.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "control/machine.h"
#include "host/host.h"
#include "platform/platform.h"

HostDisplay display;

void host_set_frame_palette(const uint32_t palette[256]) {
    std::memcpy(display.frame_palette, palette, sizeof display.frame_palette);
    display.frame_palette_on = true;
}

const uint32_t* host_presented_palette() { return display.frame_palette_on ? display.frame_palette : display.screen_palette; }

int host_display_open() {
    if (!display.frame_dib) display.frame_dib = static_cast<uint8_t*>(std::calloc(1, FRAME_DIB_SIZE));
    if (!display.frame_dib) return -1;
    static_cast<HostDisplayOpen&>(display) = HostDisplayOpen{};
    // 0-9 and 226-255 black; 10 + r + 6g + 36b is the colour cube, levels 0..5 in steps of 50
    for (int i = 0; i < 216; i++) {
        const uint32_t r = uint32_t(i % 6) * 50, g = uint32_t((i / 6) % 6) * 50, b = uint32_t((i / 36) % 6) * 50;
        display.screen_palette[10 + i] = (r << 16) | (g << 8) | b;
    }
    return 0;
}

void host_display_close() {
    std::free(display.frame_dib);
    display.frame_dib = nullptr;
}

// ---- row helpers -------------------------------------------------------------------------

void host_lut64_row_plain(uint8_t* out, const uint8_t* in, std::size_t n, const uint8_t lut[64]) {
    for (std::size_t i = 0; i < n; i++) out[i] = lut[in[i] & 63];
}

// Runs of eight pixels without a front pixel, the common case, take the back layer alone.
void host_layers_row_plain(uint8_t* out, const uint8_t* back, const uint8_t* front, std::size_t n, const uint8_t* lut) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t any;
        std::memcpy(&any, front + i, 8);
        if (!any) {
            for (std::size_t k = i; k < i + 8; k++) out[k] = lut[back[k]];
        } else {
            for (std::size_t k = i; k < i + 8; k++) out[k] = lut[front[k] ? 256 + front[k] : back[k]];
        }
    }
    for (; i < n; i++) out[i] = lut[front[i] ? 256 + front[i] : back[i]];
}

// The portable form: with an AVX2 gather of the table (eight 32-bit reads a step) the demo's
// frame conversion took 40% longer than with these byte loads on an AMD EPYC, and a
// 512-entry table is too large for 16-byte shuffles. Eight pixels are read and written as one
// word each, the select made without a branch: sprites cover pixels in no pattern that a
// branch could foresee.
void host_layers_row_words(uint8_t* out, const uint8_t* back, const uint8_t* front, std::size_t n, const uint8_t* lut) {
    if constexpr (std::endian::native != std::endian::little) {
        host_layers_row_plain(out, back, front, n, lut);
        return;
    }
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t f, b, v = 0;
        std::memcpy(&f, front + i, 8);
        std::memcpy(&b, back + i, 8);
        if (!f) {
            for (int k = 0; k < 64; k += 8) v |= uint64_t(lut[(b >> k) & 0xFF]) << k;
        } else {
            for (int k = 0; k < 64; k += 8) {
                const unsigned fk = unsigned(f >> k) & 0xFF, bk = unsigned(b >> k) & 0xFF;
                v |= uint64_t(lut[fk ? 256 + fk : bk]) << k;
            }
        }
        std::memcpy(out + i, &v, 8);
    }
    host_layers_row_plain(out + i, back + i, front + i, n - i, lut);
}

void host_layers_rgb_tables(HostLayersRgb& t, const uint8_t* lut, const uint32_t palette[256]) {
    for (std::size_t i = 0; i < HOST_LAYERS_LUT_SIZE; i++) {
        t.index[i] = lut[i];
        t.colour[i] = palette[lut[i]];
    }
    t.bytes = true;
    for (int i = 0; i < 256; i++) {
        t.r[i] = uint8_t(palette[i] >> 16);
        t.g[i] = uint8_t(palette[i] >> 8);
        t.b[i] = uint8_t(palette[i]);
        t.bytes = t.bytes && (palette[i] >> 24) == 0;
    }
}

void host_layers_row_rgb_plain(uint32_t* out, const uint8_t* back, const uint8_t* front, std::size_t n,
                               const uint32_t* lut) {
    for (std::size_t i = 0; i < n; i++) out[i] = lut[front[i] ? 256 + front[i] : back[i]];
}

// Runs of eight pixels without a front pixel, the common case, take the back layer alone.
void host_layers_row_rgb_words(uint32_t* out, const uint8_t* back, const uint8_t* front, std::size_t n,
                               const uint32_t* lut) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t f;
        std::memcpy(&f, front + i, 8);
        if (!f) {
            for (std::size_t k = i; k < i + 8; k++) out[k] = lut[back[k]];
        } else {
            for (std::size_t k = i; k < i + 8; k++) out[k] = lut[front[k] ? 256 + front[k] : back[k]];
        }
    }
    host_layers_row_rgb_plain(out + i, back + i, front + i, n - i, lut);
}

void host_palette_row(uint32_t* out, const uint8_t* in, std::size_t n, const uint32_t palette[256], uint32_t alpha) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        out[i] = palette[in[i]] | alpha;
        out[i + 1] = palette[in[i + 1]] | alpha;
        out[i + 2] = palette[in[i + 2]] | alpha;
        out[i + 3] = palette[in[i + 3]] | alpha;
    }
    for (; i < n; i++) out[i] = palette[in[i]] | alpha;
}

static void layers_row_rgb_words(uint32_t* out, const uint8_t* back, const uint8_t* front, std::size_t n,
                                 const HostLayersRgb& t) {
    host_layers_row_rgb_words(out, back, front, n, t.colour);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

// A 64-entry byte lookup as four 16-entry byte shuffles. Quarter q answers for indices
// 16q..16q+15: the index less 16q, plus 0x70 with unsigned saturation, keeps its low four
// bits and has bit 7 (the shuffle's "give 0") set exactly when it falls outside the quarter.
__attribute__((target("avx2"))) static void lut64_row_avx2(uint8_t* out, const uint8_t* in, std::size_t n,
                                                            const uint8_t lut[64]) {
    __m256i t[4], base[4];
    for (int q = 0; q < 4; q++) {
        t[q] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lut + 16 * q)));
        base[q] = _mm256_set1_epi8(char(16 * q));
    }
    const __m256i mask = _mm256_set1_epi8(63), bias = _mm256_set1_epi8(0x70);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), mask);
        __m256i r = _mm256_setzero_si256();
        for (int q = 0; q < 4; q++)
            r = _mm256_or_si256(r, _mm256_shuffle_epi8(t[q], _mm256_adds_epu8(_mm256_sub_epi8(x, base[q]), bias)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
    }
    host_lut64_row_plain(out + i, in + i, n - i, lut);
}

// Eight pixels a step: the 9-bit indexes widened to 32 bits, the front's where it is set,
// and the colours gathered from the table. On an AMD EPYC this took our demo's whole frame
// in the libretro core from 17.5 to 20 thousand frames a second against the word form
// below, which is the faster where sprites are few (bench.pce: the same within noise).
__attribute__((target("avx2"))) static void layers_row_rgb_avx2(uint32_t* out, const uint8_t* back,
                                                                 const uint8_t* front, std::size_t n,
                                                                 const uint32_t* lut) {
    const __m256i high = _mm256_set1_epi32(256), zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i b = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(back + i)));
        const __m256i f = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(front + i)));
        const __m256i idx = _mm256_blendv_epi8(_mm256_add_epi32(f, high), b, _mm256_cmpeq_epi32(f, zero));
        const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(lut), idx, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    }
    host_layers_row_rgb_plain(out + i, back + i, front + i, n - i, lut);
}

// Sixty-four pixels a step through byte permutes (AVX-512 VBMI): each 256-entry half of
// the table is four registers, two two-register permutes and a blend on bit 7 look up 64
// indexes at once, and the front's colour is taken where the front is set. The tail is
// one masked step.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) static inline __m512i layers_step_vbmi(
    __m512i b, __m512i f, const __m512i* t) {
    const __m512i bl = _mm512_permutex2var_epi8(t[0], b, t[1]), bh = _mm512_permutex2var_epi8(t[2], b, t[3]);
    const __m512i fl = _mm512_permutex2var_epi8(t[4], f, t[5]), fh = _mm512_permutex2var_epi8(t[6], f, t[7]);
    const __m512i vb = _mm512_mask_blend_epi8(_mm512_movepi8_mask(b), bl, bh);
    const __m512i vf = _mm512_mask_blend_epi8(_mm512_movepi8_mask(f), fl, fh);
    return _mm512_mask_blend_epi8(_mm512_test_epi8_mask(f, f), vb, vf);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) static void layers_row_vbmi(uint8_t* out, const uint8_t* back,
                                                                                     const uint8_t* front, std::size_t n,
                                                                                     const uint8_t* lut) {
    __m512i t[8];
    for (int k = 0; k < 8; k++) t[k] = _mm512_loadu_si512(lut + 64 * k);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64)
        _mm512_storeu_si512(out + i, layers_step_vbmi(_mm512_loadu_si512(back + i), _mm512_loadu_si512(front + i), t));
    if (i < n) {
        const __mmask64 m = (uint64_t(1) << (n - i)) - 1;
        const __m512i b = _mm512_maskz_loadu_epi8(m, back + i), f = _mm512_maskz_loadu_epi8(m, front + i);
        _mm512_mask_storeu_epi8(out + i, m, layers_step_vbmi(b, f, t));
    }
}

static bool has_vbmi() { return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"); }

// One 256-entry byte table in four registers, looked up at 64 indexes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) static inline __m512i lookup256_vbmi(const __m512i* t,
                                                                                             __m512i x, __mmask64 high) {
    return _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(t[0], x, t[1]), _mm512_permutex2var_epi8(t[2], x, t[3]));
}

// Sixty-four pixels a step: their screen palette indexes as in layers_row_vbmi, then each
// index's three components by the same lookups, and the components placed into four
// registers of sixteen pixels by byte permutes (blue, green, red, 0 from the low byte up).
// Byte 4q of group j takes blue of pixel 16j + q, byte 4q + 1 green (the second register
// of the two-register permute), byte 4q + 2 red. A constant: made per row, its 256 byte
// stores read back as four wide loads stalled every row.
struct RgbPlace {
    alignas(64) uint8_t bytes[4][64];
};
static constexpr RgbPlace RGB_PLACE = [] {
    RgbPlace p{};
    for (int j = 0; j < 4; j++)
        for (int q = 0; q < 16; q++) {
            p.bytes[j][4 * q] = uint8_t(16 * j + q);
            p.bytes[j][4 * q + 1] = uint8_t(64 + 16 * j + q);
            p.bytes[j][4 * q + 2] = uint8_t(16 * j + q);
        }
    return p;
}();

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) static void layers_row_rgb_vbmi(uint32_t* out, const uint8_t* back,
                                                                                        const uint8_t* front, std::size_t n,
                                                                                        const HostLayersRgb& tables) {
    __m512i t[8], r[4], g[4], b[4], place[4];
    for (int k = 0; k < 8; k++) t[k] = _mm512_loadu_si512(tables.index + 64 * k);
    for (int k = 0; k < 4; k++) {
        r[k] = _mm512_loadu_si512(tables.r + 64 * k);
        g[k] = _mm512_loadu_si512(tables.g + 64 * k);
        b[k] = _mm512_loadu_si512(tables.b + 64 * k);
    }
    for (int j = 0; j < 4; j++) place[j] = _mm512_load_si512(RGB_PLACE.bytes[j]);
    constexpr __mmask64 BLUE_GREEN = 0x3333333333333333ull, RED = 0x4444444444444444ull;
    for (std::size_t i = 0; i < n; i += 64) {
        const std::size_t left = n - i;
        const __mmask64 m = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        const __m512i s = layers_step_vbmi(_mm512_maskz_loadu_epi8(m, back + i), _mm512_maskz_loadu_epi8(m, front + i), t);
        const __mmask64 high = _mm512_movepi8_mask(s);
        const __m512i vr = lookup256_vbmi(r, s, high), vg = lookup256_vbmi(g, s, high), vb = lookup256_vbmi(b, s, high);
        for (int j = 0; j < 4; j++) {
            __m512i v = _mm512_maskz_permutex2var_epi8(BLUE_GREEN, vb, place[j], vg);
            v = _mm512_mask_permutexvar_epi8(v, RED, place[j], vr);
            if (left >= 64) {
                _mm512_storeu_si512(out + i + 16 * j, v);
            } else if (left > std::size_t(16 * j)) {
                const std::size_t k = std::min<std::size_t>(left - 16 * j, 16);
                _mm512_mask_storeu_epi32(out + i + 16 * j, __mmask16((1u << k) - 1), v);
            }
        }
    }
}

__attribute__((target("avx2"))) static void layers_row_rgb_gather(uint32_t* out, const uint8_t* back,
                                                                   const uint8_t* front, std::size_t n,
                                                                   const HostLayersRgb& t) {
    layers_row_rgb_avx2(out, back, front, n, t.colour);
}

// Called while the program starts (display's initialiser), before any row is converted.
HostRowForms host_row_forms() {
    __builtin_cpu_init();
    const bool vbmi = has_vbmi(), avx2 = __builtin_cpu_supports("avx2");
    const HostLayersRgbRow rgb = avx2 ? layers_row_rgb_gather : layers_row_rgb_words;
    return {avx2 ? lut64_row_avx2 : host_lut64_row_plain, vbmi ? layers_row_vbmi : host_layers_row_words, rgb,
            vbmi ? layers_row_rgb_vbmi : rgb};
}
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>

// The same four 16-entry lookups in WebAssembly's 128-bit vectors: a swizzle gives 0 for an
// index of 16 or more, so quarter q takes the index less 16q (below 0 it wraps to 240 and up).
static void lut64_row_simd128(uint8_t* out, const uint8_t* in, std::size_t n, const uint8_t lut[64]) {
    v128_t t[4];
    for (int q = 0; q < 4; q++) t[q] = wasm_v128_load(lut + 16 * q);
    const v128_t mask = wasm_i8x16_splat(63), sixteen = wasm_i8x16_splat(16);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        v128_t x = wasm_v128_and(wasm_v128_load(in + i), mask);
        v128_t r = wasm_i8x16_swizzle(t[0], x);
        for (int q = 1; q < 4; q++) {
            x = wasm_i8x16_sub(x, sixteen);
            r = wasm_v128_or(r, wasm_i8x16_swizzle(t[q], x));
        }
        wasm_v128_store(out + i, r);
    }
    host_lut64_row_plain(out + i, in + i, n - i, lut);
}

// Sixteen pixels a step: each colour's blue, green and red bytes looked up as above (two
// quarters where the table's halves are the same), then interleaved into four vectors of
// four pixels, the top byte 0. Tables whose colours have a top byte take the plain form.
template <int Q>
static void rgb_rows_simd128(uint32_t* out, std::size_t out_pitch, const uint8_t* in, std::size_t in_pitch, int rows,
                             std::size_t n, const uint8_t (&planes)[3][64]) {
    v128_t t[3][Q];
    for (int c = 0; c < 3; c++)
        for (int q = 0; q < Q; q++) t[c][q] = wasm_v128_load(planes[c] + 16 * q);
    const v128_t mask = wasm_i8x16_splat(16 * Q - 1), sixteen = wasm_i8x16_splat(16), zero = wasm_i8x16_splat(0);
    for (int y = 0; y < rows; y++, out += out_pitch, in += in_pitch) {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            v128_t x = wasm_v128_and(wasm_v128_load(in + i), mask);
            v128_t b = wasm_i8x16_swizzle(t[0][0], x), g = wasm_i8x16_swizzle(t[1][0], x);
            v128_t r = wasm_i8x16_swizzle(t[2][0], x);
            for (int q = 1; q < Q; q++) {
                x = wasm_i8x16_sub(x, sixteen);
                b = wasm_v128_or(b, wasm_i8x16_swizzle(t[0][q], x));
                g = wasm_v128_or(g, wasm_i8x16_swizzle(t[1][q], x));
                r = wasm_v128_or(r, wasm_i8x16_swizzle(t[2][q], x));
            }
            const v128_t bg_lo = wasm_i8x16_shuffle(b, g, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const v128_t bg_hi = wasm_i8x16_shuffle(b, g, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            const v128_t r_lo = wasm_i8x16_shuffle(r, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const v128_t r_hi = wasm_i8x16_shuffle(r, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            wasm_v128_store(out + i, wasm_i16x8_shuffle(bg_lo, r_lo, 0, 8, 1, 9, 2, 10, 3, 11));
            wasm_v128_store(out + i + 4, wasm_i16x8_shuffle(bg_lo, r_lo, 4, 12, 5, 13, 6, 14, 7, 15));
            wasm_v128_store(out + i + 8, wasm_i16x8_shuffle(bg_hi, r_hi, 0, 8, 1, 9, 2, 10, 3, 11));
            wasm_v128_store(out + i + 12, wasm_i16x8_shuffle(bg_hi, r_hi, 4, 12, 5, 13, 6, 14, 7, 15));
        }
        for (; i < n; i++)
            out[i] = uint32_t(planes[2][in[i] & 63]) << 16 | uint32_t(planes[1][in[i] & 63]) << 8 | planes[0][in[i] & 63];
    }
}

void host_rgb64_rows(uint32_t* out, std::size_t out_pitch, const uint8_t* in, std::size_t in_pitch, int rows,
                     std::size_t n, const uint32_t rgb[64]) {
    alignas(16) uint8_t planes[3][64];
    bool top = false, halves = true;
    for (int i = 0; i < 64; i++) {
        planes[0][i] = uint8_t(rgb[i]);
        planes[1][i] = uint8_t(rgb[i] >> 8);
        planes[2][i] = uint8_t(rgb[i] >> 16);
        top = top || (rgb[i] >> 24);
        halves = halves && rgb[i] == rgb[i & 31];
    }
    if (top) {
        for (int y = 0; y < rows; y++, out += out_pitch, in += in_pitch)
            for (std::size_t i = 0; i < n; i++) out[i] = rgb[in[i] & 63];
    } else if (halves) {
        rgb_rows_simd128<2>(out, out_pitch, in, in_pitch, rows, n, planes);
    } else {
        rgb_rows_simd128<4>(out, out_pitch, in, in_pitch, rows, n, planes);
    }
}

HostRowForms host_row_forms() {
    return {lut64_row_simd128, host_layers_row_words, layers_row_rgb_words, layers_row_rgb_words};
}
#else
HostRowForms host_row_forms() {
    return {host_lut64_row_plain, host_layers_row_words, layers_row_rgb_words, layers_row_rgb_words};
}
#endif

void host_lut64_row(uint8_t* out, const uint8_t* in, std::size_t n, const uint8_t lut[64]) {
    display.rows.lut64(out, in, n, lut);
}
void host_layers_row(uint8_t* out, const uint8_t* back, const uint8_t* front, std::size_t n, const uint8_t* lut) {
    display.rows.layers(out, back, front, n, lut);
}
void host_layers_row_rgb(uint32_t* out, const uint8_t* back, const uint8_t* front, std::size_t n, const HostLayersRgb& t) {
    (t.bytes ? display.rows.layers_rgb_bytes : display.rows.layers_rgb)(out, back, front, n, t);
}
#if !defined(__wasm_simd128__)
void host_rgb64_rows(uint32_t* out, std::size_t out_pitch, const uint8_t* in, std::size_t in_pitch, int rows,
                     std::size_t n, const uint32_t rgb[64]) {
    for (int y = 0; y < rows; y++, out += out_pitch, in += in_pitch)
        for (std::size_t i = 0; i < n; i++) out[i] = rgb[in[i] & 63];
}
#endif

// ---- presentation --------------------------------------------------------------------------

int host_present_frame() {
    if (!display.frame_dib) return 0;
    // with no converter (no machine, a sound log) display.frame_dib keeps what it last held
    const auto convert = emu_machine().convert_frame;
    HostRgbPicture rgb{platform && convert ? platform->rgb_picture(display.width, display.height) : nullptr,
                       display.screen_palette, false};
    if (rgb.pixels) display.rgb_picture = &rgb;
    display.frame_palette_on = false;
    if (convert) convert(display.frame_dib, display.width, display.height, 2);
    display.rgb_picture = nullptr;
    if (rgb.filled) platform->rgb_presented(display.width, display.height);
    else if (platform) platform->blit(display.frame_dib, display.width, display.height, settings.screen_scale, host_presented_palette());
    return 0;
}

// A machine may ask for more than display.frame_dib holds (the PC-Engine's registers reach
// 1024 x 65535): the width is kept and the height cut to what fits, and the converter
// shows the top of its picture.
void host_video_mode_changed(int width, int height) {
    width = std::clamp(width, 1, int(FRAME_DIB_SIZE));
    height = std::clamp(height, 0, int(FRAME_DIB_SIZE) / width);
    if (width == display.width && height == display.height) return;
    display.width = width;
    display.height = height;
    host_resize_window();
}

void host_resize_window() {
    if (platform) platform->window_set_client_size(settings.screen_scale * display.width, settings.screen_scale * display.height);
}

void host_present_again() {
    if (platform && display.frame_dib && display.width > 0 && display.height > 0)
        platform->blit(display.frame_dib, display.width, display.height, settings.screen_scale, host_presented_palette());
}
