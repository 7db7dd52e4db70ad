// The player's keys and input recording, through headless runs of the program: pause and
// frame advance against a frame counter in RAM, F12's file names, rewind back to an
// earlier state and on from there, and a recording that replays to the same RAM and
// picture on each machine, with state saves and loads inside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "control/emu.h"
#include "host/host.h"
#include "platform/headless/headless.h"
#include "tests/nes_fixture.h"
#include "tests/support.h"

namespace {

std::string demo_image() { return std::string(TRIEMU_DEMOS_DIR) + "/demo.pce"; }

// FAMICOM: $0302 the pad read at $4016, $0300 the vertical blanks begun, $0301 a running
// mix of both, also written to battery RAM at $6000; $6002 of the battery RAM is counted up
// at power-on and copied to $0303, so the RAM shows which battery file the run started from.
std::vector<uint8_t> nes_counter_image() {
    static const uint8_t code[] = {
        0x78, 0xD8, 0xEE, 0x02, 0x60, 0xAD, 0x02, 0x60, 0x8D, 0x03, 0x03,  // SEI CLD INC/LDA $6002 STA $0303
        0xAD, 0x02, 0x20, 0x30, 0xFB, 0xAD, 0x02, 0x20, 0x10, 0xFB,        // wait: vertical blank begins
        0xEE, 0x00, 0x03,                                                  // INC $0300
        0xA9, 0x01, 0x8D, 0x16, 0x40, 0xA9, 0x00, 0x8D, 0x16, 0x40,        // strobe $4016
        0xA2, 0x08, 0xAD, 0x16, 0x40, 0x4A, 0x2E, 0x02, 0x03, 0xCA, 0xD0, 0xF7,  // 8 bits into $0302
        0xAD, 0x01, 0x03, 0x0A, 0x6D, 0x02, 0x03, 0x6D, 0x00, 0x03,        // ($0301 * 2) + pad + count
        0x8D, 0x01, 0x03, 0x8D, 0x00, 0x60, 0x4C, 0x0B, 0x80,              // STA $0301 $6000, JMP wait
    };
    return nes_image(1, 0, 0x02, [](std::vector<uint8_t>& rom) {
        std::copy(std::begin(code), std::end(code), rom.begin());
        nes_set_vector(rom, 1, 0xFFFC, 0x8000);
    });
}

// GAMEBOY, the same program: $C000 frames (LY reaching 144), $C001 the mix, also in battery
// RAM at $A000; $A002 counted up at power-on and copied to $C003.
std::vector<uint8_t> gb_counter_image() {
    static const uint8_t code[] = {
        0x31, 0xFE, 0xDF, 0x3E, 0x0A, 0xEA, 0x00, 0x00,  // LD SP; enable cartridge RAM
        0x21, 0x02, 0xA0, 0x34, 0x7E, 0xEA, 0x03, 0xC0,  // INC ($A002), copy to $C003
        0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA,              // loop: wait for LY 144
        0x21, 0x00, 0xC0, 0x34,                          // INC ($C000)
        0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0xE6, 0x0F, 0xCB, 0x37, 0x47,  // directions, high nibble
        0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0xE6, 0x0F, 0xB0, 0x47,        // buttons, low nibble
        0xFA, 0x01, 0xC0, 0x07, 0x80, 0x86, 0xEA, 0x01, 0xC0, 0xEA, 0x00, 0xA0,  // mix
        0xF0, 0x44, 0xFE, 0x90, 0x28, 0xFA, 0x18, 0xCD,  // wait for LY to leave 144, JR loop
    };
    std::vector<uint8_t> img(32768, 0);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};  // NOP; JP $0150
    std::copy(std::begin(entry), std::end(entry), img.begin() + 0x100);
    std::copy(std::begin(code), std::end(code), img.begin() + 0x150);
    img[0x147] = 0x03;  // MBC1, RAM, battery
    img[0x149] = 0x02;  // 8 KB RAM
    return img;
}

struct Machine {
    const char* name;
    std::vector<uint8_t> (*image)();  // null: the PC-Engine demo
    const char* file;
    std::size_t counter;  // offset of the frame counter in the RAM dump; npos for none
};

const Machine MACHINES[] = {
    {"pce", nullptr, "game.pce", std::string::npos},
    {"nes", nes_counter_image, "game.nes", 0x300},
    {"gb", gb_counter_image, "game.gb", 0x000},
};

void PrintTo(const Machine& m, std::ostream* os) { *os << m.name; }

// A folder holding the machine's image, and headless runs of it.
struct Game {
    TempDir dir;
    std::string path;
    bool fresh_battery = true;  // each run starts without the battery file the last one wrote
    explicit Game(const Machine& m) : path(dir.file(m.file)) {
        if (m.image) {
            write_file(path, m.image());
        } else {
            std::filesystem::copy_file(demo_image(), path);
        }
    }
    // Runs with these lines as --input (none when empty); the RAM dump, or empty on failure.
    std::vector<uint8_t> run(const std::string& script, long frames, const std::string& tag,
                             std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--headless", "--dump-ram", dir.file(tag + ".bin"), "--screenshot",
                                         dir.file(tag + ".png")};
        if (frames > 0) args.insert(args.end(), {"--frames", std::to_string(frames)});
        if (!script.empty()) {
            write_file(dir.file(tag + ".txt"), script);
            args.insert(args.end(), {"--input", dir.file(tag + ".txt")});
        }
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(path);
        if (fresh_battery) std::filesystem::remove(path.substr(0, path.find_last_of('.')) + ".sav");
        if (run_triemu(args, dir.path).status != 0) return {};
        return read_file(dir.file(tag + ".bin"));
    }
    std::vector<uint8_t> picture(const std::string& tag) const { return read_file(dir.file(tag + ".png")); }
};

std::string repeat(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += line;
    return s;
}

class Player : public testing::TestWithParam<Machine> {};

// Paused polls count no frame and N counts exactly one: pausing, stepping and resuming
// leaves the run as it would have been without them, frame for frame.
TEST_P(Player, PauseAndFrameAdvanceCountExactlyTheFramesRun) {
    const Machine& m = GetParam();
    Game g(m);
    const std::vector<uint8_t> at20 = g.run("", 20, "p20"), at23 = g.run("", 23, "p23"), at30 = g.run("", 30, "p30");
    ASSERT_FALSE(at20.empty());
    if (m.counter != std::string::npos) {
        EXPECT_EQ(at23[m.counter], uint8_t(at20[m.counter] + 3));
    }
    // three steps, then paused with nothing left in the script: the run ends there
    EXPECT_EQ(g.run("20 0 Space\n" + repeat("20 0 N\n", 3), 0, "stepped"), at23);
    EXPECT_EQ(g.picture("stepped"), g.picture("p23"));
    // paused at 20, one step, resumed: frame 30 is the plain run's frame 30
    EXPECT_EQ(g.run("20 0 Space\n20 0 N\n20 0 N\n20 0 Space\n", 30, "resumed"), at30);
    // a state save while paused runs no frame of its own; the steps after it are those
    // after a save at that frame without a pause
    EXPECT_EQ(g.run("20 0 Space\n20 0 S\n", 0, "saved"), at20);
    EXPECT_EQ(g.run("20 0 Space\n20 0 S\n" + repeat("20 0 N\n", 3), 0, "saved-stepped"), g.run("20 0 S\n", 23, "s23"));
}

// Rewind restores the snapshots in turn, four frames each; from there the game runs on as
// it did the first time, so frames after the rewind are the earlier frames again.
TEST_P(Player, RewindGoesBackToAnEarlierFrameAndRunsOnAsBefore) {
    const Machine& m = GetParam();
    Game g(m);
    const std::string steer = "10 0x80\n40 0\n";
    // at frame 100 the newest snapshot is frame 96; ten steps reach frame 60, the poll after
    // the last step ends frame 61 (shown, not counted), so frame 101 is frame 62 again
    for (const auto& [after, before] : {std::pair{101L, 62L}, std::pair{130L, 91L}}) {
        SCOPED_TRACE(after);
        const std::vector<uint8_t> plain = g.run(steer, before, "plain");
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(g.run(steer + repeat("100 0 Backspace\n", 10), after, "back"), plain);
        EXPECT_EQ(g.picture("back"), g.picture("plain"));
    }
    // without a script that presses Backspace headless runs keep no snapshots, unless asked
    const std::vector<uint8_t> plain = g.run(steer, 50, "plain");
    EXPECT_EQ(g.run(steer, 50, "ring", {"--rewind"}), plain);
    // --no-rewind keeps none even then: Backspace does nothing and the run goes straight on
    const std::vector<uint8_t> on = g.run(steer, 101, "on");
    EXPECT_EQ(g.run(steer + repeat("100 0 Backspace\n", 10), 101, "off", {"--no-rewind"}), on);
    EXPECT_EQ(g.picture("off"), g.picture("on"));
}

// A recording replays to the same RAM and picture, starting from the battery and state
// files as they were when it began, and touches none of the player's files.
TEST_P(Player, ARecordingReplaysToTheSameRamAndPicture) {
    const Machine& m = GetParam();
    Game g(m);
    g.fresh_battery = false;
    const std::string sav = g.dir.file(std::string(m.file).substr(0, 5) + "sav");
    const std::string sta = g.dir.file(std::string(m.file).substr(0, 5) + "sta");
    ASSERT_FALSE(g.run("25 0x80 S\n", 30, "earlier").empty());  // a state from an earlier session
    if (m.image) {
        ASSERT_TRUE(write_file(sav, std::vector<uint8_t>(8192, 0x42)));
    }
    const std::vector<uint8_t> sav_before = read_file(sav), sta_before = read_file(sta);
    ASSERT_FALSE(sta_before.empty());

    const std::string script = "5 0 L\n20 0x80\n40 0x81 S\n50 0x10\n60 0 Space\n60 0 N\n60 0 N\n60 0x20 Space\n"
                               "90 0x40 L\n100 0 Menu:40020\n" + repeat("120 0 Backspace\n", 5) +
                               "130 0x80 R\n150 0 S\n160 0x01 L\n170 0 Menu:40018\n";  // CPU 14.32 MHz, back to 7.16
    const std::vector<uint8_t> recorded = g.run(script, 200, "rec", {"--record-input", g.dir.file("rec.in")});
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(read_file(g.dir.file("rec.in.sta")), sta_before);
    EXPECT_EQ(read_file(g.dir.file("rec.in.sav")), sav_before);  // empty both: no battery file
    const std::vector<uint8_t> sav_after = read_file(sav), sta_after = read_file(sta);
    EXPECT_NE(sta_after, sta_before);
    if (m.image) {
        EXPECT_NE(sav_after, sav_before);
    }

    const std::vector<std::string> replay = {"--headless", "--input", g.dir.file("rec.in"), "--dump-ram",
                                             g.dir.file("replay.bin"), "--screenshot", g.dir.file("replay.png"),
                                             g.path};
    ASSERT_EQ(run_triemu(replay, g.dir.path).status, 0);  // its last line, a quit at frame 200, ends it
    EXPECT_EQ(read_file(g.dir.file("replay.bin")), recorded);
    EXPECT_EQ(g.picture("replay"), g.picture("rec"));
    EXPECT_EQ(read_file(sav), sav_after);
    EXPECT_EQ(read_file(sta), sta_after);
    // a recording of the replay is the recording again
    const std::vector<std::string> again = {"--headless", "--input", g.dir.file("rec.in"), "--record-input",
                                            g.dir.file("again.in"), g.path};
    ASSERT_EQ(run_triemu(again, g.dir.path).status, 0);
    EXPECT_EQ(read_file(g.dir.file("again.in")), read_file(g.dir.file("rec.in")));
}

INSTANTIATE_TEST_SUITE_P(Machines, Player, testing::ValuesIn(MACHINES),
                         [](const testing::TestParamInfo<Machine>& i) { return std::string(i.param.name); });

// F12 writes the picture at 1x beside the image under the first free "<name>-<n>.png".
TEST(Screenshot, TakesTheFirstFreeNameAndNeverOverwrites) {
    Game g(MACHINES[0]);
    const std::string base = g.dir.file("my.game");
    std::filesystem::rename(g.path, base + ".pce");
    g.path = base + ".pce";
    ASSERT_TRUE(write_file(base + "-1.png", std::string("keep")));
    ASSERT_FALSE(g.run("5 0 F12\n9 0 F12\n", 12, "shots").empty());
    EXPECT_EQ(read_file(base + "-1.png"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(file_exists(base + "-4.png"));
    ASSERT_FALSE(g.run("", 5, "at5").empty());
    EXPECT_EQ(read_file(base + "-2.png"), g.picture("at5"));
    ASSERT_FALSE(g.run("", 9, "at9").empty());
    EXPECT_EQ(read_file(base + "-3.png"), g.picture("at9"));
}

// Always behind real time: the automatic frame skip then draws one frame in eleven.
struct LaggingPlatform : HeadlessPlatform {
    using HeadlessPlatform::HeadlessPlatform;
    void frame_hook() override {
        HeadlessPlatform::frame_hook();
        audio.timing_debt = 200;
    }
};

// The last picture of a headless run of `image` with this script, run in this process.
template <class P>
std::vector<uint32_t> last_picture(const std::string& script, long frames, const std::string& image) {
    HeadlessOptions o;
    o.frames = frames;
    o.input_script_path = image + ".txt";
    write_file(o.input_script_path, script);
    P hp(o);
    std::string error;
    EXPECT_TRUE(hp.load_script(error)) << error;
    platform_install(&hp);
    testing::internal::CaptureStdout();
    EXPECT_EQ(emu_main(image), 0);
    testing::internal::GetCapturedStdout();
    platform_install(nullptr);
    return hp.picture();
}

// While paused, a step, a state load and a reset each show the frame they run, and a rewind
// step shows its snapshot's, also when the automatic frame skip is behind and leaves most
// frames undrawn (on the demo, whose picture changes every frame).
TEST(PausedFrames, AreDrawnWhateverTheFrameSkip) {
    Game g(MACHINES[0]);
    const std::pair<std::string, long> runs[] = {
        {"20 0 Space\n20 0 N\n20 0 N\n20 0 N\n", 0},  // paused with no line left: the run ends
        {"10 0x80 S\n30 0 Space\n30 0 L\n", 0},
        {"20 0x80\n30 0 Space\n30 0 R\n", 0},
        {"10 0x80\n" + repeat("60 0 Backspace\n", 7) + "60 0 Space\n", 0},
    };
    for (const auto& [script, frames] : runs) {
        SCOPED_TRACE(script);
        const std::vector<uint32_t> drawn = last_picture<HeadlessPlatform>(script, frames, g.path);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(last_picture<LaggingPlatform>(script, frames, g.path), drawn);
    }
}

}  // namespace
