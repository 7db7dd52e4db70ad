// The desktop backend: Qt 6 widgets for the window, menu, dialogs and keys, SDL2 for the
// joystick and the sound output.
#pragma once

#include <string>

// Creates the application, installs the desktop platform, runs emu_main(path) and
// returns 0 when it returned 0, else 255.
int qt_platform_main(int argc, char** argv, const std::string& path);
