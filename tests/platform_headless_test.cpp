// The headless backend: its input script, virtual audio clock and picture output.
#include <gtest/gtest.h>

#include "control/emu.h"
#include "host/host.h"
#include "host/script.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

namespace {

TEST(HeadlessScript, ParsesFramesPadBitsAndKeys) {
    std::vector<HeadlessScriptLine> lines;
    std::string error;
    ASSERT_TRUE(headless_parse_script("# comment\n\n10 0x80 S\n20 3 +Shift esc # late\n20 0 -shift\n", lines, error))
        << error;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].frame, 10);
    EXPECT_EQ(lines[0].pad, 0x80);
    EXPECT_EQ(lines[0].keys, std::vector<std::string>{"S"});
    EXPECT_EQ(lines[1].pad, 3);
    EXPECT_EQ(lines[1].keys, (std::vector<std::string>{"+Shift", "esc"}));
    EXPECT_EQ(lines[1].pad2, -1);  // no token: the second pad keeps its bits
    // the second pad's token right after the first pad's bits
    std::vector<HeadlessScriptLine> two;
    ASSERT_TRUE(headless_parse_script("4 0x01 2:0x82 S\n", two, error)) << error;
    EXPECT_EQ(two[0].pad2, 0x82);
    EXPECT_EQ(two[0].keys, std::vector<std::string>{"S"});
    const char* const form = "line 1: expected \"frame padbits [2:padbits] [keys]\"";
    const std::pair<const char*, const char*> bad[] = {
        {"x 0\n", form}, {"5\n", form}, {"5 0x100\n", form}, {"-1 0\n", form},
        {"5 0 Nope\n", "line 1: unknown key Nope"}, {"1 0\n5 0 S +Bad\n", "line 2: unknown key +Bad"},
        {"9 0\n3 0\n", "line 2: frame 3 after frame 9: the lines go in frame order"},
        {"5 0 2:0x100\n", "line 1: expected \"2:padbits\", got 2:0x100"},
        {"5 0 2:\n", "line 1: expected \"2:padbits\", got 2:"},
        {"5 0 S 2:0x01\n", "line 1: unknown key 2:0x01"},
    };
    for (const auto& [text, why] : bad) {
        lines.clear();
        EXPECT_FALSE(headless_parse_script(text, lines, error)) << text;
        EXPECT_EQ(error, std::string("input script ") + why);
    }
    // a folder is no script, and neither is a missing file; each says why
    TempDir dir;
    const std::pair<std::string, const char*> unreadable[] = {{dir.path, "Is a directory"},
                                                              {dir.file("none.txt"), "No such file or directory"}};
    for (const auto& [path, why] : unreadable) {
        EXPECT_FALSE(script_load(path, lines, error));
        EXPECT_EQ(error, "cannot read input script " + path + ": " + why);
    }
    EXPECT_EQ(headless_key_code("Q"), 'Q');
    EXPECT_EQ(headless_key_code("enter"), 13);
    EXPECT_EQ(headless_key_code("Num8"), 104);
    // the player's keys: pause, frame advance, rewind, key box, screenshot
    EXPECT_EQ(headless_key_code("Space"), 32);
    EXPECT_EQ(headless_key_code("N"), 'N');
    EXPECT_EQ(headless_key_code("Backspace"), 8);
    EXPECT_EQ(headless_key_code("F1"), 112);
    EXPECT_EQ(headless_key_code("f12"), 123);
    // the keys input.conf may bind have their names here too; others none
    EXPECT_EQ(headless_key_code("F2"), 113);
    EXPECT_EQ(headless_key_code("pagedown"), 34);
    EXPECT_EQ(headless_key_code("7"), '7');
    EXPECT_EQ(headless_key_code("F13"), -1);
    EXPECT_EQ(headless_key_code("Plus"), -1);
    lines.clear();
    ASSERT_TRUE(headless_parse_script("1 0 Space +Backspace -Backspace F12 +N -N F1\n", lines, error)) << error;
    EXPECT_EQ(lines[0].keys.size(), 7u);
}

TEST(HeadlessAudio, BuffersPlayInOrderAtVirtualTime) {
    HeadlessPlatform hp{HeadlessOptions{}};
    ASSERT_TRUE(hp.audio_open(44100, 3, 23552));
    std::vector<int16_t> silence(23552 / 2, 0);
    for (int i = 0; i < 3; i++) ASSERT_TRUE(hp.audio_write(i, silence.data()));
    EXPECT_FALSE(hp.audio_done(0));
    hp.audio_wait(0, 1000);  // 5888 pairs = 133.5 ms
    EXPECT_TRUE(hp.audio_done(0));
    EXPECT_FALSE(hp.audio_done(1));
    EXPECT_EQ(hp.ticks_ms(), 133u);
    hp.audio_wait(2, 10);  // times out first
    EXPECT_EQ(hp.ticks_ms(), 143u);
    EXPECT_FALSE(hp.audio_done(2));
    HeadlessOptions silent;
    silent.audio = false;
    HeadlessPlatform none{silent};
    EXPECT_FALSE(none.audio_open(44100, 3, 23552));
}

TEST(HeadlessRun, QuitsAfterTheFramesAndWritesThePicture) {
    TempDir dir;
    const std::string p = dir.file("c.pce"), png = dir.file("shot.png"), ram = dir.file("ram.bin");
    ASSERT_TRUE(write_file(p, tiny_pce_card()));
    const ProgramRun r = run_triemu({"--headless", "--frames", "3", "--screenshot", png, "--dump-ram", ram, p});
    EXPECT_EQ(r.status, 0);
    const auto img = read_file(png);
    ASSERT_GT(img.size(), 24u);
    EXPECT_EQ(std::string(img.begin() + 1, img.begin() + 4), "PNG");
    EXPECT_EQ(read_file(ram).size(), 8192u);
    // a run ended by a scripted quit key instead of --frames dumps the RAM all the same
    const std::string script = dir.file("quit.txt"), ram2 = dir.file("ram2.bin");
    ASSERT_TRUE(write_file(script, std::string("4 0 Q\n")));
    const ProgramRun q = run_triemu({"--headless", "--input", script, "--dump-ram", ram2, p});
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(read_file(ram2).size(), 8192u);
    // no machine: no picture to write, and the run says so by its status
    const ProgramRun none = run_triemu({"--headless", "--frames", "3", "--screenshot", png, dir.file("missing.pce")});
    EXPECT_EQ(none.status, 255);
}

// Each output that is not written says why, and only that one: with no machine there is no
// picture, the RAM dump is written empty, and a WAV in a missing folder fails on its own.
TEST(HeadlessRun, EachOutputNotWrittenSaysWhyAndOnlyThatOne) {
    TempDir dir;
    HeadlessOptions o;
    o.screenshot_path = dir.file("shot.png");
    o.dump_ram_path = dir.file("ram.bin");
    o.wav_path = dir.file("gone/out.wav");
    HeadlessPlatform hp(o);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(hp.finish());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "triemu: no picture was presented; " + o.screenshot_path + " not written\ntriemu: cannot write " +
                  o.wav_path + ": cannot create a temporary file beside it: No such file or directory\n");
    EXPECT_TRUE(file_exists(o.dump_ram_path));
    EXPECT_TRUE(read_file(o.dump_ram_path).empty());
}

// A scripted key at the last frame leaves a request that drops that frame's quit: the run
// still ends (the next frame), instead of running for ever.
TEST(HeadlessRun, AKeyAtTheLastFrameDoesNotKeepTheRunGoing) {
    struct Guard : HeadlessPlatform {
        using HeadlessPlatform::HeadlessPlatform;
        void frame_hook() override {
            HeadlessPlatform::frame_hook();
            if (frame_count() == 50) emu_request_quit();  // the test's own way out
        }
    };
    TempDir dir;
    const std::string p = dir.file("c.pce"), script = dir.file("keys.txt");
    ASSERT_TRUE(write_file(p, tiny_pce_card()));
    for (const char* key : {"R", "P", "S", "O"}) {
        ASSERT_TRUE(write_file(script, "3 0 " + std::string(key) + "\n"));
        HeadlessOptions o;
        o.frames = 3;
        o.input_script_path = script;
        Guard hp(o);
        std::string error;
        ASSERT_TRUE(hp.load_script(error)) << error;
        platform_install(&hp);
        testing::internal::CaptureStdout();
        EXPECT_EQ(emu_main(p), 0);
        testing::internal::GetCapturedStdout();
        platform_install(nullptr);
        EXPECT_EQ(hp.frame_count(), 4) << key;
    }
}

TEST(HeadlessRun, TheWavHoldsEveryMixedFrame) {
    TempDir dir;
    const std::string p = dir.file("c.pce"), wav = dir.file("out.wav");
    ASSERT_TRUE(write_file(p, tiny_pce_card()));
    // 20 frames: two full buffers of 8 and 4 frames still being filled at the end
    ASSERT_EQ(run_triemu({"--headless", "--frames", "20", "--wav", wav, p}).status, 0);
    const auto w = read_file(wav);
    ASSERT_EQ(w.size(), 44u + 20u * 736u * 4u);
    EXPECT_EQ(uint32_t(w[40] | w[41] << 8 | w[42] << 16 | w[43] << 24), 20u * 736u * 4u);
}

TEST(HeadlessRun, MenuStartsFromTheDefaults) {
    HeadlessPlatform hp{HeadlessOptions{}};
    platform_install(&hp);
    ASSERT_EQ(host_open(), 0);
    for (int id : {40001, 40038, 40018, 40039, 40028, 40030, 40035}) EXPECT_TRUE(hp.menu_checked(id)) << id;
    for (int id : {40002, 40017, 40008, 40029}) EXPECT_FALSE(hp.menu_checked(id)) << id;
    EXPECT_TRUE(hp.menu_greyed(40037));
    EXPECT_FALSE(hp.menu_greyed(40028));
    EXPECT_EQ(settings.cpu_cycles_per_line, 372);
    EXPECT_EQ(settings.frame_skip, -1);
    EXPECT_EQ(hp.client_width(), 256);
    EXPECT_EQ(hp.client_height(), 240);
    host_close();
    platform_install(nullptr);
}

}  // namespace
