// Audio output and pacing. The queue of three buffers of eight frame slots is the clock:
// filling a buffer that is still playing waits for it. host_pump_messages measures the
// lag behind real time and picks the automatic frame skip.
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
    for (;;) {
        platform->pump_messages();
        if (platform->audio_done(audio_buffer_index)) break;
        platform->audio_wait(audio_buffer_index, 2);
    }
    const uint32_t t1 = platform->ticks_ms();
    timing_debt += int(t0 - t1);  // waiting is not lag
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
