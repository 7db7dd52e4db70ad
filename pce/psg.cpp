// PC-Engine PSG ($0800-$0BFF of the hardware page, register = offset & 15).
//
// R0 channel select (bits 0-2)      R5 balance: bits 4-7 left, 0-3 right
// R2 frequency low 8 bits           R6 waveform data (5 bits) at the shared index
// R3 frequency high 4 bits          R7 noise (channels 4, 5): bit 7 on, bits 1-4 rate
// R4 volume, bits 0-4               R1, R8-R15 stored, not heard
//
// Each channel reads its table at f steps per second, interpolating linearly between
// steps, with separate left and right gains; the six channels are summed in 16 bits.
#include "pce/psg.h"

#include <cstring>

#include "base/host_link.h"
#include "base/rand.h"
#include "base/record.h"
#include "base/stream.h"
#include "pce/pce.h"

static const char PSG_TAG[] = "PC-Engine Sound";

// The whole part is reset; the noise table is drawn where the last open left the stream.
int pce_psg_init() {
    pce.psg = PcePsg{};
    // Only the low 15 bits are used: the table expects values 0..32767.
    for (auto& n : pce.psg.noise) n = int8_t((emu_rand.next() & 0x7FFF) / 1023 - 16);
    return 0;
}

void pce_psg_write(uint32_t reg, uint8_t value) {
    soundlog_write_event(reg, value);
    reg &= 15;
    const int sel = pce.psg.regs[0][0] & 7;
    if (reg == 0 || reg == 8 || reg == 9) {
        pce.psg.regs[reg][0] = value;
    } else if (reg == 6) {
        // Selections 6 and 7 name no channel: their data is dropped, the index still moves.
        if (sel < PSG_CHANNELS) pce.psg.wave[sel][pce.psg.wave_index] = int8_t((value & 0x1F) - 16);
        pce.psg.wave_index = (pce.psg.wave_index + 1) % PSG_WAVE_SIZE;
    } else if (sel < PSG_CHANNELS) {
        pce.psg.regs[reg][sel] = value;
    }
}

uint8_t pce_psg_read(uint32_t) { return 0; }

int pce_psg_frame() { return host_audio_frame(); }

static bool noise_on(int c) { return c >= 4 && (pce.psg.regs[7][c] & 0x80); }

int64_t pce_psg_step_rate(int c) {
    if (noise_on(c)) return (903168000 / ((pce.psg.regs[7][c] & 0x1E) * 4 + 1)) / 1000;
    const int64_t period = pce.psg.regs[2][c] + (pce.psg.regs[3][c] & 0x0F) * 256;
    return ((903168000 / (period + 1)) * 4) / 1000;
}

// Adds with 16-bit wrap-around: the six channels are summed without clipping.
static int16_t wrap_add(int16_t a, int64_t b) { return int16_t(uint16_t(uint64_t(a) + uint64_t(b))); }

static bool fits_24(int32_t v) { return v > -(1 << 22) && v < (1 << 22); }

void pce_psg_mix(int16_t* out, int rate, int count) {
    std::memset(out, 0, std::size_t(count) * 4);
    for (int c = 0; c < PSG_CHANNELS; c++) {
        if (!settings.channel_enabled[c]) continue;  // a muted channel keeps its place
        const int32_t vol = pce.psg.regs[4][c] & 0x1F;
        const int32_t bal = pce.psg.regs[5][c];
        const int32_t gain_left = ((bal >> 4) * vol) >> 2;
        const int32_t gain_right = ((bal & 0x0F) * vol) >> 2;
        const int8_t* table = noise_on(c) ? pce.psg.noise : pce.psg.wave[c].data();
        const int32_t mask = noise_on(c) ? PSG_NOISE_SIZE - 1 : PSG_WAVE_SIZE - 1;
        if (gain_left == 0 && gain_right == 0) continue;
        const uint32_t step = uint32_t(double(pce_psg_step_rate(c)) * 16777216.0 / rate);

        uint32_t phase = pce.psg.phase[c];
        int32_t pos = pce.psg.pos[c] & mask;
        int32_t prev_left = pce.psg.prev_left[c], prev_right = pce.psg.prev_right[c];
        int32_t cur_left = gain_left * table[pos], cur_right = gain_right * table[pos];
        int k = 0;
        // Previous samples restored from a state file are unbounded: those take 64-bit
        // products until the first step replaces them (the same sums, wider).
        for (; k < count && !(fits_24(prev_left) && fits_24(prev_right)); k++) {
            const int64_t t = (phase >> 16) & 0xFF;
            out[2 * k] = wrap_add(out[2 * k], ((256 - t) * prev_left + t * cur_left) >> 8);
            out[2 * k + 1] = wrap_add(out[2 * k + 1], ((256 - t) * prev_right + t * cur_right) >> 8);
            phase += step;
            for (uint32_t n = phase >> 24; n > 0; n--) {
                phase -= PSG_STEP_ONE;
                pos = (pos + 1) & mask;
                prev_left = cur_left;
                prev_right = cur_right;
                cur_left = gain_left * table[pos];
                cur_right = gain_right * table[pos];
            }
        }
        // the rest in 32 bits: every product stays below 2^31
        for (; k < count; k++) {
            const int32_t t = int32_t((phase >> 16) & 0xFF);
            out[2 * k] = int16_t(uint16_t(out[2 * k] + (((256 - t) * prev_left + t * cur_left) >> 8)));
            out[2 * k + 1] = int16_t(uint16_t(out[2 * k + 1] + (((256 - t) * prev_right + t * cur_right) >> 8)));
            phase += step;
            const uint32_t n = phase >> 24;
            if (n == 0) continue;
            phase -= n * PSG_STEP_ONE;
            if (n == 1) {
                prev_left = cur_left;
                prev_right = cur_right;
            } else {
                // several steps in one sample: only the last one's samples are kept
                const int32_t before = (pos + int32_t(n) - 1) & mask;
                prev_left = gain_left * table[before];
                prev_right = gain_right * table[before];
            }
            pos = (pos + int32_t(n)) & mask;
            cur_left = gain_left * table[pos];
            cur_right = gain_right * table[pos];
        }
        pce.psg.phase[c] = phase;
        pce.psg.pos[c] = pos;
        pce.psg.prev_left[c] = prev_left;
        pce.psg.prev_right[c] = prev_right;
    }
}

// Byte p of a 288-byte area laid out as the 16 x 6 registers (register-major), then the six
// 32-byte waveforms. The state block's channel records are read out of it.
static uint8_t area_byte(int p) {
    if (p < 96) return pce.psg.regs[p / PSG_CHANNELS][p % PSG_CHANNELS];
    p -= 96;
    return uint8_t(pce.psg.wave[p / PSG_WAVE_SIZE][p % PSG_WAVE_SIZE]);
}

// Block "PC-Engine Sound", 499 bytes. For each channel c: the area's bytes c, c + 6, ...,
// c + 186 (32 bytes: its 16 registers, then 16 bytes that happen to fall in the
// waveforms), its phase, position and both previous samples, and its waveform. Last, the
// wave index.
template <class S>
static int psg_state() {
    if (S::tag(PSG_TAG) != 0) return -1;
    for (int c = 0; c < PSG_CHANNELS; c++) {
        for (int k = 0; k < 32; k++) {
            // the record's waveform-area bytes repeat what the waveform fields carry
            uint8_t b = S::loading ? 0 : area_byte(c + PSG_CHANNELS * k);
            S::u8(b);
            if (S::loading && k < 16) pce.psg.regs[k][c] = b;
        }
        S::u32(pce.psg.phase[c]);
        S::u32(pce.psg.pos[c]);
        S::u32(pce.psg.prev_left[c]);
        S::u32(pce.psg.prev_right[c]);
        for (int8_t& w : pce.psg.wave[c]) S::u8(w);
    }
    S::u32(pce.psg.wave_index);
    // The index addresses the waveforms on the next register 6 write: keep it in range.
    if (S::loading) pce.psg.wave_index &= PSG_WAVE_SIZE - 1;
    return 0;
}

int pce_psg_save_state() { return psg_state<StateSave>(); }
int pce_psg_load_state() { return psg_state<StateLoad>(); }
