// GAMEBOY sound: four wavetable voices (two square waves from duty tables, the wave-RAM
// table, a noise table), decoded from the register writes and stepped once per frame.
#pragma once

#include <cstdint>

constexpr int GB_SOUND_CHANNELS = 4;
constexpr int GB_WAVE_SIZE = 32;
constexpr int GB_NOISE_SIZE = 8192;
constexpr uint32_t GB_STEP_ONE = 0x1000000;  // one table step in phase

struct GbChannel {
    const int8_t* wave;  // one of the tables of gb_wave_table
    int32_t wave_length; // samples in that table, a power of two
    int32_t wave_pos;
    uint32_t phase;      // 24-bit fraction of a table step; bits 16-23 interpolate
    uint32_t phase_step;
    int32_t freq;        // 2048 - period, 11 bits
    int32_t dac_on;
    int32_t start_volume, volume;
    int32_t env_period, env_dir, env_timer;
    int32_t length_load, length_left, length_off;
    int32_t sweep_period, sweep_dir, sweep_shift, sweep_timer;
    int32_t to_left, to_right;
    int32_t level_left, level_right;  // current output level, ramped toward the target
    int32_t prev_left, prev_right;    // previous sample times its level
};

// The sound part of the GAMEBOY object (gb.sound). Saved in "GAMEBOY Sound": the channels
// (their tables by number), the master levels and reserved; the wave RAM's bytes and
// wave_written go in the head's I/O block.
// Reset at open and at reset (gb_sound_open assigns it whole, then fills the tables, the
// noise drawn from the one generator, and sets the channels up).
struct GbSoundOpen {
    GbChannel channels[GB_SOUND_CHANNELS] = {};
    int8_t duty_tables[4][GB_WAVE_SIZE] = {};
    int8_t wave_samples[GB_WAVE_SIZE] = {};
    int8_t noise_table[GB_NOISE_SIZE] = {};
    int32_t master_left = 0, master_right = 0;
    uint32_t reserved[2] = {0, 0x100};
    uint16_t wave_written = 0;  // bit k: wave RAM byte k written since open
};
// Carried over from game to game.
struct GbSound : GbSoundOpen {
    // Last value written to $FF00-$FF3F, index AND $3F, as a read gives it back. Open
    // leaves them as the last game wrote them: a read before the next write shows them,
    // and the wave RAM's bytes among them go into a state file as they are.
    uint8_t regs[64] = {};
};

int gb_sound_open();
void gb_sound_reset();
void gb_sound_close();
uint8_t gb_sound_read(uint32_t address);
void gb_sound_write(uint32_t address, uint8_t value);
int gb_sound_frame();
// A recording's first events: the wave RAM bytes written since open, which the sound block
// does not hold.
void gb_sound_record_start();
// Length, envelope and sweep: the frame step after the frame's samples are mixed.
void gb_sound_step();
void gb_sound_mix(int16_t* out, int rate, int count);
int gb_sound_load_state();
int gb_sound_save_state();
// Wave RAM as the program wrote it ($FF30-$FF3F, 16 bytes) and which of its bytes it wrote
// since open (bit k for byte k); the sound block holds neither, the machine's state does.
// The load rebuilds channel 3's table: written bytes from their nibbles, the others as at
// open.
void gb_sound_save_wave(uint8_t* ram, uint16_t& written);
void gb_sound_load_wave(const uint8_t* ram, uint16_t written);
#include "gb/gb.h"  // the machine object, gb.sound
