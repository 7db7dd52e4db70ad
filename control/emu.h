// The controller: process entry glue, the open/run/command loop and file type detection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "control/machine.h"

enum EmuCommand { CMD_NONE = 0, CMD_OPEN = 1, CMD_LOAD_STATE = 2, CMD_SAVE_STATE = 3,
                  CMD_RECORD = 4, CMD_RECORD_END = 5, CMD_RESET = 6, CMD_QUIT = 7 };

// Paths are unbounded strings, whatever their length.
extern std::string rom_path, state_path, soundlog_path;
extern int machine_type;     // MachineType; 0 before the first open
extern int emu_running;      // nonzero while the machine may run; cleared by a request
extern int emu_command;      // pending EmuCommand
extern FILE* soundlog_stream;
// Nonzero when the next run only carries on where the last one stopped (a rewind snapshot
// was taken between them, or a rewind step restored the budget with the state): the CPU
// keeps the budget of its slice instead of starting a fresh one, so that stopping there
// changes nothing the machine computes. Zero for runs after a command.
extern int emu_resume;
// Commands that failed since emu_main started (a failed command leaves the machine running).
extern int emu_failed_commands;
// Set by the host at a frame's end, beside a cleared emu_running and without a command: take
// a rewind snapshot, or restore the newest one, between this run and the next.
extern int emu_snapshot_due, emu_rewind_due;

// Command-line tail to the full path that emu_main gets ("RTYPE.PCE" when empty).
std::string emu_entry_path(const std::string& tail);
int emu_main(const std::string& path);
int emu_open_file();
// `path` with the extension of its file name replaced by `ext` (".sta"); appended when
// the file name has none.
std::string emu_derive_path(const std::string& path, const char* ext);
// The files a machine keeps beside its image (state, battery, sound log): emu_derive_path,
// moved into emu_save_folder when that is set (an input replay's private folder).
extern std::string emu_save_folder;
std::string emu_save_path(const std::string& image, const char* ext);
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

// The current machine's work RAM (PC-Engine: the 8 KB of pce_ram; FAMICOM: its 2 KB;
// GAMEBOY: gb_wram, $C000-$DFFF), for --dump-ram.
// Null with size 0 when no machine with RAM is open.
const uint8_t* emu_work_ram(std::size_t* size);
