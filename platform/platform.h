// The platform layer: the only door between the emulation core and the desktop.
//
// The core (control/, host/, pce/, nes/, gb/) never includes a toolkit header. It talks to
// the outside through one Platform object, installed with platform_install() before
// host_open(). Three backends implement it: platform/qt (Qt 6 widgets + SDL2),
// platform/headless (no window, virtual clock, scripted input) for tests and batch runs, and
// platform/libretro (the core that a libretro frontend such as RetroArch loads).
//
// Threading: everything is called on the one emulation thread. Events the platform
// receives (keys, menu commands, dropped files, window destruction) are delivered only
// from inside pump_messages(), pump_one_message() and wait_messages(), by calling the
// host_on_* entry points of host/host.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One menu item as the host describes it. A popup has children; a separator has
// `separator` set; a plain item has a nonzero command id.
struct PlatformMenuItem {
    std::string caption;               // UTF-8, with '&' before the mnemonic letter
    int id = 0;                        // command id, 0 for popups and separators
    bool separator = false;
    bool checked = false;
    bool greyed = false;
    std::vector<PlatformMenuItem> children;
};

// One entry of the open-file dialog's filter list.
struct PlatformFileFilter {
    std::string description;           // UTF-8, shown to the user
    std::vector<std::string> patterns; // "*.pce", matched without regard to letter case
};

// Joystick 1 as the host reads it: axes 0..0xFFFF (centre 0x7FFF), buttons as a mask,
// button k in bit k-1. A standard pad, one whose layout the platform knows (Xbox,
// PlayStation, Switch and the like), comes as its PadBits instead: the cross key and the
// left stick as the directions, the east button (Xbox B, circle, Switch A) as I, the south
// button (Xbox A, cross, Switch B) as II, Back or Select as SELECT, Start as RUN.
struct PlatformJoystick {
    uint32_t x = 0x7FFF;
    uint32_t y = 0x7FFF;
    uint32_t buttons = 0;
    int pad_bits = -1;  // a standard pad's PadBits; -1 for a joystick read by its raw buttons
};

class Platform {
public:
    virtual ~Platform() = default;

    // --- window and menu -------------------------------------------------------------
    // Creates the main window with its title, client size and menu. false on failure.
    virtual bool window_create(const std::string& title, int client_width, int client_height,
                               const std::vector<PlatformMenuItem>& menu) = 0;
    // Fits the window's client area (the picture area, menu excluded) to width x height.
    virtual void window_set_client_size(int width, int height) = 0;
    // Sets or clears the check mark of the menu item with this command id.
    virtual void menu_set_checked(int id, bool checked) = 0;
    // Greys (greyed = true) or enables the menu item with this command id.
    virtual void menu_set_greyed(int id, bool greyed) = 0;
    // Shows or leaves full-screen display. Returns 0.
    virtual int window_set_fullscreen(bool on) = 0;

    // --- picture ---------------------------------------------------------------------
    // Shows a picture of 8-bit palette indices: `pixels` holds `height` rows of `width`
    // bytes, bottom-up (the first row in memory is the lowest line). `palette` gives
    // 0x00RRGGBB for each index. Each picture pixel becomes scale x scale device pixels.
    virtual void blit(const uint8_t* pixels, int width, int height, int scale,
                      const uint32_t* palette) = 0;
    // A platform that keeps its picture as XRGB8888 may offer its buffer (width x height
    // pixels, top-down) for the next frame's converter to fill straight; when the converter
    // has filled it, rgb_presented follows in place of blit. Null: blit as usual.
    virtual uint32_t* rgb_picture(int width, int height) {
        (void)width;
        (void)height;
        return nullptr;
    }
    virtual void rgb_presented(int width, int height) {
        (void)width;
        (void)height;
    }

    // --- messages and dialogs --------------------------------------------------------
    // Delivers every pending window event through the host_on_* entry points; never waits.
    virtual void pump_messages() = 0;
    // Delivers at most one pending event; true when one was delivered.
    virtual bool pump_one_message() = 0;
    // Waits up to `ms` milliseconds, ending early once audio buffer `index` is done (when
    // index >= 0). A backend that can also wake at the next window event waits the whole
    // time, delivers what arrived as pump_messages() does, and returns true: the caller
    // need not pump before its next check. The default waits at most 4 ms (audio_wait on
    // the buffer, else sleep_ms) and returns false, so that a caller pumping between its
    // waits leaves no event waiting longer than that.
    virtual bool wait_messages(int ms, int index) {
        const int t = ms < 4 ? ms : 4;
        if (index >= 0) audio_wait(index, t);
        else sleep_ms(t);
        return false;
    }
    // Runs the modal open-file dialog, showing the folder `start_dir` first (the platform's
    // choice when it is empty). The first filter is preselected; a chosen name without an
    // extension gets `default_ext`. Empty when the user cancels.
    virtual std::optional<std::string> open_file_dialog(const std::vector<PlatformFileFilter>& filters,
                                                        const std::string& default_ext,
                                                        const std::string& start_dir) = 0;
    // A modal message box with one OK button.
    virtual void message_box(const std::string& text, const std::string& caption) = 0;

    // --- audio: a queue of equal buffers, played in the order written ------------------
    // Opens the output: `rate` Hz, 2 channels, signed 16-bit, `buffer_count` buffers of
    // `buffer_bytes` each. false when no device can be had (the program then runs silent).
    virtual bool audio_open(int rate, int buffer_count, std::size_t buffer_bytes) = 0;
    // Queues buffer `index` (its contents are copied); it is "done" once it has played.
    // false when the device rejects it.
    virtual bool audio_write(int index, const int16_t* samples) = 0;
    // Whether buffer `index` has finished playing (true for a buffer never written).
    virtual bool audio_done(int index) = 0;
    // Blocks until buffer `index` is done or `timeout_ms` have passed, whichever first.
    virtual void audio_wait(int index, int timeout_ms) = 0;
    // Stops playback, drops everything queued and closes the device.
    virtual void audio_close() = 0;
    // At close, the filled part of the buffer that was never queued (whole frames, less than
    // one buffer). Nothing is played; a backend that records the output may keep it.
    virtual void audio_tail(const int16_t* samples, std::size_t bytes) { (void)samples; (void)bytes; }
    // Each frame's samples as soon as they are mixed, `pairs` stereo pairs (736, or 368 per
    // call in fast forward), before they wait in a buffer for audio_write. A backend that
    // hands sound on frame by frame (the libretro core) takes them here; the others ignore it.
    virtual void audio_mixed(const int16_t* samples, int pairs) { (void)samples; (void)pairs; }

    // --- joystick, time ----------------------------------------------------------------
    // Reads joystick 1; false when there is none.
    virtual bool joystick_query(PlatformJoystick& out) = 0;
    // Reads joystick 2 (the FAMICOM's second pad); false when there is none.
    virtual bool joystick2_query(PlatformJoystick&) { return false; }
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t ticks_ms() = 0;
    // Gives up the processor for about `ms` milliseconds.
    virtual void sleep_ms(int ms) = 0;

    // --- frame hook ----------------------------------------------------------------------
    // Called once at the start of every host_poll_input() that ends an emulated frame (and
    // once per turn of the no-machine idle loop); not for the picture after a rewind step.
    // The headless backend counts frames here; a desktop backend does nothing.
    virtual void frame_hook() {}
    // The machine rests (paused, or holding Backspace with nothing to go back to) and the
    // input script has no line that could end the rest. A backend without a keyboard ends
    // the run (a quit); a desktop backend does nothing: the keyboard is the player's again.
    virtual void input_exhausted() {}
};

// The installed backend; null until platform_install().
extern Platform* platform;
void platform_install(Platform* p);
