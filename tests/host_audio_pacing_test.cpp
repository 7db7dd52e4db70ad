// Audio queue and pacing against a fake platform: a clock that moves only when the host
// sleeps or waits (or a frame's work is charged), and a sound device whose callback takes
// fixed chunks at its own rate, as a real device thread does.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "control/emu.h"
#include "host/host.h"
#include "pce/pce.h"
#include "pce/psg.h"
#include "platform/platform.h"

namespace {

struct FakePlatform : Platform {
    double now_us = 0;
    long ticks_calls = 0, sleeps = 0, waits = 0, pumps = 0;
    std::vector<std::pair<int, bool>> greyed;
    // the device
    bool device_ok = true, write_ok = true;
    double chunk_us = 512 * 1e6 / 44100;  // one callback's worth of time
    int chunk_pairs = 512;
    double next_callback_us = 0;
    std::size_t buffer_pairs = 0;
    std::deque<std::pair<int, std::size_t>> queue;  // buffer, pairs left
    bool done_flags[3] = {true, true, true};
    long underruns = 0;
    std::vector<std::vector<int16_t>> written;
    std::vector<int> written_index;

    void callback() {
        std::size_t want = std::size_t(chunk_pairs);
        while (want > 0 && !queue.empty()) {
            const std::size_t n = std::min(want, queue.front().second);
            want -= n;
            queue.front().second -= n;
            if (queue.front().second == 0) {
                done_flags[queue.front().first] = true;
                queue.pop_front();
            }
        }
        if (want > 0) underruns++;
        next_callback_us += chunk_us;
    }
    void advance(double us) {
        const double to = now_us + us;
        while (next_callback_us <= to) callback();
        now_us = to;
    }

    bool window_create(const std::string&, int, int, const std::vector<PlatformMenuItem>&) override { return true; }
    void window_set_client_size(int, int) override {}
    void menu_set_checked(int, bool) override {}
    void menu_set_greyed(int id, bool g) override { greyed.push_back({id, g}); }
    int window_set_fullscreen(bool) override { return 0; }
    void blit(const uint8_t*, int, int, int, const uint32_t*) override {}
    void pump_messages() override { pumps++; }
    std::function<void()> one_message;  // delivered by the next pump_one_message
    bool pump_one_message() override {
        if (!one_message) return false;
        const auto m = std::move(one_message);
        one_message = nullptr;
        m();
        return true;
    }
    std::optional<std::string> open_file_dialog(const std::vector<PlatformFileFilter>&, const std::string&,
                                                const std::string&) override {
        return std::nullopt;
    }
    void message_box(const std::string&, const std::string&) override {}
    bool audio_open(int, int, std::size_t bytes) override {
        buffer_pairs = bytes / 4;
        next_callback_us = now_us + chunk_us;
        return device_ok;
    }
    bool audio_write(int index, const int16_t* samples) override {
        if (!write_ok || !done_flags[index]) return false;
        done_flags[index] = false;
        queue.push_back({index, buffer_pairs});
        written.emplace_back(samples, samples + buffer_pairs * 2);
        written_index.push_back(index);
        return true;
    }
    bool audio_done(int index) override { return done_flags[index]; }
    void audio_wait(int index, int timeout_ms) override {
        waits++;
        const double limit = now_us + timeout_ms * 1000.0;
        while (!done_flags[index] && next_callback_us <= limit) {
            now_us = next_callback_us;
            callback();
        }
        if (!done_flags[index]) now_us = limit;
    }
    void audio_close() override {}
    bool joystick_query(PlatformJoystick&) override { return false; }
    uint32_t ticks_ms() override {
        ticks_calls++;
        return uint32_t(uint64_t(now_us) / 1000);
    }
    void sleep_ms(int ms) override {
        sleeps++;
        advance(ms * 1000.0);
    }
};

struct Pacing : testing::Test {
    FakePlatform fake;
    void SetUp() override {
        platform_install(&fake);
        emu.machine_type = MACHINE_PCE;
        pce_psg_init();
        settings.reset();
        input.reset();
        audio.reset();
    }
    void TearDown() override {
        host_audio_close();
        platform_install(nullptr);
        input.reset();
    }
    // A tone on channel 0, so that every slot's samples differ from the last.
    static void tone() {
        pce_psg_write(0, 0);
        pce_psg_write(2, 0x37);
        pce_psg_write(4, 0x1F);
        pce_psg_write(5, 0xFF);
    }
    // The continuous stream of samples the mixer makes for `pairs` pairs from a fresh start.
    static std::vector<int16_t> reference(int pairs) {
        int8_t noise[PSG_NOISE_SIZE];
        std::copy(pce.psg.noise, pce.psg.noise + PSG_NOISE_SIZE, noise);
        pce_psg_init();
        std::copy(noise, noise + PSG_NOISE_SIZE, pce.psg.noise);
        tone();
        std::vector<int16_t> out(std::size_t(pairs) * 2);
        pce_psg_mix(out.data(), AUDIO_RATE, pairs);
        pce_psg_init();
        std::copy(noise, noise + PSG_NOISE_SIZE, pce.psg.noise);
        tone();
        return out;
    }
};

TEST_F(Pacing, PumpStepSetsTheAutomaticFrameSkipFromTheDebt) {
    struct Case {
        const char* what;
        int choice, ff, debt, elapsed;
        int want_skip, want_debt;
    };
    const Case cases[] = {
        {"above 500: start again", -1, 0, 400, 117, 0, 0},
        {"exactly 500 is only behind", -1, 0, 400, 116, 10, 500},
        {"above 0: skip frames", -1, 0, 0, 26, 10, 10},
        {"0 is not behind", -1, 0, 0, 16, 0, 0},
        {"above -100: draw every frame", -1, 0, -50, 6, 0, -60},
        {"fast-forward charges 8 ms more", -1, -1, 0, 16, 10, 8},
        {"a fixed frame skip is never changed", 100, 0, 0, 900, 100, 0},
        {"nor a fixed skip of 0", 0, 0, -300, 0, 0, -300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.frame_skip_choice = c.choice;
        settings.frame_skip = c.choice == -1 ? 5 : c.choice;
        input.fast_forward = c.ff;
        audio.timing_debt = c.debt;
        audio.last_tick = uint32_t(fake.now_us / 1000);
        fake.advance(c.elapsed * 1000.0);
        const long sleeps = fake.sleeps;
        host_pump_messages();
        EXPECT_EQ(settings.frame_skip, c.want_skip);
        EXPECT_EQ(audio.timing_debt, c.want_debt);
        EXPECT_EQ(fake.sleeps, sleeps) << "no wait unless 100 ms ahead";
    }
}

TEST_F(Pacing, FarAheadThePumpSleepsUntilLessThan100MsAhead) {
    audio.last_tick = 0;
    audio.timing_debt = -140;
    host_pump_messages();  // charges 16: -156
    EXPECT_GT(audio.timing_debt, -100);
    EXPECT_EQ(settings.frame_skip, 0);
    EXPECT_NEAR(fake.now_us / 1000, 57, 1);
    EXPECT_GE(fake.sleeps, 1);
    EXPECT_LE(fake.ticks_calls, 2 * fake.sleeps + 3) << "each turn sleeps: no spinning";
    // with a fixed frame skip the same debt holds nothing back
    settings.frame_skip_choice = 3;
    audio.timing_debt = -1000;
    const double t = fake.now_us;
    host_pump_messages();
    EXPECT_EQ(fake.now_us, t);
    EXPECT_EQ(settings.frame_skip, 0);
}

// A menu choice dispatched by the far-ahead wait is a fixed frame skip from then on.
TEST_F(Pacing, AFixedFrameSkipChosenWhileThePacingWaitsIsKept) {
    for (const int id : {40016, 40012, 40008}) {
        SCOPED_TRACE(id);
        settings.frame_skip_choice = settings.frame_skip = -1;
        audio.last_tick = uint32_t(fake.now_us / 1000);
        audio.timing_debt = -140;
        fake.one_message = [id] { host_on_command(id); };
        host_pump_messages();
        const int want = id == 40016 ? 100 : id == 40012 ? 4 : 0;
        EXPECT_EQ(settings.frame_skip_choice, want);
        EXPECT_EQ(settings.frame_skip, want);
        for (int f = 0; f < 5; f++) host_pump_messages();
        EXPECT_EQ(settings.frame_skip, want);
    }
}

// Frames as a machine runs them: its work, the picture, the pad poll, the sound frame.
// Returns the times the pictures were presented.
std::vector<double> run_frames(FakePlatform& fake, int frames, double work_us);

// No device, or sound off: nothing is mixed, and the frames still keep to real time
// (44100/736 a second, twice that in fast forward) whatever the frame skip.
TEST_F(Pacing, SilentFramesAreHeldToRealTimeInEveryMode) {
    struct Case { const char* what; bool device; int choice; int ff; double work_ms; };
    const Case cases[] = {
        {"no device, automatic", false, -1, 0, 2.0},
        {"no device, skip 0", false, 0, 0, 2.0},
        {"no device, skip 100", false, 100, 0, 0.3},
        {"no device, skip 4, fast-forward", false, 4, -1, 1.0},
        {"no device, automatic, fast-forward", false, -1, -1, 1.0},
        {"sound off, skip 10", true, 10, 0, 0.5},
        {"sound off, automatic, heavy frames", true, -1, 0, 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fake = FakePlatform{};
        fake.device_ok = c.device;
        ASSERT_EQ(host_audio_open(), 0);
        EXPECT_EQ(audio.open, c.device ? 1 : 0);
        settings.sound_enabled = c.device ? 0 : 1;
        settings.frame_skip_choice = settings.frame_skip = c.choice;
        input.fast_forward = c.ff;
        const std::size_t written = fake.written.size();
        const int frames = 1200;
        const std::vector<double> t = run_frames(fake, frames, c.work_ms * 1000);
        const double fps = (frames - 61) / ((t.back() - t[60]) / 1e6);
        EXPECT_NEAR(fps, (c.ff ? 2 : 1) * 44100.0 / 736, 0.3);
        EXPECT_EQ(settings.frame_skip, c.choice == -1 ? 0 : c.choice);
        EXPECT_EQ(fake.written.size(), written) << "nothing is mixed or queued";
        EXPECT_LT(fake.pumps + fake.sleeps, 30L * frames) << "waits sleep";
    }
    if (!HasFailure()) {
        // the sound items are greyed without a device
        fake = FakePlatform{};
        fake.device_ok = false;
        host_audio_open();
        const std::vector<std::pair<int, bool>> want = {{ID_SOUND_ON, true}, {ID_SOUND_OFF, true}};
        EXPECT_EQ(fake.greyed, want);
    }
}

TEST_F(Pacing, SlotsFillABufferThatIsThenQueued) {
    ASSERT_EQ(host_audio_open(), 0);
    ASSERT_EQ(fake.written.size(), 3u);  // three silent buffers prime the queue
    for (const auto& b : fake.written)
        EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](int16_t s) { return s == 0; }));
    const std::vector<int16_t> want = reference(AUDIO_FRAME_PAIRS * 8 + 368);

    for (int f = 0; f < 7; f++) host_audio_frame();
    EXPECT_EQ(fake.written.size(), 3u);
    EXPECT_EQ(audio.slot, 7);
    host_audio_frame();
    ASSERT_EQ(fake.written.size(), 4u);
    EXPECT_EQ(fake.written_index.back(), 0);
    EXPECT_EQ(fake.written.back(), std::vector<int16_t>(want.begin(), want.begin() + AUDIO_BUFFER_BYTES / 2));
    EXPECT_EQ(audio.buffer_index, 1);
    EXPECT_EQ(audio.slot, 0);

    // sound off: nothing mixed, nothing queued
    settings.sound_enabled = 0;
    const std::size_t n = fake.written.size();
    for (int f = 0; f < 20; f++) EXPECT_EQ(host_audio_frame(), 0);
    EXPECT_EQ(fake.written.size(), n);
    EXPECT_EQ(audio.slot, 0);
}

TEST_F(Pacing, FastForwardFillsHalfSlotsAndLettingGoRefillsTheSlot) {
    ASSERT_EQ(host_audio_open(), 0);
    const std::vector<int16_t> want = reference(AUDIO_FRAME_PAIRS * 8 + 368);
    input.fast_forward = -1;
    for (int f = 0; f < 16; f++) host_audio_frame();
    ASSERT_EQ(fake.written.size(), 4u);
    // two frames per slot: the same stream as eight whole frames, at twice the frame rate
    EXPECT_EQ(fake.written.back(), std::vector<int16_t>(want.begin(), want.begin() + AUDIO_BUFFER_BYTES / 2));

    // Shift released after one half: the next frame fills the whole slot from its start
    const std::vector<int16_t> next = reference(368 + AUDIO_FRAME_PAIRS * 8);
    host_audio_frame();
    EXPECT_EQ(audio.half, 1);
    input.fast_forward = 0;
    for (int f = 0; f < 8; f++) host_audio_frame();
    EXPECT_EQ(audio.half, 0);
    ASSERT_EQ(fake.written.size(), 5u);
    EXPECT_EQ(fake.written.back(), std::vector<int16_t>(next.begin() + 368 * 2, next.end()));
}

TEST_F(Pacing, ARejectedBufferReportsAnErrorAndTheQueueGoesOn) {
    ASSERT_EQ(host_audio_open(), 0);
    fake.write_ok = false;
    for (int f = 0; f < 7; f++) EXPECT_EQ(host_audio_frame(), 0);
    EXPECT_EQ(host_audio_frame(), -1);
    fake.write_ok = true;
    for (int f = 0; f < 8; f++) EXPECT_EQ(host_audio_frame(), 0);
    EXPECT_EQ(fake.written_index.back(), 1);
}

// Frames as a machine runs them: its work, the picture, the pad poll, the sound frame.
// Returns the times the pictures were presented.
std::vector<double> run_frames(FakePlatform& fake, int frames, double work_us) {
    std::vector<double> presents;
    for (int f = 0; f < frames; f++) {
        fake.advance(work_us);
        presents.push_back(fake.now_us);
        host_poll_input();
        host_audio_frame();
    }
    return presents;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::size_t(p * double(v.size() - 1))];
}

TEST_F(Pacing, FramesAreHeldToTheirShareOfRealTime) {
    struct Case {
        const char* what;
        int chunk_pairs;     // the device's callback size
        double clock_skew;   // device rate against the system clock
        double work_ms;      // emulation time per frame
        int ff;
    };
    const Case cases[] = {
        {"512-pair callbacks, light frames", 512, 1.0, 2.0, 0},
        {"2048-pair callbacks, heavy frames", 2048, 1.0, 12.0, 0},
        {"device 0.5% slow", 1024, 0.995, 4.0, 0},
        {"device 0.5% fast", 1024, 1.005, 4.0, 0},
        {"device 5.5% fast, as one timed by whole-millisecond sleeps", 512, 1.055, 3.0, 0},
        {"device 3% slow, heavy frames", 512, 0.97, 14.0, 0},
        {"fast-forward", 512, 1.0, 2.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fake = FakePlatform{};
        fake.chunk_pairs = c.chunk_pairs;
        fake.chunk_us = c.chunk_pairs * 1e6 / 44100 / c.clock_skew;
        ASSERT_EQ(host_audio_open(), 0);
        input.fast_forward = c.ff;
        const int frames = c.ff ? 1200 : 600;  // ten seconds
        const std::vector<double> presents = run_frames(fake, frames, c.work_ms * 1000);
        std::vector<double> gaps;
        for (std::size_t i = 30; i < presents.size(); i++)  // after the first half second
            gaps.push_back((presents[i] - presents[i - 1]) / 1000);
        const double frame_ms = c.ff ? 736 / 44.1 / 2 : 736 / 44.1;
        EXPECT_NEAR(percentile(gaps, 0.5), frame_ms / c.clock_skew, 1.0);
        EXPECT_LT(percentile(gaps, 0.95), frame_ms / c.clock_skew + 3.0);
        EXPECT_GT(percentile(gaps, 0.05), frame_ms / c.clock_skew - 3.0) << "no bursts";
        EXPECT_EQ(fake.underruns, 0);
        EXPECT_EQ(settings.frame_skip, 0);
        EXPECT_LT(fake.pumps + fake.sleeps + fake.waits, 20L * frames) << "waits sleep or block";
        // sound at its pitch: the buffers queued match what the device played
        EXPECT_NEAR(double(fake.written.size() - 3) * 5888 * 1e6 / 44100 / c.clock_skew, fake.now_us, 3e5);
    }
}

}  // namespace
