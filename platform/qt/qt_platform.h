// The desktop backend: Qt 6 widgets for the window, menu, dialogs and keys, SDL2 for the
// joystick and the sound output.
#pragma once

class Platform;

// Creates the application (argc and argv must outlive it) and the desktop platform.
Platform* qt_platform_open(int argc, char** argv);
// Destroys the platform, then the application.
void qt_platform_close(Platform* p);
