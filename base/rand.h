// The pseudo-random numbers the noise tables are drawn from: the sequence the GNU C
// library's rand() gives (its default additive feedback generator), computed here, so that
// every C library and platform draws the same tables.
#pragma once

#include <cstdint>

class EmuRand {
public:
    constexpr explicit EmuRand(uint32_t s) { seed(s); }

    // As srand(s): seed 0 counts as 1.
    constexpr void seed(uint32_t s) {
        // 31 words from the minimal standard generator x' = 16807 x mod (2^31 - 1), taken
        // as signed (a seed of 2^31 or more starts negative) ...
        constexpr int64_t M = 2147483647;
        int64_t x = int32_t(s == 0 ? 1 : s);
        ring_[0] = uint32_t(x);
        for (int i = 1; i < 31; i++) {
            x = 16807 * x % M;
            if (x < 0) x += M;
            ring_[i] = uint32_t(x);
        }
        // ... then the feedback runs 310 steps before the first value is given out. The
        // three words after the first 31 repeat its first three, which the ring already holds.
        pos_ = 3;
        for (int i = 0; i < 310; i++) step();
    }

    // As rand(): 0 to 2^31 - 1.
    constexpr int32_t next() { return int32_t(step() >> 1); }

private:
    // r[i] = r[i-31] + r[i-3] (mod 2^32); slot i % 31 holds r[i-31] until it is replaced.
    constexpr uint32_t step() {
        const int back3 = pos_ >= 3 ? pos_ - 3 : pos_ + 28;
        const uint32_t r = ring_[pos_] + ring_[back3];
        ring_[pos_] = r;
        pos_ = pos_ == 30 ? 0 : pos_ + 1;
        return r;
    }

    uint32_t ring_[31] = {};
    int pos_ = 0;
};

// The one stream the machines draw from, seeded 1 as an unseeded rand() is; the libretro
// core seeds it again at each game it loads. The tables are drawn at every open, so one
// open after another draws on from where the last stopped.
extern EmuRand emu_rand;
