// The player's own keys beyond the pad and the commands: Space pauses and resumes, N
// advances one frame while paused (held, it repeats slowly), Backspace held runs the game
// backwards through the rewind ring, F12 writes a screenshot beside the image. Also the
// emulated-frame count that scripts and recordings number their lines by.
//
// All of it happens at the polls of host_poll_input: a poll either ends an emulated frame
// (counted) or shows the picture after a rewind step (not counted). Keys only leave
// requests here; each poll's "mark" acts on them, and while the machine rests (paused, or
// between rewind steps) the poll waits in rest ticks of a frame's length, pumping messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/host_link.h"  // player_start, player_file_opened, player_at_quit

// Reset by player_open (assigned whole).
struct HostPlayerOpen {
    int paused = 0;  // 1 while paused
    long frame = 0;  // emulated frames so far
    // keys pressed since the last mark, acted on there
    int pending_space = 0, pending_step = 0, pending_rewind = 0, pending_shot = 0;
    bool step_held = false, rewind_held = false;
    int step_held_ticks = 0;         // rest ticks N has been held
    bool showing = false;            // the run going on is a rewind step's picture
    bool this_poll_shows = false;    // this poll ends such a run
    bool drawing = false;            // the run going on is drawn whatever the frame skip
    bool went_with_command = false;  // the poll that gave the last command also stepped or resumed
    int saved_frame_skip = -1;       // settings.frame_skip before that run
    bool ring_open = false;          // the rewind ring is open
    std::vector<uint8_t> quit_ram;   // the work RAM at the last counted poll, for --dump-ram
};
// The player, one object, `player`. What the type adds to HostPlayerOpen is carried over:
// the command line's choices, set before host_open.
struct HostPlayer : HostPlayerOpen {
    int rewind_enabled = 0;  // snapshots are taken and Backspace steps back
    // Where --dump-ram and --screenshot go in a window run (written at quit); empty for none.
    std::string quit_dump_ram_path, quit_screenshot_path;
    // Those that could not be written (their reasons reported): the window's exit status is 1.
    int quit_failures = 0;
    // Where --record-input writes; empty for none. A recording keeps the image's battery and
    // state files as they were at its start beside itself, as "<recording>.sav" and ".sta"
    // (removing older ones where the image has none).
    std::string record_input_path;
    // The recording being replayed (an input script that starts with the recording header);
    // empty for none. The replay runs on copies of the files kept beside it, in a private
    // folder (file_io.save_paths.folder) removed at the end, so it never touches the player's files.
    std::string replay_input_path;
};
extern HostPlayer player;

// Lifetime, from host_open and host_close.
int player_open();
void player_close();

// The player's keys; true when the key was one of them.
bool player_key_down(int vk);
bool player_key_up(int vk);

// host_poll_input's parts: the start of a poll (true when it ends an emulated frame), then,
// after the messages, the marks and rest ticks; returns the pad bits for the machine.
bool player_poll_begin();
int player_poll(int (*read_pad)());
// True while a rewind step's picture is being run: its sound is silence.
bool player_silent();
// The poll that returned for the last command also stepped (N) or resumed: a run follows it.
bool player_went_with_command();

// The screenshot of the current picture at 1x as "<image without extension>-<n>.png", the
// first n whose file does not exist. Returns the path, empty on failure (reported).
std::string player_screenshot();
// The machine's picture at 1x (display.frame_dib through the palette) as a PNG; false on failure.
bool host_write_picture_png(const std::string& path);
