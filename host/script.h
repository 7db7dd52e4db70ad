// Input scripts: lines "frame padbits [2:padbits] [keys...]", played into the host's key
// handlers (the
// headless backend's --input, and the window's), and written by input recording
// (--record-input) in the same form, so a recording replays as a script.
//
// A key token is a name (S, L, Esc, Space, Backspace, F12, ...) pressed and released, "+Name"
// held down, "-Name" let go, or "Menu:<id>" for the menu command with that id (reset, CPU
// speed, sound on or off: the choices that change what the machine computes).
//
// When lines are taken. Frame numbers count emulated frames (the frame a poll ends; N adds
// one, a paused poll or a rewind step none). Lines are taken at marks: the poll of frame F,
// the poll after a rewind step (still F) and each rest tick while paused. At a mark the
// lines up to F are taken in order, up to and including the first that holds a pause, step
// or rewind key (Space, N, Backspace); when the machine goes on from F, the plain lines of
// F left before the next such key. A recording writes its lines at the same marks, so a
// replay takes each mark's keys at the mark that wrote them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ScriptLine {
    long frame = 0;
    int pad = 0;
    int pad2 = -1;  // the FAMICOM's second pad from the token "2:padbits"; -1: kept as it is
    std::vector<std::string> keys;
};

// The most of a script that is read, and the longest line.
constexpr std::size_t SCRIPT_MAX_BYTES = std::size_t(64) << 20;
constexpr std::size_t SCRIPT_MAX_LINE = 4096;

// Parses a script; false with `error` set on a malformed line.
bool script_parse(const std::string& text, std::vector<ScriptLine>& out, std::string& error);
// The virtual-key code of a key name (any letter case), or -1. Menu tokens are not keys.
int script_key_code(const std::string& name);
// The name of a key's code ("F5", "Num8", "K"); empty for a code with no name.
std::string script_key_name(int code);
// Reads and parses the file; false with `error` set, also for a file longer than
// SCRIPT_MAX_BYTES or a line longer than SCRIPT_MAX_LINE (nothing past them is read).
bool script_load(const std::string& path, std::vector<ScriptLine>& out, std::string& error);
// Whether the script ends a run: it presses Q or Esc or chooses the quit item, or it leaves
// the game paused at its end (an odd number of Space presses).
bool script_ends_run(const std::vector<ScriptLine>& lines);
// Whether any line presses or holds this key.
bool script_uses_key(const std::vector<ScriptLine>& lines, int vk);

// ---- the script object ----------------------------------------------------------------
// The script being played: set before the run by whoever plays one (the headless backend,
// the window's --input), which assigns it whole.
struct HostScriptPlay {
    std::vector<ScriptLine> lines;  // empty when none
    std::size_t pos = 0;            // the next line to take
    int pad = 0, pad2 = 0;          // the pad bits the script holds, both pads
};
// The recording being written: record_start assigns it whole.
struct HostRecording {
    FILE* file = nullptr;   // null when none
    std::string path;
    int pad = 0, pad2 = 0;  // the pad bits last written
};
// Input scripts played and recorded, one object, `script`: the two parts above, and
// record_failures carried over for the whole run.
struct HostScript : HostScriptPlay {
    HostRecording record;
    // Recordings stopped by a failed write or close since the start (reported): a failed command.
    int record_failures = 0;
};
extern HostScript script;

// ---- playing a script ----------------------------------------------------------------
// Called by the host at a mark of emulated frame `frame`, and at the end of a poll that goes
// on. Each takes its lines and hands their keys to the host's key handlers.
void script_frame(long frame);
void script_poll_end(long frame);
// True while lines are left.
bool script_playing();
// True when a line is left but none is due at `frame`.
bool script_waiting(long frame);
// Drops the lines left: the keyboard is the player's again.
void script_stop();

// ---- recording ------------------------------------------------------------------------
// The first line of a recording; a script that starts with it replays on copies of the
// battery and state files kept beside it (host/player.h).
constexpr const char* RECORDING_HEADER = "# triemu input recording";
// Whether the file starts with RECORDING_HEADER.
bool script_is_recording(const std::string& path);
// Starts writing a recording to `path` (its header through a temporary file renamed over
// the path); false with file_error() set when it cannot be created.
bool record_start(const std::string& path);
// Ends the recording; a close that fails says why.
void record_stop();
bool record_active();
// A key that leaves a request (S, L, O, P, R, Shift), a menu command or the quit: written at once,
// with the current emulated frame and the pad bits last written.
void record_command(const std::string& token);
// At a mark (a frame's poll, a rest tick): the pad bits the machine reads now (both pads)
// and the pause, step and rewind keys that acted here; a line is written when any changed or
// acted, with the second pad's token when that pad changed.
void record_mark(long frame, int pad, int pad2, const std::vector<std::string>& keys);
