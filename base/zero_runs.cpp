/*
 * Codes runs of zeros in one control byte each and copies the rest in literal stretches; the
 * unpacker follows the same control bytes, checking each count against the room left before it
 * writes.
 */
#include "base/zero_runs.h"

#include <cstring>

std::size_t zero_runs_pack(const uint8_t* src, std::size_t len, std::vector<uint8_t>& out) {
    // Worst case is data without paired zeros, one control byte per 128 literals: 300 bytes take
    // 303.
    if (out.size() < len + len / 128 + 1) out.resize(len + len / 128 + 1);
    std::size_t o = 0;
    for (std::size_t i = 0; i < len;) {
        std::size_t run = 0;
        while (i + run < len && run < 128 && src[i + run] == 0) run++;
        // A lone zero amid data goes into a literal, as a run of one would save nothing.
        if (run >= 2 || (run == 1 && i + 1 == len)) {
            out[o++] = uint8_t(127 + run);
            i += run;
            continue;
        }
        // bytes as they are, up to the next two zeros
        std::size_t lit = 1;
        while (i + lit < len && lit < 128 && !(src[i + lit] == 0 && i + lit + 1 < len && src[i + lit + 1] == 0)) lit++;
        out[o++] = uint8_t(lit - 1);
        std::memcpy(out.data() + o, src + i, lit);
        o += lit;
        i += lit;
    }
    return o;
}

bool zero_runs_unpack(const uint8_t* in, std::size_t n, uint8_t* out, std::size_t want) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < n;) {
        const uint8_t c = in[i++];
        const std::size_t count = c < 128 ? std::size_t(c) + 1 : std::size_t(c) - 127;
        if (o + count > want) return false;
        if (c < 128) {
            if (i + count > n) return false;
            std::memcpy(out + o, in + i, count);
            i += count;
        } else {
            std::memset(out + o, 0, count);
        }
        o += count;
    }
    // Input that ends early fails here, with out already partly written.
    return o == want;
}
