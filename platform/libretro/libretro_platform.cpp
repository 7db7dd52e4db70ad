#include "platform/libretro/libretro_platform.h"

#include <algorithm>

#include "control/emu.h"
#include "host/host.h"

void LibretroPlatform::begin_frame(int pad, int pad2, bool picture_wanted) {
    pad_wanted_ = pad & 0xFF;
    pad2_wanted_ = pad2 & 0xFF;
    picture_wanted_ = picture_wanted;
    presented_ = false;
    samples_.clear();
}

void LibretroPlatform::blit(const uint8_t* pixels, int width, int height, int, const uint32_t* palette) {
    if (!picture_wanted_) return;
    width = std::min(width, LIBRETRO_MAX_WIDTH);
    const int rows = std::min(height, LIBRETRO_MAX_HEIGHT);
    if (width <= 0 || rows <= 0) return;
    pic_w_ = width;
    pic_h_ = rows;
    picture_.resize(std::size_t(width) * std::size_t(rows));
    // display.frame_dib is bottom-up: its last row in memory is the top line
    for (int y = 0; y < rows; y++)
        host_palette_row(picture_.data() + std::size_t(y) * std::size_t(width),
                         pixels + std::size_t(height - 1 - y) * std::size_t(width), std::size_t(width), palette, 0);
    presented_ = true;
}

// A picture that fits whole, as the frontend takes it.
uint32_t* LibretroPlatform::rgb_picture(int width, int height) {
    if (!picture_wanted_ || width <= 0 || height <= 0 || width > LIBRETRO_MAX_WIDTH || height > LIBRETRO_MAX_HEIGHT) return nullptr;
    picture_.resize(std::size_t(width) * std::size_t(height));
    return picture_.data();
}

void LibretroPlatform::rgb_presented(int width, int height) {
    pic_w_ = width;
    pic_h_ = height;
    presented_ = true;
}

// The pads as the keys that carry their bits (V C Z X and the arrows; K J U I and T G F H
// for port 2), pressed and let go as the bits change, so that opposite directions can be
// held together as on the keyboard.
static void press_changed(int wanted, int& given, const int (&keys)[8]) {
    const int changed = wanted ^ given;
    for (int b = 0; b < 8; b++) {
        if (!(changed & (1 << b))) continue;
        if (wanted & (1 << b)) host_on_key_down(keys[b]);
        else host_on_key_up(keys[b]);
    }
    given = wanted;
}

void LibretroPlatform::pump_messages() {
    static constexpr int PAD_KEYS[8] = {'V', 'C', 'Z', 'X', 38, 40, 37, 39};
    static constexpr int PAD2_KEYS[8] = {'K', 'J', 'U', 'I', 'T', 'G', 'F', 'H'};
    press_changed(pad_wanted_, pad_given_, PAD_KEYS);
    press_changed(pad2_wanted_, pad2_given_, PAD2_KEYS);
}

bool LibretroPlatform::pump_one_message() {
    const bool any = pad_wanted_ != pad_given_ || pad2_wanted_ != pad2_given_;
    pump_messages();
    return any;
}

void LibretroPlatform::audio_mixed(const int16_t* samples, int pairs) {
    samples_.insert(samples_.end(), samples, samples + std::size_t(pairs) * 2);
}

void (*libretro_frame_end_hook)() = nullptr;

void LibretroPlatform::frame_hook() {
    machine_run.running = 0;
    if (libretro_frame_end_hook) libretro_frame_end_hook();
}
