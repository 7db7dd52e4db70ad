// Key bindings from input.conf: the parser's lines good and bad, the keys a pressed key acts
// as, the F1 rows, and reading the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/report.h"
#include "control/emu.h"
#include "host/host.h"
#include "host/script.h"
#include "platform/headless/headless.h"

namespace {

class HostBindings : public ::testing::Test {
protected:
    HeadlessPlatform hp{HeadlessOptions{}};
    void SetUp() override {
        platform_install(&hp);
        bindings_reset();
        input.reset();
        emu.command = CMD_NONE;
    }
    void TearDown() override {
        bindings_reset();
        host_on_focus_lost();
        platform_install(nullptr);
        emu.command = CMD_NONE;
    }
};

TEST_F(HostBindings, ParsesGoodLinesAndReportsEachBadOneByNumber) {
    struct Key { int pressed, acts_as; };
    struct Case {
        std::string text;
        std::vector<std::string> errors;
        std::vector<Key> keys;
    } cases[] = {
        // no lines, comments and blank lines: the defaults
        {"", {}, {{38, 38}, {104, 104}, {'S', 'S'}, {'Q', 'Q'}, {116, 116}}},
        {"# nothing\n\n   \t\n", {}, {{'V', 'V'}}},
        // a binding: its keys act as the default, the default keys act as none
        {"save = F5\n", {}, {{116, 'S'}, {'S', 0}}},
        {"  pad1.jump=w  # no such action\nPAD1.UP = W, Num8\n", {"conf line 1: unknown action pad1.jump"},
         {{'W', 38}, {104, 104}, {38, 0}}},
        {"pad2.a = num5\npad2.right = Right\n", {}, {{101, 'K'}, {'K', 0}, {39, 'H'}, {'H', 0}}},
        {"quit = none\n", {}, {{27, 0}, {'Q', 0}}},
        // a key taken from the action that had it by default
        {"pad1.a = S\n", {}, {{'S', 'V'}, {'V', 0}}},
        {"pad1.a = Space Shift\n", {}, {{32, 'V'}, {16, 'V'}}},
        // bad lines, each with its number; its action keeps the keys it had
        {"save = F5\nload = Foo\nreset F3\n", {"conf line 2: unknown key Foo", "conf line 3: expected \"action = key [key ...]\""},
         {{116, 'S'}, {'L', 'L'}, {114, 114}}},
        {"save = F5\npad1.a = F5\n", {"conf line 2: F5 is bound on line 1 already"}, {{116, 'S'}, {'V', 'V'}}},
        {"save = F5\nsave = F6\n", {"conf line 2: save is set on line 1 already"}, {{116, 'S'}, {117, 117}}},
        {" = F5\n", {"conf line 1: expected \"action = key [key ...]\""}, {{116, 116}}},
        {"save = F5 F5\n", {"conf line 1: F5 is named twice"}, {{116, 116}, {'S', 'S'}}},
        {"save =\n", {"conf line 1: no key for save (\"none\" leaves it without one)"}, {{'S', 'S'}}},
        {"save = none F5\n", {"conf line 1: \"none\" with other keys"}, {{'S', 'S'}}},
        {"save = F13\n", {"conf line 1: unknown key F13"}, {{'S', 'S'}}},
        {"\nsave = F5 " + std::string(300, ' ') + "\n", {"conf line 2: longer than 256 bytes"}, {{'S', 'S'}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bindings_parse(c.text, "conf"), c.errors) << c.text;
        for (const Key& k : c.keys) EXPECT_EQ(bindings_key(k.pressed), k.acts_as) << c.text << " key " << k.pressed;
    }
    // a parse starts from the defaults again
    EXPECT_TRUE(bindings_parse("", "conf").empty());
    EXPECT_EQ(bindings_key(116), 116);
    EXPECT_EQ(bindings_key('S'), 'S');
}

// A standard pad's buttons (SDL's numbers: 0 south "a", 1 east "b", 4 back, 6 start, 9 and 10
// the shoulders, 11-14 the cross key), each of the two pads its own.
TEST_F(HostBindings, PadButtonsByTheirNames) {
    struct Button { int pad, button, bits; };
    struct Case {
        std::string text;
        std::vector<std::string> errors;
        std::vector<Button> buttons;
    } cases[] = {
        {"", {}, {{0, 1, 0x01}, {0, 0, 0x02}, {0, 4, 0x04}, {0, 6, 0x08}, {0, 11, 0x10}, {0, 14, 0x80}, {1, 1, 0x01},
                  {0, 9, 0}, {0, 2, 0}, {1, 20, 0}}},
        // buttons only: the keys stay; the default button is free
        {"pad1.a = button:LeftShoulder\n", {}, {{0, 9, 0x01}, {0, 1, 0}, {1, 1, 0x01}, {1, 9, 0}}},
        // keys and buttons on one line; a button taken from the action that had it
        {"pad2.b = M button:b\n", {}, {{1, 1, 0x02}, {1, 0, 0}, {0, 1, 0x01}}},
        // the same button on both pads is no clash
        {"pad1.start = button:y\npad2.start = button:y\n", {}, {{0, 3, 0x08}, {1, 3, 0x08}, {0, 6, 0}}},
        {"pad1.up = none\n", {}, {{0, 11, 0}}},
        {"pad1.a = button:z\nsave = button:a\npad1.b = button:x\npad1.select = button:x\n",
         {"conf line 1: unknown button button:z", "conf line 2: a pad's button moves a pad only, not save",
          "conf line 4: button:x of pad 1 is bound on line 3 already"},
         {{0, 1, 0x01}, {0, 2, 0x02}, {0, 4, 0x04}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bindings_parse(c.text, "conf"), c.errors) << c.text;
        for (const Button& b : c.buttons)
            EXPECT_EQ(host_button_bits(b.pad, b.button), b.bits) << c.text << " pad " << b.pad << " button " << b.button;
    }
    EXPECT_EQ(bindings_key('V'), 'V');  // a line of buttons leaves the keys
    EXPECT_EQ(host_button_bits(2, 0), 0);
    EXPECT_EQ(host_button_bits(0, PAD_BUTTON_COUNT), 0);
}

TEST_F(HostBindings, F1ShowsTheKeysInForce) {
    const std::string defaults = host_keys_text();
    ASSERT_TRUE(bindings_parse("save = F5\npad2.a = Num5\npad1.start = Space\nrewind = Delete\n", "conf").empty());
    const std::string text = host_keys_text();
    EXPECT_NE(text.find("F5\tsave the state"), std::string::npos) << text;
    // a row of several actions is split, one line an action
    EXPECT_NE(text.find("Num5\tFAMICOM second pad: A\nJ\tFAMICOM second pad: B\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Space\tPC-Engine RUN; FAMICOM and GAMEBOY START"), std::string::npos) << text;
    EXPECT_NE(text.find("(no key)\tpause and resume"), std::string::npos) << text;
    EXPECT_NE(text.find("Delete (held)\trewind"), std::string::npos) << text;
    ASSERT_TRUE(bindings_parse("pad1.a = button:x\n", "conf").empty());
    EXPECT_NE(host_keys_text().find("\nV, button:x\tPC-Engine I;"), std::string::npos) << host_keys_text();
    // rows the file leaves alone are as they were
    EXPECT_NE(text.find("Arrow keys, numeric pad 8 2 4 6\tpad directions\nV\t"), std::string::npos) << text;
    EXPECT_EQ(text.find("S\tsave"), std::string::npos) << text;
    bindings_reset();
    EXPECT_EQ(host_keys_text(), defaults);
}

// Through the window's key handlers: a rebound key moves the pad and leaves the command;
// the keys it replaced do nothing.
TEST_F(HostBindings, ReboundKeysDriveThePadsAndCommands) {
    ASSERT_TRUE(bindings_parse("pad1.left = A\npad2.up = W\nsave = F5\n", "conf").empty());
    host_on_key_down('A');
    EXPECT_EQ(host_poll_input(), 0x40);
    host_on_key_up('A');
    EXPECT_EQ(host_poll_input(), 0);
    host_on_key_down(37);  // Left, no longer bound
    EXPECT_EQ(host_poll_input(), 0);
    host_on_key_up(37);
    host_on_key_down('W');
    host_poll_input();
    EXPECT_EQ(host_pad2(), 0x10);
    host_on_key_up('W');
    host_poll_input();
    EXPECT_EQ(host_pad2(), 0);
    host_on_key_down('S');
    EXPECT_EQ(emu.command, CMD_NONE);
    host_on_key_down(116);
    EXPECT_EQ(emu.command, CMD_SAVE_STATE);
}

// A recording names the default keys, so it replays the same whatever the player's file.
TEST_F(HostBindings, RecordingsNameTheDefaultKeys) {
    char dir[] = "/tmp/triemu-bindings-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string rec = std::string(dir) + "/rec.txt";
    ASSERT_TRUE(bindings_parse("save = F5\nreset = Num5\n", "conf").empty());
    ASSERT_TRUE(record_start(rec));
    host_on_key_down(116);
    host_on_key_down(101);
    record_stop();
    std::ifstream in(rec);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(" S\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" R\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("F5"), std::string::npos) << text;
    std::remove(rec.c_str());
    rmdir(dir);
}

struct Env {
    std::string name, old;
    bool had;
    Env(const char* n, const char* v) : name(n), had(std::getenv(n) != nullptr) {
        if (had) old = std::getenv(n);
        if (v) setenv(n, v, 1);
        else unsetenv(n);
    }
    ~Env() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

TEST(HostBindingsFile, PathFollowsXdgConfigHome) {
    {
        Env config("XDG_CONFIG_HOME", "/cfg"), home("HOME", "/home/player");
        EXPECT_EQ(bindings_path(), "/cfg/triemu/input.conf");
    }
    for (const char* unset : {static_cast<const char*>(nullptr), "", "relative"}) {
        Env config("XDG_CONFIG_HOME", unset), home("HOME", "/home/player");
        EXPECT_EQ(bindings_path(), "/home/player/.config/triemu/input.conf");
    }
    Env config("XDG_CONFIG_HOME", nullptr), home("HOME", nullptr);
    EXPECT_EQ(bindings_path(), "");
}

std::vector<std::string> reported;
void keep_report(int kind, const std::string& text) {
    if (kind == REPORT_ERROR) reported.push_back(text);
}

TEST(HostBindingsFile, ReadsARegularFileOfBoundedSize) {
    char dir[] = "/tmp/triemu-bindings-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string conf = std::string(dir) + "/input.conf";
    emu_report.sink = keep_report;
    reported.clear();
    bindings_load(conf);  // no file: the defaults, nothing said
    EXPECT_TRUE(reported.empty());
    std::ofstream(conf) << "save = F5\nload = Nope\n";
    bindings_load(conf);
    EXPECT_EQ(bindings_key(116), 'S');
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], conf + " line 2: unknown key Nope; the line is ignored");
    // too long: nothing of it is used
    reported.clear();
    std::ofstream(conf) << "save = F5\n" << std::string(BINDINGS_MAX_BYTES, '#') << "\n";
    bindings_load(conf);
    EXPECT_EQ(bindings_key(116), 116);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("longer than 64 KiB"), std::string::npos) << reported[0];
    // a folder is no file
    reported.clear();
    std::remove(conf.c_str());
    ASSERT_EQ(mkdir(conf.c_str(), 0700), 0);
    bindings_load(conf);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("cannot read"), std::string::npos) << reported[0];
    emu_report.sink = nullptr;
    bindings_reset();
    rmdir(conf.c_str());
    rmdir(dir);
}

}  // namespace
