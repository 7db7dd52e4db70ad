// Files the player owns: whole-file replacement and its failures, the regular-file check of
// every read, and the state save on top of them. Failures that root (which ignores file
// modes) or a roomy disk cannot make come through the fault seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file_io.h"
#include "control/emu.h"
#include "control/soundlog.h"
#include "control/state.h"
#include "gb/gb.h"
#include "host/host.h"
#include "nes/nes.h"
#include "pce/pce.h"
#include "platform/headless/headless.h"
#include "tests/pce_card_fixture.h"
#include "tests/support.h"

namespace {

struct ClearFaults {
    ~ClearFaults() { file_fault_clear(); }
};

std::vector<uint8_t> bytes(std::size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

bool write_through(FileReplace& f, const std::vector<uint8_t>& data) {
    return std::fwrite(data.data(), 1, data.size(), f.stream()) == data.size();
}

TEST(FileReplace, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("game.sav");
    ASSERT_TRUE(write_file(path, bytes(100, 1)));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    FileReplace f(path);
    ASSERT_TRUE(f.open()) << file_error();
    EXPECT_TRUE(write_through(f, bytes(20000, 2)));
    EXPECT_EQ(read_file(path), bytes(100, 1));  // untouched until the commit
    ASSERT_TRUE(f.commit()) << file_error();
    EXPECT_EQ(read_file(path), bytes(20000, 2));
    EXPECT_FALSE(temp_file_left(path));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's mode
}

TEST(FileReplace, AFailureKeepsTheOldFileAndSaysWhy) {
    struct Case {
        FileFault at;
        int error;
        uint64_t after;
        const char* reason;  // the end of file_error()
    } cases[] = {
        {FILE_FAULT_CREATE, EACCES, 0, "temporary file beside it: Permission denied"},
        {FILE_FAULT_WRITE, ENOSPC, 0, "No space left on device"},
        {FILE_FAULT_WRITE, ENOSPC, 4096, "No space left on device"},  // full after one buffer
        {FILE_FAULT_CLOSE, EIO, 0, "Input/output error"},
    };
    TempDir dir;
    const std::string path = dir.file("game.sta");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ClearFaults clear;
        ASSERT_TRUE(write_file(path, bytes(100, 1)));
        file_fault_set(c.at, c.error, c.after);
        FileReplace f(path);
        const bool ok = f.open() && (write_through(f, bytes(8192, 2)), f.commit());
        EXPECT_FALSE(ok);
        const std::string why = file_error();
        EXPECT_EQ(why.substr(why.size() - std::strlen(c.reason)), c.reason);
        EXPECT_EQ(read_file(path), bytes(100, 1));
        EXPECT_FALSE(temp_file_left(path));
    }
}

TEST(FileReplace, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string folder = dir.file("game.sav"), fifo = dir.file("pipe.sav");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    FileReplace a(folder), b(fifo);
    EXPECT_FALSE(a.open());
    EXPECT_STREQ(file_error(), "Is a directory");
    EXPECT_FALSE(b.open());
    EXPECT_STREQ(file_error(), "not a regular file");
    struct stat st;
    EXPECT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FileReplace, PublishKeepsTheStreamForAppending) {
    TempDir dir;
    const std::string path = dir.file("game.snd");
    ASSERT_TRUE(write_file(path, bytes(10, 1)));
    FileReplace f(path);
    ASSERT_TRUE(f.open());
    write_through(f, bytes(5, 2));
    ASSERT_TRUE(f.publish());
    FILE* s = f.release();
    ASSERT_TRUE(s);
    std::fputc(3, s);
    EXPECT_EQ(file_close(s), 0);
    std::vector<uint8_t> want = bytes(5, 2);
    want.push_back(3);
    EXPECT_EQ(read_file(path), want);
    EXPECT_FALSE(temp_file_left(path));
}

// Two saves of one file at once (two instances, or a battery write during a state save)
// each write a temporary file of their own, so neither renames the other's unfinished
// bytes into place; and the temporary name stays short for the longest name a folder takes.
TEST(FileReplace, EachSaveHasItsOwnShortTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("game.sta");
    ASSERT_TRUE(write_file(path, bytes(10, 1)));
    FileReplace a(path), b(path);
    ASSERT_TRUE(a.open()) << file_error();
    ASSERT_TRUE(b.open()) << file_error();
    EXPECT_TRUE(write_through(a, bytes(30000, 2)));
    EXPECT_TRUE(write_through(b, bytes(20000, 3)));
    ASSERT_TRUE(a.commit()) << file_error();
    EXPECT_EQ(read_file(path), bytes(30000, 2));
    ASSERT_TRUE(b.commit()) << file_error();
    EXPECT_EQ(read_file(path), bytes(20000, 3));
    EXPECT_FALSE(temp_file_left(path));
    for (std::size_t length : {252u, 255u}) {
        SCOPED_TRACE(length);
        const std::string longest = dir.file(std::string(length - 4, 'g') + ".sav");
        FileReplace f(longest);
        ASSERT_TRUE(f.open()) << file_error();
        EXPECT_TRUE(write_through(f, bytes(8192, 4)));
        ASSERT_TRUE(f.commit()) << file_error();
        EXPECT_EQ(read_file(longest), bytes(8192, 4));
    }
}

// A pid that no process has: a child's, after it has ended.
pid_t ended_pid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A temporary file that a killed run left is removed at the next save in its folder only
// when it is ours: our pattern and host, our user's regular file, its process gone. Any
// other stays, and none of them keeps the save from being made.
TEST(FileReplace, AStaleTemporaryFileIsRemovedOnlyWhenItIsOurs) {
    TempDir dir;
    const std::string dead = std::to_string(ended_pid());
    const struct { const char* what; std::string name; bool removed; } cases[] = {
        {"ours, its run killed", file_temp_prefix() + dead + "-aB3dE9.tmp", true},
        {"ours, its run still going", file_temp_prefix() + "1-aB3dE9.tmp", false},
        {"another user's", file_temp_prefix() + dead + "-xY7wQ2.tmp", false},
        {"another machine's", ".triemu-zzzzzzzz-" + dead + "-aB3dE9.tmp", false},
        {"not our pattern", "game.sav.tmp", false},
        {"not a regular file", file_temp_prefix() + dead + "-link00.tmp", false},
    };
    const bool root = ::geteuid() == 0;
    for (const auto& c : cases) {
        const std::string p = dir.file(c.name);
        if (std::string(c.what) == "not a regular file") {
            ASSERT_EQ(::symlink("game.sav", p.c_str()), 0);
            continue;
        }
        ASSERT_TRUE(write_file(p, bytes(5, 9)));
        if (std::string(c.what) == "another user's" && root) {
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        }
    }
    // another user's "game.sav.tmp", where an older version always put its temporary file
    if (root) {
        ASSERT_EQ(::chown(dir.file("game.sav.tmp").c_str(), 65534, 65534), 0);
    }
    const std::string path = dir.file("game.sav");
    FileReplace f(path);
    ASSERT_TRUE(f.open()) << file_error();
    EXPECT_TRUE(write_through(f, bytes(8192, 5)));
    ASSERT_TRUE(f.commit()) << file_error();
    EXPECT_EQ(read_file(path), bytes(8192, 5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's" && !root) continue;  // no other user to be
        struct stat st;
        EXPECT_EQ(::lstat(dir.file(c.name).c_str(), &st) != 0, c.removed);
    }
}

// Runs `fn` in a child that an alarm ends after 5 s, so a blocking open fails the test
// instead of hanging it; true when the child returned normally with exit status 0.
template <typename F>
bool within_five_seconds(F fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(5);
        ::_exit(fn() ? 0 : 1);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

TEST(FileOpenRead, TakesRegularFilesOnlyAndNeverBlocks) {
    TempDir dir;
    const std::string fifo = dir.file("game.pce"), folder = dir.file("dir.pce"), plain = dir.file("ok.pce");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(plain, "abc"));
    EXPECT_TRUE(within_five_seconds([&] {
        return !file_open_read(fifo) && std::string(file_error()) == "not a regular file";
    }));
    EXPECT_FALSE(file_open_read(folder));
    EXPECT_STREQ(file_error(), "Is a directory");
    EXPECT_FALSE(file_open_read("/dev/zero"));
    EXPECT_FALSE(file_open_read(dir.file("missing")));
    EXPECT_TRUE(file_missing());
    FILE* f = file_open_read(plain);
    ASSERT_TRUE(f);
    char buf[4] = {};
    EXPECT_EQ(std::fread(buf, 1, 4, f), 3u);
    std::fclose(f);
}

// ---- the state save on top ---------------------------------------------------------------------

struct SaveFixture : PceCardFixture {
    ClearFaults clear;
    std::string out, err;
    int save() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int r = emu_save_state();
        err = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
        return r;
    }
    // The progress lines, with "  ... Failed" where `failed` puts it: after the opening
    // line ('o'), after the writing line when a block write fails ('w'), after the closing
    // line when the close fails ('c'); ' ' for none.
    std::string lines(char failed) const {
        const std::string f = "  ... Failed\n";
        std::string s = "Save State\n  Opening " + emu.state_path + "\n";
        if (failed == 'o') return s + f;
        s += "  Writing " + emu.state_path + "\n" + (failed == 'w' ? f : "");
        return s + "  Closing " + emu.state_path + "\n" + (failed == 'c' ? f : "");
    }
};

TEST_F(SaveFixture, AFailedSaveKeepsTheOldStateAndGivesItsReasonOnStderr) {
    struct Case {
        FileFault at;
        int error;
        char failed;
        const char* reason;
    } cases[] = {
        // a folder the user may not write: no temporary file beside the image
        {FILE_FAULT_CREATE, EACCES, 'o', "temporary file beside it: Permission denied\n"},
        {FILE_FAULT_WRITE, ENOSPC, 'w', "No space left on device\n"},
        {FILE_FAULT_CLOSE, ENOSPC, 'c', "No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ASSERT_TRUE(write_file(emu.state_path, bytes(329988, 7)));
        file_fault_set(c.at, c.error, 0);
        EXPECT_EQ(save(), -1);
        file_fault_clear();
        EXPECT_EQ(out, lines(c.failed));
        EXPECT_EQ(err.rfind("triemu: cannot write " + emu.state_path + ": ", 0), 0u) << err;
        EXPECT_EQ(err.substr(err.size() - std::strlen(c.reason)), c.reason) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1);  // one line
        EXPECT_EQ(read_file(emu.state_path), bytes(329988, 7));
        EXPECT_FALSE(temp_file_left(emu.state_path));
    }
    EXPECT_EQ(save(), 0);
    EXPECT_EQ(out, lines(' '));
    EXPECT_EQ(err, "");
}

// With no machine state (a played sound log, or nothing open) the lines stay and no file is
// touched: beside its game, a log's derived state path is the game's own state file.
TEST_F(SaveFixture, NothingToSaveTouchesNoFile) {
    for (int type : {int(MACHINE_SOUNDLOG), int(MACHINE_NONE)}) {
        SCOPED_TRACE(type);
        const int real = emu.machine_type;
        emu.machine_type = type;
        ASSERT_TRUE(write_file(emu.state_path, bytes(329988, 7)));
        EXPECT_EQ(save(), 0);
        EXPECT_EQ(out, lines(' '));
        EXPECT_EQ(read_file(emu.state_path), bytes(329988, 7));
        std::remove(emu.state_path.c_str());
        EXPECT_EQ(save(), 0);
        EXPECT_FALSE(file_exists(emu.state_path));
        emu.machine_type = real;
    }
}

// ---- battery files ---------------------------------------------------------------------------

// A FAMICOM or GAMEBOY cartridge with battery RAM, opened and closed in this process.
struct Battery {
    const char* name;
    std::vector<uint8_t> image;
    int (*open)(const std::string&);
    void (*close)();
    uint8_t* (*ram)();
};

std::vector<uint8_t> nes_battery_image() {
    std::vector<uint8_t> img(16 + 16384, 0);
    const uint8_t head[] = {'N', 'E', 'S', 0x1A, 1, 0, 0x02};  // one PRG bank, battery RAM
    std::copy(std::begin(head), std::end(head), img.begin());
    return img;
}

std::vector<uint8_t> gb_battery_image() {
    std::vector<uint8_t> img(2 * 16384, 0);
    img[0x147] = 3;  // MBC1 with battery, one RAM bank
    return img;
}

const Battery BATTERIES[] = {
    {"game.nes", nes_battery_image(), nes_open, nes_close, [] { return nes.mem.sram; }},
    {"game.gb", gb_battery_image(), gb_open, gb_close, [] { return gb.mem.ram_banks[0]; }},
};

struct BatteryRun {
    int result;
    std::string out, err;
};

template <typename F>
BatteryRun capture(F fn) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    BatteryRun r;
    r.result = fn();
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// A failed write at close (a full disk, no temporary file beside the image) keeps the old
// .sav, so the next start still opens the game with the RAM of the last good close.
TEST(BatteryFile, AFailedWriteKeepsTheOldFileAndSaysSo) {
    struct Fault {
        FileFault at;
        int error;
        uint64_t after;
        const char* reason;
    } faults[] = {
        {FILE_FAULT_WRITE, ENOSPC, 4096, "No space left on device"},
        {FILE_FAULT_CLOSE, ENOSPC, 0, "No space left on device"},
        {FILE_FAULT_CREATE, EACCES, 0, "temporary file beside it: Permission denied"},
    };
    for (const Battery& b : BATTERIES) {
        for (const Fault& f : faults) {
            SCOPED_TRACE(std::string(b.name) + " " + f.reason);
            TempDir dir;
            const std::string image = dir.file(b.name), sav = dir.file("game.sav");
            ASSERT_TRUE(write_file(image, b.image));
            ASSERT_TRUE(write_file(sav, bytes(8192, 0x11)));
            ASSERT_EQ(capture([&] { return b.open(image); }).result, 0);
            EXPECT_EQ(b.ram()[0], 0x11);
            b.ram()[0] = 0x22;
            file_fault_set(f.at, f.error, f.after);
            const BatteryRun closed = capture([&] { return b.close(), 0; });
            file_fault_clear();
            const std::string failed = "  ... Failed\n";
            EXPECT_EQ(closed.out.substr(closed.out.size() - failed.size()), failed) << closed.out;
            EXPECT_EQ(closed.out.find("  Writing " + sav + "\n") != std::string::npos, f.at != FILE_FAULT_CREATE);
            const std::string why = "triemu: cannot write " + sav + ": ";
            EXPECT_EQ(closed.err.rfind(why, 0), 0u) << closed.err;
            EXPECT_EQ(closed.err.substr(closed.err.size() - std::strlen(f.reason) - 1), f.reason + std::string("\n"));
            EXPECT_EQ(read_file(sav), bytes(8192, 0x11));
            EXPECT_FALSE(temp_file_left(sav));
            ASSERT_EQ(capture([&] { return b.open(image); }).result, 0);
            EXPECT_EQ(b.ram()[0], 0x11);
            b.ram()[0] = 0x22;
            capture([&] { return b.close(), 0; });
            EXPECT_EQ(read_file(sav)[0], 0x22);  // a good close writes as ever
        }
    }
}

// A .sav that is a folder, a named pipe or too short fails the open with its reason (the
// pipe without blocking), and is never written over.
// An image whose battery path is the image itself is neither read as its battery RAM nor
// written over by it.
TEST(BatteryFile, AnImageNamedAsItsBatteryFileIsNotItsBatteryRam) {
    for (const Battery& b : BATTERIES) {
        SCOPED_TRACE(b.name);
        TempDir dir;
        const std::string image = dir.file("game.sav");
        std::vector<uint8_t> bytes_of_image = b.image;
        std::fill(bytes_of_image.end() - 8192, bytes_of_image.end(), uint8_t(0x5A));
        bytes_of_image[0] = bytes_of_image[0] ? bytes_of_image[0] : uint8_t(0x5A);
        ASSERT_TRUE(write_file(image, bytes_of_image));
        file_keep(FILE_KEEP_IMAGE, image);
        const BatteryRun opened = capture([&] { return b.open(image); });
        EXPECT_EQ(opened.result, 0) << opened.err;
        EXPECT_EQ(b.ram()[0], 0);  // not the image's first byte
        b.ram()[0] = 0x22;
        const BatteryRun closed = capture([&] { return b.close(), 0; });
        file_keep(FILE_KEEP_IMAGE, "");
        EXPECT_EQ(closed.err, "triemu: cannot write " + image + ": it is the image being played\n");
        EXPECT_EQ(read_file(image), bytes_of_image);
    }
}

TEST(BatteryFile, AnUnusableFileFailsTheOpenWithItsReason) {
    for (const Battery& b : BATTERIES) {
        SCOPED_TRACE(b.name);
        TempDir dir;
        const std::string image = dir.file(b.name), sav = dir.file("game.sav");
        ASSERT_TRUE(write_file(image, b.image));
        ASSERT_EQ(::mkdir(sav.c_str(), 0755), 0);
        BatteryRun r = capture([&] { return b.open(image); });
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.err, "triemu: cannot read " + sav + ": Is a directory\n");
        EXPECT_EQ(r.out.find("  Reading " + sav), std::string::npos) << r.out;
        ASSERT_EQ(::rmdir(sav.c_str()), 0);

        ASSERT_EQ(::mkfifo(sav.c_str(), 0644), 0);
        EXPECT_TRUE(within_five_seconds([&] { return capture([&] { return b.open(image); }).result == -1; }));
        std::remove(sav.c_str());

        ASSERT_TRUE(write_file(sav, bytes(100, 1)));
        r = capture([&] { return b.open(image); });
        EXPECT_EQ(r.result, -1);
        EXPECT_NE(r.out.find("  Reading " + sav + "\n"), std::string::npos);
        EXPECT_EQ(r.err, "triemu: cannot read " + sav + ": 100 bytes, a battery file holds at least 8192\n");
        EXPECT_EQ(read_file(sav), bytes(100, 1));
    }
}

// ---- named pipes and other files that are not regular ------------------------------------------

// Each opener of outside files, given a named pipe, a folder and a device: each fails at
// once (open() on a pipe used to wait for a writer for ever) with its own failure lines.
TEST(NotARegularFile, EveryOpenerRefusesItAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("game.gb"), folder = dir.file("folder.gb");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    struct Opener {
        const char* name;
        bool (*refuses)(const std::string& path);
    } openers[] = {
        {"detection", [](const std::string& p) { return detect_file_type(p) == MACHINE_NONE; }},
        {"PC-Engine", [](const std::string& p) { return pce_open(p) == -1; }},
        {"FAMICOM", [](const std::string& p) { return nes_open(p) == -1; }},
        {"GAMEBOY", [](const std::string& p) { return gb_open(p) == -1; }},
        {"sound log", [](const std::string& p) { return soundlog_open(p) == -1; }},
        // a state file that cannot be read changes nothing, like a missing one
        {"state load", [](const std::string& p) {
             emu.state_path = p;
             emu.machine_type = MACHINE_PCE;
             return emu_load_state() == 0;
         }},
    };
    for (const Opener& o : openers) {
        for (const std::string& path : {fifo, folder, std::string("/dev/zero")}) {
            SCOPED_TRACE(std::string(o.name) + " " + path);
            EXPECT_TRUE(within_five_seconds([&] {
                testing::internal::CaptureStdout();
                testing::internal::CaptureStderr();
                const bool refused = o.refuses(path);
                const std::string err = testing::internal::GetCapturedStderr();
                testing::internal::GetCapturedStdout();
                return refused && err.find("triemu: cannot ") == 0 && err.find(path) != std::string::npos;
            }));
        }
    }
}

TEST(NotARegularFile, TheProgramGivenAPipeIdlesWithTheDetectionFailure) {
    TempDir dir;
    const std::string fifo = dir.file("game.pce");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // killed after 5 s, so that a program blocked in open() fails the test and is gone
    const std::string cmd = "timeout -s KILL 5 '" TRIEMU_BINARY "' --headless --frames 3 '" + fifo + "' </dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int st = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_EQ(out, "Check ROM\n  Opening " + fifo + "\n  ... Failed\n");
}

// An input script read from a pipe (a shell's <(...)) is played: its first line used to be
// read away by the test for a recording before the script was loaded.
TEST(NotARegularFile, AnInputScriptThroughAPipeIsPlayed) {
    TempDir dir;
    const std::string image = dir.file("game.nes"), sta = dir.file("game.sta");
    ASSERT_TRUE(write_file(image, nes_battery_image()));
    const std::string cmd = "bash -c \"'" TRIEMU_BINARY "' --headless --no-audio --frames 4 --input <(printf '2 0 S\\n') '" +
                            image + "'\" </dev/null >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    EXPECT_TRUE(file_exists(sta));
}

// ---- the same failures made for real ---------------------------------------------------------

// The program with a file size limit of 4096 bytes (a disk that fills mid-write) and, as a
// user who may not write the game's folder, no temporary file beside the image: S and the
// close at the end both fail with "  ... Failed" and their reason, the old state and battery
// files stay, and the next start opens the game. In place, the .sav used to be cut to
// 4096 bytes, which stopped every later start.
TEST(RealFailures, AFullDiskAndAFolderNoOneMayWriteKeepTheOldFiles) {
    struct Case {
        const char* name;
        std::string wrapper;  // runs the program
        const char* reason;
    } cases[] = {
        {"file size limit", "trap '' XFSZ; exec prlimit --fsize=4096 ", "File too large"},
        // root ignores file modes: the run drops to an unprivileged user
        {"read-only folder", ::geteuid() == 0 ? "exec setpriv --reuid=65534 --regid=65534 --clear-groups " : "exec ",
         "temporary file beside it: Permission denied"},
    };
    for (const Case& c : cases) {
        for (const Battery& b : BATTERIES) {
            SCOPED_TRACE(std::string(c.name) + " " + b.name);
            TempDir dir;
            ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
            const std::string games = dir.file("games"), image = games + "/" + b.name;
            const std::string sav = games + "/game.sav", sta = games + "/game.sta", script = dir.file("keys");
            ASSERT_EQ(::mkdir(games.c_str(), 0755), 0);
            ASSERT_TRUE(write_file(image, b.image));
            ASSERT_TRUE(write_file(sav, bytes(8192, 0x11)));
            ASSERT_TRUE(write_file(sta, bytes(100, 0x33)));
            ASSERT_TRUE(write_file(script, std::string("2 0 S\n")));
            for (const std::string& f : {image, sav, sta, script}) ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
            if (std::string(c.name) == "read-only folder") {
                // the files the user may write, the folder not
                for (const std::string& f : {sav, sta}) ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
                ASSERT_EQ(::chmod(games.c_str(), 0555), 0);
            }
            const std::string out = dir.file("out"), err = dir.file("err");
            const std::string cmd = "sh -c \"" + c.wrapper + "'" TRIEMU_BINARY "' --headless --no-audio --frames 4 --input '" +
                                    script + "' '" + image + "'\" </dev/null >'" + out + "' 2>'" + err + "'";
            std::system(cmd.c_str());
            const std::vector<uint8_t> o = read_file(out), e = read_file(err);
            const std::string stdout_text(o.begin(), o.end()), stderr_text(e.begin(), e.end());
            EXPECT_NE(stdout_text.find("Save State\n  Opening " + sta + "\n"), std::string::npos) << stdout_text;
            EXPECT_NE(stdout_text.find("  ... Failed\n"), std::string::npos) << stdout_text;
            for (const std::string& f : {sta, sav}) {
                const std::string why = "triemu: cannot write " + f + ": ";
                const std::size_t at = stderr_text.find(why);
                ASSERT_NE(at, std::string::npos) << stderr_text;
                EXPECT_NE(stderr_text.substr(at, stderr_text.find('\n', at) - at).find(c.reason), std::string::npos)
                    << stderr_text;
                EXPECT_FALSE(temp_file_left(f));
            }
            EXPECT_EQ(read_file(sta), bytes(100, 0x33));
            EXPECT_EQ(read_file(sav), bytes(8192, 0x11));
            // with no command at all, the battery write at quit alone fails the run
            const std::string quiet = "sh -c \"" + c.wrapper + "'" TRIEMU_BINARY "' --headless --no-audio --frames 2 '" +
                                      image + "'\" </dev/null >/dev/null 2>&1";
            const int st = std::system(quiet.c_str());
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
            EXPECT_EQ(read_file(sav), bytes(8192, 0x11));
            const ProgramRun again = run_triemu({"--headless", "--no-audio", "--frames", "1", image});
            EXPECT_NE(again.out.find("  Reading " + sav + "\n"), std::string::npos) << again.out;
            EXPECT_EQ(again.status, 0);
            ::chmod(games.c_str(), 0755);
        }
    }
}

}  // namespace
