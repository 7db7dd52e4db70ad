// Programs that hold one steady PSG tone, run headless: the tone in the WAV must have the
// pitch and level that the registers they write give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

// Left channel of a 16-bit stereo WAV with the 44-byte header the headless run writes.
std::vector<int> wav_left(const std::vector<uint8_t>& wav) {
    std::vector<int> left;
    for (std::size_t i = 44; i + 3 < wav.size(); i += 4) left.push_back(int16_t(wav[i] | wav[i + 1] << 8));
    return left;
}

// Table steps per second for a tone period (registers 2 and 3), as the chip computes it.
double tone_hz(int period) { return double(((903168000 / (period + 1)) * 4) / 1000) / 32; }

TEST(PsgPrograms, SteadyTonesHaveThePitchOfTheirRegisters) {
    const std::string roms = shared_roms_dir();
    if (roms.empty()) GTEST_SKIP() << "the shared programs folder is missing";
    struct Case {
        const char* program;
        int period;    // what the program writes to registers 2 and 3
        int low, high; // its square wave (samples -16 and +15) times its gain
    };
    const Case cases[] = {
        // R2 $1C, R3 $00; R4 $9F and R5 $FF: gain 116
        {"pce/sound/beep.pce", 0x01C, -116 * 16, 116 * 15},
        // R2 $FE, R3 $00 (the program stores 0 to R3); R4 $8F and R5 $FF: gain 56
        {"pce/homebrew/peterlemon/PlaySample.pce", 0x0FE, -56 * 16, 56 * 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        const ProgramRun run = run_triemu({"--headless", "--frames", "120", "--wav", dir.file("out.wav"),
                                           roms + "/" + c.program});
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<int> left = wav_left(read_file(dir.file("out.wav")));
        ASSERT_EQ(left.size(), 15u * 5888);  // 120 frames fill 15 buffers
        // the second half: the tone is set up well before it
        const std::vector<int> tail(left.begin() + long(left.size() / 2), left.end());
        long sum = 0;
        int lo = 0, hi = 0;
        for (int s : tail) {
            sum += s;
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        EXPECT_EQ(lo, c.low);
        EXPECT_EQ(hi, c.high);
        const double mid = double(sum) / double(tail.size());
        int rises = 0;
        for (std::size_t i = 1; i < tail.size(); i++) rises += tail[i - 1] < mid && tail[i] >= mid;
        const double hz = rises * 44100.0 / double(tail.size());
        EXPECT_NEAR(hz, tone_hz(c.period), tone_hz(c.period) * 0.002);
        if (c.period == 0x01C) {
            // headless runs are repeatable to the sample
            const ProgramRun again = run_triemu({"--headless", "--frames", "120", "--wav", dir.file("again.wav"),
                                                 roms + "/" + c.program});
            ASSERT_EQ(again.status, 0);
            EXPECT_EQ(read_file(dir.file("again.wav")), read_file(dir.file("out.wav")));
        }
    }
}

}  // namespace
