// 64-bit FNV-1a, the hash the tests and the web page give pictures and RAM by: a picture is
// hashed as 32-bit little-endian words, its width, its height, then each pixel as XRGB8888.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t FNV64_START = 0xcbf29ce484222325ull;

inline uint64_t fnv64_bytes(uint64_t h, const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

inline uint64_t fnv64_word(uint64_t h, uint32_t w) {
    for (int i = 0; i < 4; i++) h = (h ^ ((w >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
    return h;
}

// `pixels` top-down, 0x00RRGGBB (the byte above is left out of the hash, taken as 0)
inline uint64_t fnv64_picture(const uint32_t* pixels, int width, int height) {
    uint64_t h = fnv64_word(fnv64_word(FNV64_START, uint32_t(width)), uint32_t(height));
    for (std::size_t i = 0, n = std::size_t(width) * std::size_t(height); i < n; i++)
        h = fnv64_word(h, pixels[i] & 0xFFFFFF);
    return h;
}
