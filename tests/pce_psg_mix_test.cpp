// The PSG's registers and its mixer: rates from the registers, gains, noise, muting,
// half-length frames and the shared waveform index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/rand.h"
#include "base/record.h"
#include "control/emu.h"
#include "host/host.h"
#include "pce/pce.h"
#include "pce/psg.h"

namespace {

struct Psg : testing::Test {
    void SetUp() override {
        pce_psg_init();
        for (int& c : settings.channel_enabled) c = 1;
    }
    static void on(int c, int r, uint8_t v) {
        pce_psg_write(0, uint8_t(c));
        pce_psg_write(uint32_t(r), v);
    }
    // A loud channel: full volume, both sides at full level.
    static void loud(int c, int period) {
        on(c, 2, uint8_t(period));
        on(c, 3, uint8_t(period >> 8));
        on(c, 4, 0x1F);
        on(c, 5, 0xFF);
    }
    static void constant_wave(int c, uint8_t v) {
        pce_psg_write(0, uint8_t(c));
        for (int i = 0; i < 32; i++) pce_psg_write(6, v);
    }
    static std::vector<int16_t> mix(int pairs) {
        std::vector<int16_t> out(std::size_t(pairs) * 2 + 2, 0x5A5A);  // one guard pair
        pce_psg_mix(out.data(), 44100, pairs);
        EXPECT_EQ(out[out.size() - 2], 0x5A5A) << "mixer wrote past its count";
        out.resize(std::size_t(pairs) * 2);
        return out;
    }
};

TEST_F(Psg, SilentAfterInitThenASquareWaveAtOnce) {
    for (int16_t s : mix(736)) ASSERT_EQ(s, 0);
    loud(0, 0x100);
    const std::vector<int16_t> out = mix(736);
    int lo = 0, hi = 0, between = 0;
    for (std::size_t k = 0; k < out.size(); k += 2) {
        EXPECT_EQ(out[k], out[k + 1]);  // balance 0xFF: both sides alike
        lo = std::min<int>(lo, out[k]);
        hi = std::max<int>(hi, out[k]);
        if (out[k] > -1856 && out[k] < 1856) between++;
    }
    EXPECT_EQ(lo, -116 * 16);  // init waveform: -16 then +16, gain 116
    EXPECT_EQ(hi, 116 * 16);
    EXPECT_GT(between, 0) << "edges are interpolated between steps";
}

TEST_F(Psg, RatesFollowTheFrequencyAndNoiseRegisters) {
    struct Case {
        const char* what;
        int channel, r2, r3, r7;
        int64_t rate;  // steps per second
        bool noise;
    };
    const Case cases[] = {
        {"period 0 is the highest rate", 0, 0x00, 0x00, 0x00, 3612672, false},
        {"period 0x4FE", 1, 0xFE, 0x04, 0x00, 2824, false},
        {"only 4 bits of register 3 count", 2, 0x00, 0xF1, 0x00, 14057, false},
        {"largest period", 0, 0xFF, 0x0F, 0x00, 882, false},
        {"noise bit ignored on channel 3", 3, 0x1C, 0x00, 0x80, 124574, false},
        {"noise on channel 4, fastest", 4, 0x1C, 0x00, 0x80, 903168, true},
        {"noise on channel 5, bits 1-4 (bit 0 ignored)", 5, 0x1C, 0x00, 0x9F, 7464, true},
        {"channel 5 without bit 7 plays its tone", 5, 0x1C, 0x00, 0x1F, 124574, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pce_psg_init();
        loud(c.channel, c.r2 | (c.r3 << 8));
        on(c.channel, 7, uint8_t(c.r7));
        EXPECT_EQ(pce_psg_step_rate(c.channel), c.rate);
        if (c.rate > 22050 && !c.noise) continue;  // beyond what one second of samples can show
        const std::vector<int16_t> out = mix(44100);
        if (c.noise) {
            // one second moves the noise position by the rate, less a truncated step
            const int moved = (pce.psg.pos[c.channel] - int(c.rate % 8192) + 8192) % 8192;
            EXPECT_TRUE(moved == 0 || moved == 8191) << pce.psg.pos[c.channel];
        } else {
            // the init waveform is one square cycle per 32 steps: count its rising edges
            int rises = 0;
            for (std::size_t k = 2; k < out.size(); k += 2) rises += out[k - 2] < 0 && out[k] >= 0;
            EXPECT_NEAR(rises, double(c.rate) / 32, 1.0);
        }
    }
}

TEST_F(Psg, NoiseTableSpansItsRange) {
    int lo = 0, hi = 0;
    long sum = 0;
    for (int8_t n : pce.psg.noise) {
        lo = std::min<int>(lo, n);
        hi = std::max<int>(hi, n);
        sum += n;
    }
    EXPECT_EQ(lo, -16);
    EXPECT_EQ(hi, 16);
    EXPECT_LT(std::abs(sum), 8192L) << "centred on zero";
}

TEST_F(Psg, GainsComeFromVolumeAndBalance) {
    struct Case {
        uint8_t r4, r5;
        int left, right;  // steady output for a waveform of +15
    };
    const Case cases[] = {
        {0x1F, 0xFF, 116 * 15, 116 * 15},
        {0xFF, 0xF0, 116 * 15, 0},         // volume bits 5-7 have no effect
        {0x10, 0x8F, 32 * 15, 60 * 15},    // (8 * 16) >> 2, (15 * 16) >> 2
        {0x03, 0x11, 0, 0},                // (1 * 3) >> 2 rounds to nothing
        {0x1F, 0x00, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "r4 " << int(c.r4) << " r5 " << int(c.r5));
        pce_psg_init();
        constant_wave(1, 31);
        loud(1, 0x80);
        on(1, 4, c.r4);
        on(1, 5, c.r5);
        const std::vector<int16_t> out = mix(736);
        EXPECT_EQ(out[out.size() - 2], c.left);
        EXPECT_EQ(out[out.size() - 1], c.right);
    }
    // six loud channels add up
    pce_psg_init();
    for (int c = 0; c < 6; c++) {
        constant_wave(c, 31);
        loud(c, 0x80 + c);
    }
    const std::vector<int16_t> out = mix(736);
    EXPECT_EQ(out.back(), 6 * 116 * 15);
}

TEST_F(Psg, ASilentOrMutedChannelKeepsItsPlace) {
    loud(0, 0x40);
    mix(100);
    const uint32_t phase = pce.psg.phase[0];
    const int32_t pos = pce.psg.pos[0];
    settings.channel_enabled[0] = 0;
    for (int16_t s : mix(736)) ASSERT_EQ(s, 0);
    EXPECT_EQ(pce.psg.phase[0], phase);
    EXPECT_EQ(pce.psg.pos[0], pos);
    on(0, 4, 0);  // enabled but at volume 0: no movement either
    settings.channel_enabled[0] = 1;
    mix(736);
    EXPECT_EQ(pce.psg.phase[0], phase);
    EXPECT_EQ(pce.psg.pos[0], pos);
    on(0, 4, 0x1F);
    const std::vector<int16_t> resumed = mix(736);

    // the same channel never paused plays the same samples after its first 100
    pce_psg_init();
    loud(0, 0x40);
    mix(100);
    EXPECT_EQ(mix(736), resumed);
}

TEST_F(Psg, TwoHalfFramesPlayLikeOneWholeFrame) {
    // both runs draw the same noise table: the generator as the program starts it
    emu_rand.seed(1);
    pce_psg_init();
    loud(0, 0x123);
    loud(4, 0);
    on(4, 7, 0x86);
    const std::vector<int16_t> whole = mix(736);
    emu_rand.seed(1);
    pce_psg_init();
    loud(0, 0x123);
    loud(4, 0);
    on(4, 7, 0x86);
    std::vector<int16_t> halves = mix(368);
    const std::vector<int16_t> second = mix(368);
    halves.insert(halves.end(), second.begin(), second.end());
    EXPECT_EQ(halves, whole);
}

TEST_F(Psg, OneWaveIndexServesAllChannels) {
    pce_psg_write(0, 2);
    for (int i = 0; i < 32; i++) pce_psg_write(6, uint8_t(0xE0 | i));  // bits 5-7 dropped
    for (int i = 0; i < 32; i++) EXPECT_EQ(pce.psg.wave[2][i], i - 16);
    pce_psg_write(6, 31);  // wraps to index 0 of channel 2
    EXPECT_EQ(pce.psg.wave[2][0], 15);
    pce_psg_write(0, 3);
    pce_psg_write(6, 0);
    EXPECT_EQ(pce.psg.wave[3][1], -16);
    EXPECT_EQ(pce.psg.wave[3][0], -16);  // untouched: still the init square
    EXPECT_EQ(pce.psg.wave_index, 2);
    // selections 6 and 7 name no channel: data dropped, the index still moves
    pce_psg_write(0, 7);
    pce_psg_write(6, 9);
    pce_psg_write(4, 0x1F);
    EXPECT_EQ(pce.psg.wave_index, 3);
    for (int c = 0; c < 6; c++) EXPECT_EQ(pce.psg.regs[4][c], 0);
}

TEST_F(Psg, RegistersLandInTheirColumnsAndReachTheSoundLogFirst) {
    FILE* log = std::tmpfile();
    ASSERT_TRUE(log);
    soundlog.stream = log;
    pce_psg_write(0, 0x0D);  // channel 5 (low 3 bits)
    pce_psg_write(8, 0x11);
    pce_psg_write(9, 0x22);
    pce_psg_write(2, 0x33);
    pce_psg_write(15, 0x44);
    soundlog.stream = nullptr;
    EXPECT_EQ(pce.psg.regs[0][0], 0x0D);
    EXPECT_EQ(pce.psg.regs[8][0], 0x11);
    EXPECT_EQ(pce.psg.regs[9][0], 0x22);
    EXPECT_EQ(pce.psg.regs[2][5], 0x33);
    EXPECT_EQ(pce.psg.regs[15][5], 0x44);
    EXPECT_EQ(pce.psg.regs[8][5], 0);
    for (uint32_t r = 0; r < 16; r++) EXPECT_EQ(pce_psg_read(r), 0);
    std::rewind(log);
    uint8_t rec[15];
    ASSERT_EQ(std::fread(rec, 1, 15, log), 15u);
    const uint8_t want[15] = {0, 0, 0x0D, 8, 0, 0x11, 9, 0, 0x22, 2, 0, 0x33, 15, 0, 0x44};
    EXPECT_EQ(std::vector<uint8_t>(rec, rec + 15), std::vector<uint8_t>(want, want + 15));
    std::fclose(log);
}

}  // namespace
