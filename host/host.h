// The host shell: settings, the menu model, frame presentation through the screen palette,
// audio output and pacing, keyboard and joystick input. Platform independent; everything
// that touches a desktop goes through platform/platform.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/host_link.h"

// The settings the menu and the command line change are `settings` (base/host_link.h),
// with the menu's groups and their ticks (settings.menu).

// ---- menu model --------------------------------------------------------------------------
enum MenuGroup { MENU_SCREEN_SIZE, MENU_WINDOW_MODE, MENU_CPU_SPEED, MENU_FRAME_SKIP,
                 MENU_SOUND, MENU_CHANNELS, MENU_GROUP_COUNT };

// Command ids of the items that are not in a group.
constexpr int ID_OPEN = 40026, ID_RESET = 40004, ID_QUIT = 40005, ID_HELP = 40025;
constexpr int ID_SOUND_ON = 40028, ID_SOUND_OFF = 40029;
constexpr int ID_FULLSCREEN = 40037, ID_WINDOW = 40038;

// A group's choices (a MenuGroup), ended by an id of 0.
MenuChoice* menu_group(int group);
int menu_select_choice(int group, int id, int* value);
int menu_toggle_choice(int group, int id, int* value, int* checked);
void menu_check_all(int group, int checked);
// The menu as the window shows it (captions, ids, initial checks and greying).
std::vector<struct PlatformMenuItem> host_menu_layout();
// The open-file dialog's filter list.
std::vector<struct PlatformFileFilter> host_file_filters();
// The folder the open-file dialog starts in: that of the game that runs, or of the last file
// opened in this run; empty when there is none.
std::string host_dialog_folder();
// Command handler: the window's menu command with this id.
void host_command(int id);
// The full-screen hook: shows or leaves full screen as settings.fullscreen says. Returns 0.
int host_fullscreen_changed();

// ---- lifetime --------------------------------------------------------------------------

// ---- display ---------------------------------------------------------------------------
// The picture is `display` (base/host_link.h).
constexpr std::size_t FRAME_DIB_SIZE = 204800;  // bytes of display.frame_dib
// The colours of the frame last presented: display.screen_palette, or the frame's own
// (host_set_frame_palette).
const uint32_t* host_presented_palette();
int host_display_open();
void host_display_close();
// out[i] = palette[in[i]] | alpha, 0xAARRGGBB from a palette index.
void host_palette_row(uint32_t* out, const uint8_t* in, std::size_t n, const uint32_t palette[256], uint32_t alpha);
void host_resize_window();
// Hands the last presented picture to the window again at the current scale: while paused
// no frame comes to draw it at a new size.
void host_present_again();
// Writes 0xRRGGBB pixels, top-down, as an 8-bit RGB PNG to an open file; false on failure.
bool host_write_png(FILE* f, const uint32_t* rgb, int width, int height);

// ---- audio and pacing --------------------------------------------------------------------
constexpr int AUDIO_BUFFER_COUNT = 3;
constexpr int AUDIO_SLOTS = 8;
constexpr std::size_t AUDIO_SLOT_BYTES = AUDIO_FRAME_PAIRS * 4;   // 2944
constexpr std::size_t AUDIO_BUFFER_BYTES = AUDIO_SLOT_BYTES * AUDIO_SLOTS;  // 23552
constexpr int PACE_SPAN = 32;  // buffers over which the device's rate is measured
// Reset when the sound device opens (host_audio_open assigns it whole).
struct HostAudioOpen {
    int16_t buffers[AUDIO_BUFFER_COUNT][AUDIO_BUFFER_BYTES / 2] = {};
    int buffer_index = 0;  // the buffer being filled
    int slot = 0;          // its frame slot
    int half = 0;          // 1: the slot's first half is filled (fast forward mixes half a frame)
    // even pacing (audio.cpp)
    int64_t pace_deadline_ns = 0;       // when the next frame may be released
    int64_t pace_steer_ns = 0;          // added to each frame's share until the next buffer
    int64_t pace_freed[PACE_SPAN] = {};  // when the last buffers were freed, a ring
    int pace_freed_count = 0;           // how many of them follow one another unbroken
    int pace_watch = 0;                 // the buffer whose freeing comes next
    int64_t pace_freed_ns = -1;         // when it was seen free; -1 not yet
    int64_t pace_now_ns = 0;            // the platform's tick count, extended past its wrap
    uint32_t pace_last_tick = 0;        // the tick count pace_now_ns was last extended to
    int64_t silent_deadline_ns = -1;    // when the next frame may go with sound off; -1 none
};
// The sound output and the pacing to real time, one object, `audio`. What the type adds to
// HostAudioOpen is carried over.
struct HostAudio : HostAudioOpen {
    int open = 0;            // a device is open; else the run is silent, paced by the clock
    int timing_debt = 0;     // ms behind real time (less ahead), for the automatic frame skip
    uint32_t last_tick = 0;  // the tick count of the last frame's pump
    void reset() { *this = {}; }  // the first values, as the program starts (tests)
};
extern HostAudio audio;
constexpr int AUDIO_VOLUME_MAX = 400;  // the most of settings.volume
// out[i] = in[i] × percent / 100, clipped to the 16-bit range (never wrapped); out may be in.
void host_scale_volume(int16_t* out, const int16_t* in, std::size_t count, int percent);
int host_audio_open();
void host_audio_close();
void host_pump_messages();

// ---- input -----------------------------------------------------------------------------
// PadBits: 0x01 V, 0x02 C, 0x04 Z, 0x08 X, 0x10 up, 0x20 down, 0x40 left, 0x80 right.
using PadBits = uint8_t;
// A standard pad's buttons, by SDL's game controller numbers.
constexpr int PAD_BUTTON_COUNT = 21;
constexpr int BINDING_ACTIONS = 29;  // the actions input.conf names (host/bindings.cpp)
// The keys of each action (input.bindings): the defaults until a file is read
// (bindings_load), back to them with bindings_reset.
struct Bindings {
    // The keys and buttons of each action now, and whether they differ from its defaults.
    std::vector<int> action_keys[BINDING_ACTIONS];
    std::vector<int> action_buttons[BINDING_ACTIONS];
    bool action_changed[BINDING_ACTIONS] = {};
    // The PadBits of each standard pad's buttons.
    uint8_t button_bits[2][PAD_BUTTON_COUNT] = {};
    // Keys that act as another key (or as none, 0); keys not here act as themselves.
    std::map<int, int> key_map;
};
Bindings bindings_defaults();
// The pads as the keyboard, the joysticks and a Lua script hold them, and the keys of each
// action, one object, `input`, carried over from game to game (losing the focus lets the
// keys go).
struct HostInput {
    uint16_t key_pad_bits = 0, joy_pad_bits = 0;
    uint16_t key_pad2_bits = 0, joy_pad2_bits = 0;  // the FAMICOM's second pad (host_pad2)
    int pad2_read = 0;  // the second pad as the last poll read it
    // The pad bits a script gives (emu.pad), in place of the keyboard and joystick; -1 for none.
    int script_pad_bits = -1, script_pad2_bits = -1;
    int fast_forward = 0;  // Shift held: -1
    Bindings bindings = bindings_defaults();
    void reset() { *this = {}; }  // the first values, as the program starts (tests)
};
extern HostInput input;
// The second pad's bit of a key (T G F H, K J U I), 0 for others.
uint16_t host_pad2_bit(int vk);
// Every key and what it does, one row a key, in the order F1 lists them. A key that
// host_key_down handles gets its row here.
struct HostKey {
    const char* key;
    const char* action;
};
extern const HostKey HOST_KEYS[];
extern const std::size_t HOST_KEY_COUNT;
// The rows as F1 shows them: "key\taction", one line a row; a row whose keys input.conf
// changed shows the keys in force instead.
std::string host_keys_text();

// ---- key bindings (input.conf) -----------------------------------------------------------
// Lines "action = key [key ...]" ("pad1.up = Up Num8", "save = F5", "quit = none"), keys
// named as input scripts name them; "#" starts a comment. A key the file gives an action
// leaves the action that had it by default; the default keys of an action the file binds
// are free.
constexpr std::size_t BINDINGS_MAX_BYTES = 64 << 10;
constexpr std::size_t BINDINGS_MAX_LINE = 256;
// Applies the bindings of `text` over the defaults. Returns a message for each line left
// out ("<name> line 3: unknown key Foo"); the actions of those lines keep their keys.
std::vector<std::string> bindings_parse(const std::string& text, const std::string& name);
// Back to the default keys.
void bindings_reset();
// $XDG_CONFIG_HOME/triemu/input.conf (an absolute XDG_CONFIG_HOME only), else
// ~/.config/triemu/input.conf; empty with no home folder.
std::string bindings_path();
// Reads the bindings from the file, when there is one: a file that cannot be read (not a
// regular file, longer than BINDINGS_MAX_BYTES) and each bad line are reported as errors.
void bindings_load(const std::string& path);
// The key a pressed key acts as: its action's default key, 0 for none; itself when no
// binding names it.
int bindings_key(int vk);
// The PadBits a standard pad's button gives: pad 0 or 1, the button by SDL's game controller
// numbers (0 south, 1 east, ... 20 the touchpad). By default east I, south II, Back SELECT,
// Start RUN and the cross key's four; input.conf's "button:name" tokens change them.
int host_button_bits(int pad, int button);
void host_key_down(int vk);
void host_key_up(int vk);

// ---- events from the platform (called only from inside Platform::pump_messages) ----------
void host_on_key_down(int vk);      // a virtual-key code, auto-repeats included
void host_on_key_up(int vk);
void host_on_command(int id);
void host_on_drop(const std::string& path);  // the first dropped file
void host_on_destroy();
void host_on_focus_lost();          // releases held keys so none stays stuck
