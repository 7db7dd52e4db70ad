// The web page's frontend: the libretro core driven from the page's script, one call a
// frame, with the picture, the sound and the RAM kept here for the script to read from the
// module's memory. The emulation is the libretro core's, and so the desktop's: the same
// frames, sound, states and battery RAM.
#include <emscripten/emscripten.h>
#include <libretro.h>

#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "control/archive.h"
#include "control/emu.h"
#include "control/machine.h"
#include "control/rewind.h"
#include "host/host.h"
#include "platform/libretro/libretro_log.h"
#include "platform/libretro/libretro_platform.h"

// ---- what the libretro core calls outside it ------------------------------------------------

// The page's console takes the core's lines as they are.
void libretro_log_open(retro_log_printf_t) {}
void libretro_log(retro_log_level level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(level >= RETRO_LOG_WARN ? stderr : stdout, fmt, args);
    va_end(args);
    std::fputc('\n', level >= RETRO_LOG_WARN ? stderr : stdout);
}
void libretro_log_flush() {}

// The temporary files' random names (in the page's memory file system): emscripten's C
// library of Debian 12 has no getrandom.
extern "C" ssize_t getrandom(void* buf, size_t n, unsigned) {
    for (size_t i = 0; i < n; i++) static_cast<uint8_t*>(buf)[i] = uint8_t(emscripten_random() * 256);
    return ssize_t(n);
}

// No zip files in the page: a zip is taken for what its bytes are.
bool archive_is_zip(const std::string&) { return false; }
bool archive_extract(const std::string&, std::string&, std::string& reason) {
    reason = "zip files are not read here";
    return false;
}
void archive_release() {}

// Screenshots are the page's (its canvas); the core writes none.
bool host_write_png(FILE*, const uint32_t*, int, int) {
    errno = ENOTSUP;
    return false;
}

namespace {

std::vector<uint32_t> picture;  // the last picture presented, top-down 0x00RRGGBB
std::vector<uint32_t> rgba;     // the same for the canvas: R, G, B, 255 bytes
int width = 0, height = 0;
int presented = 0;              // pictures presented since the open
std::vector<int16_t> samples;   // the last frame's stereo pairs
int pad = 0;
std::vector<uint8_t> ram;       // the work RAM at the last frame end
bool opened = false;
bool av_enabled = true;
char hash_text[17];

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
        *static_cast<bool*>(data) = true;
        return true;
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
        *static_cast<int*>(data) = av_enabled ? 3 : 0;
        return true;
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
    case RETRO_ENVIRONMENT_SET_VARIABLES:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        return true;
    default:
        return false;  // options keep their defaults, the console's own
    }
}

void video(const void* data, unsigned w, unsigned h, size_t pitch) {
    if (!data) return;  // the machine presented nothing: the last picture stays
    width = int(w);
    height = int(h);
    picture.resize(std::size_t(w) * h);
    for (unsigned y = 0; y < h; y++)
        std::memcpy(&picture[std::size_t(y) * w], static_cast<const uint8_t*>(data) + y * pitch, w * 4);
    presented++;
}

size_t audio_batch(const int16_t* data, size_t frames) {
    samples.insert(samples.end(), data, data + frames * 2);
    return frames;
}

void input_poll() {}
int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
    if (port != 0 || device != RETRO_DEVICE_JOYPAD) return 0;
    static constexpr int BITS[16] = {0x02, 0, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01};  // B Y SELECT START U D L R A
    return id < 16 && (pad & BITS[id]) ? 1 : 0;
}

void take_ram() {
    std::size_t n = 0;
    const uint8_t* r = emu_work_ram(&n);
    ram.assign(r, r + (r ? n : 0));
}

const char* hex(uint64_t h) {
    std::snprintf(hash_text, sizeof hash_text, "%016llx", static_cast<unsigned long long>(h));
    return hash_text;
}

}  // namespace

extern "C" {

// Opens the image at `path` in the module's file system (its .sav beside it, if the page put
// one there): the machine number, or -1 when it cannot be opened.
EMSCRIPTEN_KEEPALIVE int web_open(const char* path) {
    static bool initialised = false;
    if (!initialised) {
        retro_set_environment(environment);
        retro_set_video_refresh(video);
        retro_set_audio_sample_batch(audio_batch);
        retro_set_input_poll(input_poll);
        retro_set_input_state(input_state);
        retro_init();
        libretro_frame_end_hook = take_ram;
        initialised = true;
    }
    if (opened) {
        rewind_close();
        retro_unload_game();
        opened = false;
    }
    picture.clear();
    ram.clear();
    width = height = presented = 0;
    retro_game_info game = {path, nullptr, 0, nullptr};
    if (!retro_load_game(&game)) return -1;
    opened = true;
    rewind_open();
    return emu.machine_type;
}

// One emulated frame with the pad's PadBits; av 0 makes no picture or sound for it.
EMSCRIPTEN_KEEPALIVE void web_frame(int pad_bits, int av) {
    if (!opened) return;
    pad = pad_bits;
    av_enabled = av != 0;
    samples.clear();
    retro_run();
}

EMSCRIPTEN_KEEPALIVE int web_width() { return width; }
EMSCRIPTEN_KEEPALIVE int web_height() { return height; }
EMSCRIPTEN_KEEPALIVE int web_presented() { return presented; }
// The picture as the canvas takes it, width x height RGBA bytes.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_picture_rgba() {
    rgba.resize(picture.size());
    for (std::size_t i = 0; i < picture.size(); i++) {
        const uint32_t c = picture[i];
        rgba[i] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    return reinterpret_cast<const uint8_t*>(rgba.data());
}
EMSCRIPTEN_KEEPALIVE const int16_t* web_samples() { return samples.data(); }
EMSCRIPTEN_KEEPALIVE int web_sample_pairs() { return int(samples.size() / 2); }

EMSCRIPTEN_KEEPALIVE void web_reset() { retro_reset(); }

// The state as a .sta file holds it.
EMSCRIPTEN_KEEPALIVE int web_state_size() { return int(retro_serialize_size()); }
EMSCRIPTEN_KEEPALIVE int web_state_save(uint8_t* out, int size) { return retro_serialize(out, std::size_t(size)) ? 0 : -1; }
EMSCRIPTEN_KEEPALIVE int web_state_load(const uint8_t* in, int size) { return retro_unserialize(in, std::size_t(size)) ? 0 : -1; }

// Battery RAM, the bytes of a .sav file; null with size 0 when the cartridge keeps none.
EMSCRIPTEN_KEEPALIVE uint8_t* web_battery() { return static_cast<uint8_t*>(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM)); }
EMSCRIPTEN_KEEPALIVE int web_battery_size() { return int(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM)); }

// The rewind ring, as the desktop keeps it: a snapshot every few frames, a step back each.
EMSCRIPTEN_KEEPALIVE int web_rewind_push() { return opened ? rewind_push() : -1; }
EMSCRIPTEN_KEEPALIVE int web_rewind_step() { return opened ? rewind_step() : -1; }

// The work RAM at the last frame end, as --dump-ram writes it.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_ram() { return ram.data(); }
EMSCRIPTEN_KEEPALIVE int web_ram_size() { return int(ram.size()); }

// The hashes the tests compare with a native run: the picture (as emu.frame_hash) and the
// work RAM that --dump-ram writes, 16 hexadecimal digits each.
EMSCRIPTEN_KEEPALIVE const char* web_frame_hash() { return hex(fnv64_picture(picture.data(), width, height)); }
EMSCRIPTEN_KEEPALIVE const char* web_ram_hash() { return hex(fnv64_bytes(FNV64_START, ram.data(), ram.size())); }

}  // extern "C"
