#include "platform/qt/sdl_joystick.h"

#include <SDL.h>

#include "host/host.h"

SdlJoystick::SdlJoystick(int index) : index_(index) {
    // Ctrl-C and SIGTERM must still end the program, so SDL keeps its hands off signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Buttons by their place, not their label: a Switch pad's A (east) is I as Xbox B is.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    // The game controller layer brings the joystick layer and SDL's database of pad layouts.
    ready_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    // Read by polling: joystick events would pile up in a queue nobody drains.
    if (ready_) {
        SDL_JoystickEventState(SDL_IGNORE);
        SDL_GameControllerEventState(SDL_IGNORE);
    }
}

SdlJoystick::~SdlJoystick() {
    close();
    if (ready_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlJoystick::close() {
    if (pad_) SDL_GameControllerClose(pad_);
    else if (joy_) SDL_JoystickClose(joy_);
    pad_ = nullptr;
    joy_ = nullptr;
}

// A standard pad's PadBits: the left stick past half way as directions, and each button as
// the host binds it (by default the cross key, east I, south II, Back SELECT, Start RUN; the
// shoulders, triggers and the rest free).
static int pad_bits(SDL_GameController* pad, int index) {
    constexpr Sint16 HALF = 16384;
    const Sint16 x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    const Sint16 y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    int bits = 0;
    for (int b = 0; b < PAD_BUTTON_COUNT && b < SDL_CONTROLLER_BUTTON_MAX; b++)
        if (SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b))) bits |= host_button_bits(index, b);
    if (y < -HALF) bits |= 0x10;
    if (y > HALF) bits |= 0x20;
    if (x < -HALF) bits |= 0x40;
    if (x > HALF) bits |= 0x80;
    return bits;
}

bool SdlJoystick::query(PlatformJoystick& out) {
    if (!ready_) return false;
    SDL_JoystickUpdate();  // also notices devices that came or went
    if (joy_ && !SDL_JoystickGetAttached(joy_)) close();
    if (!joy_ && SDL_NumJoysticks() > index_) {
        // a pad SDL knows the layout of through the game controller layer, any other as it is
        if (SDL_IsGameController(index_)) {
            pad_ = SDL_GameControllerOpen(index_);
            joy_ = pad_ ? SDL_GameControllerGetJoystick(pad_) : nullptr;
        }
        if (!joy_) joy_ = SDL_JoystickOpen(index_);
        if (joy_) SDL_JoystickUpdate();
    }
    if (!joy_) return false;
    if (pad_) {
        out = PlatformJoystick{};
        out.pad_bits = pad_bits(pad_, index_);
        return true;
    }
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
    out.pad_bits = -1;
    const int n = SDL_JoystickNumButtons(joy_);
    for (int b = 0; b < n && b < 32; b++)
        if (SDL_JoystickGetButton(joy_, b)) out.buttons |= 1u << b;
    return true;
}
