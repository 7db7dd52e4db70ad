// The APU in a VGM file: the chip's registers rebuilt from a sound log's state block.
#include <algorithm>
#include <cstring>

#include "base/machine.h"
#include "nes/apu.h"

constexpr std::size_t APU_CHANNEL_SIZE = APU_STATE_WORDS * 4;
constexpr std::size_t APU_BLOCK_SIZE = 13 + APU_CHANNELS * APU_CHANNEL_SIZE + 8;  // tag, channels, DMC words

// The FAMICOM channels as the state block leaves them, as register writes: the player's
// APU starts with every channel off, so a recording begun after the game's set-up would
// stay silent. Enables come first (a disabled channel ignores its length load); a note
// is started only on a channel that is on and still counting.
static void apu_start(std::vector<uint8_t>& v, const std::vector<uint8_t>& block) {
    if (block.size() != APU_BLOCK_SIZE || std::memcmp(block.data(), "FAMICOM Sound", 13) != 0) return;
    enum { WAVE, COUNTER = 4, ENABLED = 10, CTRL, VOL_REG, SWEEP_ON = 14, SWEEP_PERIOD, SWEEP_DIR,
           SWEEP_SHIFT, TIMER, LENGTH_VALUE };
    // each word as the chip's loader would take it, so no field leaves the range the
    // chip itself can hold
    auto field = [&](int c, int k) {
        const uint8_t* p = &block[13 + std::size_t(c) * APU_CHANNEL_SIZE + std::size_t(k) * 4];
        return nes_apu_state_word(k, uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24);
    };
    auto put = [&](int reg, int value) { v.insert(v.end(), {0xB4, uint8_t(reg), uint8_t(value)}); };
    // length index of the shortest load that covers `frames` (the tables count frames)
    auto length_index = [](int frames, bool noise) {
        static constexpr uint8_t LENGTHS[32] = {5,  120, 10, 2,  20, 4,  40, 5,  80, 7,  30, 8,  7,  10, 13, 11,
                                                6,  13,  12, 14, 24, 16, 48, 17, 96, 29, 36, 20, 8,  22, 16, 23};
        auto load = [&](int i) { return (noise && i == 1) ? 2 : int(LENGTHS[i]); };
        int best = -1;
        for (int i = 0; i < 32; i++)
            if (load(i) >= frames && (best < 0 || load(i) < load(best))) best = i;
        return best < 0 ? 1 : best;  // longer than any load: the longest, 120
    };
    auto sounding = [&](int c) { return field(c, ENABLED) && field(c, COUNTER) > 0; };
    put(0x15, (field(0, ENABLED) ? 1 : 0) | (field(1, ENABLED) ? 2 : 0) | (field(2, ENABLED) ? 4 : 0) |
                  (field(3, ENABLED) ? 8 : 0));
    for (int c = 0; c < 2; c++) {
        const int r = 4 * c, timer = field(c, TIMER), wave = field(c, WAVE);
        put(r, (wave >= 0 && wave < 4 ? wave << 6 : 0) | (field(c, CTRL) & 3) << 4 | (field(c, VOL_REG) & 15));
        put(r + 1, (field(c, SWEEP_ON) & 0x80) | (std::max(field(c, SWEEP_PERIOD) - 1, 0) & 7) << 4 |
                       (field(c, SWEEP_DIR) < 0 ? 8 : 0) | (field(c, SWEEP_SHIFT) & 7));
        put(r + 2, timer & 0xFF);
        if (sounding(c)) put(r + 3, length_index(field(c, COUNTER), false) << 3 | ((timer >> 8) & 7));
    }
    // the triangle's counter folds in the linear counter, which $4008 brings back
    put(0x08, (field(2, CTRL) & 2 ? 0x80 : 0) | (field(2, VOL_REG) & 0x7F));
    put(0x0A, field(2, TIMER) & 0xFF);
    if (sounding(2)) put(0x0B, length_index(field(2, LENGTH_VALUE), false) << 3 | ((field(2, TIMER) >> 8) & 7));
    put(0x0C, (field(3, CTRL) & 3) << 4 | (field(3, VOL_REG) & 15));
    put(0x0E, (field(3, TIMER) / 32) & 15);
    if (sounding(3)) put(0x0F, length_index(field(3, COUNTER), true) << 3);
}

// NES APU: $4000 is register 00
const VgmChip nes_apu_vgm = {0xB4, 0x84, 1789772, 0x4000, apu_start};
