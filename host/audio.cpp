// Audio output and pacing. The queue of three buffers of eight frame slots is the clock:
// filling a buffer that is still playing waits for it. host_pump_messages measures the
// lag behind real time and picks the automatic frame skip.
#include <algorithm>
#include <cstring>

#include "control/machine.h"
#include "control/soundlog.h"
#include "host/host.h"
#include "host/player.h"
#include "platform/platform.h"

HostAudio audio;

// ---- even pacing ------------------------------------------------------------------------
// Waiting only for a free buffer would release the eight frames of a buffer in one burst
// every 133 ms. So each frame also waits for its own share of real time: a deadline that
// advances by an eighth of the device's measured time per buffer. The moment each buffer
// is freed is watched (by blocking on it), and the deadline is steered, a little each
// frame, so that a buffer becomes free PACE_LEAD before the frame that refills it is due:
// the free-buffer wait then hardly ever holds a frame, and the queue stays about two
// buffers deep. A device frees buffers only at its callbacks, so single moments jitter by
// a callback's length; the rate comes from a span of many buffers.
constexpr int64_t PACE_LEAD_NS = 12000000;
constexpr int64_t BUFFER_NS = int64_t(AUDIO_SLOTS) * AUDIO_FRAME_PAIRS * 1000000000 / AUDIO_RATE;

static int64_t pace_clock() {
    const uint32_t t = platform->ticks_ms();
    audio.pace_now_ns += int64_t(uint32_t(t - audio.pace_last_tick)) * 1000000;
    audio.pace_last_tick = t;
    return audio.pace_now_ns;
}

static void pace_note_freed() {
    if (audio.pace_freed_ns < 0 && platform->audio_done(audio.pace_watch)) audio.pace_freed_ns = pace_clock();
}

// Sleeps until the deadline, pumping messages; while the watched buffer still plays the
// wait also ends when it is freed, so that its freeing is seen when it happens.
static void pace_wait() {
    for (bool pumped = false;;) {
        if (!pumped) platform->pump_messages();
        pace_note_freed();
        const int64_t now = pace_clock();
        if (now >= audio.pace_deadline_ns) return;
        const int ms = int(std::min<int64_t>((audio.pace_deadline_ns - now + 999999) / 1000000, 1000));
        pumped = platform->wait_messages(ms, audio.pace_freed_ns < 0 ? audio.pace_watch : -1);
    }
}

// The device's time per buffer over the unbroken run of buffers seen lately.
static int64_t pace_buffer_ns() {
    if (audio.pace_freed_count < 4) return BUFFER_NS;
    const int n = std::min(audio.pace_freed_count, PACE_SPAN);
    const int last = (audio.pace_freed_count - 1) % PACE_SPAN, first = (audio.pace_freed_count - n) % PACE_SPAN;
    return (audio.pace_freed[last] - audio.pace_freed[first]) / (n - 1);
}

// After the first frame of a buffer: the freed buffer tells where the device stands.
static void pace_buffer_started() {
    pace_note_freed();  // freed by now: the frame waited for it
    const int64_t freed = audio.pace_freed_ns;
    if (audio.pace_freed_count > 0) {
        const int64_t gap = freed - audio.pace_freed[(audio.pace_freed_count - 1) % PACE_SPAN];
        // a stall or a spell with sound off breaks the run: measure afresh
        if (gap < BUFFER_NS / 4 || gap > BUFFER_NS * 2) audio.pace_freed_count = 0;
    }
    audio.pace_freed[audio.pace_freed_count % PACE_SPAN] = freed;
    audio.pace_freed_count++;
    // an eighth of the error, spread over this buffer's frames
    audio.pace_steer_ns = (freed + PACE_LEAD_NS - audio.pace_deadline_ns) / 8 / AUDIO_SLOTS;
    audio.pace_watch = (audio.buffer_index + 1) % AUDIO_BUFFER_COUNT;
    audio.pace_freed_ns = -1;
}

void host_scale_volume(int16_t* out, const int16_t* in, std::size_t count, int percent) {
    for (std::size_t i = 0; i < count; i++)
        out[i] = int16_t(std::clamp(int32_t(in[i]) * percent / 100, -32768, 32767));
}

int host_audio_open() {
    audio.open = 0;
    if (!platform || !platform->audio_open(AUDIO_RATE, AUDIO_BUFFER_COUNT, AUDIO_BUFFER_BYTES)) {
        if (platform) {
            platform->menu_set_greyed(ID_SOUND_ON, true);
            platform->menu_set_greyed(ID_SOUND_OFF, true);
        }
        return 0;  // silent running
    }
    audio.open = 1;
    static_cast<HostAudioOpen&>(audio) = HostAudioOpen{};
    for (int i = 0; i < AUDIO_BUFFER_COUNT; i++)
        if (!platform->audio_write(i, audio.buffers[i])) return -1;
    audio.pace_last_tick = platform->ticks_ms();
    return 0;
}

void host_audio_close() {
    if (audio.open && platform) {
        const std::size_t filled = std::size_t(audio.slot) * AUDIO_SLOT_BYTES + std::size_t(audio.half) * AUDIO_SLOT_BYTES / 2;
        if (filled) platform->audio_tail(audio.buffers[audio.buffer_index], filled);
        platform->audio_close();
    }
    audio.open = 0;
}

static void mix_dispatch(int16_t* out, int count) {
    if (player_silent()) {
        // a rewind step's picture: its sound would run forwards
        std::memset(out, 0, std::size_t(count) * 4);
        return;
    }
    if (const auto mix = emu_machine().mix) mix(out, AUDIO_RATE, count);
    else std::memset(out, 0, std::size_t(count) * 4);
    platform->audio_mixed(out, count);
    soundlog_write_event(0xFFFF, 0xFF);  // frame marker of a recording
}

// ---- silent pacing ----------------------------------------------------------------------
// With sound off or no device nothing drains a queue, so each frame waits for its share of
// real time against a deadline of its own: 44100/736 frames a second (twice that in fast
// forward) whatever the frame skip, which then only leaves out drawing.
constexpr int64_t FRAME_NS = int64_t(AUDIO_FRAME_PAIRS) * 1000000000 / AUDIO_RATE;
constexpr int64_t SILENT_RESTART_NS = 100000000;  // further off than this: start from now

static void silent_wait() {
    const uint32_t t0 = platform->ticks_ms();
    int64_t now = pace_clock();
    if (audio.silent_deadline_ns < 0 || now - audio.silent_deadline_ns > SILENT_RESTART_NS ||
        audio.silent_deadline_ns - now > SILENT_RESTART_NS)
        audio.silent_deadline_ns = now;
    audio.silent_deadline_ns += input.fast_forward ? FRAME_NS / 2 : FRAME_NS;
    for (bool pumped = false;;) {
        if (!pumped) platform->pump_messages();
        now = pace_clock();
        if (now >= audio.silent_deadline_ns) break;
        pumped = platform->wait_messages(int(std::min<int64_t>((audio.silent_deadline_ns - now + 999999) / 1000000, 1000)), -1);
    }
    audio.timing_debt += int(t0 - platform->ticks_ms());  // waiting is not lag
}

int host_audio_frame() {
    if (!audio.open || !settings.sound_enabled) {
        // Nothing is mixed; a recording still gets its frame marker, so that it plays back
        // at the speed it was recorded.
        soundlog_write_event(0xFFFF, 0xFF);
        if (platform) silent_wait();
        return 0;
    }
    const uint32_t t0 = platform->ticks_ms();
    const bool buffer_start = audio.slot == 0 && audio.half == 0;
    pace_note_freed();
    pace_wait();
    // Wait for the buffer to be filled, as the queue demands.
    for (bool pumped = false;;) {
        if (!pumped) platform->pump_messages();
        if (platform->audio_done(audio.buffer_index)) break;
        pumped = platform->wait_messages(1000, audio.buffer_index);
    }
    const uint32_t t1 = platform->ticks_ms();
    audio.timing_debt += int(t0 - t1);  // waiting is not lag
    const int64_t release = pace_clock();
    if (buffer_start) pace_buffer_started();
    const int64_t frame_ns = pace_buffer_ns() / AUDIO_SLOTS + audio.pace_steer_ns;
    const int64_t share = input.fast_forward ? frame_ns / 2 : frame_ns;
    // Far behind (a slow frame, a held menu): start again from now rather than rush.
    if (release - audio.pace_deadline_ns > share / 2) audio.pace_deadline_ns = release;
    audio.pace_deadline_ns += share;

    int16_t* buf = audio.buffers[audio.buffer_index];
    if (input.fast_forward) {
        mix_dispatch(buf + (audio.slot * AUDIO_SLOT_BYTES + audio.half * AUDIO_SLOT_BYTES / 2) / 2,
                     AUDIO_FRAME_PAIRS / 2);
        audio.half = 1 - audio.half;
        if (audio.half == 1) return 0;
    } else {
        mix_dispatch(buf + audio.slot * AUDIO_SLOT_BYTES / 2, AUDIO_FRAME_PAIRS);
        audio.half = 0;
    }
    if (audio.slot < AUDIO_SLOTS - 1) {
        audio.slot++;
        return 0;
    }
    const bool ok = platform->audio_write(audio.buffer_index, buf);
    audio.slot = 0;
    audio.buffer_index = (audio.buffer_index + 1) % AUDIO_BUFFER_COUNT;
    return ok ? 0 : -1;
}

void host_pump_messages() {
    if (!platform) return;
    uint32_t now = platform->ticks_ms();
    platform->pump_messages();
    if (settings.frame_skip_choice != -1) return;
    if (input.fast_forward) audio.timing_debt += 8;
    audio.timing_debt += int(now - audio.last_tick) - 16;
    audio.last_tick = now;
    if (audio.timing_debt > 500) {
        audio.timing_debt = 0;
        settings.frame_skip = 0;
    } else if (audio.timing_debt > 0) {
        settings.frame_skip = 10;
    } else if (audio.timing_debt > -100) {
        settings.frame_skip = 0;
    } else {
        // far ahead of real time: wait it out, sleeping rather than spinning; a message
        // waits no longer than a turn of the platform's wait
        while (audio.timing_debt <= -100) {
            const bool pumped = platform->wait_messages(-99 - audio.timing_debt, -1);
            now = platform->ticks_ms();
            audio.timing_debt += int(now - audio.last_tick);
            audio.last_tick = now;
            if (!pumped) platform->pump_one_message();
            // that message may have chosen a fixed frame skip, which the pacing keeps
            if (settings.frame_skip_choice != -1) return;
            settings.frame_skip = 0;
        }
    }
}
