// PC-Engine PSG: six wavetable channels of 32 five-bit samples; channels 4 and 5 can
// play noise instead. Registers are kept as written and turned into sound once per
// frame, when the host asks for the frame's samples.
#pragma once

#include <cstdint>

constexpr int PSG_CHANNELS = 6;
constexpr int PSG_WAVE_SIZE = 32;
constexpr int PSG_NOISE_SIZE = 8192;
constexpr uint32_t PSG_STEP_ONE = 0x1000000;  // one table step in psg_phase

// Register r of channel c at psg_regs[r][c]; the shared registers 0, 8 and 9 live in
// column 0 only.
extern uint8_t psg_regs[16][PSG_CHANNELS];
extern int8_t psg_wave[PSG_CHANNELS][PSG_WAVE_SIZE];  // samples -16..+15
extern int psg_wave_index;                            // register 6 write position, shared
extern int8_t psg_noise[PSG_NOISE_SIZE];              // -16..+16
extern uint32_t psg_phase[PSG_CHANNELS];              // bits 16-23 interpolation fraction
extern int32_t psg_pos[PSG_CHANNELS];                 // position in the wave or noise table
extern int32_t psg_prev_left[PSG_CHANNELS], psg_prev_right[PSG_CHANNELS];  // gain applied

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
