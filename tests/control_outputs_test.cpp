// What the program's output options may write, and its exit statuses: an output that would
// replace an input of the run or a game is refused before the machine opens; an output, a
// recording or a save that fails is a failed command; an input script past its limits and a
// headless run that could never end are refused at the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "tests/support.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The program in `cwd` with these arguments, after `wrapper` (a shell prefix such as a file
// size limit); its status, stdout and stderr.
Outcome run(const std::string& cwd, const std::vector<std::string>& args, const std::string& wrapper = "") {
    std::string cmd = "cd " + quote(cwd) + " && " + wrapper + quote(TRIEMU_BINARY);
    for (const std::string& a : args) cmd += " " + quote(a);
    cmd += " </dev/null >" + quote(cwd + "/.out") + " 2>" + quote(cwd + "/.err");
    const int st = std::system(("sh -c " + quote(cmd)).c_str());
    Outcome r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    const std::vector<uint8_t> o = read_file(cwd + "/.out"), e = read_file(cwd + "/.err");
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> nes_battery_image() {
    std::vector<uint8_t> img(16 + 16384, 0xEA);
    const uint8_t head[16] = {'N', 'E', 'S', 0x1A, 1, 0, 0x02};  // one PRG bank, battery RAM
    std::copy(std::begin(head), std::end(head), img.begin());
    return img;
}

const char RECORDING[] = "# triemu input recording: frame padbits keys\n3 0x00 Q\n";

TEST(Outputs, AnOutputThatWouldReplaceAnInputOrAGameIsRefusedBeforeTheMachineOpens) {
    TempDir dir;
    const std::vector<uint8_t> card = tiny_pce_card();
    const struct { const char* name; std::vector<uint8_t> bytes; } files[] = {
        {"game.pce", card},
        {"game.sta", std::vector<uint8_t>(40, 0x33)},
        {"game.snd", text_bytes("KOVA Sound File PC")},
        {"keys.txt", text_bytes("3 0 Q\n")},
        {"other.nes", nes_battery_image()},
        {"old.snd", text_bytes("KOVA Sound File PC and the rest of it")},
        {"cart.gb", std::vector<uint8_t>(32768, 0)},
        {"notes.txt", text_bytes("my notes, not a recording\n")},
    };
    for (const auto& f : files) ASSERT_TRUE(write_file(dir.file(f.name), f.bytes));
    const struct { std::vector<std::string> args; const char* why; } cases[] = {
        // the file name forgotten: the image would become the script
        {{"--record-input", "game.pce", "game.pce"}, "it is the image"},
        {{"--headless", "--frames", "3", "--wav", "game.pce", "game.pce"}, "it is the image"},
        {{"--headless", "--frames", "3", "--screenshot", "./sub/../game.sta", "game.pce"}, "it is the image's state file"},
        {{"--headless", "--frames", "3", "--dump-ram", "game.sav", "game.pce"}, "it is the image's battery file"},
        {{"--headless", "--frames", "3", "--wav", "game.snd", "game.pce"}, "it is the image's sound log"},
        {{"--headless", "--input", "keys.txt", "--dump-ram", "keys.txt", "game.pce"}, "it is the input script"},
        {{"--headless", "--input", "keys.txt", "--record-input", "keys.txt", "game.pce"}, "it is the input script"},
        // its kept battery file would be the image's own
        {{"--headless", "--frames", "3", "--record-input", "game", "game.pce"}, "it is the image's battery file"},
        {{"--headless", "--frames", "3", "--dump-ram", "other.nes", "game.pce"}, "it holds a game or a sound log"},
        {{"--headless", "--frames", "3", "--screenshot", "cart.gb", "game.pce"}, "it holds a game or a sound log"},
        {{"--headless", "--frames", "3", "--wav", "old.snd", "game.pce"}, "it holds a game or a sound log"},
        {{"--headless", "--frames", "3", "--record-input", "notes.txt", "game.pce"}, "is not an input recording"},
        {{"--export-wav", "old.snd", "old.snd"}, "it is the image"},
        {{"--export-vgm", "other.nes", "old.snd"}, "it holds a game or a sound log"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Outcome r = run(dir.path, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");  // nothing opened
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("refused: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        for (const auto& f : files) EXPECT_EQ(read_file(dir.file(f.name)), f.bytes) << f.name;
        EXPECT_FALSE(file_exists(dir.file("game.sav")));
    }
    // an earlier recording is replaced, and so is a file that opens as nothing
    ASSERT_TRUE(write_file(dir.file("rec.txt"), std::string(RECORDING)));
    ASSERT_TRUE(write_file(dir.file("shot.png"), std::string("an older picture")));
    const Outcome ok = run(dir.path, {"--headless", "--frames", "3", "--record-input", "rec.txt", "--screenshot", "shot.png",
                                  "game.pce"});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(read_file(dir.file("rec.txt")), text_bytes("# triemu input recording: frame padbits [2:padbits] keys\n3 0x00 Q\n"));
    EXPECT_EQ(read_file(dir.file("shot.png"))[1], 'P');
    EXPECT_FALSE(temp_file_left(dir.file("rec.txt")));
}

// An image whose own name is its derived battery, state or sound-log path is never written
// over by a save: the save fails with the reason, and the run with status 1.
TEST(Outputs, AnImageNamedAsItsOwnSaveFileIsNotWrittenOver) {
    const struct { const char* name; std::vector<uint8_t> image; const char* keys; } cases[] = {
        {"game.sav", nes_battery_image(), "2 0\n"},   // the battery written at quit
        {"game.sta", tiny_pce_card(), "2 0 S\n"},     // a state save
        {"game.snd", tiny_pce_card(), "2 0 O\n3 0 P\n"},  // a sound recording
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file(c.name), c.image));
        ASSERT_TRUE(write_file(dir.file("keys"), std::string(c.keys)));
        const Outcome r = run(dir.path, {"--headless", "--no-audio", "--frames", "5", "--input", "keys", c.name});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("cannot write " + dir.file(c.name) + ": it is the image being played"), std::string::npos)
            << r.err;
        EXPECT_EQ(read_file(dir.file(c.name)), c.image);
        EXPECT_FALSE(temp_file_left(dir.file(c.name)));
    }
}

TEST(Outputs, ExitStatusesAreThoseTheReadmeGives) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("game.pce"), tiny_pce_card()));
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(dir.file("quit"), std::string("3 0 Q\n")));
    ASSERT_TRUE(write_file(dir.file("pause"), std::string("3 0 Space\n")));
    ASSERT_TRUE(write_file(dir.file("walk"), std::string("3 0x80\n4 0\n")));
    ASSERT_TRUE(write_file(dir.file("sound"), std::string("1 0 O\n")));
    std::string steps;  // a pad change every frame: a recording of many lines
    for (int f = 1; f <= 3000; f++) steps += std::to_string(f) + (f % 2 ? " 0x10\n" : " 0x20\n");
    ASSERT_TRUE(write_file(dir.file("steps"), steps));
    const std::string small_disk = "trap '' XFSZ; prlimit --fsize=4096 ";
    const struct { const char* what; std::vector<std::string> args; int status; const char* err; std::string wrapper; } cases[] = {
        {"all written", {"--headless", "--frames", "3", "--wav", "out.wav", "--dump-ram", "ram.bin", "game.pce"}, 0, "", ""},
        {"a WAV that cannot be written", {"--headless", "--frames", "3", "--wav", "/dev/full", "game.pce"}, 1,
         "cannot write /dev/full: ", ""},
        {"a screenshot that cannot be written", {"--headless", "--frames", "3", "--screenshot", "none/x.png", "game.pce"}, 1,
         "cannot write none/x.png: ", ""},
        {"a RAM dump that cannot be written", {"--headless", "--frames", "3", "--dump-ram", "folder", "game.pce"}, 1,
         "cannot write folder: Is a directory", ""},
        {"a sound recording stopped by a full disk", {"--headless", "--frames", "3000", "--input", "sound", "game.pce"}, 1,
         "File too large; recording stopped", small_disk},
        {"an input recording stopped by a full disk",
         {"--headless", "--frames", "3000", "--input", "steps", "--record-input", "rec.txt", "game.pce"}, 1,
         "File too large; input recording stopped", small_disk},
        {"an input recording on /dev/full", {"--headless", "--frames", "3", "--record-input", "/dev/full", "game.pce"}, 255,
         "cannot write /dev/full: ", ""},
        {"no end", {"--headless", "game.pce"}, 2, "this run would never end", ""},
        {"no end in the script", {"--headless", "--input", "walk", "game.pce"}, 2, "this run would never end", ""},
        {"a script that quits", {"--headless", "--input", "quit", "game.pce"}, 0, "", ""},
        {"a script that ends paused", {"--headless", "--input", "pause", "game.pce"}, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = run(dir.path, c.args, c.wrapper);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.err) EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
    }
}

// An input script is read up to 64 MiB, in lines of up to 4096 bytes: past that the run
// stops before its first frame with one short line on stderr, whatever the file.
TEST(Outputs, AnInputScriptPastItsLimitsStopsTheRunAtTheStart) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("game.pce"), tiny_pce_card()));
    ASSERT_TRUE(write_file(dir.file("token"), "1 0 " + std::string(20 << 20, 'k') + "\n"));
    ASSERT_TRUE(write_file(dir.file("long"), "1 0 #" + std::string(4092, 'c') + "\n"));  // 4097 bytes
    ASSERT_TRUE(write_file(dir.file("longest"), "1 0 #" + std::string(4091, 'c') + "\n2 0 Q\n"));
    std::string big;
    for (std::size_t n = 0; n <= (std::size_t(64) << 20) / 16; n++) big += "# fifteen bytes\n";
    ASSERT_TRUE(write_file(dir.file("big"), big));
    ASSERT_TRUE(write_file(dir.file("bad"), "1 0 " + std::string(1000, 'k') + "\n"));
    const struct { const char* script; int status; const char* err; } cases[] = {
        {"/dev/zero", 2, "line 1: longer than 4096 bytes"},
        {"token", 2, "line 1: longer than 4096 bytes"},
        {"long", 2, "line 1: longer than 4096 bytes"},
        {"big", 2, "longer than 64 MiB"},
        {"bad", 2, "unknown key kkkk"},
        {"longest", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome r = run(dir.path, {"--headless", "--frames", "3", "--input", c.script, "game.pce"});
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) continue;
        EXPECT_EQ(r.out, "");  // not one frame
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        EXPECT_LT(r.err.size(), 200u);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err.substr(0, 200);
    }
}

}  // namespace
