// The libretro backend: what the host sees of a libretro frontend. There is no window and
// no menu; the picture is kept as XRGB8888 for the frontend, each frame's samples are
// collected as they are mixed, and the RetroPad arrives as key events. Time is virtual, as
// in the headless backend: the frontend paces the frames, so the host's waits end at once.
//
// Every frame end stops the run (frame_hook clears machine_run.running), so the machine returns at
// the end of that slice, after the frame's picture, pad poll and sound: one run of the
// machine is one emulated frame, and the next run carries on with the same slices.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

// The largest picture handed to the frontend. The PC-Engine can ask for 1024 pixels across
// and, below 200 pixels across, for more rows than this; its video chip draws 400 rows, so
// the rows past 1024 (colour 0) are left out.
constexpr int LIBRETRO_MAX_WIDTH = 1024;
constexpr int LIBRETRO_MAX_HEIGHT = 1024;

// Called at each frame end, where --dump-ram takes the work RAM (the web page's tests
// compare it there); null for none.
extern void (*libretro_frame_end_hook)();

class LibretroPlatform : public Platform {
public:
    // Before a frame: the pads for it (PadBits), whether its picture is wanted, and nothing
    // presented or mixed yet. A picture not wanted is not converted and counts as not presented.
    void begin_frame(int pad, int pad2 = 0, bool picture_wanted = true);
    bool presented() const { return presented_; }
    const uint32_t* picture() const { return picture_.data(); }  // top-down 0x00RRGGBB
    int picture_width() const { return pic_w_; }
    int picture_height() const { return pic_h_; }
    const std::vector<int16_t>& samples() const { return samples_; }  // this frame's pairs

    bool window_create(const std::string&, int, int, const std::vector<PlatformMenuItem>&) override { return true; }
    void window_set_client_size(int, int) override {}
    void menu_set_checked(int, bool) override {}
    void menu_set_greyed(int, bool) override {}
    int window_set_fullscreen(bool) override { return 0; }
    void blit(const uint8_t* pixels, int width, int height, int scale, const uint32_t* palette) override;
    uint32_t* rgb_picture(int width, int height) override;
    void rgb_presented(int width, int height) override;
    void pump_messages() override;
    bool pump_one_message() override;
    std::optional<std::string> open_file_dialog(const std::vector<PlatformFileFilter>&, const std::string&,
                                                const std::string&) override {
        return std::nullopt;
    }
    void message_box(const std::string&, const std::string&) override {}
    bool audio_open(int, int, std::size_t) override { return true; }
    bool audio_write(int, const int16_t*) override { return true; }
    bool audio_done(int) override { return true; }
    void audio_wait(int, int timeout_ms) override { sleep_ms(timeout_ms); }
    void audio_close() override {}
    void audio_mixed(const int16_t* samples, int pairs) override;
    bool joystick_query(PlatformJoystick&) override { return false; }
    uint32_t ticks_ms() override { return now_ms_; }
    void sleep_ms(int ms) override { now_ms_ += uint32_t(ms > 0 ? ms : 0); }
    void frame_hook() override;

private:
    std::vector<uint32_t> picture_;
    int pic_w_ = 0, pic_h_ = 0;
    bool presented_ = false;
    bool picture_wanted_ = true;
    std::vector<int16_t> samples_;
    int pad_wanted_ = 0, pad_given_ = 0;  // the frontend's pad, and what the host was told
    int pad2_wanted_ = 0, pad2_given_ = 0;  // the same of port 2, the FAMICOM's second pad
    uint32_t now_ms_ = 0;
};
