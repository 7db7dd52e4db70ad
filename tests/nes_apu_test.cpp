// FAMICOM sound: register decode, the frame step, the mixer, the state block and the
// sound log. The chip is used alone, as sound-log playback uses it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "control/emu.h"
#include "control/soundlog.h"
#include "control/soundlog_export.h"
#include "host/host.h"
#include "nes/apu.h"
#include "tests/nes_fixture.h"

namespace {

class NesApuTest : public testing::Test {
protected:
    void SetUp() override {
        nes_power_on();
        nes_apu_open();
        for (int& c : settings.channel_enabled) c = 1;
    }
    static ApuChannel& ch(int n) { return nes.apu.channels[n]; }
    static std::vector<int16_t> mix(int count = 736) {
        std::vector<int16_t> out(std::size_t(count) * 2);
        nes_apu_mix(out.data(), 44100, count);
        return out;
    }
};

TEST_F(NesApuTest, DutyChangeContinuesAtTheSameLevel) {
    nes_apu_write(0x4000, 0x00);  // 12.5 %
    ch(0).pos = 5;                // a low sample
    nes_apu_write(0x4000, 0x80);  // 50 %
    EXPECT_EQ(ch(0).pos, 12);
    EXPECT_LT(ch(0).wave[12], 0);
    ch(0).pos = 1;  // a high sample: restart at 0
    nes_apu_write(0x4000, 0xC0);
    EXPECT_EQ(ch(0).pos, 0);
    nes_apu_write(0x4000, 0xC0);  // same duty: position kept
    EXPECT_EQ(ch(0).pos, 0);
}

TEST_F(NesApuTest, LengthLoads) {
    const struct { uint32_t address; uint8_t v; int channel, counter; } cases[] = {
        {0x4003, 0x08, 0, 120}, {0x4007, 0xF8, 1, 23}, {0x400F, 0x08, 3, 2}, {0x400F, 0x18, 3, 2},
        {0x400B, 0x08, 2, 0},  // min(linear (0 + 2) / 3, 120)
    };
    for (const auto& c : cases) {
        nes_apu_write(c.address, c.v);
        EXPECT_EQ(ch(c.channel).counter, c.counter) << std::hex << c.address << " " << int(c.v);
    }
    nes_apu_write(0x4008, 0x7F);  // linear 127: 43 frames, capped by the length 120
    EXPECT_EQ(ch(2).counter, 43);
    EXPECT_EQ(ch(2).ctrl, 1);
}

TEST_F(NesApuTest, EnvelopeDecaysAndLoops) {
    nes_apu_write(0x4000, 0x1F);  // constant volume 15
    nes_apu_write(0x4003, 0x08);
    EXPECT_EQ(ch(0).volume, 120);
    nes_apu_write(0x4004, 0x00);  // envelope, period 0: 32 per frame
    nes_apu_write(0x4007, 0x08);
    nes_apu_write(0x400C, 0x20);  // noise, envelope with loop: 16 per frame
    nes_apu_write(0x400F, 0x08);
    std::vector<int> pulse, noise;
    for (int f = 0; f < 9; f++) {
        pulse.push_back(ch(1).volume);
        noise.push_back(ch(3).volume);
        nes_apu_frame();
    }
    EXPECT_EQ(pulse, (std::vector<int>{120, 88, 56, 24, 0, 0, 0, 0, 0}));
    EXPECT_EQ(noise, (std::vector<int>{120, 104, 88, 72, 56, 40, 24, 8, 120}));
    EXPECT_EQ(ch(0).volume, 120);
    EXPECT_EQ(ch(0).counter, 120 - 9);
    EXPECT_EQ(ch(3).counter, 2);  // halted
}

TEST_F(NesApuTest, SweepStepsTwiceThenOnce) {
    nes_apu_write(0x4000, 0x30);
    nes_apu_write(0x4001, 0x81);  // on, period bits 0, up, shift 1
    nes_apu_write(0x4002, 0x40);
    nes_apu_write(0x4003, 0x00);  // timer $040
    std::vector<int> timers;
    for (int f = 0; f < 3; f++) {
        nes_apu_frame();
        timers.push_back(ch(0).timer);
    }
    // $40 -> $61 -> $92 (two steps), -> $DC (one), -> $14B -> $1F1 (two)
    EXPECT_EQ(timers, (std::vector<int>{0x92, 0xDC, 0x1F1}));
    // overflow past $7FF silences the channel
    ch(0).timer = 0x700;
    nes_apu_frame();
    EXPECT_EQ(ch(0).timer, 0);
    EXPECT_EQ(ch(0).counter, 0);
}

TEST_F(NesApuTest, MixerPlaysAndFadesOut) {
    nes_apu_write(0x4015, 0x01);
    nes_apu_write(0x4000, 0xBF);  // 50 %, constant 15
    nes_apu_write(0x4002, 0xFD);
    nes_apu_write(0x4003, 0x00);  // timer 253: f = 7111, 444 Hz
    std::vector<int16_t> s = mix();
    int peak = 0, crossings = 0;
    for (std::size_t i = 2; i < s.size(); i += 2) {
        peak = std::max(peak, std::abs(int(s[i])));
        crossings += (s[i] > 0) != (s[i - 2] > 0);
        EXPECT_EQ(s[i], s[i + 1]);
    }
    EXPECT_EQ(peak, 16 * 120);
    EXPECT_NEAR(crossings, 2 * 444 * 736 / 44100, 2);
    // off by $4015: the level ramps down one step per sample instead of cutting
    nes_apu_write(0x4015, 0x00);
    s = mix(200);
    EXPECT_EQ(ch(0).level, 0);
    EXPECT_NE(s[2 * 50], 0);
    EXPECT_EQ(s[2 * 199], 0);
    // the host's channel switch silences it
    nes_apu_write(0x4015, 0x01);
    settings.channel_enabled[0] = 0;
    s = mix(100);
    for (int16_t v : s) EXPECT_EQ(v, 0);
}

TEST_F(NesApuTest, StateKeepsTheDutyAndBoundsWhatItReads) {
    nes_apu_write(0x4000, 0xC5);  // 75 %
    nes_apu_write(0x4013, 0x21);
    ch(0).pos = 7;
    state_stream.file = std::tmpfile();
    ASSERT_EQ(nes_apu_save_state(), 0);
    std::rewind(state_stream.file);
    nes_apu_reset();
    ASSERT_EQ(nes_apu_load_state(), 0);
    const int8_t* duty75 = ch(0).wave;
    EXPECT_EQ(ch(0).pos, 7);
    EXPECT_EQ(ch(0).vol_reg, 5);
    EXPECT_EQ(nes.apu.dmc_length, 0x21);
    nes_apu_reset();
    EXPECT_NE(ch(0).wave, duty75);
    // a waveform number and a position that only a file could make bad
    std::rewind(state_stream.file);
    std::fseek(state_stream.file, 13, SEEK_SET);
    const uint8_t bad[8] = {99, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    std::fwrite(bad, 1, 8, state_stream.file);
    std::rewind(state_stream.file);
    ASSERT_EQ(nes_apu_load_state(), 0);
    EXPECT_LT(ch(0).pos, 32);
    // every other field of channel 0 at its most: held to what the chip can reach
    std::fseek(state_stream.file, 13 + 4 * 2, SEEK_SET);
    const uint8_t ones[4 * 18] = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F,
                                  0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F};
    std::fwrite(ones, 1, sizeof ones, state_stream.file);
    std::fseek(state_stream.file, -4, SEEK_END);
    const uint8_t huge_length[4] = {0, 0, 0, 0x48};
    std::fwrite(huge_length, 1, 4, state_stream.file);
    std::rewind(state_stream.file);
    ASSERT_EQ(nes_apu_load_state(), 0);
    EXPECT_LE(ch(0).volume, 160);
    EXPECT_LE(ch(0).level, 160);
    EXPECT_LT(ch(0).phase, 1 << 24);
    EXPECT_LE(nes.apu.dmc_length, 256);
    nes_apu_frame();
    mix();
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
}

// Every write is logged, as address and value, before it takes effect.
TEST_F(NesApuTest, WritesGoToTheSoundLog) {
    soundlog.stream = std::tmpfile();
    nes_apu_write(0x4003, 0x08);
    nes_apu_write(0x4009, 0x55);
    const long n = std::ftell(soundlog.stream);
    std::rewind(soundlog.stream);
    uint8_t rec[6] = {};
    ASSERT_EQ(n, 6);
    ASSERT_EQ(std::fread(rec, 1, 6, soundlog.stream), 6u);
    EXPECT_EQ(std::vector<uint8_t>(rec, rec + 6), (std::vector<uint8_t>{0x03, 0x40, 0x08, 0x09, 0x40, 0x55}));
    std::fclose(soundlog.stream);
    soundlog.stream = nullptr;
}

// A FAMICOM recording plays back through the sound chip alone.
TEST_F(NesApuTest, RecordingPlaysBack) {
    TempDir dir;
    emu.machine_type = MACHINE_NES;
    emu.soundlog_path = dir.file("tune.snd");
    nes_apu_write(0x4000, 0x80);  // before the recording: part of its state block
    testing::internal::CaptureStdout();
    ASSERT_EQ(soundlog_start(), 0);
    nes_apu_write(0x4002, 0x34);
    soundlog_write_event(SOUNDLOG_FRAME_ADDRESS, SOUNDLOG_FRAME_VALUE);
    soundlog_stop();
    nes_apu_reset();
    ASSERT_EQ(soundlog_open(emu.soundlog_path), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(soundlog.machine, MACHINE_NES);
    EXPECT_EQ(ch(0).vol_reg, 0);  // envelope, from the recorded state
    EXPECT_EQ(ch(0).volume, 120);
    soundlog_play_frame();
    EXPECT_EQ(ch(0).timer, 0x34);
    soundlog_close();
    emu = Emu{};
}

// VGM: the NES APU command $B4 with $4000 as register 0, its clock at header offset $84.
TEST(NesApuVgm, WritesGoOutAsApuCommands) {
    const uint8_t records[] = {0x15, 0x40, 0x01, 0x02, 0x40, 0xFD, 0xFF, 0xFF, 0xFF, 0x13, 0x40, 0x20};
    const std::vector<uint8_t> v = soundlog_vgm_image(MACHINE_NES, {}, records, sizeof records);
    ASSERT_GT(v.size(), 0x100u);
    EXPECT_EQ(v[0x84] | v[0x85] << 8 | v[0x86] << 16 | v[0x87] << 24, 1789772);
    const std::vector<uint8_t> body(v.begin() + 0x100, v.end());
    EXPECT_EQ(body, (std::vector<uint8_t>{0xB4, 0x15, 0x01, 0xB4, 0x02, 0xFD, 0x61, 0xE0, 0x02, 0xB4, 0x13, 0x20,
                                          0x66}));
}

// A recording started after the game set up its channels: the VGM first writes what the
// state block holds, enables before note starts, since a player's chip starts silent.
TEST_F(NesApuTest, VgmStartsFromTheRecordedChannels) {
    nes_apu_write(0x4015, 0x05);  // pulse 1 and triangle on
    nes_apu_write(0x4000, 0xBF);  // 50 %, halt, constant 15
    nes_apu_write(0x4001, 0x9A);  // sweep on, period 2, down, shift 2
    nes_apu_write(0x4002, 0xFD);
    nes_apu_write(0x4003, 0x09);  // timer $1FD, length index 1 (120)
    nes_apu_write(0x4008, 0x85);
    nes_apu_write(0x400A, 0x40);
    nes_apu_write(0x400B, 0x10);  // length index 2; the note lasts (5 + 2) / 3 = 2 frames
    nes_apu_write(0x400C, 0x03);
    nes_apu_write(0x400E, 0x05);  // noise stays stopped: no $400F
    state_stream.file = std::tmpfile();
    ASSERT_EQ(nes_apu_save_state(), 0);
    const long n = std::ftell(state_stream.file);
    std::vector<uint8_t> block(static_cast<std::size_t>(n));
    std::rewind(state_stream.file);
    ASSERT_EQ(std::fread(block.data(), 1, block.size(), state_stream.file), block.size());
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
    const std::vector<uint8_t> v = soundlog_vgm_image(MACHINE_NES, block, nullptr, 0);
    ASSERT_GT(v.size(), 0x100u);
    const std::vector<uint8_t> body(v.begin() + 0x100, v.end());
    EXPECT_EQ(body, (std::vector<uint8_t>{0xB4, 0x15, 0x05,  // enables first
                                          0xB4, 0x00, 0xBF, 0xB4, 0x01, 0x9A, 0xB4, 0x02, 0xFD, 0xB4, 0x03, 0x09,
                                          0xB4, 0x04, 0x30, 0xB4, 0x05, 0x00, 0xB4, 0x06, 0x00,  // pulse 2 off
                                          0xB4, 0x08, 0x85, 0xB4, 0x0A, 0x40, 0xB4, 0x0B, 0x10,
                                          0xB4, 0x0C, 0x03, 0xB4, 0x0E, 0x05, 0x66}));
}

// A melody program, run headless, fills the WAV with sound.
TEST(NesApuPrograms, TwinkleSounds) {
    const std::string roms = shared_roms_dir();
    if (roms.empty()) GTEST_SKIP() << "shared ROM folder missing";
    TempDir dir;
    const std::string wav = dir.file("out.wav");
    const ProgramRun r = run_triemu({"--headless", "--frames", "120", "--wav", wav,
                                     roms + "/nes/homebrew/peterlemon/Twinkle.nes"});
    ASSERT_EQ(r.status, 0);
    const std::vector<uint8_t> bytes = read_file(wav);
    ASSERT_GT(bytes.size(), 44u);
    long loud = 0;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        loud += std::abs(int(int16_t(bytes[i] | bytes[i + 1] << 8))) > 500;
    EXPECT_GT(loud, long(bytes.size() / 8));
}

}  // namespace
