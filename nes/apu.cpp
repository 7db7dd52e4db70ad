// FAMICOM sound chip. Register writes are logged first, then decoded into channel
// parameters; the frame hook hands the frame to the host and then steps envelopes,
// length counters and sweeps. There is no frame IRQ and no sample playback: channel 4
// only follows its registers and never sounds.
#include "nes/apu.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/host_link.h"
#include "base/record.h"
#include "base/stream.h"
#include "nes/nes.h"

constexpr int WAVE_COUNT = APU_WAVES, WAVE_TRIANGLE = 4, WAVE_NOISE = 5, WAVE_SILENCE = 6;

// Length counter loads, by the written value >> 3.
static constexpr uint8_t PULSE_LENGTHS[32] = {5,  120, 10, 2,  20, 4,  40, 5,  80, 7,  30,
                                              8,  7,   10, 13, 11, 6,  13, 12, 14, 24, 16,
                                              48, 17,  96, 29, 36, 20, 8,  22, 16, 23};

// Index 1 loads 2 frames for noise, where the pulse table would give 120.
static int noise_length(int index) { return index == 1 ? 2 : PULSE_LENGTHS[index]; }

// A fixed 15-bit generator, so the noise table is the same on every run.
static int noise_rand() {
    nes.apu.noise_seed = nes.apu.noise_seed * 1103515245u + 12345u;
    return int((nes.apu.noise_seed >> 16) & 0x7FFF);
}

static void build_waves() {
    // short waveforms repeat through the table, so any position reads a sample of them
    for (int d = 0; d < 4; d++) {
        static constexpr int HIGH[4] = {2, 4, 8, 12};
        for (int i = 0; i < APU_TABLE; i++) nes.apu.waves[d][i] = int8_t((i % 16) < HIGH[d] ? 16 : -16);
    }
    for (int i = 0; i < APU_TABLE; i++) {
        const int k = i % 32;
        nes.apu.waves[WAVE_TRIANGLE][i] = int8_t(k < 16 ? 2 * (k - 8) : 2 * (24 - k));
    }
    nes.apu.noise_seed = 1;
    for (int i = 0; i < APU_TABLE; i++) nes.apu.waves[WAVE_NOISE][i] = int8_t(noise_rand() / 1023 - 16);
    std::memset(nes.apu.waves[WAVE_SILENCE], 0, APU_TABLE);
}

int nes_apu_open() {
    build_waves();
    nes_apu_reset();
    return 0;
}

void nes_apu_reset() {
    static constexpr int WAVES[APU_CHANNELS] = {0, 0, WAVE_TRIANGLE, WAVE_NOISE, WAVE_NOISE};
    static constexpr int LENGTHS[APU_CHANNELS] = {32, 32, 32, APU_TABLE, APU_TABLE};
    static_cast<NesApuOpen&>(nes.apu) = NesApuOpen{};
    for (int n = 0; n < APU_CHANNELS; n++) {
        ApuChannel& c = nes.apu.channels[n];
        c.wave = nes.apu.waves[WAVES[n]];
        c.wave_len = LENGTHS[n];
        c.counter = 1;
        c.ctrl = 3;
        if (n == 2) c.volume = 160;
    }
}

uint8_t nes_apu_read(uint32_t address) { return address == 0x4015 ? 0xFF : 0; }

// A constant volume of 0 to 15 scales to 0 to 120; an envelope starts at the same top, 120.
static int32_t note_volume(const ApuChannel& c) { return (c.ctrl & 1) ? c.vol_reg * 8 : 120; }

// $4000 / $400C: envelope or constant volume; decay is per frame.
static void write_volume(ApuChannel& c, uint8_t v, int decay_base) {
    // Bit 0 selects constant volume; bit 1 loops the envelope and also stops the length counter in
    // nes_apu_frame.
    c.ctrl = (v >> 4) & 3;
    c.vol_reg = v & 15;
    // With base 32, a register value of 0 drops 32 per frame, silencing 120 in four frames, while
    // 15 drops 2 and takes sixty.
    c.decay = (c.ctrl & 1) ? 0 : decay_base / (c.vol_reg + 1);
    c.volume = note_volume(c);
}

void nes_apu_write(uint32_t address, uint8_t v) {
    soundlog_write_event(address, v);
    ApuChannel* ch = nes.apu.channels;
    // $4000-$4003 pulse 1, $4004-$4007 pulse 2: duty/volume, sweep, timer low, timer high
    // and length; $4008-$400B triangle, $400C-$400F noise, $4010-$4013 samples
    if (address >= 0x4000 && address <= 0x4007) {
        ApuChannel& c = ch[(address >> 2) & 1];
        switch (address & 3) {
        case 0: {
            // a new duty continues at the same level: position 12 is low in every duty
            const int8_t* w = nes.apu.waves[v >> 6];
            if (w != c.wave) {
                c.pos = c.wave[c.pos] <= 0 ? 12 : 0;
                c.wave = w;
            }
            write_volume(c, v, 32);
            break;
        }
        case 1:
            c.sweep_on = v & 0x80;
            c.sweep_period = ((v >> 4) & 7) + 1;
            c.sweep_dir = (v & 8) ? -1 : 1;
            c.sweep_shift = v & 7;
            break;
        case 2: c.timer = (c.timer & 0x700) | v; break;
        default:
            c.timer = (c.timer & 0xFF) | ((v & 7) << 8);
            c.length_value = c.counter = PULSE_LENGTHS[v >> 3];
            c.volume = note_volume(c);
            break;
        }
        return;
    }
    ApuChannel& tri = ch[2];
    ApuChannel& noise = ch[3];
    ApuChannel& dmc = ch[4];
    switch (address) {
    case 0x4008:  // linear counter: the note length in frames is about a third of it
        tri.vol_reg = v & 0x7F;
        tri.ctrl = (v & 0x80) ? 3 : 1;
        tri.counter = std::min((tri.vol_reg + 2) / 3, tri.length_value);
        break;
    case 0x400A: tri.timer = (tri.timer & 0x700) | v; break;
    case 0x400B:
        tri.timer = (tri.timer & 0xFF) | ((v & 7) << 8);
        tri.length_value = PULSE_LENGTHS[v >> 3];
        tri.counter = std::min((tri.vol_reg + 2) / 3, tri.length_value);
        break;
    case 0x400C: write_volume(noise, v, 16); break;
    case 0x400E: noise.timer = (v & 15) * 32; break;
    case 0x400F:
        noise.length_value = noise.counter = noise_length(v >> 3);
        noise.volume = note_volume(noise);
        break;
    case 0x4010: dmc.timer = ((v & 15) + 1) * 128; break;
    case 0x4011:
        dmc.counter = 100;
        dmc.pos = 0;
        break;
    case 0x4012: nes.apu.dmc_address = v; break;
    case 0x4013: nes.apu.dmc_length = v; break;
    case 0x4015:
        for (int n = 0; n < 4; n++) ch[n].enabled = (v >> n) & 1;
        dmc.enabled = 1;
        break;
    default: break;
    }
}

int nes_apu_frame() {
    ApuChannel& dmc = nes.apu.channels[4];
    if (dmc.pos >= nes.apu.dmc_length * 16) {
        dmc.volume = 0;
        dmc.pos = 0;
    }
    const int r = host_audio_frame();
    for (ApuChannel& c : nes.apu.channels) {
        c.volume = std::max(c.volume - c.decay, 0);
        if (c.volume == 0 && (c.ctrl & 3) == 2) c.volume = 120;  // looping envelope
        if (!(c.ctrl & 2) && c.counter > 0) c.counter--;
        if (c.sweep_on && c.sweep_period > 0 && c.sweep_shift > 0 && c.timer) {
            c.sweep_acc += 3;
            while (c.sweep_acc > 0) {
                c.sweep_acc -= 2 * c.sweep_period;
                c.timer += c.sweep_dir * ((c.timer >> (c.sweep_shift & 31)) + 1);
                if (c.timer < 30 || c.timer > 0x7FF) {
                    c.timer = 0;
                    c.counter = 0;
                }
            }
        }
        if (c.timer < 0 || c.timer > 0x7FF) c.timer = 0;
    }
    return r;
}

// One channel's samples added to the sums: each output is the interpolation from the last
// sample to the current one, prev + (c - prev) x q / 256 (rounded down, as the sum of the
// two weighted terms is), where q is the phase's fraction. The level ramps by 1 a sample
// toward the target; once there, the samples take no ramp test. Left and right start from
// their own last samples (a state file keeps both) and are the same from the first step of
// the waveform on: until then the right side's difference goes to `split`, which tells
// whether any was.
static void mix_channel(ApuChannel& ch, int32_t target, int32_t* sum, int32_t* right, bool& split, int count) {
    const int8_t* const wave = ch.wave;
    const uint32_t mask = uint32_t(ch.wave_len - 1);
    const int64_t step = ch.step;
    uint32_t pos = uint32_t(ch.pos) & mask;
    int32_t level = ch.level;
    int32_t c = wave[pos] * level;
    int32_t prev = ch.prev_left, prev_r = ch.prev_right;
    int64_t phase = ch.phase;
    auto advance = [&] {
        phase += step;
        while (phase >= (1 << 24)) {
            prev = prev_r = c;
            pos = (pos + 1) & mask;
            c = wave[pos] * level;
            phase -= 1 << 24;
        }
    };
    int i = 0;
    for (; i < count && (level != target || prev != prev_r); i++) {
        const int32_t q = int32_t((phase >> 16) & 0xFF);
        const int32_t l = prev + (((c - prev) * q) >> 8);
        sum[i] += l;
        if (prev != prev_r) {
            right[i] += prev_r + (((c - prev_r) * q) >> 8) - l;
            split = true;
        }
        if (level != target) {
            level += level < target ? 1 : -1;
            c = wave[pos] * level;
        }
        advance();
    }
    for (; i < count; i++) {
        const int32_t q = int32_t((phase >> 16) & 0xFF);
        sum[i] += prev + (((c - prev) * q) >> 8);
        advance();
    }
    ch.phase = int32_t(phase);
    ch.level = level;
    ch.pos = int32_t(pos);
    ch.prev_left = prev;
    ch.prev_right = prev_r;
}

// The channels are summed in 32 bits a block at a time and each sum kept to 16 bits as it
// is stored, which gives the same wrapped result as adding each channel into the output.
void nes_apu_mix(int16_t* out, int rate, int count) {
    if (rate <= 0) {
        std::memset(out, 0, std::size_t(count) * 4);
        return;
    }
    int32_t targets[APU_CHANNELS];
    bool playing[APU_CHANNELS];
    for (int n = 0; n < APU_CHANNELS; n++) {
        ApuChannel& ch = nes.apu.channels[n];
        targets[n] = (ch.enabled && ch.timer != 0 && ch.counter != 0) ? ch.volume : 0;
        playing[n] = settings.channel_enabled[n] && !(ch.level == 0 && targets[n] == 0);
        if (playing[n] && ch.timer > 0) {
            const int64_t f = (903168000 / (int64_t(ch.timer) + 1)) / 500;
            ch.step = int32_t(double(f) * 16777216.0 / rate);
        }
    }
    constexpr int BLOCK = 1024;
    int32_t sum[BLOCK], right[BLOCK];
    for (int from = 0; from < count; from += BLOCK) {
        const int n = std::min(BLOCK, count - from);
        std::memset(sum, 0, std::size_t(n) * sizeof sum[0]);
        std::memset(right, 0, std::size_t(n) * sizeof right[0]);
        bool split = false;
        for (int k = 0; k < APU_CHANNELS; k++)
            if (playing[k]) mix_channel(nes.apu.channels[k], targets[k], sum, right, split, n);
        int16_t* o = out + 2 * std::size_t(from);
        if (split) {
            for (int i = 0; i < n; i++) {
                o[2 * i] = int16_t(uint16_t(sum[i]));
                o[2 * i + 1] = int16_t(uint16_t(sum[i] + right[i]));
            }
        } else {
            for (int i = 0; i < n; i++) o[2 * i] = o[2 * i + 1] = int16_t(uint16_t(sum[i]));
        }
    }
}

// ---- state ------------------------------------------------------------------------------------

namespace {
// Channel fields after the waveform number, in stream order, with the range that
// register writes and the mixer can give each: a file's values are held to it.
struct ChannelField {
    int32_t ApuChannel::*field;
    int32_t low, high;
};
constexpr int32_t LEVEL_MAX = 160, SAMPLE_MAX = 16 * LEVEL_MAX;
// The order here is the saved format, so moving or inserting an entry changes how existing states
// are read.
constexpr ChannelField CHANNEL_FIELDS[] = {
    {&ApuChannel::pos, 0, APU_TABLE - 1},
    {&ApuChannel::step, 0, 1 << 30},
    {&ApuChannel::phase, 0, (1 << 24) - 1},
    {&ApuChannel::counter, 0, 255},
    {&ApuChannel::volume, 0, LEVEL_MAX},
    {&ApuChannel::level, 0, LEVEL_MAX},
    {&ApuChannel::prev_left, -SAMPLE_MAX, SAMPLE_MAX},
    {&ApuChannel::sweep_acc, -16, 3},
    {&ApuChannel::prev_right, -SAMPLE_MAX, SAMPLE_MAX},
    {&ApuChannel::enabled, 0, 1},
    {&ApuChannel::ctrl, 0, 3},
    {&ApuChannel::vol_reg, 0, 0x7F},
    {&ApuChannel::decay, 0, 32},
    {&ApuChannel::sweep_on, 0, 0x80},
    {&ApuChannel::sweep_period, 0, 8},
    {&ApuChannel::sweep_dir, -1, 1},
    {&ApuChannel::sweep_shift, 0, 7},
    {&ApuChannel::timer, 0, 2048},
    {&ApuChannel::length_value, 0, 255},
};
static_assert(std::size(CHANNEL_FIELDS) + 1 == APU_STATE_WORDS);
}  // namespace

int32_t nes_apu_state_word(int k, uint32_t raw) {
    // Word 0 is the waveform number; an unknown one falls back to 0, the narrowest pulse.
    if (k <= 0) return raw < uint32_t(WAVE_COUNT) ? int32_t(raw) : 0;
    if (k >= APU_STATE_WORDS) return 0;
    const ChannelField& f = CHANNEL_FIELDS[k - 1];
    return std::clamp(int32_t(raw), f.low, f.high);
}

// Per channel its waveform's number and the words of CHANNEL_FIELDS, each brought into
// its range on load; then the sample registers.
template <class S>
static int apu_state() {
    if (S::tag("FAMICOM Sound") != 0) return -1;
    for (ApuChannel& c : nes.apu.channels) {
        uint32_t w = 0;
        if (!S::loading)
            for (int k = 0; k < WAVE_COUNT; k++)
                if (c.wave == nes.apu.waves[k]) w = uint32_t(k);
        S::u32(w);
        if (S::loading) c.wave = nes.apu.waves[nes_apu_state_word(0, w)];
        for (int k = 1; k < APU_STATE_WORDS; k++) {
            int32_t& v = c.*CHANNEL_FIELDS[k - 1].field;
            S::u32(v);
            if (S::loading) v = nes_apu_state_word(k, uint32_t(v));
        }
        if (S::loading) c.pos &= c.wave_len - 1;  // positions index the table
    }
    S::u32(nes.apu.dmc_address);
    S::u32(nes.apu.dmc_length);
    if (S::loading) {
        nes.apu.dmc_address &= 0xFF;
        nes.apu.dmc_length = std::clamp(nes.apu.dmc_length, 0, 256);
    }
    return 0;
}

int nes_apu_load_state() { return apu_state<StateLoad>(); }
int nes_apu_save_state() { return apu_state<StateSave>(); }
