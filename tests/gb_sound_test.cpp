// GAMEBOY sound: register decode into channel parameters, lengths, envelopes and the sweep
// stepped per frame, the mix (pitch, routing, ramps, mutes), and the sound state block.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "control/state.h"
#include "gb/sound.h"
#include "host/host.h"
#include "tests/support.h"

namespace {

struct GbSound : testing::Test {
    std::vector<int16_t> out = std::vector<int16_t>(736 * 2);
    void SetUp() override {
        gb_power_on();
        gb_sound_open();
        for (int& c : settings.channel_enabled) c = 1;
        w(0xFF24, 0x77);  // both sides full
        w(0xFF25, 0xFF);
    }
    void TearDown() override {
        for (int& c : settings.channel_enabled) c = 1;
    }
    static void w(uint16_t a, uint8_t v) { gb_sound_write(a, v); }
    void mix() { gb_sound_mix(out.data(), 44100, 736); }
    // Largest left and right magnitude of one mixed frame.
    std::pair<int, int> peak() {
        mix();
        int l = 0, r = 0;
        for (std::size_t i = 0; i < out.size(); i += 2) {
            l = std::max(l, std::abs(int(out[i])));
            r = std::max(r, std::abs(int(out[i + 1])));
        }
        return {l, r};
    }
    void square_on_channel1(uint8_t nr14) {
        w(0xFF11, 0x00);
        w(0xFF12, 0xF0);
        w(0xFF13, 0x00);
        w(0xFF14, nr14);
    }
};

TEST_F(GbSound, TriggeredSquareSoundsAtItsPitchAndVolume) {
    square_on_channel1(0x87);
    const GbChannel& c = gb.sound.channels[0];
    EXPECT_EQ(c.volume, 15);
    EXPECT_EQ(c.freq, 0x700);
    EXPECT_EQ(c.wave, gb.sound.duty_tables[0]);
    mix();  // the level ramps up one unit a sample to 15 x 7
    EXPECT_LE(std::abs(out[0]), 16);
    EXPECT_EQ(c.level_left, 105);
    mix();
    // 131072 / (2048 - 0x700) = 512 Hz: 8 or 9 rising edges in 736 samples, high 1/8 of the time
    int edges = 0, high = 0;
    for (std::size_t i = 2; i < out.size(); i += 2) {
        if (out[i] > 0 && out[i - 2] <= 0) edges++;
        if (out[i] > 0) high++;
    }
    EXPECT_GE(edges, 8);
    EXPECT_LE(edges, 9);
    EXPECT_NEAR(high, 736 / 8, 12);
    EXPECT_EQ(peak().first, 105 * 16);
}

TEST_F(GbSound, LengthCounterSilencesAfterItsFrames) {
    square_on_channel1(0xC7);
    EXPECT_EQ(gb.sound.channels[0].length_left, 16);  // (64 x 60) / 256 + 1
    int sounding = 0;
    for (int f = 0; f < 20; f++) {
        if (gb.sound.channels[0].length_left != 0) sounding++;
        gb_sound_step();
    }
    EXPECT_EQ(sounding, 16);
    peak();
    EXPECT_EQ(peak(), std::make_pair(0, 0));  // ramped down, then skipped
    // without the length bit it keeps sounding
    square_on_channel1(0x87);
    for (int f = 0; f < 20; f++) gb_sound_step();
    EXPECT_GT(peak().first, 0);
}

TEST_F(GbSound, SilentChannels) {
    square_on_channel1(0x80);  // freq 0
    EXPECT_EQ(peak(), std::make_pair(0, 0));
    w(0xFF13, 0x80);
    w(0xFF1A, 0x80);  // channel 3 at volume 0
    w(0xFF1C, 0x00);
    w(0xFF1D, 0x40);
    w(0xFF1E, 0x87);
    EXPECT_GT(peak().first, 0);
    w(0xFF11, 0xC0);
    gb_sound_write(0xFF12, 0x00);
    w(0xFF14, 0x80);
    peak();
    EXPECT_EQ(peak(), std::make_pair(0, 0));
}

TEST_F(GbSound, EnvelopeStepsEveryPeriodOver64Seconds) {
    w(0xFF12, 0xF3);
    w(0xFF14, 0x80);
    std::vector<int> volumes;
    for (int f = 0; f < 50; f++) {
        gb_sound_step();
        volumes.push_back(gb.sound.channels[0].volume);
    }
    // the trigger loads the timer with the period itself, so the first step comes at once;
    // then 3 x 60 - 64 per frame: a step about every 3 frames
    EXPECT_EQ(volumes[0], 14);
    EXPECT_EQ(volumes[1], 14);
    EXPECT_EQ(volumes[2], 13);
    EXPECT_EQ(volumes[5], 12);
    EXPECT_EQ(volumes.back(), 0);
    // rising envelope stops at 15
    w(0xFF17, 0x09);
    for (int f = 0; f < 200; f++) gb_sound_step();
    EXPECT_EQ(gb.sound.channels[1].volume, 15);
}

TEST_F(GbSound, SweepPastTheTopSilencesTheChannel) {
    w(0xFF10, 0x11);  // period 1, up, shift 1
    square_on_channel1(0x87);
    int steps = 0;
    while (gb.sound.channels[0].freq != 0 && steps < 20) {
        gb_sound_step();
        steps++;
    }
    EXPECT_EQ(gb.sound.channels[0].freq, 0);
    EXPECT_EQ(gb.sound.channels[0].length_left, 0);
    EXPECT_LT(steps, 5);
    peak();
    EXPECT_EQ(peak(), std::make_pair(0, 0));
}

TEST_F(GbSound, WaveRamNoiseAndChannel3Levels) {
    w(0xFF30, 0x12);
    EXPECT_EQ(gb.sound.wave_samples[0], -14);
    EXPECT_EQ(gb.sound.wave_samples[16], -12);
    const int level[4] = {0, 8, 4, 2};
    for (int v = 0; v < 4; v++) {
        w(0xFF1C, uint8_t(v << 5));
        EXPECT_EQ(gb.sound.channels[2].volume, level[v]);
    }
    // noise: a rate from NR43, cleared at the frame step when it leaves 0-2047
    w(0xFF22, 0x00);
    EXPECT_EQ(gb.sound.channels[3].freq, 2047);
    w(0xFF22, 0x2F);
    EXPECT_EQ(gb.sound.channels[3].freq, 2048 - (2 << 15));
    gb_sound_step();
    EXPECT_EQ(gb.sound.channels[3].freq, 0);
}

TEST_F(GbSound, RoutingAndMutes) {
    square_on_channel1(0x87);
    w(0xFF25, 0x0F);  // everything to the left side only
    peak();
    auto [l, r] = peak();
    EXPECT_GT(l, 0);
    EXPECT_EQ(r, 0);
    w(0xFF24, 0x30);  // master left 0, right 3
    w(0xFF25, 0xF0);
    peak();
    std::tie(l, r) = peak();
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 15 * 3 * 16);
    // a muted channel is skipped at once and its fields stand still
    settings.channel_enabled[0] = 0;
    const GbChannel before = gb.sound.channels[0];
    EXPECT_EQ(peak(), std::make_pair(0, 0));
    EXPECT_EQ(gb.sound.channels[0].phase, before.phase);
    EXPECT_EQ(gb.sound.channels[0].wave_pos, before.wave_pos);
    EXPECT_EQ(gb.sound.channels[0].level_right, before.level_right);
}

TEST_F(GbSound, RegistersReadBackAsWritten) {
    w(0xFF10, 0x7F);
    w(0xFF26, 0x00);
    w(0xFF3F, 0xA5);
    EXPECT_EQ(gb_sound_read(0xFF10), 0x7F);
    EXPECT_EQ(gb_sound_read(0xFF3F), 0xA5);
}

TEST_F(GbSound, DutyChangeKeepsTheWaveInItsHalf) {
    w(0xFF11, 0x80);
    EXPECT_EQ(gb.sound.channels[0].wave, gb.sound.duty_tables[2]);
    EXPECT_EQ(gb.sound.channels[0].wave_pos, 0);  // sample 0 of the old table was high
    gb.sound.channels[0].wave_pos = 13;           // a low sample
    w(0xFF11, 0xC0);
    EXPECT_EQ(gb.sound.channels[0].wave_pos, 12);
    w(0xFF11, 0xC0);                        // the same table: nothing changes
    EXPECT_EQ(gb.sound.channels[0].wave_pos, 12);
}

// ---- state block -----------------------------------------------------------------------------

struct GbSoundState : GbSound {
    TempDir dir;
    std::string path = dir.file("sound.bin");
    int save() {
        state_stream.file = std::fopen(path.c_str(), "wb");
        const int r = gb_sound_save_state();
        std::fclose(state_stream.file);
        state_stream.file = nullptr;
        return r;
    }
    int load(const std::vector<uint8_t>& bytes) {
        write_file(path, bytes);
        state_stream.file = std::fopen(path.c_str(), "rb");
        testing::internal::CaptureStdout();
        const int r = gb_sound_load_state();
        testing::internal::GetCapturedStdout();
        std::fclose(state_stream.file);
        state_stream.file = nullptr;
        return r;
    }
    static void put(std::vector<uint8_t>& b, int channel, int field, uint32_t v) {
        const std::size_t at = 13 + std::size_t(channel) * 96 + std::size_t(field) * 4;
        for (int k = 0; k < 4; k++) b[at + std::size_t(k)] = uint8_t(v >> (8 * k));
    }
};

TEST_F(GbSoundState, RoundTripsWithTheChannelsTables) {
    w(0xFF11, 0x80);  // duty table 2
    square_on_channel1(0x87);
    w(0xFF11, 0x80);
    mix();
    ASSERT_EQ(save(), 0);
    const std::vector<uint8_t> bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 13u + 4 * 96 + 16);
    EXPECT_EQ(bytes[13], 2);           // channel 1's table number
    EXPECT_EQ(bytes[13 + 3 * 96], 5);  // channel 4 plays the noise table
    EXPECT_EQ(bytes[bytes.size() - 3], 0x01);  // the last reserved word, 0x100
    const GbChannel c1 = gb.sound.channels[0];
    gb_sound_open();
    ASSERT_EQ(load(bytes), 0);
    EXPECT_EQ(gb.sound.channels[0].wave, gb.sound.duty_tables[2]);
    EXPECT_EQ(gb.sound.channels[0].phase, c1.phase);
    EXPECT_EQ(gb.sound.channels[0].level_left, c1.level_left);
    EXPECT_EQ(gb.sound.master_right, 7);
    ASSERT_EQ(save(), 0);
    EXPECT_EQ(read_file(path), bytes);
}

TEST_F(GbSoundState, FieldsThatIndexOrLoopAreChecked) {
    ASSERT_EQ(save(), 0);
    const std::vector<uint8_t> good = read_file(path);
    struct Case {
        int channel, field;
        uint32_t value;
    } bad[] = {
        {0, 0, 7},           // table number
        {2, 0, 0xFFFFFFFF},
        {0, 19, 0xFFFFFFFF}, // env_period -1 would never end the envelope loop
        {0, 21, 9},          // sweep_period
        {0, 23, 40},         // sweep_shift
        // values whose products and sums in the mix and the frame step would overflow
        {0, 5, 16},          // volume
        {1, 6, 0x40000000},  // level_left
        {0, 8, 0x40000000},  // prev_left
        {0, 10, 0x80000000}, // env_timer
        {0, 11, 0x7FFFFFFF}, // sweep_timer
        {0, 13, 2},          // to_left
        {0, 16, 0x7FFFFFFF}, // freq
        {0, 20, 0x7FFFFFFF}, // env_dir
        {4, 0, 8},           // master_left (the shared fields follow channel 4)
        {4, 1, 0xFFFFFFFF},  // master_right
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(testing::Message() << c.channel << " " << c.field);
        std::vector<uint8_t> b = good;
        put(b, c.channel, c.field, c.value);
        EXPECT_EQ(load(b), -1);
        EXPECT_EQ(gb.sound.channels[2].wave, gb.sound.wave_samples);  // nothing taken over
    }
    // a 32-sample table on channel 4 is played within its 32 samples
    std::vector<uint8_t> b = good;
    put(b, 3, 0, 0);
    put(b, 3, 1, 8000);
    ASSERT_EQ(load(b), 0);
    EXPECT_EQ(gb.sound.channels[3].wave_length, 32);
    w(0xFF21, 0xF0);
    w(0xFF22, 0x00);
    w(0xFF23, 0x80);
    mix();
    EXPECT_LT(gb.sound.channels[3].wave_pos, 32);
    // a square channel loaded with an 8192-sample table plays 32 samples again once a
    // duty write gives it a duty table (the mix read past the duty tables)
    for (uint32_t table : {5u, 6u}) {
        std::vector<uint8_t> s = good;
        put(s, 0, 0, table);
        put(s, 0, 1, 8000);
        ASSERT_EQ(load(s), 0);
        EXPECT_EQ(gb.sound.channels[0].wave_length, 8192);
        square_on_channel1(0x87);
        w(0xFF11, 0x80);
        EXPECT_EQ(gb.sound.channels[0].wave, gb.sound.duty_tables[2]);
        EXPECT_EQ(gb.sound.channels[0].wave_length, 32);
        mix();
        EXPECT_LT(gb.sound.channels[0].wave_pos, 32);
    }
    // a frequency of 2048 from the file is silent rather than a division by zero
    put(b, 0, 16, 2048);
    put(b, 0, 5, 15);
    ASSERT_EQ(load(b), 0);
    settings.channel_enabled[3] = 0;
    EXPECT_EQ(peak(), std::make_pair(0, 0));
}

}  // namespace
