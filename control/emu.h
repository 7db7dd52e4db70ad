// The controller: process entry glue, the open/run/command loop and file type detection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/path.h"
#include "control/battery.h"
#include "control/machine.h"

enum EmuCommand { CMD_NONE = 0, CMD_OPEN = 1, CMD_LOAD_STATE = 2, CMD_SAVE_STATE = 3,
                  CMD_RECORD = 4, CMD_RECORD_END = 5, CMD_RESET = 6, CMD_QUIT = 7 };

// What an open sets, assigned whole at the start of every emu_open_file. Nothing of the
// controller is saved in a state file. Paths are unbounded strings, whatever their length.
struct EmuOpen {
    int machine_type = 0;                   // MachineType; 0 before the first open
    std::string state_path, soundlog_path;  // beside the image (a command may name others)
    std::string open_path;                  // the image of the machine that is open; empty: none
};

// The controller's session. What it adds to EmuOpen is carried over from game to game.
struct Emu : EmuOpen {
    std::string rom_path;       // the file to open: the running game's, or the last one tried
    std::string open_reason;    // why the last emu_open_file opened no machine
    std::string detect_reason;  // why the last detection found no machine in its file
    int command = CMD_NONE;     // pending EmuCommand
    // Commands that failed since emu_main started (a failed command leaves the machine running).
    int failed_commands = 0;
    // Set by the host at a frame's end, beside a cleared machine_run.running and without a
    // command: take a rewind snapshot, or restore the newest one, between this run and the next.
    int snapshot_due = 0, rewind_due = 0;
    // A script's hooks (the triemu program's --script): script_start runs once the first
    // file is open, before its first frame; script_frame at each frame's end, between two
    // runs (the host sets script_due with machine_run.running cleared, as for a snapshot),
    // and gives true when the machine may carry on its slice (false after the script loaded
    // a state). Null without a script.
    void (*script_start)() = nullptr;
    bool (*script_frame)() = nullptr;
    int script_due = 0;
    int exit_status = -1;  // the exit status a script asked for (its emu.stop), or -1
    // The watch over the open game's battery RAM: BatteryWatchOpen reset when a game opens
    // or closes (battery_watch_open, battery_watch_close), autosave carried over.
    BatteryWatch battery;
};
extern Emu emu;

// Command-line tail to the full path that emu_main gets ("RTYPE.PCE" when empty).
std::string emu_entry_path(const std::string& tail);
int emu_main(const std::string& path);
int emu_open_file();
void emu_run();
void emu_reset();
void emu_close();

void emu_request_open(const char* path);
void emu_request_load_state(const char* path);
void emu_request_save_state(const char* path);
void emu_request_record(const char* path);
void emu_request_record_end();
void emu_request_reset();
void emu_request_quit();

// The current machine's work RAM (PC-Engine: the 8 KB of pce.mem.ram; FAMICOM: its 2 KB;
// GAMEBOY: gb_wram, $C000-$DFFF), for --dump-ram.
// Null with size 0 when no machine with RAM is open.
const uint8_t* emu_work_ram(std::size_t* size);
