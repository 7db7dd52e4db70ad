// Joystick 1 through SDL2's joystick subsystem, read on demand: no SDL event is queued
// for it, and a pad plugged in while the program runs is taken up at the next query.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct _SDL_Joystick;

class SdlJoystick {
public:
    SdlJoystick();   // initialises only the joystick subsystem; failing leaves it silent
    ~SdlJoystick();
    // Joystick 1 now; false (and `out` untouched) when there is none. Axes 0 and 1 are
    // X and Y; a pressed hat 0 takes an axis to its end.
    bool query(PlatformJoystick& out);

private:
    bool ready_ = false;
    _SDL_Joystick* joy_ = nullptr;
};

// An SDL axis (-32768..32767) as the host reads it, 0..0xFFFF.
inline uint32_t sdl_joystick_axis(int16_t v) { return uint32_t(int32_t(v) + 32768); }
