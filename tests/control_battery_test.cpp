// Battery RAM that survives a bad day: written while the game runs (so SIGKILL or a crash
// loses at most three seconds of it), and written at SIGTERM, SIGHUP and SIGINT, which end
// the program as a quit does; SIGPIPE and SIGXFSZ make a write fail instead of ending it.
// The programs that run are our own battery_count programs, which count frames in
// battery RAM.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/file_io.h"
#include "control/battery.h"
#include "control/emu.h"
#include "control/machine.h"
#include "tests/support.h"

namespace {

std::string battery_program(const std::string& name) { return std::string(TRIEMU_ROMS_DIR) + "/" + name; }

// A copy of one of our test programs in `dir`, under its own name: its path, or "" when it
// could not be written.
std::string copy_program(const TempDir& dir, const char* program) {
    const std::string name = std::string(program).substr(std::string(program).find('/') + 1);
    const std::string image = dir.file(name);
    return write_file(image, read_file(battery_program(program))) ? image : "";
}

const char* const PROGRAMS[] = {"nes/battery_count.nes", "gb/battery_count.gb"};

std::vector<uint8_t> sav_bytes(uint16_t count) {
    std::vector<uint8_t> v(8192, 0);
    v[0] = uint8_t(count);
    v[1] = uint8_t(count >> 8);
    return v;
}

int sav_count(const std::string& path) {
    const std::vector<uint8_t> v = read_file(path);
    return v.size() == 8192 ? v[0] | v[1] << 8 : -1;
}

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> v = read_file(path);
    return std::string(v.begin(), v.end());
}

// ---- written while the game runs, in this process ---------------------------------------------

// A battery game opened through the controller, its frames and rests driven by hand.
struct Watched {
    TempDir dir;
    std::string image, sav;
    explicit Watched(const char* program) {
        image = copy_program(dir, program);
        sav = emu_derive_path(image, ".sav");
        emu.battery.autosave = true;
        emu.rom_path = image;
        testing::internal::CaptureStdout();
        EXPECT_EQ(emu_open_file(), 0);
        testing::internal::GetCapturedStdout();
    }
    ~Watched() {
        testing::internal::CaptureStdout();
        emu_close();
        testing::internal::GetCapturedStdout();
        emu.battery = BatteryWatch{};
        emu = Emu{};
    }
    uint8_t* ram() {
        std::size_t size = 0;
        return emu_machine().battery_ram(&size);
    }
    // Frames until the .sav appears (the file is removed again), at most `limit`; -1 if none.
    long frames_to_write(long limit, bool change_each_frame) {
        for (long n = 1; n <= limit; n++) {
            if (change_each_frame) ram()[1]++;
            battery_watch_frame();
            if (file_exists(sav)) {
                std::remove(sav.c_str());
                return n;
            }
        }
        return -1;
    }
};

TEST(BatteryWhileRunning, WrittenWithinThreeSecondsOfTheFirstChangeHoweverOftenItChanges) {
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        Watched w(program);
        EXPECT_EQ(w.frames_to_write(1000, false), -1);  // unchanged RAM is never written
        // Changed every frame: one write each 179 frames (the finding frame and 178 more:
        // 2.99 s), never one a frame, with the RAM of the frame that writes it.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(w.frames_to_write(1000, true), BATTERY_WRITE_FRAMES + 1);
        }
        w.ram()[0] = 0x5A;
        EXPECT_EQ(w.frames_to_write(1000, false), BATTERY_WRITE_FRAMES + 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no progress lines
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(w.frames_to_write(1000, false), -1);  // written already
    }
}

TEST(BatteryWhileRunning, ContentsAreTheRamOfTheWritingFrame) {
    Watched w(PROGRAMS[0]);
    w.ram()[0] = 1;
    for (long n = 0; n < BATTERY_WRITE_FRAMES; n++) {
        battery_watch_frame();
        w.ram()[2] = uint8_t(n);
    }
    EXPECT_FALSE(file_exists(w.sav));
    battery_watch_frame();
    const std::vector<uint8_t> sav = read_file(w.sav);
    ASSERT_EQ(sav.size(), 8192u);
    EXPECT_EQ(0, std::memcmp(sav.data(), w.ram(), 8192));
    EXPECT_EQ(sav[2], uint8_t(BATTERY_WRITE_FRAMES - 1));
}

// Resting (paused) no emulated time passes: a change not yet written, or one a state load
// makes while paused, goes to the file half a second of wall time into the rest.
TEST(BatteryWhileRunning, WrittenWithinAWallClockSecondWhilePaused) {
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        Watched w(program);
        w.ram()[0] = 7;
        for (int i = 0; i < 100; i++) battery_watch_frame();
        const uint32_t t0 = 4000000000u;  // the tick count wraps on the way
        for (uint32_t t = 0; t < BATTERY_REST_WRITE_MS; t += 16) battery_watch_rest(t0 + t);
        EXPECT_FALSE(file_exists(w.sav));
        battery_watch_rest(t0 + BATTERY_REST_WRITE_MS);
        EXPECT_EQ(sav_count(w.sav), 7);
        std::remove(w.sav.c_str());
        for (uint32_t t = 0; t < 5000; t += 16) battery_watch_rest(t);
        EXPECT_FALSE(file_exists(w.sav));
        w.ram()[0] = 8;  // a state loaded while paused
        battery_watch_rest(6000);
        battery_watch_rest(6000 + BATTERY_REST_WRITE_MS);
        EXPECT_EQ(sav_count(w.sav), 8);
    }
}

// A write that fails while the game runs says why once, on stderr, and is tried again; the
// close reports its own failure, which alone decides a headless run's status.
TEST(BatteryWhileRunning, AFailureIsReportedOnceAndTriedAgain) {
    Watched w(PROGRAMS[1]);
    const int failures = file_io.battery_write_failures;
    file_fault_set(FILE_FAULT_CREATE, EACCES);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(w.frames_to_write(3 * (BATTERY_WRITE_FRAMES + 1), true), -1);  // three tries
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    file_fault_clear();
    const std::string why = "triemu: cannot write " + w.sav + ": ", reason = "Permission denied\n";
    EXPECT_EQ(err.rfind(why, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.substr(err.size() - std::min(err.size(), reason.size())), reason) << err;
    EXPECT_EQ(file_io.battery_write_failures, failures);
    EXPECT_EQ(w.frames_to_write(400, true), BATTERY_WRITE_FRAMES + 1);
}

// The libretro core's frontend keeps the RAM: without autosave nothing is written beside it.
TEST(BatteryWhileRunning, OffWritesNothing) {
    Watched w(PROGRAMS[0]);
    emu.battery.autosave = false;
    EXPECT_EQ(w.frames_to_write(1000, true), -1);
}

// ---- the built program, signalled ------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    std::string out, err;
    // Starts triemu with these arguments, stdout and stderr into files; in the child the
    // signals have their default actions (a test runner may have some ignored), and `setup`
    // runs before the exec.
    template <typename F>
    Child(const TempDir& dir, const std::vector<std::string>& args, F setup)
        : out(dir.file("out.txt")), err(dir.file("err.txt")) {
        pid = ::fork();
        if (pid != 0) return;
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE, SIGXFSZ}) std::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int in = ::open("/dev/null", O_RDONLY), o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                  e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        setup();
        std::vector<char*> argv = {const_cast<char*>(TRIEMU_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TRIEMU_BINARY, argv.data());
        ::_exit(127);
    }
    Child(const TempDir& dir, const std::vector<std::string>& args) : Child(dir, args, [] {}) {}
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Waits up to 30 s for `ready`; false if it never came.
    template <typename F>
    static bool wait_for(F ready) {
        for (int i = 0; i < 3000; i++) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool started() {
        return wait_for([&] { return text_of(out).find("Mapping Memory") != std::string::npos; });
    }
    // The wait status once it has ended (30 s at most, then it is killed).
    int status() {
        int st = 0;
        if (!wait_for([&] { return ::waitpid(pid, &st, WNOHANG) == pid; })) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &st, 0);
        }
        pid = -1;
        return st;
    }
};

// SIGTERM, SIGHUP and SIGINT: battery RAM written with its progress line as at a quit, the
// input and sound recordings closed, status 128 + the signal.
TEST(BatterySignals, TermHupAndIntEndTheRunAsAQuitDoes) {
    for (const char* program : PROGRAMS) {
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(std::string(program) + " " + strsignal(sig));
            TempDir dir;
            const std::string image = copy_program(dir, program), sav = emu_derive_path(image, ".sav");
            ASSERT_FALSE(image.empty());
            ASSERT_TRUE(write_file(sav, sav_bytes(1000)));
            ASSERT_TRUE(write_file(dir.file("keys.txt"), std::string("2 0 O\n")));
            Child c(dir, {"--headless", "--no-audio", "--frames", "100000000", "--input", dir.file("keys.txt"),
                          "--record-input", dir.file("rec.txt"), image});
            ASSERT_TRUE(c.started());
            // once the sound recording has begun
            ASSERT_TRUE(Child::wait_for([&] { return file_exists(emu_derive_path(image, ".snd")); }));
            ::kill(c.pid, sig);
            const int st = c.status();
            ASSERT_TRUE(WIFEXITED(st)) << (WIFSIGNALED(st) ? strsignal(WTERMSIG(st)) : "");
            EXPECT_EQ(WEXITSTATUS(st), 128 + sig);
            const std::string out = text_of(c.out), last = "  Writing " + sav + "\n";
            EXPECT_EQ(out.substr(out.size() - std::min(out.size(), last.size())), last) << out;
            EXPECT_GT(sav_count(sav), 1000);
            const std::string rec = text_of(dir.file("rec.txt"));
            EXPECT_EQ(rec.substr(rec.size() - 3), " Q\n") << rec;
            EXPECT_GT(read_file(emu_derive_path(image, ".snd")).size(), 100u);
            EXPECT_EQ(text_of(c.err), "");
        }
    }
}

// SIGKILL leaves no chance to write: the file has what was written while the game ran.
TEST(BatterySignals, AfterSigkillTheFileHoldsWhatWasWrittenWhileRunning) {
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        TempDir dir;
        const std::string image = copy_program(dir, program), sav = emu_derive_path(image, ".sav");
        ASSERT_FALSE(image.empty());
        Child c(dir, {"--headless", "--no-audio", "--frames", "100000000", image});
        ASSERT_TRUE(c.started());
        // a few seconds of emulated time: the count of a frame at least 3 s in
        EXPECT_TRUE(Child::wait_for([&] { return sav_count(sav) >= 179; })) << sav_count(sav);
        ::kill(c.pid, SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(c.status()));
        EXPECT_GE(sav_count(sav), 179);  // whole: a kill mid-write leaves only the temporary file
    }
}

// `triemu --headless ... | head`: the pipe closes and the run goes on to its end and its save.
TEST(BatterySignals, AClosedStdoutPipeDoesNotEndTheRun) {
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        TempDir dir;
        const std::string image = copy_program(dir, program), sav = emu_derive_path(image, ".sav");
        ASSERT_FALSE(image.empty());
        Child c(dir, {"--headless", "--no-audio", "--frames", "60", image}, [] {
            int p[2];
            if (::pipe(p) == 0) {
                ::close(p[0]);
                ::dup2(p[1], 1);
            }
        });
        const int st = c.status();
        ASSERT_TRUE(WIFEXITED(st)) << (WIFSIGNALED(st) ? strsignal(WTERMSIG(st)) : "");
        EXPECT_EQ(WEXITSTATUS(st), 0);
        EXPECT_EQ(sav_count(sav), 59);
    }
}

// A file size limit below the battery file: the write fails with its reason, the old file
// stays, and the run ends with the failed write's status (the process used to die of SIGXFSZ).
TEST(BatterySignals, AFileSizeLimitFailsTheWriteWithItsReason) {
    for (const char* program : PROGRAMS) {
        SCOPED_TRACE(program);
        TempDir dir;
        const std::string image = copy_program(dir, program), sav = emu_derive_path(image, ".sav");
        ASSERT_FALSE(image.empty());
        ASSERT_TRUE(write_file(sav, sav_bytes(1000)));
        Child c(dir, {"--headless", "--no-audio", "--frames", "10", image}, [] {
            const rlimit limit = {4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        const int st = c.status();
        ASSERT_TRUE(WIFEXITED(st)) << (WIFSIGNALED(st) ? strsignal(WTERMSIG(st)) : "");
        EXPECT_EQ(WEXITSTATUS(st), 1);
        EXPECT_EQ(text_of(c.err), "triemu: cannot write " + sav + ": File too large\n");
        EXPECT_EQ(read_file(sav), sav_bytes(1000));
        EXPECT_FALSE(file_exists(sav + ".tmp"));
    }
}

}  // namespace
