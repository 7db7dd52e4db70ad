#include "platform/qt/sdl_joystick.h"

#include <SDL.h>

SdlJoystick::SdlJoystick(int index) : index_(index) {
    // Ctrl-C and SIGTERM must still end the program, so SDL keeps its hands off signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ready_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    // Read by polling: joystick events would pile up in a queue nobody drains.
    if (ready_) SDL_JoystickEventState(SDL_IGNORE);
}

SdlJoystick::~SdlJoystick() {
    if (joy_) SDL_JoystickClose(joy_);
    if (ready_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool SdlJoystick::query(PlatformJoystick& out) {
    if (!ready_) return false;
    SDL_JoystickUpdate();  // also notices devices that came or went
    if (joy_ && !SDL_JoystickGetAttached(joy_)) {
        SDL_JoystickClose(joy_);
        joy_ = nullptr;
    }
    if (!joy_ && SDL_NumJoysticks() > index_) {
        joy_ = SDL_JoystickOpen(index_);
        if (joy_) SDL_JoystickUpdate();
    }
    if (!joy_) return false;
    out.x = SDL_JoystickNumAxes(joy_) > 0 ? sdl_joystick_axis(SDL_JoystickGetAxis(joy_, 0)) : 0x7FFF;
    out.y = SDL_JoystickNumAxes(joy_) > 1 ? sdl_joystick_axis(SDL_JoystickGetAxis(joy_, 1)) : 0x7FFF;
    // Many pads give their cross key as a hat rather than as the first two axes.
    if (SDL_JoystickNumHats(joy_) > 0) {
        const Uint8 hat = SDL_JoystickGetHat(joy_, 0);
        if (hat & SDL_HAT_LEFT) out.x = 0;
        if (hat & SDL_HAT_RIGHT) out.x = 0xFFFF;
        if (hat & SDL_HAT_UP) out.y = 0;
        if (hat & SDL_HAT_DOWN) out.y = 0xFFFF;
    }
    out.buttons = 0;
    const int n = SDL_JoystickNumButtons(joy_);
    for (int b = 0; b < n && b < 32; b++)
        if (SDL_JoystickGetButton(joy_, b)) out.buttons |= 1u << b;
    return true;
}
