// What the debugging tools do below a script: the instruction hook with its exec, read and
// write watches, the trace log, the print and exit ports, the GAMEBOY's GBDK markers, and
// the end of a run that a script or the exit port asked for. The hook is installed only
// while something watches, so a run without any takes the plain run loop.
#pragma once

#include <cstdint>
#include <string>

#include "base/symbols.h"

enum WatchKind { WATCH_EXEC = 0, WATCH_READ = 1, WATCH_WRITE = 2 };

// A watch's callback: the address and, for reads and writes, the value (exec: 0).
using WatchCall = void (*)(void* ctx, int kind, uint16_t address, uint8_t value);

// The labels of --symbols and of scripts.
extern SymbolTable tools_symbols;

// Sets the program up: the GAMEBOY's markers always, and with `frame_hook` (a script, a
// port or a trace) the work between runs at each frame's end.
void tools_init(bool frame_hook);
void tools_close();

// Watches an address; each call of the hook passes ctx back.
void tools_watch(int kind, uint16_t address, WatchCall call, void* ctx);
// The GAMEBOY's LD B,B breakpoint: call(ctx, WATCH_EXEC, pc, 0).
void tools_on_break(WatchCall call, void* ctx);

// --print-port: each byte written there goes to standard output, a newline flushing it.
void tools_print_port(uint16_t address);
// --exit-port: the first write ends the run after that frame with the byte as its status.
void tools_exit_port(uint16_t address);

// The trace log: a line per instruction from now on; an empty path ends it. False with the
// reason when the file cannot be written (or is one that may not be written over).
bool tools_trace(const std::string& path, std::string& error);

// The run ends after the frame that is running, with this status (the first one asked for).
void tools_stop(int status);

// A script's main chunk, run once the game is open, and its frame callbacks, run between
// runs at each frame's end (false when the machine must start its next slice afresh: a
// state was loaded); null without a script.
extern void (*tools_start_callback)();
extern bool (*tools_frame_callbacks)();

// A name for an address as mapped now, for the disassembler.
const char* tools_name_at(const void*, uint16_t address);

// Whether a script or the tools may write this file: never the image, its battery, state or
// sound-log files, the input script, or the Lua script. "" when it may, else the reason.
std::string tools_output_refusal(const std::string& path);
extern std::string tools_script_path, tools_input_path;
