// A joystick through SDL2 (the first, or the second for the FAMICOM's player 2), read on
// demand: no SDL event is queued for it, and a pad plugged in while the program runs is
// taken up at the next query. A pad whose layout SDL's game
// controller layer knows (its database: Xbox, PlayStation, Switch pads and many more) is read
// by that layout; any other joystick by its raw axes, hat and button numbers.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct _SDL_Joystick;
struct _SDL_GameController;

class SdlJoystick {
public:
    // Joystick `index` + 1 (0 the first); failing to initialise leaves it silent.
    explicit SdlJoystick(int index = 0);
    ~SdlJoystick();
    // The joystick now; false (and `out` untouched) when there is none. A standard pad gives
    // its PadBits (PlatformJoystick); any other joystick its axes 0 and 1 as X and Y, a
    // pressed hat 0 taking an axis to its end, and its buttons.
    bool query(PlatformJoystick& out);

private:
    void close();
    int index_;
    bool ready_ = false;
    _SDL_Joystick* joy_ = nullptr;        // the device, also a standard pad's
    _SDL_GameController* pad_ = nullptr;  // a standard pad, null for a raw joystick
};

// An SDL axis (-32768..32767) as the host reads it, 0..0xFFFF.
inline uint32_t sdl_joystick_axis(int16_t v) { return uint32_t(int32_t(v) + 32768); }
