// Host lifetime: the window, the display and the audio output, and the menu defaults.
#include "host/host.h"

#include "platform/platform.h"

Platform* platform = nullptr;

void platform_install(Platform* p) { platform = p; }

int host_open() {
    if (!platform) return -1;
    if (!platform->window_create("PC-Engine Emulator", 256, 240, host_menu_layout())) return -1;
    if (host_display_open() != 0) return -1;
    if (host_audio_open() != 0) return -1;
    // The defaults, applied as if these items had been chosen.
    int value = 0;
    if (menu_select_choice(MENU_SCREEN_SIZE, 40001, &value)) screen_scale = value;
    if (menu_select_choice(MENU_WINDOW_MODE, 40038, &value)) fullscreen_flag = value;
    if (menu_select_choice(MENU_CPU_SPEED, 40018, &value)) cpu_cycles_per_line = value * 1000 / 19200;
    if (menu_select_choice(MENU_FRAME_SKIP, 40039, &value)) frame_skip_choice = frame_skip = value;
    if (menu_select_choice(MENU_SOUND, 40028, &value)) sound_enabled = value;
    menu_check_all(MENU_CHANNELS, 1);
    for (int& c : channel_enabled) c = 1;
    host_resize_window();
    return 0;
}

void host_close() {
    host_audio_close();
    host_display_close();
}
