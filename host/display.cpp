// Frame presentation: the machine converts its frame into frame_dib as indices of the
// screen palette, and the platform blits it at the window scale.
#include <algorithm>
#include <cstdlib>

#include "control/emu.h"
#include "gb/gb.h"
#include "host/host.h"
#include "nes/ppu.h"
#include "pce/vce.h"
#include "platform/platform.h"

uint8_t* frame_dib = nullptr;
int video_width = 256, video_height = 240;
uint32_t screen_palette[256];

int host_display_open() {
    if (!frame_dib) frame_dib = static_cast<uint8_t*>(std::calloc(1, FRAME_DIB_SIZE));
    if (!frame_dib) return -1;
    // 0-9 and 226-255 black; 10 + r + 6g + 36b is the colour cube, levels 0..5 in steps of 50
    for (int i = 0; i < 256; i++) screen_palette[i] = 0;
    for (int i = 0; i < 216; i++) {
        const uint32_t r = uint32_t(i % 6) * 50, g = uint32_t((i / 6) % 6) * 50, b = uint32_t((i / 36) % 6) * 50;
        screen_palette[10 + i] = (r << 16) | (g << 8) | b;
    }
    return 0;
}

void host_display_close() {
    std::free(frame_dib);
    frame_dib = nullptr;
}

int host_present_frame() {
    if (!frame_dib) return 0;
    switch (machine_type) {
    case MACHINE_PCE: pce_convert_frame(frame_dib, video_width, video_height, 2); break;
    case MACHINE_NES: nes_convert_frame(frame_dib, video_width, video_height, 2); break;
    case MACHINE_GB: gb_convert_frame(frame_dib, video_width, video_height, 2); break;
    default: break;  // frame_dib keeps what it last held
    }
    if (platform) platform->blit(frame_dib, video_width, video_height, screen_scale, screen_palette);
    return 0;
}

// A machine may ask for more than frame_dib holds (the PC-Engine's registers reach
// 1024 x 65535): the width is kept and the height cut to what fits, and the converter
// shows the top of its picture.
void host_video_mode_changed(int width, int height) {
    width = std::clamp(width, 1, int(FRAME_DIB_SIZE));
    height = std::clamp(height, 0, int(FRAME_DIB_SIZE) / width);
    if (width == video_width && height == video_height) return;
    video_width = width;
    video_height = height;
    host_resize_window();
}

void host_resize_window() {
    if (platform) platform->window_set_client_size(screen_scale * video_width, screen_scale * video_height);
}
