// FAMICOM sound: two pulse channels, triangle, noise and a silent sample channel, played
// from wave tables with 8.24 fixed-point phase; envelopes, length counters and sweeps
// advance once per frame.
#pragma once

#include <cstdint>

constexpr int APU_CHANNELS = 5;
constexpr int APU_TABLE = 8192;  // every waveform is stored this long (short ones repeat)

struct ApuChannel {
    const int8_t* wave;
    int32_t wave_len;   // samples in the waveform, a power of two
    int32_t pos, step, phase;
    int32_t counter;    // length counter, frames
    int32_t volume;     // target 0-120 (triangle 160)
    int32_t level;      // applied now; ramps by 1 per sample toward the target
    int32_t prev_left, prev_right;
    int32_t sweep_acc;
    int32_t enabled;
    int32_t ctrl;       // bit 0 constant volume, bit 1 halt / envelope loop
    int32_t vol_reg, decay;
    int32_t sweep_on, sweep_period, sweep_dir, sweep_shift;
    int32_t timer, length_value;
};

// Waveforms by their state-block number: duty 0-3, triangle, noise, silence.
constexpr int APU_WAVES = 7;

// The sound part of the FAMICOM object (nes.apu). Reset at open and at reset
// (nes_apu_reset assigns it whole), saved in "FAMICOM Sound".
struct NesApuOpen {
    ApuChannel channels[APU_CHANNELS] = {};
    int32_t dmc_address = 0, dmc_length = 256;
};
struct NesApu : NesApuOpen {
    // drawn again at each open (nes_apu_open), not saved
    int8_t waves[APU_WAVES][APU_TABLE] = {};
    uint32_t noise_seed = 0;   // the noise waveform's generator
};

int nes_apu_open();
void nes_apu_reset();
uint8_t nes_apu_read(uint32_t address);
void nes_apu_write(uint32_t address, uint8_t value);
int nes_apu_frame();
// Overwrites `count` stereo pairs (left first) at `out` with one frame of sound.
void nes_apu_mix(int16_t* out, int rate, int count);
int nes_apu_load_state();
int nes_apu_save_state();
// Word k (0-19) of a channel's record in the "FAMICOM Sound" block as the loader takes it:
// the waveform number (0 for one that names none), then each field held to the range
// register writes and the mixer can give it. For readers of a raw block (VGM export).
constexpr int APU_STATE_WORDS = 20;
int32_t nes_apu_state_word(int k, uint32_t raw);
// The chip as the VGM export writes it (nes/vgm.cpp).
extern const struct VgmChip nes_apu_vgm;
