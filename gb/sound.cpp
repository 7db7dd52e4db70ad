// GAMEBOY sound. Timing is per frame: the frame's samples are mixed with the parameters
// as they stand, then lengths, envelopes and the sweep take one step.
#include "gb/sound.h"

#include <cstdio>
#include <cstring>

#include "base/host_link.h"
#include "base/rand.h"
#include "base/record.h"
#include "base/stream.h"


// Silence, a table a channel may name (from a state file): a constant, outside the machine.
static constexpr int8_t SILENCE[GB_NOISE_SIZE] = {};

// The numbering of the state block: duty tables 0-3, wave RAM, noise, silence.
static const int8_t* wave_table(uint32_t n) {
    switch (n) {
    case 0: case 1: case 2: case 3: return gb.sound.duty_tables[n];
    case 4: return gb.sound.wave_samples;
    case 5: return gb.sound.noise_table;
    case 6: return SILENCE;
    default: return nullptr;
    }
}

static int32_t table_length(uint32_t n) { return n >= 5 ? GB_NOISE_SIZE : GB_WAVE_SIZE; }

static uint32_t table_number(const int8_t* w) {
    for (uint32_t n = 0; n <= 6; n++)
        if (wave_table(n) == w) return n;
    return 0;
}

// The two samples of wave RAM byte k: its high nibble is sample k, its low nibble 16 + k.
static void set_wave_byte(unsigned k, uint8_t v) {
    gb.sound.wave_samples[k] = int8_t(((v >> 4) - 8) * 2);
    gb.sound.wave_samples[16 + k] = int8_t(((v & 0xF) - 8) * 2);
}

// The same two samples at open, a triangle from -16 to 16 (no byte value gives it).
static void open_wave_byte(unsigned k) {
    gb.sound.wave_samples[k] = int8_t((int(k) - 8) * 2);
    gb.sound.wave_samples[16 + k] = int8_t((8 - int(k)) * 2);
}

int gb_sound_open() {
    static_cast<GbSoundOpen&>(gb.sound) = GbSoundOpen{};
    // two periods of 16 steps: h high steps of each, h = 2, 4, 8, 12
    static constexpr int HIGH[4] = {2, 4, 8, 12};
    for (int d = 0; d < 4; d++)
        for (int i = 0; i < GB_WAVE_SIZE; i++) gb.sound.duty_tables[d][i] = (i & 15) < HIGH[d] ? 16 : -16;
    for (unsigned k = 0; k < 16; k++) open_wave_byte(k);
    for (auto& n : gb.sound.noise_table) n = int8_t((emu_rand.next() & 0x7FFF) / 1023 - 16);
    for (int n = 0; n < GB_SOUND_CHANNELS; n++) {
        GbChannel& c = gb.sound.channels[n];
        c.wave = n < 2 ? gb.sound.duty_tables[0] : n == 2 ? gb.sound.wave_samples : gb.sound.noise_table;
        c.wave_length = n == 3 ? GB_NOISE_SIZE : GB_WAVE_SIZE;
        c.dac_on = 1;
        c.length_left = 1;
        c.length_off = 3;
        c.to_left = c.to_right = 1;
    }
    return 0;
}

void gb_sound_reset() { gb_sound_open(); }

void gb_sound_close() {}

uint8_t gb_sound_read(uint32_t address) { return gb.sound.regs[address & 0x3F]; }

// ---- register decode ---------------------------------------------------------------------

// A new duty table keeps the wave in its high or low half. A state file may have left an
// 8192-sample table on the channel, so the length is set with the table.
static void set_duty(GbChannel& c, uint8_t v) {
    const int8_t* table = gb.sound.duty_tables[v >> 6];
    if (table == c.wave) return;
    c.wave_pos = c.wave[c.wave_pos & (c.wave_length - 1)] <= 0 ? 12 : 0;
    c.wave = table;
    c.wave_length = GB_WAVE_SIZE;
}

static int32_t length_frames(uint8_t v) { return ((64 - (v & 0x3F)) * 60) / 256 + 1; }

static void set_envelope(GbChannel& c, uint8_t v) {
    c.start_volume = v >> 4;
    c.env_dir = (v & 0x08) ? 1 : -1;
    c.env_period = v & 7;
}

// NRx4: frequency bits 8-10, length enable, trigger.
static void set_control(GbChannel& c, uint8_t v, bool envelope) {
    c.freq = (c.freq & 0xFF) | (v & 7) << 8;
    c.length_off = (v & 0x40) ? 0 : 1;
    if (v & 0x80) {
        c.volume = c.start_volume;
        c.length_left = c.length_load;
        if (envelope) c.env_timer = c.env_period;
    }
}

void gb_sound_write(uint32_t address, uint8_t v) {
    gb.sound.regs[address & 0x3F] = v;
    soundlog_write_event(address, v);
    GbChannel* ch = gb.sound.channels;
    if (address >= 0xFF30 && address <= 0xFF3F) {
        const unsigned k = address & 0xF;
        gb.sound.wave_written |= uint16_t(1 << k);
        set_wave_byte(k, v);
        return;
    }
    switch (address) {
    case 0xFF10:  // NR10 sweep
        ch[0].sweep_period = (v >> 4) & 7;
        ch[0].sweep_dir = (v & 0x08) ? -1 : 1;
        ch[0].sweep_shift = v & 7;
        break;
    case 0xFF11:  // NR11 duty, length; also reloads the volume
        set_duty(ch[0], v);
        ch[0].length_load = length_frames(v);
        ch[0].volume = ch[0].start_volume;
        ch[0].env_timer = ch[0].env_period;
        break;
    case 0xFF12: set_envelope(ch[0], v); break;
    case 0xFF13: ch[0].freq = (ch[0].freq & ~0xFF) | v; break;
    case 0xFF14: set_control(ch[0], v, true); break;
    case 0xFF16:
        set_duty(ch[1], v);
        ch[1].length_load = length_frames(v);
        break;
    case 0xFF17:  // NR22: envelope, and the volume reloads at once
        set_envelope(ch[1], v);
        ch[1].volume = ch[1].start_volume;
        ch[1].env_timer = ch[1].env_period;
        break;
    case 0xFF18: ch[1].freq = (ch[1].freq & ~0xFF) | v; break;
    case 0xFF19: set_control(ch[1], v, true); break;
    case 0xFF1A: ch[2].dac_on = v >> 7; break;
    case 0xFF1B: ch[2].length_load = (256 - v) * 30; break;
    case 0xFF1C: {
        static constexpr int32_t LEVEL[4] = {0, 8, 4, 2};
        ch[2].start_volume = ch[2].volume = LEVEL[(v >> 5) & 3];
        break;
    }
    case 0xFF1D: ch[2].freq = (ch[2].freq & ~0xFF) | v; break;
    case 0xFF1E: set_control(ch[2], v, false); break;
    case 0xFF20: ch[3].length_load = length_frames(v); break;
    case 0xFF21:
        set_envelope(ch[3], v);
        ch[3].volume = ch[3].start_volume;
        ch[3].env_timer = ch[3].env_period;
        break;
    case 0xFF22: {
        // noise rate as a table step frequency; out of range values are cleared at frame end
        int32_t d = (v >> 4) & 0x0E;
        if (d == 0) d = 1;
        ch[3].freq = 2048 - (d << (v & 0x0F));
        break;
    }
    case 0xFF23: {
        const int32_t freq = ch[3].freq;
        set_control(ch[3], v, true);
        ch[3].freq = freq;  // NR44 has no frequency bits
        break;
    }
    case 0xFF24:
        gb.sound.master_left = v & 7;
        gb.sound.master_right = (v >> 4) & 7;
        break;
    case 0xFF25:
        for (int n = 0; n < 4; n++) {
            ch[n].to_left = (v >> n) & 1;
            ch[n].to_right = (v >> (4 + n)) & 1;
        }
        break;
    default: break;  // NR52 and the unused addresses are stored only
    }
}

// The sound state block holds no wave RAM, so a log would play channel 3 with the power-on
// triangle. A recording therefore starts with the wave RAM bytes written since open; the
// others still hold the triangle, as the player's chip does.
void gb_sound_record_start() {
    for (unsigned k = 0; k < 16; k++)
        if (gb.sound.wave_written >> k & 1) soundlog_write_event(0xFF30 + k, gb.sound.regs[0x30 + k]);
}

// ---- frame step ----------------------------------------------------------------------------

void gb_sound_step() {
    for (GbChannel& c : gb.sound.channels) {
        if (c.length_off == 0 && c.length_left > 0) c.length_left--;
        if (c.env_period != 0) {
            // one envelope step every env_period / 64 s at 60 frames a second
            c.env_timer -= 64;
            while (c.env_timer < 0) {
                c.env_timer += c.env_period * 60;
                c.volume += c.env_dir;
            }
            c.volume = c.volume < 0 ? 0 : c.volume > 15 ? 15 : c.volume;
        }
        if (c.sweep_period != 0 && c.sweep_shift != 0 && c.freq != 0) {
            c.sweep_timer += 3;
            while (c.sweep_timer > 0) {
                c.sweep_timer -= 2 * c.sweep_period;
                c.freq += c.sweep_dir * ((c.freq >> c.sweep_shift) + 1);
                if (c.freq < 30 || c.freq > 2047) {
                    c.freq = 0;
                    c.length_left = 0;
                }
            }
        }
        if (c.freq < 0 || c.freq > 2047) c.freq = 0;
    }
}

int gb_sound_frame() {
    const int r = host_audio_frame();
    gb_sound_step();
    return r;
}

// ---- mix -------------------------------------------------------------------------------------

static int16_t add16(int16_t a, int32_t b) { return int16_t(uint16_t(uint32_t(a) + uint32_t(b))); }

static int32_t toward(int32_t level, int32_t target) { return level < target ? level + 1 : level - 1; }

namespace {
// One channel's frame of samples added into out, from table position pos. RAMP false where
// both levels stand at their targets from the start (the usual case): the level steps,
// which would never fire, are left out of the loop. SAME (with RAMP false) where both sides
// have the same level and previous sample as well: each sample is worked out once for both.
template <bool RAMP, bool SAME>
void mix_channel(GbChannel& c, int16_t* out, int count, uint32_t inc, int32_t mask, int32_t pos,
                 int32_t target_left, int32_t target_right) {
    // the channel's fields in locals: the stores to out (and the byte-wide wave table)
    // would otherwise make the compiler reload them at every sample
    const int8_t* const wave = c.wave;
    int32_t level_left = c.level_left, level_right = c.level_right;
    int32_t prev_left = c.prev_left, prev_right = c.prev_right;
    int32_t cur_left = level_left * wave[pos], cur_right = level_right * wave[pos];
    uint32_t phase = c.phase;
    for (int i = 0; i < count; i++) {
        const int32_t f = (phase >> 16) & 0xFF;
        const int32_t left = (prev_left * (256 - f) + cur_left * f) >> 8;
        out[2 * i] = add16(out[2 * i], left);
        if constexpr (SAME) out[2 * i + 1] = add16(out[2 * i + 1], left);
        else out[2 * i + 1] = add16(out[2 * i + 1], (prev_right * (256 - f) + cur_right * f) >> 8);
        if constexpr (RAMP) {
            if (level_left != target_left) {
                level_left = toward(level_left, target_left);
                cur_left = level_left * wave[pos];
            }
            if (level_right != target_right) {
                level_right = toward(level_right, target_right);
                cur_right = level_right * wave[pos];
            }
        }
        phase += inc;
        while (phase >= GB_STEP_ONE) {
            phase -= GB_STEP_ONE;
            pos = (pos + 1) & mask;
            prev_left = cur_left;
            cur_left = level_left * wave[pos];
            if constexpr (!SAME) {
                prev_right = cur_right;
                cur_right = level_right * wave[pos];
            }
        }
    }
    if constexpr (SAME) prev_right = prev_left;
    c.level_left = level_left;
    c.level_right = level_right;
    c.prev_left = prev_left;
    c.prev_right = prev_right;
    c.phase_step = inc;
    c.phase = phase;
    c.wave_pos = pos;
}
}  // namespace

void gb_sound_mix(int16_t* out, int rate, int count) {
    std::memset(out, 0, std::size_t(count) * 4);
    if (rate <= 0) return;
    for (int n = 0; n < GB_SOUND_CHANNELS; n++) {
        if (!settings.channel_enabled[n]) continue;
        GbChannel& c = gb.sound.channels[n];
        // period 2048 - freq; a freq of 2048 and up (only from a state file) is silent
        const int64_t period = 2048 - int64_t(c.freq);
        const int64_t step = period > 0 ? 0x200000 / period : 0;
        const double scale = n == 2 ? 8388608.0 : 16777216.0;
        const uint32_t inc = uint32_t(double(step) * scale / rate);
        const int32_t mask = c.wave_length - 1;
        const int32_t pos = c.wave_pos & mask;
        const bool sounds = c.dac_on != 0 && c.freq != 0 && period > 0 && (c.length_left != 0 || c.length_off != 0);
        const int32_t v = sounds ? c.volume : 0;
        const int32_t target_left = c.to_left * v * gb.sound.master_left;
        const int32_t target_right = c.to_right * v * gb.sound.master_right;
        if (c.level_left == target_left && c.level_right == target_right && target_left == 0 && target_right == 0)
            continue;
        if (c.level_left != target_left || c.level_right != target_right)
            mix_channel<true, false>(c, out, count, inc, mask, pos, target_left, target_right);
        else if (c.level_left == c.level_right && c.prev_left == c.prev_right)
            mix_channel<false, true>(c, out, count, inc, mask, pos, target_left, target_right);
        else
            mix_channel<false, false>(c, out, count, inc, mask, pos, target_left, target_right);
    }
}

// ---- state block -----------------------------------------------------------------------------

namespace {
// Fields 5-24 of a channel, in stream order, after the table number, position and phase.
using ChannelField = int32_t GbChannel::*;
constexpr ChannelField CHANNEL_FIELDS[] = {
    &GbChannel::length_left,  &GbChannel::volume,      &GbChannel::level_left,
    &GbChannel::level_right,  &GbChannel::prev_left,    &GbChannel::prev_right,  &GbChannel::env_timer,
    &GbChannel::sweep_timer,  &GbChannel::dac_on,       &GbChannel::to_left,     &GbChannel::to_right,
    &GbChannel::start_volume, &GbChannel::freq,         &GbChannel::length_load, &GbChannel::length_off,
    &GbChannel::env_period,   &GbChannel::env_dir,      &GbChannel::sweep_period, &GbChannel::sweep_dir,
    &GbChannel::sweep_shift,
};

// Fields that feed the products and loops of the mix and the frame step, with the values
// they may hold; anything outside would overflow the arithmetic or spin the step's loops.
struct FieldLimit {
    ChannelField field;
    int32_t low, high;
};
constexpr FieldLimit CHANNEL_LIMITS[] = {
    {&GbChannel::volume, 0, 15},           {&GbChannel::start_volume, 0, 15},
    {&GbChannel::level_left, 0, 4096},     {&GbChannel::level_right, 0, 4096},
    {&GbChannel::prev_left, -65536, 65536}, {&GbChannel::prev_right, -65536, 65536},
    {&GbChannel::env_timer, -65536, 65536}, {&GbChannel::sweep_timer, -65536, 65536},
    {&GbChannel::to_left, 0, 1},           {&GbChannel::to_right, 0, 1},
    {&GbChannel::freq, -(1 << 20), 1 << 20}, {&GbChannel::env_dir, -1, 1},
    {&GbChannel::sweep_dir, -1, 1},
};
}  // namespace

// A channel's fields in stream order: its table's number, position, phase, then
// CHANNEL_FIELDS.
template <class S>
static void channel_fields(GbChannel& c, uint32_t& table) {
    S::u32(table);
    S::u32(c.wave_pos);
    S::u32(c.phase_step);
    S::u32(c.phase);
    for (ChannelField f : CHANNEL_FIELDS) S::u32(c.*f);
}

// After the four channels: the master volumes and two reserved words.
template <class S>
static void master_fields(int32_t& left, int32_t& right, uint32_t& r0, uint32_t& r1) {
    S::u32(left);
    S::u32(right);
    S::u32(r0);
    S::u32(r1);
}

int gb_sound_load_state() {
    if (state_read_tag("GAMEBOY Sound") != 0) return -1;
    // Loaded into copies, which replace the chip's only when every field is in range.
    GbChannel loaded[GB_SOUND_CHANNELS];
    bool ok = true;
    for (int n = 0; n < GB_SOUND_CHANNELS; n++) {
        GbChannel& c = loaded[n];
        c = gb.sound.channels[n];
        uint32_t table = 0;
        channel_fields<StateLoad>(c, table);
        // The table number picks a table, and its length bounds the position; periods
        // and the shift drive loops and shifts of the frame step.
        c.wave = wave_table(table);
        c.wave_length = table_length(table);
        if (!c.wave || uint32_t(c.env_period) > 7 || uint32_t(c.sweep_period) > 7 || uint32_t(c.sweep_shift) > 7)
            ok = false;
        for (const FieldLimit& l : CHANNEL_LIMITS)
            if (c.*l.field < l.low || c.*l.field > l.high) ok = false;
    }
    int32_t left = 0, right = 0;
    uint32_t r0 = 0, r1 = 0;
    master_fields<StateLoad>(left, right, r0, r1);
    if (uint32_t(left) > 7 || uint32_t(right) > 7) ok = false;
    if (!ok) {
        std::printf("  Bad field in %s\n", "GAMEBOY Sound");
        return -1;
    }
    std::memcpy(static_cast<void*>(gb.sound.channels), loaded, sizeof loaded);
    gb.sound.master_left = left;
    gb.sound.master_right = right;
    gb.sound.reserved[0] = r0;
    gb.sound.reserved[1] = r1;
    return 0;
}

int gb_sound_save_state() {
    if (state_write_tag("GAMEBOY Sound") != 0) return -1;
    for (GbChannel& c : gb.sound.channels) {
        uint32_t table = table_number(c.wave);
        channel_fields<StateSave>(c, table);
    }
    master_fields<StateSave>(gb.sound.master_left, gb.sound.master_right, gb.sound.reserved[0], gb.sound.reserved[1]);
    return 0;
}

void gb_sound_save_wave(uint8_t* ram, uint16_t& written) {
    std::memcpy(ram, gb.sound.regs + 0x30, 16);
    written = gb.sound.wave_written;
}

void gb_sound_load_wave(const uint8_t* ram, uint16_t written) {
    std::memcpy(gb.sound.regs + 0x30, ram, 16);
    gb.sound.wave_written = written;
    for (unsigned k = 0; k < 16; k++) {
        if (written >> k & 1) set_wave_byte(k, ram[k]);
        else open_wave_byte(k);
    }
}
