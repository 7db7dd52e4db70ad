// Commands that fail: the running machine goes on as it was, the window is told why, and
// a batch run ends with status 1 after its frames.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "base/record.h"
#include "base/report.h"
#include "control/emu.h"
#include "control/soundlog.h"
#include "host/host.h"
#include "platform/headless/headless.h"
#include "tests/nes_fixture.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;

// A headless run in this process with actions at given frames (called from the frame
// hook, where the host would dispatch window messages).
struct Scripted : HeadlessPlatform {
    std::map<long, std::function<void()>> at;
    using HeadlessPlatform::HeadlessPlatform;
    void frame_hook() override {
        HeadlessPlatform::frame_hook();
        if (auto it = at.find(frame_count()); it != at.end()) it->second();
    }
};

std::vector<std::pair<int, std::string>> reports;
void keep_report(int kind, const std::string& text) { reports.push_back({kind, text}); }

struct InRun {
    int result = 0;
    std::string out;
    std::vector<uint8_t> ram;
    std::vector<uint32_t> picture;
};

InRun run_in_process(const std::string& path, long frames, const std::string& dir,
                   std::map<long, std::function<void()>> at = {}) {
    HeadlessOptions o;
    o.frames = frames;
    o.dump_ram_path = dir + "/ram.bin";
    Scripted hp(o);
    hp.at = std::move(at);
    platform_install(&hp);
    reports.clear();
    emu_report.sink = keep_report;
    testing::internal::CaptureStdout();
    InRun r;
    r.result = emu_main(path);
    r.out = testing::internal::GetCapturedStdout();
    emu_report.sink = nullptr;
    hp.finish();
    platform_install(nullptr);
    r.ram = read_file(o.dump_ram_path);
    r.picture = hp.picture();
    return r;
}

bool has_report(int kind, const std::string& text) {
    for (const auto& r : reports)
        if (r.first == kind && r.second == text) return true;
    return false;
}

// L with a damaged state file, S and O where a folder stands in the file's way: each
// fails, the game runs its frames exactly as a run without the command does, and the run
// ends with status 1.
TEST(FailedCommands, TheGameGoesOnAndTheRunEndsWithStatus1) {
    TempDir dir;
    const std::string game = dir.file("smoke.pce");
    fs::copy_file(test_program("smoke"), game);
    const std::string script = dir.file("keys.txt");
    auto run = [&](const std::string& keys) {
        std::remove(dir.file("ram.bin").c_str());
        std::remove(dir.file("shot.png").c_str());
        EXPECT_TRUE(write_file(script, "20 0 " + keys + "\n"));
        ProgramRun r = run_triemu({"--headless", "--frames", "60", "--input", script, "--dump-ram", dir.file("ram.bin"),
                                   "--screenshot", dir.file("shot.png"), game});
        return std::make_tuple(r, read_file(dir.file("ram.bin")), read_file(dir.file("shot.png")));
    };
    const auto [plain, plain_ram, plain_shot] = run("");
    ASSERT_EQ(plain.status, 0);
    ASSERT_FALSE(plain_ram.empty());

    struct Case { const char* key; std::function<void()> prepare; std::string expect; };
    const Case cases[] = {
        {"L", [&] { write_file(dir.file("smoke.sta"), std::string("PC-Engine state file\x01\x02\x03", 23)); },
         "Load State\n  Opening " + dir.file("smoke.sta") + "\n  Reading " + dir.file("smoke.sta")},
        // a named pipe: the open must neither wait for a writer nor pass for a missing file
        {"L", [&] { ::mkfifo(dir.file("smoke.sta").c_str(), 0644); },
         "Load State\n  Opening " + dir.file("smoke.sta") + "\n  ... Failed\n"},
        {"S", [&] { fs::create_directory(dir.file("smoke.sta")); }, "Save State\n"},
        {"O", [&] { fs::create_directory(dir.file("smoke.snd")); }, "Record Sound\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fs::remove_all(dir.file("smoke.sta"));
        fs::remove_all(dir.file("smoke.snd"));
        c.prepare();
        const auto [r, ram, shot] = run(c.key);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  ... Failed\n"), std::string::npos) << r.out;
        EXPECT_EQ(ram, plain_ram) << "the game did not go on as it was";
        EXPECT_EQ(shot, plain_shot);
    }
    // a missing state file is no failure
    fs::remove_all(dir.file("smoke.sta"));
    EXPECT_EQ(std::get<0>(run("L")).status, 0);
}

// An open that fails (the menu, a dropped file) puts the game that ran back as it was:
// the same RAM at the end as a run that never tried, the battery file as a run without
// the failed open leaves it, and a recording in progress ended.
TEST(FailedCommands, AFailedOpenPutsTheRunningGameBack) {
    TempDir dir;
    const std::string bad = dir.file("game.nes");
    ASSERT_TRUE(write_file(bad, std::string("This is a text file, not a cartridge image.\n\n\n\n")));
    ASSERT_EQ(read_file(bad).size(), 47u);
    const std::string missing = dir.file("gone.pce");

    // a FAMICOM cartridge with battery RAM that counts at $6000 for ever
    const auto cart = nes_image(1, 1, 0x02, [](std::vector<uint8_t>& rom) {
        const uint8_t code[] = {0xEE, 0x00, 0x60, 0xEE, 0x01, 0x60, 0x4C, 0x00, 0x80};
        std::copy(std::begin(code), std::end(code), rom.begin());
        nes_set_vector(rom, 1, 0xFFFC, 0x8000);
    });
    const std::string nes = dir.file("count.nes"), sav = dir.file("count.sav");
    ASSERT_TRUE(write_file(nes, cart));
    std::vector<uint8_t> battery(8192, 0x5A);
    ASSERT_TRUE(write_file(sav, battery));

    // the same stops of the run loop, with commands that succeed
    const InRun plain = run_in_process(nes, 40, dir.path, {{5, [] { emu_request_record(nullptr); }},
                                                         {12, [] { emu_request_record_end(); }}});
    ASSERT_EQ(plain.result, 0);
    const std::vector<uint8_t> plain_sav = read_file(sav);
    ASSERT_NE(plain_sav, battery);

    for (const std::string& wanted : {bad, missing}) {
        SCOPED_TRACE(wanted);
        ASSERT_TRUE(write_file(sav, battery));
        bool recording_ended = false;
        const InRun r = run_in_process(nes, 40, dir.path,
                                     {{5, [] { emu_request_record(nullptr); }},
                                      {12, [&] { emu_request_open(wanted.c_str()); }},
                                      {20, [&] { recording_ended = soundlog.stream == nullptr && emu.machine_type == MACHINE_NES; }}});
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(emu.failed_commands, 1);
        EXPECT_TRUE(recording_ended);
        EXPECT_EQ(r.ram, plain.ram) << "the game did not go on as it was\n" << r.out;
        EXPECT_EQ(read_file(sav), plain_sav) << "battery RAM lost";
        EXPECT_TRUE(has_report(REPORT_EVENT, "Recording ended: count.snd"));
        // one reason: the file's reader says why it could not open the file, the open says
        // why what it read is no game
        const std::string said = wanted == bad ? "Cannot open game.nes: not a valid image"
                                               : "cannot open " + missing + ": No such file or directory";
        EXPECT_TRUE(has_report(REPORT_ERROR, said)) << (reports.empty() ? "" : reports.back().second);
        EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const auto& r) { return r.first == REPORT_ERROR; }), 1);
    }

    // with nothing running the program idles with no machine
    const InRun idle = run_in_process(missing, 30, dir.path, {{10, [&] { emu_request_open(bad.c_str()); }},
                                                            {20, [] { EXPECT_EQ(emu.machine_type, MACHINE_NONE); }}});
    EXPECT_EQ(idle.result, 0);
    EXPECT_EQ(emu.failed_commands, 1);
}

// What each command tells the window.
TEST(FailedCommands, EveryCommandReportsWhatHappened) {
    TempDir dir;
    const std::string game = dir.file("smoke.pce");
    fs::copy_file(test_program("smoke"), game);
    run_in_process(game, 40, dir.path,
                   {{3, [] { emu_request_load_state(nullptr); }},
                    {6, [] { emu_request_save_state(nullptr); }},
                    {9, [] { emu_request_load_state(nullptr); }},
                    {12, [] { emu_request_record(nullptr); }},
                    {15, [] { emu_request_record_end(); }},
                    {18, [] { emu_request_reset(); }},
                    {21, [] { host_on_key_down(16); host_on_key_down(16); host_on_key_up(16); }}});
    const std::vector<std::pair<int, std::string>> want = {
        {REPORT_EVENT, "State not found: smoke.sta"}, {REPORT_EVENT, "State saved: smoke.sta"},
        {REPORT_EVENT, "State loaded: smoke.sta"},    {REPORT_EVENT, "Recording to smoke.snd"},
        {REPORT_EVENT, "Recording ended: smoke.snd"}, {REPORT_EVENT, "Reset"},
        {REPORT_EVENT, "Fast forward"},
    };
    EXPECT_EQ(reports, want);
    EXPECT_EQ(emu.failed_commands, 0);

    // with no machine nothing is saved, loaded or recorded, and the window says so
    run_in_process(dir.file("gone.pce"), 20, dir.path,
                   {{3, [] { emu_request_save_state(nullptr); }},
                    {6, [] { emu_request_load_state(nullptr); }},
                    {9, [] { emu_request_record(nullptr); }},
                    {12, [] { emu_request_record_end(); }}});
    const std::vector<std::pair<int, std::string>> idle = {
        {REPORT_ERROR, "cannot open " + dir.file("gone.pce") + ": No such file or directory"},
        {REPORT_EVENT, "No game to save a state of"},  {REPORT_EVENT, "No game to load a state into"},
        {REPORT_EVENT, "No game to record"},           {REPORT_EVENT, "No recording to end"},
    };
    EXPECT_EQ(reports, idle);
    EXPECT_FALSE(fs::exists(dir.file("gone.sta")));
    EXPECT_EQ(emu.failed_commands, 0);
}

// A failed open while a sound log plays puts the player back where it was in the log: the
// same place at a later frame as playback that never tried.
TEST(FailedCommands, AFailedOpenPutsThePlayedLogBack) {
    TempDir dir;
    const std::string card = dir.file("tune.pce"), log = dir.file("tune.snd"), bad = dir.file("bad.pce");
    std::filesystem::copy_file(test_program("soundlog_tune"), card);
    ASSERT_TRUE(write_file(dir.file("keys.txt"), std::string("5 0 O\n60 0 P\n")));
    ASSERT_EQ(run_triemu({"--headless", "--frames", "64", "--input", dir.file("keys.txt"), card}).status, 0);
    ASSERT_TRUE(write_file(bad, std::string("short")));

    auto place_at_30 = [&](std::map<long, std::function<void()>> at) {
        std::pair<int, int> place{-1, -1};
        at[30] = [&] { place = {soundlog.index, emu.machine_type}; };
        EXPECT_EQ(run_in_process(log, 40, dir.path, std::move(at)).result, 0);
        return place;
    };
    const auto plain = place_at_30({});
    ASSERT_EQ(plain.second, MACHINE_SOUNDLOG);
    ASSERT_GT(plain.first, 0);
    const auto back = place_at_30({{12, [&] { emu_request_open(bad.c_str()); }}});
    EXPECT_EQ(emu.failed_commands, 1);
    EXPECT_EQ(back, plain);
}

// Only a failed open at start still ends the program.
TEST(FailedCommands, AFailedOpenAtStartStillEndsTheProgram) {
    TempDir dir;
    const std::string bad = dir.file("bad.pce");
    ASSERT_TRUE(write_file(bad, std::vector<uint8_t>(100, 0xEA)));
    const InRun r = run_in_process(bad, 10, dir.path);
    EXPECT_EQ(r.result, -1);
    EXPECT_TRUE(has_report(REPORT_ERROR, "Cannot open bad.pce: not a valid image"));
    EXPECT_EQ(run_triemu({"--headless", "--frames", "5", bad}).status, 255);
}

}  // namespace

namespace {

// A log recorded with no sound device (or sound off) has its frame markers, so it plays
// and exports as long as it was recorded.
TEST(SilentRecording, ExportsAsLongAsItWasRecorded) {
    TempDir dir;
    const std::string game = dir.file("smoke.pce"), script = dir.file("keys.txt");
    fs::copy_file(test_program("smoke"), game);
    ASSERT_TRUE(write_file(script, "10 0 O\n70 0 P\n"));
    const ProgramRun r = run_triemu({"--headless", "--no-audio", "--frames", "90", "--input", script, game});
    ASSERT_EQ(r.status, 0) << r.out;
    const ProgramRun e = run_triemu({"--export-wav", dir.file("out.wav"), dir.file("smoke.snd")});
    ASSERT_EQ(e.status, 0);
    EXPECT_NEAR(double(read_file(dir.file("out.wav")).size() - 44), 60.0 * 736 * 4, 736 * 4);
}

}  // namespace
