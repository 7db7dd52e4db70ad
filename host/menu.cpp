// The menu model: the settings groups with their choices, the menu layout the window
// shows, the open-file dialog's filters, and the command handler.
#include <sys/stat.h>

#include <cstring>

#include "base/machine.h"
#include "control/emu.h"
#include "control/machine.h"
#include "host/host.h"
#include "host/player.h"
#include "host/script.h"
#include "platform/platform.h"

// Holds the settings and turns menu command ids into changes to them. An id enters at
// host_command, which either asks the emulator to act or tries the id against the choice groups; a
// hit updates the group's marks, the shown menu and the matching setting. The groups are tables
// ended by an entry with id 0, and host_menu_layout reads its ticks from them, so a menu built
// later shows the current choices. host_machine_changed greys what the running machine lacks and
// leaves the marks alone.
HostSettings settings;

// An unlisted number gets the channel table, so a new group needs its own case here before the
// loop in is_checked reaches it.
MenuChoice* menu_group(int group) {
    switch (group) {
    case MENU_SCREEN_SIZE: return settings.menu.screen_size;
    case MENU_WINDOW_MODE: return settings.menu.window_mode;
    case MENU_CPU_SPEED: return settings.menu.cpu_speed;
    case MENU_FRAME_SKIP: return settings.menu.frame_skip;
    case MENU_SOUND: return settings.menu.sound;
    default: return settings.menu.channels;
    }
}

// Without a platform the tables still keep their marks; only the display is skipped.
static void show_check(int id, int checked) {
    if (platform) platform->menu_set_checked(id, checked != 0);
}

// Radio choice. The id is looked up before any mark changes, so an id of another group returns 0
// with the marks and *value untouched; host_command relies on this when it tries group after
// group.
int menu_select_choice(int group, int id, int* value) {
    MenuChoice* items = menu_group(group);
    MenuChoice* hit = nullptr;
    for (MenuChoice* m = items; m->id; m++)
        if (m->id == id) hit = m;
    if (!hit) return 0;
    for (MenuChoice* m = items; m->id; m++) {
        m->checked = (m == hit);
        show_check(m->id, m->checked);
    }
    *value = hit->value;
    return 1;
}

// Unlike menu_select_choice, flips the one entry and leaves its neighbours; *checked receives the
// state after the flip.
int menu_toggle_choice(int group, int id, int* value, int* checked) {
    for (MenuChoice* m = menu_group(group); m->id; m++) {
        if (m->id != id) continue;
        m->checked = !m->checked;
        show_check(m->id, m->checked);
        *value = m->value;
        *checked = m->checked;
        return 1;
    }
    return 0;
}

// Changes marks only; the settings behind them are left to the caller.
void menu_check_all(int group, int checked) {
    for (MenuChoice* m = menu_group(group); m->id; m++) {
        m->checked = checked;
        show_check(m->id, checked);
    }
}

// An id found in no group counts as unchecked, so item() can ask about plain commands too.
static bool is_checked(int id) {
    for (int g = 0; g < MENU_GROUP_COUNT; g++)
        for (MenuChoice* m = menu_group(g); m->id; m++)
            if (m->id == id) return m->checked != 0;
    return false;
}

std::vector<PlatformMenuItem> host_menu_layout() {
    auto item = [](const char* caption, int id, bool greyed = false) {
        PlatformMenuItem m;
        m.caption = caption;
        m.id = id;
        m.checked = is_checked(id);
        m.greyed = greyed;
        return m;
    };
    auto sep = [] {
        PlatformMenuItem m;
        m.separator = true;
        return m;
    };
    auto popup = [](const char* caption, std::vector<PlatformMenuItem> children) {
        PlatformMenuItem m;
        m.caption = caption;
        m.children = std::move(children);
        return m;
    };
    std::vector<PlatformMenuItem> skip = {item("ｵｰﾄ(&A)", 40039), sep()};
    const char* skips[] = {"0", "1", "2", "3", "4", "6", "8", "10", "100"};
    // The id follows the position, not the caption: "6" is at index 5 and gets 40013. The last,
    // "100", gets 40016, and 40017 is already a CPU speed, so the run can't grow.
    for (int i = 0; i < 9; i++) skip.push_back(item(skips[i], 40008 + i));
    std::vector<PlatformMenuItem> sound = {item("ON", ID_SOUND_ON), item("OFF", ID_SOUND_OFF), sep()};
    const char* channels[] = {"ﾁｬﾝﾈﾙ 1", "ﾁｬﾝﾈﾙ 2", "ﾁｬﾝﾈﾙ 3", "ﾁｬﾝﾈﾙ 4", "ﾁｬﾝﾈﾙ 5", "ﾁｬﾝﾈﾙ 6"};
    for (int i = 0; i < 6; i++) sound.push_back(item(channels[i], 40030 + i));
    return {
        popup("ﾌｧｲﾙ(&F)", {item("開く(&O)", ID_OPEN), item("ﾘｾｯﾄ(&R)", ID_RESET), item("終了(&Q)", ID_QUIT)}),
        popup("設定(&S)",
              {popup("ｽｸﾘｰﾝｻｲｽﾞ(&S)", {item("標準", 40001), item("2倍", 40002), item("3倍", 40003), sep(),
                                      item("ﾌﾙｽｸﾘｰﾝ(&F)", ID_FULLSCREEN, true),
                                      item("ｳｨﾝﾄﾞｳ(&W)", ID_WINDOW, true)}),
               popup("CPU速度(&C)", {item("1.79 MHz", 40021), item("3.58 MHz (LOW)", 40017),
                                     item("5.37 MHz", 40022), item("7.16 MHz", 40018),
                                     item("10.74 MHz", 40023), item("14.32 MHz", 40020),
                                     item("21.48 MHz (HIGH)", 40019)}),
               popup("ﾌﾚｰﾑｽｷｯﾌﾟ(&F)", skip), popup("ｻｳﾝﾄﾞ(&M)", sound)}),
        popup("ﾍﾙﾌﾟ(&H)", {item("ﾍﾙﾌﾟ(&H)", ID_HELP)}),
    };
}

std::vector<PlatformFileFilter> host_file_filters() {
    return {
        {"ROM ファイル (*.pce,*.nes,*.gb,*.rom,*.snd,*.zip)", {"*.pce", "*.nes", "*.gb", "*.rom", "*.snd", "*.zip"}},
        {"PCE ファイル (*.pce,*.rom)", {"*.pce", "*.rom"}},
        {"NES ファイル (*.nes)", {"*.nes"}},
        {"GB ファイル (*.gb)", {"*.gb"}},
        {"サウンドファイル (*.snd)", {"*.snd"}},
        {"全てのファイル (*.*)", {"*.*"}},
    };
}

// emu.rom_path is the game that runs, or with none the last file opened (that failed): the
// dialog starts in its folder, when that is still a folder.
std::string host_dialog_folder() {
    // "/roms/a.pce" gives "/roms"; for "/a.pce" the slash is at 0 and the cut would be empty,
    // hence the case for the root.
    const std::size_t slash = emu.rom_path.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string dir = slash == 0 ? "/" : emu.rom_path.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : "";
}

// The channels of each sound chip, by its log code: the PC-Engine PSG's six, the FAMICOM's
// two pulses, triangle, noise and DMC, the GAMEBOY's two pulses, wave and noise.
static int channel_count(const MachineSound* s) {
    if (!s) return 6;  // no machine: every switch stays a choice for the next game
    // Compared by text; a code not named here counts as six channels.
    if (std::strcmp(s->code, "FC") == 0) return 5;
    if (std::strcmp(s->code, "GB") == 0) return 4;
    return 6;
}

void host_machine_changed() {
    if (!platform) return;
    const MachineOps& m = emu_machine();
    // the CPU clock is the PC-Engine's alone; with no machine it waits for the next game
    const bool cpu = m.type == MACHINE_PCE || m.type == MACHINE_NONE;
    for (const MenuChoice* c = menu_group(MENU_CPU_SPEED); c->id; c++) platform->menu_set_greyed(c->id, !cpu);
    const int channels = channel_count(m.sound ? m.sound() : nullptr);
    // Values count from 0: with five channels value 4 stays available and value 5 is greyed.
    for (const MenuChoice* c = menu_group(MENU_CHANNELS); c->id; c++)
        platform->menu_set_greyed(c->id, c->value >= channels);
}

int host_fullscreen_changed() {
    return platform ? platform->window_set_fullscreen(settings.fullscreen != 0) : 0;
}

// Menu choices that change what the machine computes go into an input recording.
static bool computes(int id) {
    // The speeds are looked up in their table, so one added there is recorded without a change
    // here.
    if (id == ID_RESET || id == ID_SOUND_ON || id == ID_SOUND_OFF) return true;
    for (const MenuChoice* m = menu_group(MENU_CPU_SPEED); m->id; m++)
        if (m->id == id) return true;
    return false;
}

void host_command(int id) {
    // Recorded before the command acts, as the id's number: 3.58 MHz writes "Menu:40017".
    if (computes(id)) record_command("Menu:" + std::to_string(id));
    switch (id) {
    case ID_RESET: emu_request_reset(); return;
    case ID_QUIT: emu_request_quit(); return;
    case ID_HELP:
        if (platform) platform->message_box("Please help me", "");
        return;
    case ID_OPEN:
        if (platform) {
            if (auto path = platform->open_file_dialog(host_file_filters(), "pce", host_dialog_folder()))
                emu_request_open(path->c_str());
        }
        return;
    default: break;
    }
    int value = 0, checked = 0;
    if (menu_select_choice(MENU_SCREEN_SIZE, id, &value)) {
        settings.screen_scale = value;
        host_resize_window();
        // While paused no new frame comes to fill the resized window, so the last picture is shown
        // again.
        if (player.paused) host_present_again();
    }
    if (menu_select_choice(MENU_WINDOW_MODE, id, &value)) {
        settings.fullscreen = value;
        host_fullscreen_changed();
    }
    // Multiplying first keeps the precision of the integer division: 7160 would give 7160000 /
    // 19200 = 372, the fraction dropped.
    if (menu_select_choice(MENU_CPU_SPEED, id, &value)) settings.cpu_cycles_per_line = value * 1000 / 19200;
    if (menu_select_choice(MENU_FRAME_SKIP, id, &value)) {
        // player.cpp sets frame_skip to -1 for a run that must be drawn and restores it
        // afterwards; frame_skip_choice is not touched there.
        settings.frame_skip_choice = value;
        settings.frame_skip = value;
    }
    if (menu_select_choice(MENU_SOUND, id, &value)) settings.sound_enabled = value;
    if (menu_toggle_choice(MENU_CHANNELS, id, &value, &checked)) settings.channel_enabled[value] = checked;
}

void host_on_command(int id) { host_command(id); }

void host_on_drop(const std::string& path) { emu_request_open(path.c_str()); }

void host_on_destroy() { emu_request_quit(); }
