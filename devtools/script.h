// Lua test scripts (--script FILE.lua): one API over the three machines, run between frames.
// The script's main chunk runs once the game is open, before its first frame; the callbacks
// it registers (emu.on_frame) run at each frame's end. Only the triemu program links this
// (the libretro core and the web page go without Lua).
#pragma once

#include <string>

// Reads and compiles the script and installs its hooks in the controller; false with the
// reason (Lua's own "FILE:LINE: message" for a syntax error) in `error`.
bool script_open(const std::string& path, bool headless, std::string& error);
// Closes the Lua state and takes the hooks out.
void script_close();
// Symbol files (--symbols) that emu.symbol and names of addresses use; false with the
// reason.
bool script_symbols_load(const std::string& path, std::string& error);
