// Battery RAM written while the game runs, so that a kill, a crash or a power cut loses at
// most the last few seconds of it. Once a frame the RAM is compared with the copy last
// written; from the first frame that differs, it is written (the file replaced whole, as
// at close) BATTERY_WRITE_FRAMES frames later, however often the game changes it
// meanwhile. While the machine rests (paused, or at the end of the rewind ring), no
// emulated time passes: a change not yet written is written half a second of wall time
// into the rest. These writes print no progress line; the close at the end writes as
// before, with its lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 178 frames after the one that found the change, so that at most 179 frames (2.99 s of
// emulated time) pass between a change and its write.
constexpr long BATTERY_WRITE_FRAMES = 178;
constexpr uint32_t BATTERY_REST_WRITE_MS = 500;

// The watch over the open game's battery RAM, reset whole when a game opens or closes.
struct BatteryWatchOpen {
    std::string sav_path;          // the battery file; empty: no RAM is watched
    std::vector<uint8_t> written;  // the RAM as the file holds it
    bool changed = false;          // the RAM differs from `written` (found at a frame or a rest tick)
    long frames_since_change = 0;
    bool resting_seen = false;     // a rest tick has seen the change
    uint32_t rest_since_ms = 0;    // when it did
    bool failing = false;          // the last write failed and said why; the next failures are quiet
};
// emu.battery (control/emu.h). Nothing here is saved in a state file. What it adds to
// BatteryWatchOpen is carried over.
struct BatteryWatch : BatteryWatchOpen {
    // Off by default (the libretro core's frontend keeps the RAM itself); the desktop
    // program turns it on.
    bool autosave = false;
};

// A machine opened from `image`: its battery RAM as it is now counts as written.
void battery_watch_open(const std::string& image);
// The machine closes (its close writes the file).
void battery_watch_close();
// At the end of every emulated frame.
void battery_watch_frame();
// At every rest tick, with the platform's milliseconds.
void battery_watch_rest(uint32_t now_ms);
