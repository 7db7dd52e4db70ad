// A joystick through SDL2's joystick subsystem, read on demand: no SDL event is queued
// for it, and a pad plugged in while the program runs is taken up at the next query.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct _SDL_Joystick;

class SdlJoystick {
public:
    // Joystick `index` + 1 (0 the first); initialises only the joystick subsystem, and
    // failing leaves it silent.
    explicit SdlJoystick(int index = 0);
    ~SdlJoystick();
    // The joystick now; false (and `out` untouched) when there is none. Axes 0 and 1 are
    // X and Y; a pressed hat 0 takes an axis to its end.
    bool query(PlatformJoystick& out);

private:
    int index_;
    bool ready_ = false;
    _SDL_Joystick* joy_ = nullptr;
};

// An SDL axis (-32768..32767) as the host reads it, 0..0xFFFF.
inline uint32_t sdl_joystick_axis(int16_t v) { return uint32_t(int32_t(v) + 32768); }
