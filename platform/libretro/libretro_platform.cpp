#include "platform/libretro/libretro_platform.h"

#include <algorithm>

#include "control/emu.h"
#include "host/host.h"

void LibretroPlatform::begin_frame(int pad) {
    pad_wanted_ = pad & 0xFF;
    presented_ = false;
    samples_.clear();
}

void LibretroPlatform::blit(const uint8_t* pixels, int width, int height, int, const uint32_t* palette) {
    width = std::min(width, LIBRETRO_MAX_WIDTH);
    const int rows = std::min(height, LIBRETRO_MAX_HEIGHT);
    if (width <= 0 || rows <= 0) return;
    pic_w_ = width;
    pic_h_ = rows;
    picture_.resize(std::size_t(width) * std::size_t(rows));
    // frame_dib is bottom-up: its last row in memory is the top line
    for (int y = 0; y < rows; y++) {
        const uint8_t* row = pixels + std::size_t(height - 1 - y) * std::size_t(width);
        uint32_t* out = picture_.data() + std::size_t(y) * std::size_t(width);
        for (int x = 0; x < width; x++) out[x] = palette[row[x]];
    }
    presented_ = true;
}

// The pad as the keys that carry its bits (V C Z X, the arrows), pressed and let go as the
// bits change, so that opposite directions can be held together as on the keyboard.
void LibretroPlatform::pump_messages() {
    static constexpr int PAD_KEYS[8] = {'V', 'C', 'Z', 'X', 38, 40, 37, 39};
    const int changed = pad_wanted_ ^ pad_given_;
    if (!changed) return;
    for (int b = 0; b < 8; b++) {
        if (!(changed & (1 << b))) continue;
        if (pad_wanted_ & (1 << b)) host_on_key_down(PAD_KEYS[b]);
        else host_on_key_up(PAD_KEYS[b]);
    }
    pad_given_ = pad_wanted_;
}

bool LibretroPlatform::pump_one_message() {
    const bool any = pad_wanted_ != pad_given_;
    pump_messages();
    return any;
}

void LibretroPlatform::audio_mixed(const int16_t* samples, int pairs) {
    samples_.insert(samples_.end(), samples, samples + std::size_t(pairs) * 2);
}

void (*libretro_frame_end_hook)() = nullptr;

void LibretroPlatform::frame_hook() {
    emu_running = 0;
    if (libretro_frame_end_hook) libretro_frame_end_hook();
}
