// Audio output and pacing. The queue of three buffers of eight frame slots is the clock:
// filling a buffer that is still playing waits for it. host_pump_messages measures the
// lag behind real time and picks the automatic frame skip.
#include <algorithm>
#include <cstring>

#include "control/emu.h"
#include "control/soundlog.h"
#include "host/host.h"
#include "pce/psg.h"
#include "platform/platform.h"

int audio_open = 0;
int audio_buffer_index = 0, audio_slot = 0, audio_half = 0;
int timing_debt = 0;
uint32_t last_tick = 0;

static int16_t audio_buffers[AUDIO_BUFFER_COUNT][AUDIO_BUFFER_BYTES / 2];

// ---- even pacing ------------------------------------------------------------------------
// Waiting only for a free buffer would release the eight frames of a buffer in one burst
// every 133 ms. So each frame also waits for its own share of real time: a deadline that
// advances by the duration of the samples mixed. At the start of each buffer the deadline
// is steered so that the freed buffer becomes free about PACE_LEAD before it; the free
// buffer wait then hardly ever holds a frame, and the queue stays two buffers deep.
constexpr int64_t PACE_LEAD_NS = 8000000;       // covers the device's callback granularity
constexpr int64_t PACE_GAIN = 8;                // steer by an eighth of the error per buffer
constexpr int64_t FRAME_NS = int64_t(AUDIO_FRAME_PAIRS) * 1000000000 / AUDIO_RATE;

static int64_t pace_deadline_ns;  // when the next frame may be released
static int64_t pace_now_ns;       // the platform's tick count, extended past its wrap
static uint32_t pace_last_tick;

static int64_t pace_clock() {
    const uint32_t t = platform->ticks_ms();
    pace_now_ns += int64_t(uint32_t(t - pace_last_tick)) * 1000000;
    pace_last_tick = t;
    return pace_now_ns;
}

static void pace_reset() {
    pace_last_tick = platform->ticks_ms();
    pace_now_ns = 0;
    pace_deadline_ns = 0;
}

// Sleeps until the deadline, pumping messages. With `watch`, also notes when the current
// buffer is freed (blocking on it rather than sleeping); returns that time, or -1 when it
// was not freed by the deadline. *bound is set when it was free already on arrival.
static int64_t pace_wait(bool watch, bool* bound) {
    int64_t seen = -1;
    *bound = false;
    if (watch && platform->audio_done(audio_buffer_index)) {
        seen = pace_clock();
        *bound = true;
    }
    for (;;) {
        platform->pump_messages();
        const int64_t now = pace_clock();
        if (watch && seen < 0 && platform->audio_done(audio_buffer_index)) seen = now;
        if (now >= pace_deadline_ns) break;
        const int ms = int(std::min<int64_t>((pace_deadline_ns - now + 999999) / 1000000, 4));
        if (watch && seen < 0) platform->audio_wait(audio_buffer_index, ms);
        else platform->sleep_ms(ms);
    }
    return seen;
}

int host_audio_open() {
    audio_open = 0;
    if (!platform || !platform->audio_open(AUDIO_RATE, AUDIO_BUFFER_COUNT, AUDIO_BUFFER_BYTES)) {
        if (platform) {
            platform->menu_set_greyed(ID_SOUND_ON, true);
            platform->menu_set_greyed(ID_SOUND_OFF, true);
        }
        return 0;  // silent running
    }
    audio_open = 1;
    std::memset(audio_buffers, 0, sizeof audio_buffers);
    for (int i = 0; i < AUDIO_BUFFER_COUNT; i++)
        if (!platform->audio_write(i, audio_buffers[i])) return -1;
    audio_buffer_index = 0;
    audio_slot = 0;
    pace_reset();
    return 0;
}

void host_audio_close() {
    if (audio_open && platform) platform->audio_close();
    audio_open = 0;
}

static void mix_dispatch(int16_t* out, int count) {
    switch (machine_type) {
    case MACHINE_PCE: pce_psg_mix(out, AUDIO_RATE, count); break;
    case MACHINE_SOUNDLOG: soundlog_mix(out, AUDIO_RATE, count); break;
    default: std::memset(out, 0, std::size_t(count) * 4); break;
    }
    soundlog_write_event(0xFFFF, 0xFF);  // frame marker of a recording
}

int host_audio_frame() {
    if (!audio_open || !sound_enabled) return 0;
    const uint32_t t0 = platform->ticks_ms();
    const bool buffer_start = audio_slot == 0 && audio_half == 0;
    bool bound = false;
    int64_t freed = pace_wait(buffer_start, &bound);
    // Wait for the buffer to be filled, as the queue demands.
    for (;;) {
        platform->pump_messages();
        if (platform->audio_done(audio_buffer_index)) break;
        platform->audio_wait(audio_buffer_index, 4);
    }
    const uint32_t t1 = platform->ticks_ms();
    timing_debt += int(t0 - t1);  // waiting is not lag
    const int64_t release = pace_clock();
    if (buffer_start) {
        if (freed < 0) freed = release;
        const int64_t lead = pace_deadline_ns - freed;
        if (!bound || lead > PACE_LEAD_NS) pace_deadline_ns -= (lead - PACE_LEAD_NS) / PACE_GAIN;
    }
    // Far behind (a slow frame, a held menu): start again from now rather than rush.
    if (release - pace_deadline_ns > FRAME_NS / 2) pace_deadline_ns = release;
    pace_deadline_ns += fast_forward ? FRAME_NS / 2 : FRAME_NS;

    int16_t* buf = audio_buffers[audio_buffer_index];
    if (fast_forward) {
        mix_dispatch(buf + (audio_slot * AUDIO_SLOT_BYTES + audio_half * AUDIO_SLOT_BYTES / 2) / 2,
                     AUDIO_FRAME_PAIRS / 2);
        audio_half = 1 - audio_half;
        if (audio_half == 1) return 0;
    } else {
        mix_dispatch(buf + audio_slot * AUDIO_SLOT_BYTES / 2, AUDIO_FRAME_PAIRS);
        audio_half = 0;
    }
    if (audio_slot < AUDIO_SLOTS - 1) {
        audio_slot++;
        return 0;
    }
    const bool ok = platform->audio_write(audio_buffer_index, buf);
    audio_slot = 0;
    audio_buffer_index = (audio_buffer_index + 1) % AUDIO_BUFFER_COUNT;
    return ok ? 0 : -1;
}

void host_pump_messages() {
    if (!platform) return;
    uint32_t now = platform->ticks_ms();
    platform->pump_messages();
    if (frame_skip_choice != -1) return;
    if (fast_forward) timing_debt += 8;
    timing_debt += int(now - last_tick) - 16;
    last_tick = now;
    if (timing_debt > 500) {
        timing_debt = 0;
        frame_skip = 0;
    } else if (timing_debt > 0) {
        frame_skip = 10;
    } else if (timing_debt > -100) {
        frame_skip = 0;
    } else {
        // far ahead of real time: wait it out, sleeping rather than spinning
        while (timing_debt <= -100) {
            platform->sleep_ms(1);
            now = platform->ticks_ms();
            timing_debt += int(now - last_tick);
            last_tick = now;
            platform->pump_one_message();
            frame_skip = 0;
        }
    }
}
