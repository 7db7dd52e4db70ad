// The window backend is a module loaded only for a window: a program without it still runs
// headless, and asking it for a window fails with the reason on stderr.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// A path in single quotes for the shell.
std::string quoted(const std::string& path) { return std::string("'").append(path).append("'"); }

// Runs `program args` with stdout and stderr captured separately.
Outcome run(const std::string& program, const std::string& args, const TempDir& dir) {
    const std::string err_file = dir.file("stderr.txt");
    const std::string cmd = "'" + program + "' " + args + " 2>'" + err_file + "' </dev/null";
    Outcome r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    const std::vector<uint8_t> e = read_file(err_file);
    r.err.assign(e.begin(), e.end());
    return r;
}

class WindowModule : public ::testing::Test {
protected:
    TempDir dir;
    std::string program;
    void SetUp() override {
        if (fs::exists(fs::path(TRIEMU_MODULE_DIR) / "libtriemu_qt.so"))
            GTEST_SKIP() << "a window backend is installed in " << TRIEMU_MODULE_DIR << "; a copy would find it";
        // the program alone, away from the module built beside it
        program = dir.file("triemu");
        fs::copy_file(TRIEMU_BINARY, program);
    }
};

}  // namespace

TEST_F(WindowModule, HeadlessRunNeedsNoModule) {
    const Outcome r = run(program, "--headless --frames 2 '" + test_program("smoke") + "'", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Mapping Memory"), std::string::npos);
}

TEST_F(WindowModule, WindowWithoutModuleSaysWhereItLooked) {
    const Outcome r = run(program, quoted(test_program("smoke")), dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // nothing was opened
    const std::string here = fs::canonical(dir.path).string();
    EXPECT_NE(r.err.find("triemu: no window: no usable libtriemu_qt.so (the window backend) in " + here + ", "),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find(TRIEMU_MODULE_DIR), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
}

// A window with no display to open on ends as a window that cannot be made: status 255 and
// the reason, not an abort; with no display named, the reason says so.
TEST(WindowStart, NoDisplayEndsWithStatus255AndTheReason) {
    TempDir dir;
    const std::string game = "'" + test_program("smoke") + "'";
    struct Case { std::string env, why; };
    const Case cases[] = {
        {"DISPLAY=:4093 WAYLAND_DISPLAY=", "could not connect to display :4093"},
        {"DISPLAY= WAYLAND_DISPLAY=", "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        const Outcome r = run("env", c.env + " QT_QPA_PLATFORM=xcb '" + TRIEMU_BINARY + "' " + game, dir);
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_NE(r.err.find("triemu: cannot open the window: " + c.why + "; run with --headless"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");  // nothing was opened
    }
}

TEST_F(WindowModule, BrokenModuleIsNamedWithTheLoadersReason) {
    ASSERT_TRUE(write_file(dir.file("libtriemu_qt.so"), std::string("not a library")));
    const Outcome r = run(program, quoted(test_program("smoke")), dir);
    EXPECT_EQ(r.status, 2);
    const std::string file = fs::canonical(dir.path).string() + "/libtriemu_qt.so";
    EXPECT_EQ(r.err.rfind("triemu: cannot load the window backend " + file + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("triemu: no window:"), std::string::npos) << r.err;
}

// cmake --install puts the module where the installed program looks, wherever the prefix.
TEST(WindowModuleInstall, InstalledProgramFindsItsModule) {
    TempDir dir;
    const std::string prefix = dir.file("usr");
    const std::string cmd = "'" CMAKE_COMMAND "' --install '" TRIEMU_BUILD_DIR "' --prefix '" + prefix + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(fs::exists(prefix + "/" TRIEMU_MODULE_INSTALL_DIR "/libtriemu_qt.so"));
    // a window on the display-less platform, quit by its script (not by a timer, which a busy
    // machine can outrun)
    ASSERT_TRUE(write_file(dir.file("quit.txt"), std::string("10 0 Q\n")));
    const Outcome r = run("timeout", "60 env QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy '" + prefix +
                                         "/bin/triemu' --input '" + dir.file("quit.txt") + "' '" +
                                         test_program("smoke") + "'", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no window"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Mapping Memory"), std::string::npos);
}
