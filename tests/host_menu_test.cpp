// The menu model: the settings groups and what choosing each item does, the check marks,
// the menu layout the window is built from, the file filters, and the dialog commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "control/emu.h"
#include "control/soundlog.h"
#include "host/host.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

namespace {

// The headless platform with a scripted open-file dialog and a recorded message box.
struct MenuPlatform : HeadlessPlatform {
    MenuPlatform() : HeadlessPlatform(HeadlessOptions{}) {}
    // What the next open dialog returns. Left empty it plays a cancelled dialog, and a path set
    // here is returned again on every later call until a test resets it.
    std::optional<std::string> dialog_answer;
    // The filters, extension and folder are those of the latest call only, since each call
    // overwrites them, while `dialogs` counts the cancelled calls too.
    std::vector<PlatformFileFilter> dialog_filters;
    std::string dialog_ext, dialog_dir;
    int dialogs = 0;
    std::vector<std::pair<std::string, std::string>> boxes;
    std::vector<bool> fullscreen_calls;
    std::optional<std::string> open_file_dialog(const std::vector<PlatformFileFilter>& f,
                                                const std::string& ext, const std::string& dir) override {
        dialogs++;
        dialog_filters = f;
        dialog_ext = ext;
        dialog_dir = dir;
        return dialog_answer;
    }
    void message_box(const std::string& text, const std::string& caption) override {
        boxes.push_back({text, caption});
    }
    // Only records the call and never reaches the headless base, so a change of
    // settings.fullscreen seen by a test was made by the host code, not by the platform.
    int window_set_fullscreen(bool on) override {
        fullscreen_calls.push_back(on);
        return 0;
    }
};

// Runs each test with the host open on a recording platform and with no request pending. The
// fixture leaves the global settings as they are, so a test that changes them has to put back what
// later tests rely on.
class HostMenu : public ::testing::Test {
protected:
    MenuPlatform hp;
    void SetUp() override {
        platform_install(&hp);
        ASSERT_EQ(host_open(), 0);
        emu.command = CMD_NONE;
        // Neither CMD_RESET's nor CMD_QUIT's expected 0, so a test that finds 0 here afterwards
        // knows that a command wrote it.
        machine_run.running = -1;
    }
    void TearDown() override {
        // The host closes while its platform is still installed. The global pointer is then
        // cleared before `hp`, a member of this fixture, is destroyed.
        host_close();
        platform_install(nullptr);
        emu.command = CMD_NONE;
    }
};

// Every item with a command id in the layout, depth first.
void collect(const std::vector<PlatformMenuItem>& items, std::vector<const PlatformMenuItem*>& out) {
    // The collected pointers aim into the vectors passed in, so the layout must outlive `out` and
    // must not be changed meanwhile. An item is added before its children, which gives menu order.
    for (const auto& m : items) {
        // Popups and separators carry id 0. They are left out themselves, but the children of a
        // popup are still visited.
        if (m.id) out.push_back(&m);
        collect(m.children, out);
    }
}

TEST_F(HostMenu, EachGroupItemSetsItsSettingAndMovesTheCheckMark) {
    struct Case {
        int id;
        std::vector<int> group;  // the group's ids, for the check marks
        // A function rather than a value, because the setting has to be read after the command has
        // run, not when the table is built.
        std::function<int()> setting;
        int expect;
    };
    const std::vector<int> sizes = {40001, 40002, 40003};
    const std::vector<int> speeds = {40021, 40017, 40022, 40018, 40023, 40020, 40019};
    const std::vector<int> skips = {40039, 40008, 40009, 40010, 40011, 40012, 40013, 40014, 40015, 40016};
    const std::vector<int> sound = {40028, 40029};
    // The expected cycles are each caption's share of the 1118 at 21.48 MHz, rounded down: 7.16
    // MHz is a third of that, 372.67, so 372, and 1.79 MHz is a twelfth, 93.17, so 93.
    auto cycles = [] { return settings.cpu_cycles_per_line; };
    // Folds two settings into one number so that a single comparison covers them: a skip of 6
    // gives 6006, automatic gives -1001, and 6000 would show that the choice was not stored along
    // with the skip.
    auto skip = [] { return settings.frame_skip * 1000 + settings.frame_skip_choice; };  // both at once
    const Case cases[] = {
        {40003, sizes, [] { return settings.screen_scale; }, 3},
        {40002, sizes, [] { return settings.screen_scale; }, 2},
        {40021, speeds, cycles, 93},   {40017, speeds, cycles, 186},  {40022, speeds, cycles, 279},
        {40018, speeds, cycles, 372},  {40023, speeds, cycles, 559},  {40020, speeds, cycles, 745},
        {40019, speeds, cycles, 1118},
        {40016, skips, skip, 100 * 1000 + 100}, {40013, skips, skip, 6 * 1000 + 6},
        {40008, skips, skip, 0},       {40039, skips, skip, -1 * 1000 - 1},
        {40029, sound, [] { return settings.sound_enabled; }, 0},
        {40028, sound, [] { return settings.sound_enabled; }, 1},
    };
    for (const Case& c : cases) {
        host_command(c.id);
        EXPECT_EQ(c.setting(), c.expect) << c.id;
        // Walks the whole group, so the old mark must be gone as well as the new one set: after
        // 40002 the items 40001 and 40003 both have to be clear.
        for (int id : c.group) EXPECT_EQ(hp.menu_checked(id), id == c.id) << c.id << " / " << id;
        // A setting takes effect inside host_command and leaves no request behind, unlike the file
        // items.
        EXPECT_EQ(emu.command, CMD_NONE) << c.id;
    }
}

TEST_F(HostMenu, ScreenSizeResizesTheWindowAtOnce) {
    host_video_mode_changed(352, 240);
    host_command(40003);
    // The window is the picture size times the scale: 1056 by 720 here, and 352 wide again once
    // 40001 is chosen.
    EXPECT_EQ(hp.client_width(), 3 * 352);
    EXPECT_EQ(hp.client_height(), 3 * 240);
    host_command(40001);
    EXPECT_EQ(hp.client_width(), 352);
    // Back to a picture 256 wide, the width from which the HostStart test reckons its window.
    host_video_mode_changed(256, 240);
}

TEST_F(HostMenu, ChannelItemsToggleTheirOwnChannel) {
    // Channel ids run from 40030, so 40032 is index 2, captioned channel 3, and 40035 is index 5.
    host_command(40032);
    EXPECT_EQ(settings.channel_enabled[2], 0);
    EXPECT_FALSE(hp.menu_checked(40032));
    host_command(40035);
    EXPECT_EQ(settings.channel_enabled[5], 0);
    // Channels 2 and 5 are both off at this point; the other four must have kept their 1.
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(settings.channel_enabled[i], 1) << i;
    host_command(40032);  // twice restores
    EXPECT_EQ(settings.channel_enabled[2], 1);
    EXPECT_TRUE(hp.menu_checked(40032));
    // Switches the sixth channel on again, because the settings are global and outlast this test.
    host_command(40035);
}

TEST_F(HostMenu, WindowModeItemsFlipTheFlagThroughTheFullScreenHook) {
    host_command(40037);
    EXPECT_EQ(settings.fullscreen, 1);
    host_command(40038);
    EXPECT_EQ(settings.fullscreen, 0);
    EXPECT_EQ(hp.fullscreen_calls, (std::vector<bool>{true, false}));
}

TEST_F(HostMenu, UnknownIdsChangeNothing) {
    const int before[] = {settings.screen_scale, settings.cpu_cycles_per_line, settings.frame_skip, settings.sound_enabled, settings.channel_enabled[0]};
    // Apart from 0 and 65535 these are gaps in the id range or its direct neighbours: 40000 lies
    // just below the first size, 40036 just past the channels and 40040 just past automatic frame
    // skip. A range check that is off by one would show here.
    for (int id : {0, 40000, 40006, 40024, 40027, 40036, 40040, 65535}) host_command(id);
    const int after[] = {settings.screen_scale, settings.cpu_cycles_per_line, settings.frame_skip, settings.sound_enabled, settings.channel_enabled[0]};
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
    EXPECT_EQ(emu.command, CMD_NONE);
    int value = 7;
    // 40001 is a real item, but of the screen sizes. Looked up in the CPU speed group it must
    // count as not found: the result is 0 and the caller's value, preset to 7, stays untouched.
    EXPECT_EQ(menu_select_choice(MENU_CPU_SPEED, 40001, &value), 0);
    EXPECT_EQ(value, 7);
}

TEST_F(HostMenu, FileItemsLeaveRequests) {
    struct Case { int id; int command; } cases[] = {{40004, CMD_RESET}, {40005, CMD_QUIT}};
    for (const Case& c : cases) {
        host_command(c.id);
        EXPECT_EQ(emu.command, c.command) << c.id;
        EXPECT_EQ(machine_run.running, 0);
        emu.command = CMD_NONE;
    }
    // open: cancelled, then a file chosen
    host_command(40026);
    // The answer is still empty, so this dialog was cancelled: it is counted but leaves no
    // request.
    EXPECT_EQ(emu.command, CMD_NONE);
    hp.dialog_answer = "/games/GAME.PCE";
    host_command(40026);
    EXPECT_EQ(emu.command, CMD_OPEN);
    EXPECT_EQ(emu.rom_path, "/games/GAME.PCE");
    EXPECT_EQ(hp.dialogs, 2);
    EXPECT_EQ(hp.dialog_ext, "pce");
    // Asserted rather than expected, because the next line indexes the first filter.
    ASSERT_EQ(hp.dialog_filters.size(), 6u);
    EXPECT_EQ(hp.dialog_filters[0].description, "ROM ファイル (*.pce,*.nes,*.gb,*.rom,*.snd,*.zip)");
    // help
    host_command(40025);
    ASSERT_EQ(hp.boxes.size(), 1u);
    EXPECT_EQ(hp.boxes[0].first, "Please help me");
    EXPECT_EQ(hp.boxes[0].second, "");
}

// The dialog starts in the folder of the game that runs, or with none (it did not open) in
// that of the last file opened; in the platform's own choice when that folder is gone.
TEST_F(HostMenu, OpenDialogStartsInTheGamesFolder) {
    TempDir dir;
    const std::string sub = dir.file("games");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(sub + "/demo.pce", read_file(std::string(TRIEMU_DEMOS_DIR) + "/demo.pce")));
    emu.rom_path = sub + "/demo.pce";
    ASSERT_EQ(emu_open_file(), 0);
    ASSERT_GT(emu.machine_type, 0);
    // With no scripted answer the dialog counts as cancelled, so the command changes no path, yet
    // the folder it was offered is still recorded.
    host_command(ID_OPEN);
    EXPECT_EQ(hp.dialog_dir, sub);
    // chosen in the dialog, opened, and failed: no game runs, the failed file's folder
    const std::string other = dir.file("other");
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(other + "/short.pce", std::string("16 bytes, short.")));
    hp.dialog_answer = other + "/short.pce";
    host_command(ID_OPEN);
    ASSERT_EQ(emu.command, CMD_OPEN);
    // Nothing in this test acts on the request, so its steps are done by hand: clear it, close the
    // running game, then open the chosen path.
    emu.command = CMD_NONE;
    emu_close();
    // Opening returns 0 even though the file is no usable game; the failure shows only in the
    // machine type of -1.
    ASSERT_EQ(emu_open_file(), 0);
    EXPECT_EQ(emu.machine_type, -1);
    // Without this reset each later command would choose short.pce again and leave a new CMD_OPEN.
    hp.dialog_answer.reset();
    host_command(ID_OPEN);
    EXPECT_EQ(hp.dialog_dir, other);
    // The root folder must keep its slash instead of shrinking to an empty string. A folder that
    // was never created, a bare file name and an empty path all give no folder.
    const struct { std::string rom, dir; } cases[] = {
        {"/game.pce", "/"}, {dir.file("gone") + "/game.pce", ""}, {"game.pce", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        emu.rom_path = c.rom;
        host_command(ID_OPEN);
        EXPECT_EQ(hp.dialog_dir, c.dir) << c.rom;
    }
    emu.rom_path.clear();
}

// What the running machine would ignore is greyed: the CPU speed but on the PC-Engine (or
// with no machine, where it waits for the next game), the channels past its sound chip's.
TEST_F(HostMenu, ItemsTheMachineIgnoresAreGreyed) {
    const std::vector<int> speeds = {40021, 40017, 40022, 40018, 40023, 40020, 40019};
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("short.pce"), std::string("16 bytes, short.")));
    const struct {
        std::string image;
        bool cpu;
        // Items from this index up are greyed: with 5 only 40035 is, with 4 both 40034 and 40035
        // are, with 6 none.
        int channels;
    } cases[] = {
        {std::string(TRIEMU_ROMS_DIR) + "/nes/mmc1_banks.nes", false, 5},
        {std::string(TRIEMU_DEMOS_DIR) + "/demo.pce", true, 6},
        {std::string(TRIEMU_ROMS_DIR) + "/gb/gb_mix.gb", false, 4},
        {dir.file("short.pce"), true, 6},
    };
    for (const auto& c : cases) {
        emu.rom_path = c.image;
        ASSERT_EQ(emu_open_file(), 0) << c.image;
        for (int id : speeds) EXPECT_EQ(hp.menu_greyed(id), !c.cpu) << c.image << ": " << id;
        for (int i = 0; i < 6; i++) EXPECT_EQ(hp.menu_greyed(40030 + i), i >= c.channels) << c.image << ": channel " << i + 1;
        emu_close();
        // Closing must undo the greying that the NES and GAMEBOY games caused, without any menu
        // command in between.
        for (int id : speeds) EXPECT_FALSE(hp.menu_greyed(id)) << "closed: " << id;
    }
    // a sound log: its chip's channels, and no CPU
    emu.rom_path = std::string(TRIEMU_ROMS_DIR) + "/gb/gb_mix.gb";
    ASSERT_EQ(emu_open_file(), 0);
    // The log is recorded from the running GAMEBOY game and then opened as an image itself, which
    // is why four channels stay usable below.
    emu.soundlog_path = dir.file("gb.snd");
    ASSERT_EQ(soundlog_start(), 0);
    soundlog_write_event(0xFFFF, 0xFF);
    soundlog_stop();
    emu_close();
    emu.rom_path = dir.file("gb.snd");
    ASSERT_EQ(emu_open_file(), 0);
    ASSERT_EQ(emu.machine_type, MACHINE_SOUNDLOG);
    for (int id : speeds) EXPECT_TRUE(hp.menu_greyed(id)) << "sound log: " << id;
    for (int i = 0; i < 6; i++) EXPECT_EQ(hp.menu_greyed(40030 + i), i >= 4) << "sound log: channel " << i + 1;
    emu_close();
    emu.rom_path.clear();
}

TEST(HostMenuLayout, CaptionsIdsGreyingAndSeparators) {
    const auto layout = host_menu_layout();
    ASSERT_EQ(layout.size(), 3u);
    EXPECT_EQ(layout[0].caption, "ﾌｧｲﾙ(&F)");
    EXPECT_EQ(layout[1].caption, "設定(&S)");
    EXPECT_EQ(layout[2].caption, "ﾍﾙﾌﾟ(&H)");
    const std::vector<std::string> submenus = {"ｽｸﾘｰﾝｻｲｽﾞ(&S)", "CPU速度(&C)", "ﾌﾚｰﾑｽｷｯﾌﾟ(&F)", "ｻｳﾝﾄﾞ(&M)"};
    ASSERT_EQ(layout[1].children.size(), submenus.size());
    for (std::size_t i = 0; i < submenus.size(); i++) EXPECT_EQ(layout[1].children[i].caption, submenus[i]);

    // every command id once, with its caption; only full screen and window greyed
    const std::map<int, std::string> captions = {
        {40026, "開く(&O)"}, {40004, "ﾘｾｯﾄ(&R)"}, {40005, "終了(&Q)"}, {40001, "標準"}, {40002, "2倍"},
        {40003, "3倍"}, {40037, "ﾌﾙｽｸﾘｰﾝ(&F)"}, {40038, "ｳｨﾝﾄﾞｳ(&W)"}, {40021, "1.79 MHz"},
        {40017, "3.58 MHz (LOW)"}, {40022, "5.37 MHz"}, {40018, "7.16 MHz"}, {40023, "10.74 MHz"},
        {40020, "14.32 MHz"}, {40019, "21.48 MHz (HIGH)"}, {40039, "ｵｰﾄ(&A)"}, {40008, "0"}, {40009, "1"},
        {40010, "2"}, {40011, "3"}, {40012, "4"}, {40013, "6"}, {40014, "8"}, {40015, "10"}, {40016, "100"},
        {40028, "ON"}, {40029, "OFF"}, {40030, "ﾁｬﾝﾈﾙ 1"}, {40031, "ﾁｬﾝﾈﾙ 2"}, {40032, "ﾁｬﾝﾈﾙ 3"},
        {40033, "ﾁｬﾝﾈﾙ 4"}, {40034, "ﾁｬﾝﾈﾙ 5"}, {40035, "ﾁｬﾝﾈﾙ 6"}, {40025, "ﾍﾙﾌﾟ(&H)"},
    };
    std::vector<const PlatformMenuItem*> items;
    collect(layout, items);
    std::set<int> seen;
    for (const PlatformMenuItem* m : items) {
        EXPECT_TRUE(seen.insert(m->id).second) << "twice: " << m->id;
        // Must stop the test on an unknown id, since captions.at() on the next line would throw
        // for it.
        ASSERT_TRUE(captions.count(m->id)) << "unexpected id " << m->id;
        EXPECT_EQ(m->caption, captions.at(m->id)) << m->id;
        EXPECT_EQ(m->greyed, m->id == 40037 || m->id == 40038) << m->id;
        EXPECT_TRUE(m->children.empty() && !m->separator) << m->id;
    }
    // The ids seen are unique and all known by now, so equal counts prove that none is missing
    // from the menu.
    EXPECT_EQ(seen.size(), captions.size());
    // and every item of every settings group is in the menu
    for (int g = 0; g < MENU_GROUP_COUNT; g++)
        for (const MenuChoice* c = menu_group(g); c->id; c++) EXPECT_TRUE(seen.count(c->id)) << c->id;

    // separators: before full screen, after auto frame skip, before the channels
    auto separator_after = [](const PlatformMenuItem& popup) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < popup.children.size(); i++)
            if (popup.children[i].separator) at.push_back(i);
        return at;
    };
    // Positions count the separators too: three sizes take 0 to 2, the separator is 3 and full
    // screen follows at 4.
    EXPECT_EQ(separator_after(layout[1].children[0]), std::vector<std::size_t>{3});
    EXPECT_EQ(separator_after(layout[1].children[1]), std::vector<std::size_t>{});
    EXPECT_EQ(separator_after(layout[1].children[2]), std::vector<std::size_t>{1});
    EXPECT_EQ(separator_after(layout[1].children[3]), std::vector<std::size_t>{2});
}

TEST(HostMenuLayout, FileFiltersInTheirOrder) {
    const auto f = host_file_filters();
    const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
        {"ROM ファイル (*.pce,*.nes,*.gb,*.rom,*.snd,*.zip)", {"*.pce", "*.nes", "*.gb", "*.rom", "*.snd", "*.zip"}},
        {"PCE ファイル (*.pce,*.rom)", {"*.pce", "*.rom"}},
        {"NES ファイル (*.nes)", {"*.nes"}},
        {"GB ファイル (*.gb)", {"*.gb"}},
        {"サウンドファイル (*.snd)", {"*.snd"}},
        {"全てのファイル (*.*)", {"*.*"}},
    };
    ASSERT_EQ(f.size(), want.size());
    for (std::size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(f[i].description, want[i].first) << i;
        EXPECT_EQ(f[i].patterns, want[i].second) << i;
    }
}

// --scale and --fullscreen start the window that way, with the menu's checks on those items.
TEST(HostStart, ScaleAndFullScreenFromTheCommandLineAreMenuChoices) {
    for (const int scale : {1, 2, 3}) {
        for (const int full : {0, 1}) {
            // A new platform for each of the six combinations, so fullscreen_calls holds only the
            // calls of this start.
            MenuPlatform hp;
            platform_install(&hp);
            // Both start values have to be in place before host_open, whose results are checked
            // right after it.
            settings.start_screen_scale = scale;
            settings.start_fullscreen = full;
            ASSERT_EQ(host_open(), 0);
            EXPECT_EQ(settings.screen_scale, scale);
            EXPECT_EQ(hp.client_width(), 256 * scale);
            for (int id = 40001; id <= 40003; id++) EXPECT_EQ(hp.menu_checked(id), id == 40000 + scale) << id;
            EXPECT_EQ(settings.fullscreen, full);
            EXPECT_EQ(hp.menu_checked(ID_FULLSCREEN), full == 1);
            EXPECT_EQ(hp.menu_checked(ID_WINDOW), full == 0);
            // Starting in a window must not call the hook at all, not even with false.
            EXPECT_EQ(hp.fullscreen_calls, full ? std::vector<bool>{true} : std::vector<bool>{});
            host_close();
            platform_install(nullptr);
        }
    }
    // Puts the global settings back, as the last round leaves scale 3 and full screen set.
    settings.reset();
}

}  // namespace
