// The window: the desktop backend is a module (libtriemu_qt.so) loaded only when a window is
// wanted, looked for beside the program first, then in the installed module folder.
#pragma once

#include <string>

// Loads the backend, runs emu_main(path) in its window and returns the exit status: 0 when
// emu_main returned 0, 1 when --dump-ram or --screenshot could not be written at quit, 255
// when emu_main failed, 2 (with the reason on stderr) when no usable
// backend was found.
int window_run(int argc, char** argv, const std::string& path);
