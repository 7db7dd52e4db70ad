// The PSG in a VGM file: the chip's registers rebuilt from a sound log's state block.
#include <algorithm>
#include <cstring>

#include "base/machine.h"
#include "pce/psg.h"

constexpr std::size_t PSG_BLOCK_SIZE = 499;
constexpr std::size_t PSG_CHANNEL_SIZE = 80;  // 32 register record, 4 x 4 mixer, 32 waveform

// The PSG as the state block leaves it, written the way the real chip takes it. Our mixer
// ignores the main volume (register 1), the channel-on bit and the LFO; the chip does not,
// so the main volume is written full unless the game set one.
static void psg_start(std::vector<uint8_t>& v, const std::vector<uint8_t>& block) {
    if (block.size() != PSG_BLOCK_SIZE || std::memcmp(block.data(), "PC-Engine Sound", 15) != 0) return;
    auto regs = [&](int c) { return &block[15 + std::size_t(c) * PSG_CHANNEL_SIZE]; };
    auto put = [&](uint8_t reg, uint8_t value) { v.insert(v.end(), {0xB9, reg, value}); };
    uint8_t main_volume = 0xFF;
    for (int c = 5; c >= 0; c--)
        if (regs(c)[1]) main_volume = regs(c)[1];
    put(1, main_volume);
    for (int c = 0; c < 6; c++) {
        const uint8_t* r = regs(c);
        const uint8_t* wave = r + 48;
        put(0, uint8_t(c));
        put(4, 0x40);  // DDA set with the channel off: the waveform write index goes to 0
        put(4, 0x00);  // channel off: register 6 fills the waveform
        // 5-bit samples; the +16 of our power-on square wave becomes the top value, 31
        for (int k = 0; k < 32; k++) put(6, uint8_t(std::clamp(int8_t(wave[k]) + 16, 0, 31)));
        put(2, r[2]);
        put(3, r[3]);
        put(5, r[5]);
        if (c >= 4) put(7, r[7]);  // noise exists on channels 4 and 5 only
        put(4, r[4]);
    }
    put(8, regs(0)[8]);  // LFO frequency and control live in channel 0's column
    put(9, regs(0)[9]);
    put(0, regs(0)[0]);
}

// HuC6280: PSG registers 0-15
const VgmChip pce_psg_vgm = {0xB9, 0xA4, 3579545, 0x0000, psg_start};
