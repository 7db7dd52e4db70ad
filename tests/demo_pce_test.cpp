// Our demo program run headless end to end: the picture after N frames against a golden
// image, the tune in the WAV, and a sound log recorded while it runs played back.
//
// The golden images in tests/golden/ were made by this test (TRIEMU_UPDATE_GOLDEN=1 writes
// them) and checked by eye at 3x: status bar with title and counters over an unscrolled
// split, the big tiled title, stars, hills and bricks in their palettes, 40 sprites (balls,
// rings, rockets, fish both ways, orbiting arrows and sparks, the player); in the steered
// run the player has moved up and to the right, faces right and is upside down (button I).
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/support.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top-down, 3 bytes a pixel
};

bool read_png(const std::string& path, Picture& pic) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    pic.width = int(image.width);
    pic.height = int(image.height);
    pic.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    const bool ok = png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr);
    png_image_free(&image);
    return ok;
}

std::string demo_image() { return std::string(TRIEMU_DEMOS_DIR) + "/demo.pce"; }
std::string golden(const std::string& name) { return std::string(TRIEMU_SOURCE_DIR) + "/tests/golden/" + name; }

struct PictureCase {
    const char* name;
    int frames;
    const char* script;  // input script, empty for none
    const char* golden;
};

// Right from frame 10, right and up from 40, button I from 70.
const PictureCase PICTURE_CASES[] = {
    {"unattended", 60, "", "demo_60.png"},
    {"steered", 90, "10 0x80\n40 0x90\n70 0x01\n", "demo_steered_90.png"},
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class DemoPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(DemoPicture, MatchesGolden) {
    const PictureCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"--headless", "--frames", std::to_string(c.frames), "--screenshot",
                                     dir.file("shot.png")};
    if (*c.script) {
        ASSERT_TRUE(write_file(dir.file("input.txt"), std::string(c.script)));
        args.insert(args.end(), {"--input", dir.file("input.txt")});
    }
    args.push_back(demo_image());
    const ProgramRun run = run_triemu(args);
    ASSERT_EQ(run.status, 0) << run.out;

    Picture shot, want;
    ASSERT_TRUE(read_png(dir.file("shot.png"), shot));
    if (const char* update = std::getenv("TRIEMU_UPDATE_GOLDEN"); update && *update == '1') {
        ASSERT_TRUE(write_file(golden(c.golden), read_file(dir.file("shot.png"))));
        GTEST_SKIP() << "wrote " << golden(c.golden) << "; look at it before committing";
    }
    ASSERT_TRUE(read_png(golden(c.golden), want)) << "missing " << golden(c.golden);
    // The program sets up 256 x 224 (VDW 223); the picture is as tall as the machine says.
    EXPECT_EQ(shot.width, 256);
    ASSERT_EQ(shot.width, want.width);
    ASSERT_EQ(shot.height, want.height);
    long differing = 0;
    int first_x = -1, first_y = -1;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const std::size_t i = (std::size_t(y) * shot.width + x) * 3;
            if (shot.rgb[i] != want.rgb[i] || shot.rgb[i + 1] != want.rgb[i + 1] || shot.rgb[i + 2] != want.rgb[i + 2]) {
                if (differing++ == 0) first_x = x, first_y = y;
            }
        }
    }
    if (differing) {
        const std::string kept = testing::TempDir() + "demo_" + c.name + "_actual.png";
        write_file(kept, read_file(dir.file("shot.png")));
        ADD_FAILURE() << differing << " pixels differ, the first at (" << first_x << ", " << first_y
                      << "); this run's picture: " << kept;
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoPicture, testing::ValuesIn(PICTURE_CASES),
                         [](const testing::TestParamInfo<PictureCase>& i) { return std::string(i.param.name); });

constexpr std::size_t WAV_HEAD = 44;
constexpr std::size_t FRAME = AUDIO_FRAME_PAIRS * 4;  // bytes of one frame in a WAV

// Stereo 16-bit samples of a WAV written by the headless backend.
std::vector<int16_t> wav_samples(const std::vector<uint8_t>& wav) {
    std::vector<int16_t> s;
    if (wav.size() < WAV_HEAD || std::string(wav.begin() + 36, wav.begin() + 40) != "data") return s;
    for (std::size_t i = WAV_HEAD; i + 1 < wav.size(); i += 2) s.push_back(int16_t(wav[i] | wav[i + 1] << 8));
    return s;
}

// Frames [first, first + count) of such a WAV, as bytes (frame 0 is the first).
std::vector<uint8_t> wav_frames(const std::vector<uint8_t>& wav, std::size_t first, std::size_t count) {
    if (wav.size() < WAV_HEAD + (first + count) * FRAME) return {};
    const auto at = wav.begin() + std::ptrdiff_t(WAV_HEAD + first * FRAME);
    return std::vector<uint8_t>(at, at + std::ptrdiff_t(count * FRAME));
}

// One run of 240 frames, steered, with a sound recording from O at frame 30 to P at 150
// (frames 31 to 150 are recorded), shared by the sound tests.
class DemoSound : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        std::filesystem::copy_file(demo_image(), dir->file("demo.pce"));
        write_file(dir->file("input.txt"), std::string("30 0x80 O\n90 0x40\n150 0 P\n"));
        run = new ProgramRun(run_triemu({"--headless", "--frames", "240", "--input", dir->file("input.txt"), "--wav",
                                         dir->file("game.wav"), dir->file("demo.pce")}));
        wav = new std::vector<uint8_t>(read_file(dir->file("game.wav")));
    }
    static void TearDownTestSuite() {
        delete wav;
        delete run;
        delete dir;
    }
    static TempDir* dir;
    static ProgramRun* run;
    static std::vector<uint8_t>* wav;
};
TempDir* DemoSound::dir = nullptr;
ProgramRun* DemoSound::run = nullptr;
std::vector<uint8_t>* DemoSound::wav = nullptr;

// The timer interrupt plays the tune: it is heard from the first second on, and its notes
// rise and fall (a timer that fired once, or a PSG that ignored the volume writes, would
// leave a flat tone or silence).
TEST_F(DemoSound, TunePlaysAndMoves) {
    ASSERT_EQ(run->status, 0) << run->out;
    const std::vector<int16_t> s = wav_samples(*wav);
    const std::size_t window = 2 * 2205;  // 50 ms of stereo pairs
    ASSERT_GE(s.size(), 75 * window) << "expected 4 s of sound";
    double quietest = 1e30, loudest = 0;
    long silent_windows = 0, first_silent_ms = -1;
    for (std::size_t w = 0; w + window <= s.size(); w += window) {
        double sum = 0;
        for (std::size_t i = w; i < w + window; i++) sum += double(s[i]) * s[i];
        const double rms = std::sqrt(sum / double(window));
        if (rms < 300.0 && silent_windows++ == 0) first_silent_ms = long(w / 2 / 44.1);
        quietest = std::min(quietest, rms);
        loudest = std::max(loudest, rms);
    }
    EXPECT_EQ(silent_windows, 0) << "silent from " << first_silent_ms << " ms";
    EXPECT_GT(loudest, 1000.0);
    EXPECT_GT(loudest, 1.5 * quietest) << "the volume never changes";
}

// The log recorded with O and P plays back, as a file of its own, to the game's samples.
TEST_F(DemoSound, RecordedLogPlaysBack) {
    ASSERT_EQ(run->status, 0) << run->out;
    EXPECT_NE(run->out.find("Record Sound\n"), std::string::npos) << run->out;
    EXPECT_NE(run->out.find("Record End\n"), std::string::npos) << run->out;
    const ProgramRun play =
        run_triemu({"--headless", "--frames", "120", "--wav", dir->file("play.wav"), dir->file("demo.snd")});
    ASSERT_EQ(play.status, 0) << play.out;
    EXPECT_NE(play.out.find("  Type = 4\n"), std::string::npos) << play.out;
    const std::vector<uint8_t> recorded = wav_frames(*wav, 30, 120);
    ASSERT_FALSE(recorded.empty());
    EXPECT_TRUE(wav_frames(read_file(dir->file("play.wav")), 0, 120) == recorded) << "playback differs from the game";
}

}  // namespace
