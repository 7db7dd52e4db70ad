// The headless backend: no window, a virtual clock, scripted input, and the presented
// picture kept in memory. Runs are deterministic: time moves only when the emulation
// waits (audio, pacing), never with the wall clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/script.h"
#include "platform/platform.h"

struct HeadlessOptions {
    long frames = 0;                // quit after this many frames; 0 = run until a quit key
    std::string screenshot_path;    // PNG of the last presented picture, written at the end
    std::string dump_ram_path;      // the machine's work RAM at the last frame
    std::string input_script_path;  // lines "frame padbits [keys...]"
    std::string wav_path;           // everything the host queued for playback
    bool audio = true;              // false: behave as a machine without an audio device
    bool rewind = false;            // --rewind: snapshots for Backspace without a script holding it
};

// One scripted event: from `frame` on, the pad bits are `pad`; `keys` are pressed then.
// A key token is a name (S, L, Esc, Enter, Shift, Left...) pressed and released, "+Name"
// held down, or "-Name" let go (host/script.h has the rules).
using HeadlessScriptLine = ScriptLine;

// Parses a script; false with `error` set on a malformed line.
bool headless_parse_script(const std::string& text, std::vector<HeadlessScriptLine>& out,
                           std::string& error);
// The virtual-key code of a key name, or -1.
int headless_key_code(const std::string& name);

class HeadlessPlatform : public Platform {
public:
    explicit HeadlessPlatform(HeadlessOptions opts);
    ~HeadlessPlatform() override;

    // Reads the input script into the host's player; rewind is on when asked for or when
    // the script presses Backspace.
    bool load_script(std::string& error);
    // Writes the screenshot, RAM dump and WAV that were asked for, each through a temporary
    // file; false when one was not written (its reason on stderr).
    bool finish();
    // After finish: the screenshot was not written because no picture was ever presented.
    bool no_picture() const { return no_picture_; }

    bool window_create(const std::string& title, int w, int h, const std::vector<PlatformMenuItem>& menu) override;
    void window_set_client_size(int w, int h) override;
    void menu_set_checked(int id, bool checked) override;
    void menu_set_greyed(int id, bool greyed) override;
    int window_set_fullscreen(bool) override { return 0; }
    void blit(const uint8_t* pixels, int width, int height, int scale, const uint32_t* palette) override;
    void pump_messages() override;
    bool pump_one_message() override;
    std::optional<std::string> open_file_dialog(const std::vector<PlatformFileFilter>&, const std::string&,
                                                const std::string&) override {
        return std::nullopt;
    }
    void message_box(const std::string&, const std::string&) override {}
    bool audio_open(int rate, int buffer_count, std::size_t buffer_bytes) override;
    bool audio_write(int index, const int16_t* samples) override;
    bool audio_done(int index) override;
    void audio_wait(int index, int timeout_ms) override;
    void audio_close() override;
    void audio_tail(const int16_t* samples, std::size_t bytes) override;
    bool joystick_query(PlatformJoystick&) override { return false; }
    uint32_t ticks_ms() override { return uint32_t(now_us_ / 1000); }
    void sleep_ms(int ms) override { now_us_ += uint64_t(ms > 0 ? ms : 0) * 1000; }
    void frame_hook() override;
    void input_exhausted() override;

    // For tests.
    long frame_count() const { return frame_; }
    int client_width() const { return client_w_; }
    int client_height() const { return client_h_; }
    // The last presented picture, top-down 0xRRGGBB; made from the kept palette picture on
    // first use after each presentation (runs that never look at it never pay for it).
    const std::vector<uint32_t>& picture() const;
    int picture_width() const { return pic_w_; }
    int picture_height() const { return pic_h_; }
    long presented() const { return presented_; }
    bool menu_checked(int id) const;
    bool menu_greyed(int id) const;
    uint64_t now_us() const { return now_us_; }
    const std::vector<int16_t>& wav_samples() const { return wav_; }

private:
    struct Event { int kind; int code; };  // kind 0 key down, 1 key up, 2 destroy
    HeadlessOptions opts_;
    std::deque<Event> events_;
    long frame_ = 0;
    int client_w_ = 0, client_h_ = 0;
    std::vector<uint8_t> indices_;      // the presented picture as given: palette indices, bottom-up
    uint32_t palette_[256] = {};
    mutable std::vector<uint32_t> picture_;
    mutable bool picture_stale_ = false;
    int pic_w_ = 0, pic_h_ = 0;
    long presented_ = 0;
    std::vector<std::pair<int, bool>> checked_, greyed_;
    uint64_t now_us_ = 0;
    // audio: buffer i plays from its start to end_us_[i]
    int rate_ = 44100;
    std::size_t buffer_bytes_ = 0;
    std::vector<uint64_t> end_us_;
    uint64_t queue_end_us_ = 0;
    long writes_ = 0;
    int buffer_count_ = 0;
    bool audio_is_open_ = false;
    std::vector<int16_t> wav_;
    std::vector<uint8_t> ram_;
    bool ram_taken_ = false;
    bool no_picture_ = false;
    void deliver(const Event& e);
    void take_ram();
};

// Writes a PNG of 0xRRGGBB pixels, top-down; false on failure (file_error says why).
bool headless_write_png(const std::string& path, const uint32_t* rgb, int width, int height);
// Writes a 16-bit stereo WAV; false on failure (file_error says why).
bool headless_write_wav(const std::string& path, const int16_t* samples, std::size_t pairs, int rate);
