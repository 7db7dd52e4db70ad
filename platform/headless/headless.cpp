/*
 * Runs the emulator without a window by answering the host's platform calls from memory and from a
 * microsecond counter. Events queued by the frame hook or by the end of input wait in a queue
 * until the host pumps messages, and are then passed to the host's key and destroy handlers.
 * Pictures, sound and work RAM are collected while the run goes on, and finish() writes those that
 * were given a path. The audio calls share the counter: a write books a buffer's end time, and a
 * wait moves the counter towards it.
 */
#include "platform/headless/headless.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/file_io.h"
#include "base/signals.h"
#include "control/emu.h"
#include "control/output.h"
#include "host/host.h"
#include "host/player.h"

int headless_key_code(const std::string& name) { return script_key_code(name); }

bool headless_parse_script(const std::string& text, std::vector<HeadlessScriptLine>& out, std::string& error) {
    return script_parse(text, out, error);
}

HeadlessPlatform::HeadlessPlatform(HeadlessOptions opts) : opts_(std::move(opts)) {}
HeadlessPlatform::~HeadlessPlatform() = default;

bool HeadlessPlatform::load_script(std::string& error) {
    // Only the HostScriptPlay part of the shared script is put back to its defaults, and this
    // happens even when no path is given.
    static_cast<HostScriptPlay&>(script) = HostScriptPlay{};
    if (!opts_.input_script_path.empty() && !script_load(opts_.input_script_path, script.lines, error)) return false;
    player.rewind_enabled = opts_.rewind || script_uses_key(script.lines, 8);
    return true;
}

bool HeadlessPlatform::window_create(const std::string&, int w, int h, const std::vector<PlatformMenuItem>& menu) {
    client_w_ = w;
    client_h_ = h;
    // remember the initial checks and greying of every item
    std::vector<const PlatformMenuItem*> stack;
    for (const auto& m : menu) stack.push_back(&m);
    // Walks the menu tree with an explicit stack; items whose id is 0 get no flag entry, but their
    // children are still visited.
    while (!stack.empty()) {
        const PlatformMenuItem* m = stack.back();
        stack.pop_back();
        if (m->id) {
            checked_.push_back({m->id, m->checked});
            greyed_.push_back({m->id, m->greyed});
        }
        for (const auto& c : m->children) stack.push_back(&c);
    }
    return true;
}

void HeadlessPlatform::window_set_client_size(int w, int h) {
    client_w_ = w;
    client_h_ = h;
}

// Updates the first entry for the id or appends one, so setting an item that window_create never
// saw still works.
static void set_flag(std::vector<std::pair<int, bool>>& v, int id, bool on) {
    for (auto& p : v)
        if (p.first == id) {
            p.second = on;
            return;
        }
    v.push_back({id, on});
}

// An id that was never recorded reads as false.
static bool get_flag(const std::vector<std::pair<int, bool>>& v, int id) {
    for (const auto& p : v)
        if (p.first == id) return p.second;
    return false;
}

void HeadlessPlatform::menu_set_checked(int id, bool checked) { set_flag(checked_, id, checked); }
void HeadlessPlatform::menu_set_greyed(int id, bool greyed) { set_flag(greyed_, id, greyed); }
bool HeadlessPlatform::menu_checked(int id) const { return get_flag(checked_, id); }
bool HeadlessPlatform::menu_greyed(int id) const { return get_flag(greyed_, id); }

// Only the palette picture is kept; the RGB one is made when something asks for it.
void HeadlessPlatform::blit(const uint8_t* pixels, int width, int height, int, const uint32_t* palette) {
    // An empty size leaves the previous picture and the presentation count untouched.
    if (width <= 0 || height <= 0) return;
    pic_w_ = width;
    pic_h_ = height;
    indices_.assign(pixels, pixels + std::size_t(width) * std::size_t(height));
    std::memcpy(palette_, palette, sizeof palette_);
    picture_stale_ = true;
    presented_++;
}

const std::vector<uint32_t>& HeadlessPlatform::picture() const {
    if (picture_stale_) {
        // The rows are turned over here: with a height of 216, output row 0 comes from stored row
        // 215.
        const std::size_t w = std::size_t(pic_w_), h = std::size_t(pic_h_);
        picture_.resize(w * h);
        for (std::size_t y = 0; y < h; y++)  // bottom-up
            host_palette_row(picture_.data() + y * w, indices_.data() + (h - 1 - y) * w, w, palette_, 0);
        picture_stale_ = false;
    }
    return picture_;
}

void HeadlessPlatform::deliver(const Event& e) {
    switch (e.kind) {
    case 0: host_on_key_down(e.code); break;
    case 1: host_on_key_up(e.code); break;
    default: host_on_destroy(); break;
    }
}

// A signal that asks to quit ends the run as the window going away does.
void HeadlessPlatform::pump_messages() {
    if (signals_quit_number()) host_on_destroy();
    while (!events_.empty()) {
        // The event is copied and removed before delivery, so a handler may queue further events
        // without disturbing this one.
        const Event e = events_.front();
        events_.pop_front();
        deliver(e);
    }
}

bool HeadlessPlatform::pump_one_message() {
    if (signals_quit_number()) host_on_destroy();
    // A quit signal is not an event: with an empty queue the result is false even though
    // host_on_destroy has just run.
    if (events_.empty()) return false;
    const Event e = events_.front();
    events_.pop_front();
    deliver(e);
    return true;
}

// Takes a copy, so the dump keeps these bytes whatever the machine does to its RAM afterwards.
void HeadlessPlatform::take_ram() {
    std::size_t size = 0;
    const uint8_t* ram = emu_work_ram(&size);
    ram_.assign(ram, ram + size);
    ram_taken_ = true;
}

void HeadlessPlatform::frame_hook() {
    frame_++;
    if (opts_.frames > 0 && frame_ >= opts_.frames) {
        // Taken at the exact frame only, so frames run while the quit is still pending don't alter
        // the dump.
        if (frame_ == opts_.frames) take_ram();
        // the end of the run is the window going away; sent again at every later frame, as
        // a desktop backend does, because a request pending from a scripted key at the
        // same frame drops it
        events_.push_back({2, 0});
    } else if (opts_.frames == 0 && !opts_.dump_ram_path.empty()) {
        take_ram();  // a run ended by a quit key: the RAM of its last frame
    }
}

// Paused with nothing left in the script to go on: the run ends here.
void HeadlessPlatform::input_exhausted() {
    if (!opts_.dump_ram_path.empty()) take_ram();
    events_.push_back({2, 0});
}

bool HeadlessPlatform::audio_open(int rate, int buffer_count, std::size_t buffer_bytes) {
    if (!opts_.audio) return false;
    rate_ = rate;
    buffer_count_ = buffer_count;
    buffer_bytes_ = buffer_bytes;
    // End times of 0 make every buffer count as done before its first write.
    end_us_.assign(std::size_t(buffer_count), 0);
    queue_end_us_ = now_us_;
    audio_is_open_ = true;
    return true;
}

bool HeadlessPlatform::audio_write(int index, const int16_t* samples) {
    if (!audio_is_open_ || index < 0 || index >= buffer_count_) return false;
    const uint64_t pairs = buffer_bytes_ / 4;
    // A buffer starts when the one before it ends, or now if the queue has already run dry.
    const uint64_t start = std::max(queue_end_us_, now_us_);
    // Four bytes make one stereo pair: 2944 bytes are 736 pairs, which at 44100 Hz last 16689
    // microseconds, rounded down.
    queue_end_us_ = start + pairs * 1000000 / uint64_t(rate_);
    end_us_[std::size_t(index)] = queue_end_us_;
    // the silent buffers that prime the queue are not part of the recording
    if (++writes_ > buffer_count_ && !opts_.wav_path.empty())
        wav_.insert(wav_.end(), samples, samples + buffer_bytes_ / 2);
    return true;
}

bool HeadlessPlatform::audio_done(int index) {
    // An index outside the queue reports done, so a caller polling it isn't held up.
    if (index < 0 || index >= buffer_count_) return true;
    return now_us_ >= end_us_[std::size_t(index)];
}

void HeadlessPlatform::audio_wait(int index, int timeout_ms) {
    if (index < 0 || index >= buffer_count_) return;
    const uint64_t limit = now_us_ + uint64_t(std::max(timeout_ms, 0)) * 1000;
    // Jumps to the buffer's end or the timeout, whichever is earlier, and never backwards. From
    // 10000 with an end of 16689, a 5 ms timeout stops at 15000.
    now_us_ = std::max(now_us_, std::min(end_us_[std::size_t(index)], limit));
}

void HeadlessPlatform::audio_close() { audio_is_open_ = false; }

// The frames mixed since the last full buffer end the recording too.
void HeadlessPlatform::audio_tail(const int16_t* samples, std::size_t bytes) {
    if (audio_is_open_ && !opts_.wav_path.empty()) wav_.insert(wav_.end(), samples, samples + bytes / 2);
}

// Each output that is not written says so with its reason.
static void write_failed(const std::string& path) {
    std::fprintf(stderr, "triemu: cannot write %s: %s\n", path.c_str(), file_error());
}

// Each output is tried even if an earlier one failed; the result is true only if none did.
bool HeadlessPlatform::finish() {
    bool ok = true;
    no_picture_ = false;
    if (!opts_.screenshot_path.empty()) {
        // This call also brings picture_ up to date, which the write below relies on when it reads
        // the member directly.
        if (picture().empty()) {
            std::fprintf(stderr, "triemu: no picture was presented; %s not written\n", opts_.screenshot_path.c_str());
            no_picture_ = true;
            ok = false;
        } else if (!headless_write_png(opts_.screenshot_path, picture_.data(), pic_w_, pic_h_)) {
            write_failed(opts_.screenshot_path);
            ok = false;
        }
    }
    if (!opts_.dump_ram_path.empty()) {
        // Covers a run that ended before any hook took a copy.
        if (!ram_taken_) take_ram();
        // with no machine the dump is empty
        if (!output_write(opts_.dump_ram_path, ram_.data(), ram_.size())) {
            write_failed(opts_.dump_ram_path);
            ok = false;
        }
    }
    if (!opts_.wav_path.empty() && !headless_write_wav(opts_.wav_path, wav_.data(), wav_.size() / 2, rate_)) {
        write_failed(opts_.wav_path);
        ok = false;
    }
    return ok;
}

bool headless_write_png(const std::string& path, const uint32_t* rgb, int width, int height) {
    // The callback captures nothing, so the picture travels through the void pointer; pic lives
    // until the call returns.
    struct Picture { const uint32_t* rgb; int width, height; } pic{rgb, width, height};
    return output_write_with(path, [](FILE* f, void* c) {
        const Picture& p = *static_cast<Picture*>(c);
        return host_write_png(f, p.rgb, p.width, p.height);
    }, &pic);
}

// Lowest byte first on any host: 44100 in 4 bytes gives 44 AC 00 00 in hex.
static void put_le(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; i++) v.push_back(uint8_t(x >> (8 * i)));
}

bool headless_write_wav(const std::string& path, const int16_t* samples, std::size_t pairs, int rate) {
    std::vector<uint8_t> h;
    const uint32_t data = uint32_t(pairs * 4);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header adds 36, so 736 pairs
    // give 2944 + 36 = 2980.
    put_le(h, 36 + data, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(h, 16, 4);
    put_le(h, 1, 2);  // PCM
    put_le(h, 2, 2);  // stereo
    put_le(h, uint32_t(rate), 4);
    // Bytes per second: 44100 Hz gives 176400.
    put_le(h, uint32_t(rate) * 4, 4);
    // Bytes per stereo pair, then bits per sample.
    put_le(h, 4, 2);
    put_le(h, 16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put_le(h, data, 4);
    struct Wav { const std::vector<uint8_t>& head; const int16_t* samples; std::size_t count; } wav{h, samples, pairs * 2};
    return output_write_with(path, [](FILE* f, void* c) {
        const Wav& w = *static_cast<Wav*>(c);
        bool ok = std::fwrite(w.head.data(), 1, w.head.size(), f) == w.head.size();
        // little-endian samples, a block at a time
        uint8_t block[4096];
        // A block holds 2048 samples and the last may be shorter. With no samples the loop is
        // skipped and the file is the header alone.
        for (std::size_t i = 0; ok && i < w.count;) {
            std::size_t n = 0;
            for (; n < sizeof block && i < w.count; i++, n += 2) {
                // Going through uint16_t keeps the bit pattern of negative samples: -2 becomes
                // FFFE and is stored as FE FF.
                block[n] = uint8_t(uint16_t(w.samples[i]));
                block[n + 1] = uint8_t(uint16_t(w.samples[i]) >> 8);
            }
            ok = std::fwrite(block, 1, n, f) == n;
        }
        return ok;
    }, &wav);
}
