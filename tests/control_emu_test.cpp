// Controller: file type detection, derived paths, the start path, requests, and the
// progress lines of whole runs of the program.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "control/emu.h"
#include "host/host.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

namespace {

// Checks the controller at two levels. The first tests call its functions in this process: they
// write small files to a temporary folder, ask for a machine type or a path, and compare the
// answer; the request test works on the global emu and machine_run instead, so it sets them before
// use. The later tests mostly start the whole program and compare its exit status and progress
// lines, where status 0 covers a run that idled without a machine and 255 a card that was
// recognised but failed to load.
TEST(Detect, DecidesTheMachineByTagMagicAndName) {
    TempDir dir;
    const std::string tag = "KOVA Sound File PC";
    const std::string nes = std::string("NES\x1A", 4) + std::string(13, '\0');
    // The lengths matter as much as the content: 17 bytes of filler are enough to be taken for a
    // PC-Engine card, while the 16 bytes of short.pce give no machine at all.
    struct Case { const char* name; std::string content; int type; } cases[] = {
        {"game.pce", std::string(17, 'x'), MACHINE_PCE},
        {"music.snd", tag, MACHINE_SOUNDLOG},
        {"game.nes", nes, MACHINE_NES},
        {"game.gb", nes, MACHINE_GB},        // the name wins over the magic
        {"game.sgb", std::string(17, 'x'), MACHINE_GB},
        {"GAME.GB", std::string(17, 'x'), MACHINE_GB},
        {"tune.snd.gb", tag, MACHINE_GB},    // a sound log named ...gb is a GAMEBOY file
        {"gb", std::string(17, 'x'), MACHINE_GB},  // no dot needed
        {"game.gbc", std::string(17, 'x'), MACHINE_GB},
        {"Game.CGB", nes, MACHINE_GB},
        {"gbc", std::string(17, 'x'), MACHINE_PCE},  // these two need their dot
        {"game.xgbc", std::string(17, 'x'), MACHINE_PCE},
        {"nes-tag.snd", std::string("NES\x1A", 4) + "Sound File PC__", MACHINE_NES},
        {"short.pce", std::string(16, 'x'), MACHINE_NONE},
    };
    for (const auto& c : cases) {
        const std::string p = dir.file(c.name);
        ASSERT_TRUE(write_file(p, c.content));
        // Detection prints progress lines. They are captured and dropped here, and the capture
        // must be ended in each pass because gtest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        const int t = detect_file_type(p);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(t, c.type) << c.name;
    }
    // A file that cannot be opened gives the same result as one that is too short, but its output
    // stops before the "Reading Header" line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(detect_file_type(dir.file("missing.pce")), MACHINE_NONE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Check ROM\n  Opening " + dir.file("missing.pce") + "\n  ... Failed\n");
}

// A name that starts with its dot counts as all extension here, so "/a/.pce" gives "/a/.sta";
// std::filesystem's replace_extension would give "/a/.pce.sta". A trailing dot is replaced too, so
// "game." does not end up with two.
TEST(Paths, DerivedPathsReplaceTheExtensionOfTheFileName) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"/a/game.pce", "/a/game.sta"},
        {"/a/game.tar.pce", "/a/game.tar.sta"},
        {"/a/game", "/a/game.sta"},            // no extension: appended
        {"/a.b/game", "/a.b/game.sta"},        // a dot in a folder name is not an extension
        {"/a/.pce", "/a/.sta"},
        {"game.", "game.sta"},
    };
    for (const auto& c : cases) EXPECT_EQ(emu_derive_path(c.in, ".sta"), c.out) << c.in;
}

TEST(Paths, EntryPathIsFullAndTakesTheLetterCaseFromTheDisk) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("rtype.pce"), std::string(20, 'x')));
    // The current folder belongs to the whole process, so it is put back at the end. The checks
    // between are EXPECT, which do not return early, so the restore is reached even when one
    // fails.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    EXPECT_EQ(emu_entry_path(""), dir.file("rtype.pce"));            // "RTYPE.PCE" finds rtype.pce
    // The test makes no folder "sub", so the ".." has to be resolved from the text of the path.
    EXPECT_EQ(emu_entry_path("sub/../rtype.pce"), dir.file("rtype.pce"));
    EXPECT_EQ(emu_entry_path("other game.pce"), dir.file("other game.pce"));  // missing: as given
    std::filesystem::current_path(cwd);
}

// There is one slot for a pending command. A request that finds it taken must change nothing,
// including the path an open would have stored, or the pending command would run with another
// file's name.
TEST(Requests, ASecondRequestIsDroppedWhileOneIsPending) {
    emu.command = CMD_NONE;
    machine_run.running = -1;
    emu.rom_path = "old";
    emu_request_save_state(nullptr);
    // An accepted request also moves running from -1 to 0.
    EXPECT_EQ(machine_run.running, 0);
    EXPECT_EQ(emu.command, CMD_SAVE_STATE);
    emu_request_open("new");
    emu_request_quit();
    EXPECT_EQ(emu.command, CMD_SAVE_STATE);
    EXPECT_EQ(emu.rom_path, "old");
    // No run loop is active to take the command, so the slot is emptied by hand before the next
    // request.
    emu.command = CMD_NONE;
    emu_request_open("new");
    EXPECT_EQ(emu.command, CMD_OPEN);
    EXPECT_EQ(emu.rom_path, "new");
    emu.command = CMD_NONE;
}

// The card is opened twice, first to detect its type and then to load it. Loading prints one dot
// per bank, hence two dots for this card.
TEST(Program, OpensACardWithTheExactProgressLines) {
    TempDir dir;
    const std::string card = dir.file("card.pce");
    ASSERT_TRUE(write_file(card, tiny_pce_card(2)));
    const ProgramRun r = run_triemu({"--headless", "--frames", "1", card});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Check ROM\n  Opening " + card + "\n  Reading Header\n  Type = 1\n  Closing " + card + "\n"
              "Allocating IO Space\nAllocating RAM Space\nAllocating ROM Space\n"
              "  Opening " + card + "\n  Allocate 2 x 8k Bank Memory .. Ok\n  Closing " + card + "\n"
              "Mapping Memory\n");
}

TEST(Program, AHeaderedImageReportsItsHeader) {
    TempDir dir;
    const std::string card = dir.file("h.pce");
    std::vector<uint8_t> img(512, 0);
    img[0] = 1;
    const auto bank = tiny_pce_card(1);
    img.insert(img.end(), bank.begin(), bank.end());
    img.resize(img.size() + 8192, 0x77);  // a second bank the header does not name: ignored
    ASSERT_TRUE(write_file(card, img));
    const ProgramRun r = run_triemu({"--headless", "--frames", "1", card});
    EXPECT_EQ(r.status, 0);
    // In the detection pass "Reading Header" is followed by the type line, so this text can match
    // only the loading pass. The single dot shows that the bank count came from the header and not
    // from the file size.
    EXPECT_NE(r.out.find("  Opening " + card + "\n  Reading Header\n  Allocate 1 x 8k Bank Memory . Ok\n"),
              std::string::npos) << r.out;
}

TEST(Program, BadFilesIdleOrFailWithoutCrashing) {
    TempDir dir;
    // Builds a 512-byte header whose first byte claims count banks, followed by the number of
    // banks really present. headered(4, 2) claims four and holds two, so loading stops after two
    // dots; 0x80 must be read as 128, not as a negative number.
    auto headered = [](int count, int banks) {
        std::vector<uint8_t> img(512, 0);
        img[0] = uint8_t(count);
        img.resize(img.size() + std::size_t(banks) * 8192, 0xEA);
        return img;
    };
    struct Case { const char* name; std::vector<uint8_t> content; int status; const char* expect; } cases[] = {
        // detection fails: no machine, the program idles and quits normally
        {"sixteen.pce", std::vector<uint8_t>(16, 1), 0, "  Reading Header\n  ... Failed\n"},
        // the header names more banks than the file holds: the open fails
        {"short.pce", headered(4, 2), 255, "  Allocate 4 x 8k Bank Memory .."},
        {"x80.pce", headered(0x80, 1), 255, "  Allocate 128 x 8k Bank Memory ."},
        {"nodot", tiny_pce_card(1), 0, "  Type = 1\n"},
    };
    for (const auto& c : cases) {
        const std::string p = dir.file(c.name);
        ASSERT_TRUE(write_file(p, c.content));
        const ProgramRun r = run_triemu({"--headless", "--frames", "2", p});
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.name << "\n" << r.out;
        // a card that fails to load stops silently after the dots printed so far
        if (c.status == 255) {
            // The size test comes first because the subtraction is unsigned: for output shorter
            // than the expected text it would wrap, and compare would throw.
            EXPECT_TRUE(r.out.size() >= std::strlen(c.expect) &&
                        r.out.compare(r.out.size() - std::strlen(c.expect), std::string::npos, c.expect) == 0)
                << c.name << "\n" << r.out;
        }
    }
    const ProgramRun missing = run_triemu({"--headless", "--frames", "2", dir.file("none.pce")});
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.out, "Check ROM\n  Opening " + dir.file("none.pce") + "\n  ... Failed\n");
}

// With no machine the idle loop waits for a command; with a fixed frame skip no pacing
// holds it, so it must give up the processor itself rather than spin.
TEST(Program, TheIdleLoopSleepsWhateverTheFrameSkip) {
    struct FixedSkip : HeadlessPlatform {
        using HeadlessPlatform::HeadlessPlatform;
        // The command is sent once, at frame 0, so the rest of the run idles with the fixed frame
        // skip.
        void frame_hook() override {
            if (frame_count() == 0) host_on_command(40008);  // frame skip 0
            HeadlessPlatform::frame_hook();
        }
    };
    TempDir dir;
    HeadlessOptions o;
    o.frames = 60;
    FixedSkip hp(o);
    platform_install(&hp);
    testing::internal::CaptureStdout();
    const int r = emu_main(dir.file("none.pce"));
    testing::internal::GetCapturedStdout();
    // hp is a local object, so the platform pointer is cleared before it goes out of scope.
    platform_install(nullptr);
    EXPECT_EQ(r, 0);
    // Confirms that the command took effect; otherwise ordinary pacing could satisfy the time
    // check below.
    EXPECT_EQ(settings.frame_skip_choice, 0);
    // 59 sleeps of 10 ms make 590 ms, one fewer than the 60 frames run.
    EXPECT_GE(hp.now_us(), 59u * 10000) << "the idle loop did not sleep";
}

TEST(Program, TooManyBanksAreRefusedWithAMessage) {
    TempDir dir;
    const std::string p = dir.file("huge.pce");
    // 256 banks of 8192 bytes are 2 MiB, one bank over the limit.
    ASSERT_TRUE(write_file(p, std::vector<uint8_t>(256 * 8192, 0)));
    const ProgramRun r = run_triemu({"--headless", "--frames", "1", p});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("  Card image too large: 256 banks, at most 255\n"), std::string::npos) << r.out;
}

TEST(Program, EmptyCommandLineOpensRtypeInTheCurrentFolder) {
    TempDir dir;
    const ProgramRun r = run_triemu({"--headless", "--frames", "1"}, dir.path);
    EXPECT_EQ(r.status, 0);
    // The folder holds no such file, so the default name keeps its capitals, and the program idles
    // to a normal end.
    EXPECT_EQ(r.out, "Check ROM\n  Opening " + dir.file("RTYPE.PCE") + "\n  ... Failed\n");
}

TEST(Program, HelpAndVersionNeedNoDisplay) {
    const ProgramRun help = run_triemu({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 looks only at the start of the text, so this is a prefix test.
    EXPECT_EQ(help.out.rfind("Usage: triemu", 0), 0u);
    const ProgramRun version = run_triemu({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("triemu ", 0), 0u);
    EXPECT_EQ(run_triemu({"-h"}).out, help.out);
    EXPECT_EQ(run_triemu({"-V"}).out, version.out);
    EXPECT_EQ(run_triemu({"--bogus"}).status, 2);
    // Contradictory options are a usage error with status 2, just like an unknown one.
    EXPECT_EQ(run_triemu({"--rewind", "--no-rewind", "--headless"}).status, 2);
    // "2x" shows that a number with trailing characters is refused, not cut down to 2.
    for (const char* bad : {"0", "4", "2x", ""}) EXPECT_EQ(run_triemu({"--scale", bad, "--headless"}).status, 2) << bad;
}

}  // namespace
