// Frame presentation: the machine converts its frame into frame_dib as indices of the
// screen palette, and the platform blits it at the window scale.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "control/machine.h"
#include "host/host.h"
#include "platform/platform.h"

uint8_t* frame_dib = nullptr;
int video_width = 256, video_height = 240;
uint32_t screen_palette[256];
static uint32_t frame_palette[256];
static bool frame_palette_on;

void host_set_frame_palette(const uint32_t palette[256]) {
    std::memcpy(frame_palette, palette, sizeof frame_palette);
    frame_palette_on = true;
}

const uint32_t* host_presented_palette() { return frame_palette_on ? frame_palette : screen_palette; }

int host_display_open() {
    if (!frame_dib) frame_dib = static_cast<uint8_t*>(std::calloc(1, FRAME_DIB_SIZE));
    if (!frame_dib) return -1;
    // a host opened again (the libretro core's next game) starts at the first picture's size,
    // not at the size the last machine left
    video_width = 256;
    video_height = 240;
    // 0-9 and 226-255 black; 10 + r + 6g + 36b is the colour cube, levels 0..5 in steps of 50
    for (int i = 0; i < 256; i++) screen_palette[i] = 0;
    for (int i = 0; i < 216; i++) {
        const uint32_t r = uint32_t(i % 6) * 50, g = uint32_t((i / 6) % 6) * 50, b = uint32_t((i / 36) % 6) * 50;
        screen_palette[10 + i] = (r << 16) | (g << 8) | b;
    }
    return 0;
}

void host_display_close() {
    std::free(frame_dib);
    frame_dib = nullptr;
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

// No vector form: with an AVX2 gather of the table (eight 32-bit reads a step) the demo's
// frame conversion took 40% longer than with these byte loads on an AMD EPYC, and a
// 512-entry table is too large for byte shuffles. Eight pixels are read and written as one
// word each, the select made without a branch: sprites cover pixels in no pattern that a
// branch could foresee.
void host_layers_row(uint8_t* out, const uint8_t* back, const uint8_t* front, std::size_t n, const uint8_t* lut) {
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

using Lut64Row = void (*)(uint8_t*, const uint8_t*, std::size_t, const uint8_t*);
static Lut64Row choose_lut64_row() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return lut64_row_avx2;
    return host_lut64_row_plain;
}

void host_lut64_row(uint8_t* out, const uint8_t* in, std::size_t n, const uint8_t lut[64]) {
    static const Lut64Row row = choose_lut64_row();
    row(out, in, n, lut);
}
#else
void host_lut64_row(uint8_t* out, const uint8_t* in, std::size_t n, const uint8_t lut[64]) {
    host_lut64_row_plain(out, in, n, lut);
}
#endif

// ---- presentation --------------------------------------------------------------------------

int host_present_frame() {
    if (!frame_dib) return 0;
    // with no converter (no machine, a sound log) frame_dib keeps what it last held
    if (const auto convert = emu_machine().convert_frame) {
        frame_palette_on = false;
        convert(frame_dib, video_width, video_height, 2);
    }
    if (platform) platform->blit(frame_dib, video_width, video_height, screen_scale, host_presented_palette());
    return 0;
}

// A machine may ask for more than frame_dib holds (the PC-Engine's registers reach
// 1024 x 65535): the width is kept and the height cut to what fits, and the converter
// shows the top of its picture.
void host_video_mode_changed(int width, int height) {
    width = std::clamp(width, 1, int(FRAME_DIB_SIZE));
    height = std::clamp(height, 0, int(FRAME_DIB_SIZE) / width);
    if (width == video_width && height == video_height) return;
    video_width = width;
    video_height = height;
    host_resize_window();
}

void host_resize_window() {
    if (platform) platform->window_set_client_size(screen_scale * video_width, screen_scale * video_height);
}

void host_present_again() {
    if (platform && frame_dib && video_width > 0 && video_height > 0)
        platform->blit(frame_dib, video_width, video_height, screen_scale, host_presented_palette());
}
