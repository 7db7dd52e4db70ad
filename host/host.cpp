// Host lifetime: the window, the display and the audio output, and the menu defaults.
#include "host/host.h"

#include "base/report.h"
#include "host/player.h"
#include "platform/platform.h"

Platform* platform = nullptr;

void platform_install(Platform* p) { platform = p; }

int host_open() {
    if (!platform) return -1;
    if (!platform->window_create("PC-Engine Emulator", 256, 240, host_menu_layout())) {
        emu_report_error("Cannot create the window");
        return -1;
    }
    display.window_open = 1;
    if (settings.read_bindings) bindings_load(bindings_path());  // the window shows what is wrong
    if (host_display_open() != 0) {
        emu_report_error("Cannot allocate the picture buffer");
        return -1;
    }
    if (host_audio_open() != 0) {
        emu_report_error("Cannot start the sound output");
        return -1;
    }
    // The defaults, applied as if these items had been chosen; the window's size and mode
    // as the command line asked (40001-40003 are 1x-3x, 40037 full screen, 40038 window).
    int value = 0;
    const int scale_id = 40000 + (settings.start_screen_scale >= 1 && settings.start_screen_scale <= 3 ? settings.start_screen_scale : 1);
    if (menu_select_choice(MENU_SCREEN_SIZE, scale_id, &value)) settings.screen_scale = value;
    if (menu_select_choice(MENU_WINDOW_MODE, settings.start_fullscreen ? ID_FULLSCREEN : ID_WINDOW, &value))
        settings.fullscreen = value;
    if (menu_select_choice(MENU_CPU_SPEED, 40018, &value)) settings.cpu_cycles_per_line = value * 1000 / 19200;
    if (menu_select_choice(MENU_FRAME_SKIP, 40039, &value)) settings.frame_skip_choice = settings.frame_skip = value;
    if (menu_select_choice(MENU_SOUND, 40028, &value)) settings.sound_enabled = value;
    menu_check_all(MENU_CHANNELS, 1);
    for (int& c : settings.channel_enabled) c = 1;
    host_resize_window();
    if (settings.fullscreen) host_fullscreen_changed();
    return player_open();
}

void host_close() {
    player_close();
    host_audio_close();
    host_display_close();
}
