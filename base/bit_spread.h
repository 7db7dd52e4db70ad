// Bit-plane bytes spread to one pixel a byte, for renderers that build eight pixels of a
// tile row at once in a 64-bit word and store it with one memcpy. Byte k in memory order
// holds bit 7 - k (the leftmost pixel is bit 7) or, in the mirrored table, bit k. Only
// byte-wise operations (OR, shifts by less than a byte's free bits, adding a byte repeated)
// are used on these words, so the layout is the same on any byte order.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

constexpr std::array<uint64_t, 256> bit_spread_table(bool mirrored) {
    std::array<uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; v++)
        for (unsigned k = 0; k < 8; k++) {
            const unsigned byte = std::endian::native == std::endian::little ? k : 7 - k;
            const unsigned bit = mirrored ? k : 7 - k;
            t[v] |= uint64_t((v >> bit) & 1) << (8 * byte);
        }
    return t;
}

inline constexpr std::array<uint64_t, 256> BIT_SPREAD = bit_spread_table(false);
inline constexpr std::array<uint64_t, 256> BIT_SPREAD_MIRRORED = bit_spread_table(true);
inline constexpr uint64_t BYTES_01 = 0x0101010101010101ull;  // a byte value repeated: v * BYTES_01

// 0xFF in every byte that is not zero, for bytes below 0x80.
inline constexpr uint64_t nonzero_bytes(uint64_t v) {
    return (((v + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) >> 7) * 0xFF;
}
