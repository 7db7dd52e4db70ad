// The controller: process entry glue, the open/run/command loop and file type detection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/path.h"
#include "control/machine.h"

enum EmuCommand { CMD_NONE = 0, CMD_OPEN = 1, CMD_LOAD_STATE = 2, CMD_SAVE_STATE = 3,
                  CMD_RECORD = 4, CMD_RECORD_END = 5, CMD_RESET = 6, CMD_QUIT = 7 };

// Paths are unbounded strings, whatever their length.
extern std::string rom_path, state_path, soundlog_path;
extern int machine_type;     // MachineType; 0 before the first open
extern int emu_command;      // pending EmuCommand
// Commands that failed since emu_main started (a failed command leaves the machine running).
extern int emu_failed_commands;
// Set by the host at a frame's end, beside a cleared emu_running and without a command: take
// a rewind snapshot, or restore the newest one, between this run and the next.
extern int emu_snapshot_due, emu_rewind_due;

// A script's hooks (the triemu program's --script): emu_script_start runs once the first
// file is open, before its first frame; emu_script_frame at each frame's end, between two
// runs (the host sets emu_script_due with emu_running cleared, as for a snapshot), and gives
// true when the machine may carry on its slice (false after the script loaded a state).
// Null without a script.
extern void (*emu_script_start)();
extern bool (*emu_script_frame)();
extern int emu_script_due;
// The exit status a script asked for (emu.stop), or -1.
extern int emu_exit_status;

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
