// PC-Engine PSG: six wavetable channels of 32 five-bit samples; channels 4 and 5 can
// play noise instead. Registers are kept as written and turned into sound once per
// frame, when the host asks for the frame's samples.
#pragma once

#include <array>
#include <cstdint>

constexpr int PSG_CHANNELS = 6;
constexpr int PSG_WAVE_SIZE = 32;
constexpr int PSG_NOISE_SIZE = 8192;
constexpr uint32_t PSG_STEP_ONE = 0x1000000;  // one table step in pce.psg.phase

// The PSG part of the PC-Engine object (pce.psg): reset at open (pce_psg_init assigns it
// whole and draws the noise table), saved in "PC-Engine Sound" but for the noise table.
struct PcePsg {
    // Register r of channel c at regs[r][c]; the shared registers 0, 8 and 9 live in
    // column 0 only.
    uint8_t regs[16][PSG_CHANNELS] = {};
    // samples -16..+15; each channel starts as a square wave
    std::array<std::array<int8_t, PSG_WAVE_SIZE>, PSG_CHANNELS> wave = [] {
        std::array<std::array<int8_t, PSG_WAVE_SIZE>, PSG_CHANNELS> w{};
        for (auto& c : w)
            for (int i = 0; i < PSG_WAVE_SIZE; i++) c[i] = int8_t(i < 16 ? -16 : 16);
        return w;
    }();
    int wave_index = 0;                       // register 6 write position, shared
    uint32_t phase[PSG_CHANNELS] = {};        // bits 16-23 interpolation fraction
    int32_t pos[PSG_CHANNELS] = {};           // position in the wave or noise table
    int32_t prev_left[PSG_CHANNELS] = {}, prev_right[PSG_CHANNELS] = {};  // gain applied
    // not saved: drawn at open from the program's one noise generator
    int8_t noise[PSG_NOISE_SIZE] = {};        // -16..+16
};

int pce_psg_init();
void pce_psg_write(uint32_t reg, uint8_t value);
uint8_t pce_psg_read(uint32_t reg);
int pce_psg_frame();
// Overwrites `count` stereo pairs (left first) at `out` with one frame of sound.
void pce_psg_mix(int16_t* out, int rate, int count);
// The table step rate of channel c, steps per second, from its registers as they stand.
int64_t pce_psg_step_rate(int c);
int pce_psg_load_state();
int pce_psg_save_state();
// The chip as the VGM export writes it (pce/vgm.cpp).
extern const struct VgmChip pce_psg_vgm;
