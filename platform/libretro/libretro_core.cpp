// The libretro core: the three machines and the sound logs in a libretro frontend (RetroArch,
// Kodi's game add-ons). The frontend owns the loop: each retro_run is one emulated frame, a
// run of the machine that stops at its frame end (see libretro_platform.h), with the picture
// it presented converted to XRGB8888 and the 736 stereo pairs it mixed. The machine is
// chosen from the file as on the desktop, so the core reads the file itself (need_fullpath).
//
// State: retro_serialize writes exactly the bytes of a .sta file. A state file holds no
// CPU budget within the current slice, so, as after a desktop save or load, the run after a
// serialize or unserialize starts its slice with a fresh budget: the frames that follow a
// serialize are the frames that follow an unserialize of its bytes.
//
// Battery RAM goes through RETRO_MEMORY_SAVE_RAM: the frontend keeps it in its save folder
// (with its own naming, autosave interval and netplay), and its bytes are those of a .sav
// file (8 KB; 32 KB for a GAMEBOY cartridge of four RAM banks; an MBC3 or MBC5 cartridge's
// RAM as its header gives it). A GAMEBOY cartridge clock's 48 bytes, the tail of its .sav,
// are RETRO_MEMORY_RTC; the clock starts where they leave it, never caught up with the wall
// clock. The machine still reads a .sav beside the image at open, so a desktop save carries
// over when the frontend has none, but writes none there at close.
#include <libretro.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rand.h"
#include "control/emu.h"
#include "control/machine.h"
#include "control/state.h"
#include "gb/color.h"
#include "host/host.h"
#include "platform/libretro/libretro_log.h"
#include "platform/libretro/libretro_platform.h"

#ifndef TRIEMU_VERSION
#define TRIEMU_VERSION "0"
#endif

namespace {

retro_environment_t environ_cb;
retro_video_refresh_t video_cb;
retro_audio_sample_batch_t audio_batch_cb;
retro_input_poll_t input_poll_cb;
retro_input_state_t input_state_cb;

LibretroPlatform plat;
bool loaded = false;
bool can_dupe = false;
int resume = 0;                  // machine_run.resume for the next run
int geom_w = 0, geom_h = 0;      // the picture size the frontend was last told
std::size_t state_size = 0;      // of a state stream, fixed for the loaded game
uint8_t* save_ram = nullptr;     // battery-backed cartridge RAM, or none
std::size_t save_ram_size = 0;
uint8_t* clock_ram = nullptr;     // a cartridge clock's bytes, or none
std::size_t clock_ram_size = 0;
std::vector<uint8_t> scratch;     // the state retro_serialize wrote last
bool scratch_whole = false;       // whether that write ended well
std::vector<uint8_t> backup;     // the machine before an unserialize, kept for the next one

constexpr double FPS = double(AUDIO_RATE) / AUDIO_FRAME_PAIRS;  // 59.92, as the host mixes

// ---- core options --------------------------------------------------------------------------

// The PC-Engine CPU clock, the desktop menu's choices, the console's own first.
constexpr struct { const char* name; int khz; } CPU_SPEEDS[] = {
    {"7.16 MHz", 7160},  {"10.74 MHz", 10740}, {"14.32 MHz", 14320}, {"21.48 MHz", 21480},
    {"1.79 MHz", 1790},  {"3.58 MHz", 3580},   {"5.37 MHz", 5370},
};
const char* const CHANNEL_KEYS[6] = {"triemu_channel_1", "triemu_channel_2", "triemu_channel_3",
                                     "triemu_channel_4", "triemu_channel_5", "triemu_channel_6"};

// The level of the sound given to the frontend, as --volume on the desktop: 100% first, then
// up to 400% and from 0% up, in steps of 10.
int volume_percent = 100;
std::vector<int16_t> scaled_samples;  // a frame's sound at that level

void set_options() {
    static const std::string speed = [] {
        std::string v = "PC-Engine CPU speed; ";
        for (const auto& s : CPU_SPEEDS) v += std::string(&s == CPU_SPEEDS ? "" : "|") + s.name;
        return v;
    }();
    static const std::string volume = [] {
        std::string v = "Volume; 100%";
        for (int p = 110; p <= AUDIO_VOLUME_MAX; p += 10) v += "|" + std::to_string(p) + "%";
        for (int p = 0; p < 100; p += 10) v += "|" + std::to_string(p) + "%";
        return v;
    }();
    static const retro_variable vars[] = {
        {"triemu_pce_cpu_speed", speed.c_str()},
        {"triemu_volume", volume.c_str()},
        {CHANNEL_KEYS[0], "Sound channel 1; on|off"},
        {CHANNEL_KEYS[1], "Sound channel 2; on|off"},
        {CHANNEL_KEYS[2], "Sound channel 3; on|off"},
        {CHANNEL_KEYS[3], "Sound channel 4; on|off"},
        {CHANNEL_KEYS[4], "Sound channel 5 (PC-Engine, FAMICOM); on|off"},
        {CHANNEL_KEYS[5], "Sound channel 6 (PC-Engine); on|off"},
        {"triemu_gb_console", "GAMEBOY COLOR images run on; GAMEBOY COLOR|GAMEBOY"},
        {nullptr, nullptr},
    };
    environ_cb(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(vars));
}

const char* option(const char* key) {
    retro_variable v = {key, nullptr};
    return environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &v) ? v.value : nullptr;
}

// The options as settings, as the desktop menu sets them; they act from the next slice on.
void apply_options() {
    int khz = 7160;
    if (const char* v = option("triemu_pce_cpu_speed"))
        for (const auto& s : CPU_SPEEDS)
            if (std::strcmp(v, s.name) == 0) khz = s.khz;
    settings.cpu_cycles_per_line = khz * 1000 / 19200;
    volume_percent = 100;
    if (const char* v = option("triemu_volume")) {
        char* end = nullptr;
        const long p = std::strtol(v, &end, 10);
        if (end != v && std::strcmp(end, "%") == 0 && p >= 0 && p <= AUDIO_VOLUME_MAX) volume_percent = int(p);
    }
    // read at the next open
    const char* console = option("triemu_gb_console");
    gb.color.force_mono = console && std::strcmp(console, "GAMEBOY") == 0;
    for (int i = 0; i < 6; i++) {
        const char* v = option(CHANNEL_KEYS[i]);
        settings.channel_enabled[i] = !(v && std::strcmp(v, "off") == 0);
    }
}

// ---- pad -----------------------------------------------------------------------------------

// RetroPad to PadBits: A is PC-Engine I (FAMICOM, GAMEBOY A), B is II (B), SELECT, START is RUN.
constexpr struct { unsigned id; int bit; } PAD_MAP[] = {
    {RETRO_DEVICE_ID_JOYPAD_A, 0x01},     {RETRO_DEVICE_ID_JOYPAD_B, 0x02},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, 0x04}, {RETRO_DEVICE_ID_JOYPAD_START, 0x08},
    {RETRO_DEVICE_ID_JOYPAD_UP, 0x10},    {RETRO_DEVICE_ID_JOYPAD_DOWN, 0x20},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, 0x40},  {RETRO_DEVICE_ID_JOYPAD_RIGHT, 0x80},
};

// The RetroPad of a port (0 the first); input_poll_cb has run for this frame.
int read_pad(unsigned port) {
    int bits = 0;
    for (const auto& m : PAD_MAP)
        if (input_state_cb(port, RETRO_DEVICE_JOYPAD, 0, m.id)) bits |= m.bit;
    return bits;
}

// The pad with the console's own button names; a machine that reads no pad (the sound-log
// player) describes none.
void describe_pad() {
    // by PadBits bit, as PAD_MAP lists them
    const char* const* buttons = emu_machine().pad_buttons;
    const char* const names[8] = {buttons[0], buttons[1], buttons[2], buttons[3], "Up", "Down", "Left", "Right"};
    std::vector<retro_input_descriptor> desc;
    for (int i = 0; i < 8 && buttons[0]; i++)
        desc.push_back({0, RETRO_DEVICE_JOYPAD, 0, PAD_MAP[i].id, names[i]});
    // port 2: the FAMICOM's second pad
    for (int i = 0; i < 8 && buttons[0] && emu_machine().type == MACHINE_NES; i++)
        desc.push_back({1, RETRO_DEVICE_JOYPAD, 0, PAD_MAP[i].id, names[i]});
    desc.push_back({0, 0, 0, 0, nullptr});
    environ_cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, desc.data());
}

// ---- state -----------------------------------------------------------------------------------

// The sound-log player has no state of its own to take.
bool machine_has_state() { return emu_machine().save_state != nullptr; }

bool write_state(std::vector<uint8_t>& out) {
    if (out.size() < 65536) out.resize(65536);
    state_stream.memory_out = &out;
    state_stream.memory_pos = 0;
    const int r = state_save_machine();
    state_stream.memory_out = nullptr;
    out.resize(state_stream.memory_pos);
    return r == 0;
}

bool read_state(const uint8_t* data, std::size_t size) {
    state_stream.memory_in = data;
    state_stream.memory_left = size;
    const int r = state_load_machine();
    state_stream.memory_in = nullptr;
    state_stream.memory_left = 0;
    return r == 0;
}

// One run of the machine: it stops at the end of the slice in which its frame ended.
void run_frame() {
    machine_run.resume = resume;
    machine_run.running = -1;
    emu.command = CMD_NONE;
    emu_run();
    machine_run.resume = 0;
}

void tell_geometry(int w, int h) {
    geom_w = w;
    geom_h = h;
    retro_game_geometry g = {unsigned(w), unsigned(h), LIBRETRO_MAX_WIDTH, LIBRETRO_MAX_HEIGHT, 0.0f};
    environ_cb(RETRO_ENVIRONMENT_SET_GEOMETRY, &g);
}

void hand_over_sound() {
    const std::vector<int16_t>* out = &plat.samples();
    if (volume_percent != 100) {
        scaled_samples.resize(out->size());
        host_scale_volume(scaled_samples.data(), out->data(), out->size(), volume_percent);
        out = &scaled_samples;
    }
    const std::vector<int16_t>& s = *out;
    for (std::size_t done = 0; done < s.size() / 2;) {
        const std::size_t n = audio_batch_cb(s.data() + done * 2, s.size() / 2 - done);
        if (n == 0) break;
        done += n;
    }
}

// What the frontend takes of the next frame: bit 0 the picture, bit 1 the sound. A frame
// that run-ahead runs out of sight takes neither; it is emulated all the same, so the state
// that follows it is the same. A frontend that cannot tell wants both.
int wanted_av() {
    int av = 3;
    if (!environ_cb(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &av)) return 3;
    return av;
}

}  // namespace

// ---- the libretro API ------------------------------------------------------------------------

RETRO_API unsigned retro_api_version() { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb) {
    environ_cb = cb;
    bool no_game = false;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    set_options();
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { video_cb = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audio_batch_cb = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { input_poll_cb = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { input_state_cb = cb; }
RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_init() {
    retro_log_callback log = {nullptr};
    libretro_log_open(environ_cb && environ_cb(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log) ? log.log : nullptr);
}

RETRO_API void retro_deinit() {
    libretro_log_flush();
    libretro_log_open(nullptr);
}

RETRO_API void retro_get_system_info(retro_system_info* info) {
    std::memset(info, 0, sizeof *info);
    info->library_name = "triemu";
    info->library_version = TRIEMU_VERSION;
    info->valid_extensions = "pce|nes|gb|gbc|cgb|snd";
    info->need_fullpath = true;  // the machine is chosen from the name and the first bytes
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    std::memset(info, 0, sizeof *info);
    geom_w = std::min(display.width, LIBRETRO_MAX_WIDTH);
    geom_h = std::min(display.height, LIBRETRO_MAX_HEIGHT);
    info->geometry = {unsigned(geom_w), unsigned(geom_h), LIBRETRO_MAX_WIDTH, LIBRETRO_MAX_HEIGHT, 0.0f};
    info->timing.fps = FPS;
    info->timing.sample_rate = AUDIO_RATE;
}

RETRO_API unsigned retro_get_region() { return RETRO_REGION_NTSC; }

RETRO_API bool retro_load_game(const retro_game_info* game) {
    if (!game || !game->path || loaded) return false;
    retro_pixel_format fmt = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!environ_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &fmt)) {
        libretro_log(RETRO_LOG_ERROR, "the frontend does not take XRGB8888 pictures");
        return false;
    }
    bool dupe = false;
    can_dupe = environ_cb(RETRO_ENVIRONMENT_GET_CAN_DUPE, &dupe) && dupe;
    platform_install(&plat);
    if (host_open() != 0) {
        platform_install(nullptr);
        return false;
    }
    // Every frame is shown and the frontend paces: a fixed frame skip of 0 keeps the host's
    // automatic skip and its pacing out.
    settings.frame_skip_choice = 0;
    settings.frame_skip = 0;
    apply_options();
    emu.rom_path = game->path;
    // The noise tables of each game are drawn as a fresh process draws them; the core's
    // generator is its own, so the frontend's rand() sequence is left as it is.
    emu_rand.seed(1);
    const int opened = emu_open_file();
    if (opened != 0 || emu_idle()) {
        libretro_log(RETRO_LOG_ERROR, "cannot open %s", game->path);
        if (!emu_idle()) emu_close();
        libretro_log_flush();
        host_close();
        platform_install(nullptr);
        return false;
    }
    save_ram_size = 0;
    save_ram = emu_machine().battery_ram ? emu_machine().battery_ram(&save_ram_size) : nullptr;
    clock_ram_size = 0;
    clock_ram = emu_machine().clock_ram ? emu_machine().clock_ram(&clock_ram_size) : nullptr;
    scratch_whole = machine_has_state() && write_state(scratch);
    state_size = scratch_whole ? scratch.size() : 0;
    backup.resize(std::max<std::size_t>(state_size, 65536));  // what write_state needs: an unserialize never grows it
    describe_pad();
    resume = 0;
    loaded = true;
    libretro_log_flush();
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game() {
    if (!loaded) return;
    // The frontend writes the battery RAM to its save folder; none goes beside the image.
    if (emu_machine().battery_file_off) emu_machine().battery_file_off();
    save_ram = nullptr;
    save_ram_size = 0;
    clock_ram = nullptr;
    clock_ram_size = 0;
    emu_close();
    host_close();
    platform_install(nullptr);
    libretro_log_flush();
    loaded = false;
}

RETRO_API void retro_run() {
    if (!loaded) return;
    bool updated = false;
    if (environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) apply_options();
    const int av = wanted_av();
    input_poll_cb();
    plat.begin_frame(read_pad(0), read_pad(1), av & 1);
    // The PC-Engine's drawing changes nothing but its frame buffers, so a frame not shown is
    // not drawn either, as the desktop's frame skip leaves frames out.
    settings.frame_skip = (av & 1) || emu.machine_type != MACHINE_PCE ? 0 : 1 << 30;
    run_frame();
    settings.frame_skip = 0;
    resume = 1;
    libretro_log_flush();

    if (plat.presented()) {
        if (plat.picture_width() != geom_w || plat.picture_height() != geom_h)
            tell_geometry(plat.picture_width(), plat.picture_height());
        video_cb(plat.picture(), unsigned(geom_w), unsigned(geom_h), std::size_t(geom_w) * 4);
    } else if (can_dupe) {
        video_cb(nullptr, unsigned(geom_w), unsigned(geom_h), std::size_t(geom_w) * 4);
    } else if (plat.picture_width() > 0) {
        video_cb(plat.picture(), unsigned(geom_w), unsigned(geom_h), std::size_t(geom_w) * 4);
    }
    if (av & 2) hand_over_sound();
}

RETRO_API void retro_reset() {
    if (!loaded) return;
    emu_reset();
    resume = 0;
    libretro_log_flush();
}

RETRO_API size_t retro_serialize_size() { return loaded ? state_size : 0; }

RETRO_API bool retro_serialize(void* data, size_t size) {
    if (!loaded || !machine_has_state()) return false;
    scratch_whole = write_state(scratch);
    if (!scratch_whole || scratch.size() > size) return false;
    std::memcpy(data, scratch.data(), scratch.size());
    std::memset(static_cast<uint8_t*>(data) + scratch.size(), 0, size - scratch.size());
    resume = 0;
    return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    if (!loaded || !machine_has_state()) return false;
    // A state that fails a tag part-way must not leave the machine half loaded. The copy
    // of the machine goes into a buffer that the game keeps, so no call allocates (a
    // frontend's rewind, run-ahead and netplay load states many times a second). The bytes
    // of the last serialize load whole, so they need no copy: run-ahead loads just those
    // each frame, and comparing them costs less than taking the copy.
    const bool ours = scratch_whole && size == scratch.size() && std::memcmp(data, scratch.data(), size) == 0;
    const bool have_before = !ours && write_state(backup);
    const bool ok = read_state(static_cast<const uint8_t*>(data), size);
    if (!ok && have_before) read_state(backup.data(), backup.size());
    libretro_log_flush();
    if (ok) resume = 0;
    return ok;
}

RETRO_API void* retro_get_memory_data(unsigned id) {
    if (!loaded) return nullptr;
    if (id == RETRO_MEMORY_SAVE_RAM) return save_ram;
    if (id == RETRO_MEMORY_RTC) return clock_ram;
    if (id == RETRO_MEMORY_SYSTEM_RAM) {
        std::size_t n = 0;
        return const_cast<uint8_t*>(emu_work_ram(&n));
    }
    return nullptr;
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
    if (!loaded) return 0;
    if (id == RETRO_MEMORY_SAVE_RAM) return save_ram_size;
    if (id == RETRO_MEMORY_RTC) return clock_ram_size;
    if (id == RETRO_MEMORY_SYSTEM_RAM) {
        std::size_t n = 0;
        emu_work_ram(&n);
        return n;
    }
    return 0;
}

RETRO_API void retro_cheat_reset() {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}
