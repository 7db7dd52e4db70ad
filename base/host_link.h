// The host as the layers below it reach it: the few entry points that the machines (and the
// sound-log player) call once per frame or line, the settings they read, and the host's
// lifetime for the controller. Implemented in host/; declared here, so that nothing below
// the host includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- settings (changed by the menu, keys and command line) -------------------------------
// A choice of a menu group: its command id, its value and its tick.
struct MenuChoice {
    int id;       // command id; 0 ends a group's table
    int value;
    int checked;  // used by toggle groups
};

// The menu's groups (host/host.h numbers them) and their ticks: settings.menu.
struct HostMenu {
    MenuChoice screen_size[4] = {{40001, 1, 0}, {40002, 2, 0}, {40003, 3, 0}, {0, 0, 0}};
    MenuChoice window_mode[3] = {{40038, 0, 0}, {40037, 1, 0}, {0, 0, 0}};
    // clock in kHz; the budget per scanline is value * 1000 / 19200 (60 frames x 320 lines)
    MenuChoice cpu_speed[8] = {{40021, 1790, 0},  {40017, 3580, 0},  {40022, 5370, 0}, {40018, 7160, 0},
                               {40023, 10740, 0}, {40020, 14320, 0}, {40019, 21480, 0}, {0, 0, 0}};
    MenuChoice frame_skip[11] = {{40039, -1, 0}, {40008, 0, 0}, {40009, 1, 0},  {40010, 2, 0},
                                 {40011, 3, 0},  {40012, 4, 0}, {40013, 6, 0},  {40014, 8, 0},
                                 {40015, 10, 0}, {40016, 100, 0}, {0, 0, 0}};
    MenuChoice sound[3] = {{40028, 1, 0}, {40029, 0, 0}, {0, 0, 0}};
    MenuChoice channels[7] = {{40030, 0, 1}, {40031, 1, 1}, {40032, 2, 1}, {40033, 3, 1},
                              {40034, 4, 1}, {40035, 5, 1}, {0, 0, 0}};
};

// One object, `settings`, carried over from game to game. host_open chooses the menu's
// defaults (the window's size and mode from start_screen_scale and start_fullscreen); the
// command line sets the start values, volume and read_bindings before it.
struct HostSettings {
    // read by the machines
    int cpu_cycles_per_line = 372;               // HuC6280 budget per scanline slice (372 = 7.16 MHz)
    int frame_skip = -1;                         // -1 shows every frame; pacing sets 0 or 10 in automatic mode
    int channel_enabled[6] = {1, 1, 1, 1, 1, 1};  // channel i of the current sound chip
    // the menu's
    int screen_scale = 1;        // 1..3
    int fullscreen = 0;          // 0 or 1
    int frame_skip_choice = -1;  // -1 automatic, else the fixed skip
    int sound_enabled = 1;       // 0 or 1
    // the command line's: how the window starts (--scale, --fullscreen), applied by
    // host_open as menu choices so that the menu's ticks follow
    int start_screen_scale = 1;  // 1..3
    int start_fullscreen = 0;    // 0 or 1
    // --volume: the level, in percent (0 to 400), of what the sound device and the libretro
    // frontend get; the mix itself, and so --wav, the exports and sound logs, stay as they are
    int volume = 100;
    int read_bindings = 0;  // host_open reads bindings_path() (the window; a headless run keeps the defaults)
    HostMenu menu;          // carried over; host_open ticks the defaults
    void reset() { *this = {}; }  // the first values, as the program starts (tests)
};
extern HostSettings settings;

// ---- a frame's picture --------------------------------------------------------------------
// Converts the current machine's frame into the screen palette and shows it.
int host_present_frame();
// The machine's picture size changed (the window follows).
void host_video_mode_changed(int width, int height);
// A converter whose picture is not in the screen palette's colour cube (the GAMEBOY COLOR's
// 15-bit colours) gives the frame's own 256 colours, 0x00RRGGBB, while it converts; every
// other frame is shown through the screen palette.
void host_set_frame_palette(const uint32_t palette[256]);
// Row helpers of the frame converters and blits, on n bytes at once: the first has a
// vector form that the processor's features choose at run time, with the output of the
// plain form below it. The converters' tables are built once per presented frame.
void host_lut64_row(uint8_t* out, const uint8_t* in, std::size_t n, const uint8_t lut[64]);  // out[i] = lut[in[i] & 63]
void host_lut64_row_plain(uint8_t* out, const uint8_t* in, std::size_t n, const uint8_t lut[64]);
// XRGB8888 rows straight from 6-bit indexes, out[i] = rgb[in[i] & 63] in each of `rows`
// rows of n pixels (the pitches between rows in pixels and bytes), for a converter
// that writes into display.rgb_picture in place of display.frame_dib. Only where that beats the two
// steps (host_lut64_row, then the platform's palette row): WebAssembly's 128-bit swizzles
// look up 16 pixels at once, where scalar 256-entry palette lookups are slow.
#if defined(__wasm_simd128__)
constexpr bool HOST_RGB64_ROWS = true;
#else
constexpr bool HOST_RGB64_ROWS = false;
#endif
void host_rgb64_rows(uint32_t* out, std::size_t out_pitch, const uint8_t* in, std::size_t in_pitch, int rows,
                     std::size_t n, const uint32_t rgb[64]);
// Two layers through one table: out[i] = lut[256 + front[i]] where front[i] is not 0, else
// lut[back[i]]. The table has HOST_LAYERS_LUT_SIZE bytes, 512 entries.
constexpr std::size_t HOST_LAYERS_LUT_SIZE = 512;
void host_layers_row(uint8_t* out, const uint8_t* back, const uint8_t* front, std::size_t n, const uint8_t* lut);
void host_layers_row_words(uint8_t* out, const uint8_t* back, const uint8_t* front, std::size_t n, const uint8_t* lut);
void host_layers_row_plain(uint8_t* out, const uint8_t* back, const uint8_t* front, std::size_t n, const uint8_t* lut);
// The same straight into XRGB8888 pixels: out[i] = palette[lut[...]] as above, from tables
// that host_layers_rgb_tables builds once per frame from the 512 indexes and the palette.
// Vector forms where the processor has AVX-512 VBMI (byte permutes) or AVX2 (gathers),
// else the portable word form below (eight pixels a test, through `colour`).
struct HostLayersRgb {
    uint32_t colour[HOST_LAYERS_LUT_SIZE];  // of each layer value
    uint8_t index[HOST_LAYERS_LUT_SIZE];    // its screen palette index
    uint8_t r[256], g[256], b[256];         // the palette's components
    bool bytes;                             // every colour is its three components (top byte 0)
};
void host_layers_rgb_tables(HostLayersRgb& t, const uint8_t* lut, const uint32_t palette[256]);
void host_layers_row_rgb(uint32_t* out, const uint8_t* back, const uint8_t* front, std::size_t n, const HostLayersRgb& t);
void host_layers_row_rgb_words(uint32_t* out, const uint8_t* back, const uint8_t* front, std::size_t n,
                               const uint32_t* lut);
void host_layers_row_rgb_plain(uint32_t* out, const uint8_t* back, const uint8_t* front, std::size_t n,
                               const uint32_t* lut);
// Where the frontend takes the picture as XRGB8888 pixels (the libretro core), the frame's
// picture while host_present_frame converts it (display.rgb_picture): a top-down buffer of
// the picture's size (width pixels a row) and the screen palette's colours. A converter may
// fill it in place of the palette indices, and then sets `filled`.
struct HostRgbPicture {
    uint32_t* pixels;
    const uint32_t* palette;  // 0x00RRGGBB of each screen palette index
    bool filled;
};

// ---- the display -----------------------------------------------------------------------------
// The forms of the row helpers above that this processor runs, chosen as the program starts.
using HostLut64Row = void (*)(uint8_t*, const uint8_t*, std::size_t, const uint8_t*);
using HostLayersRow = void (*)(uint8_t*, const uint8_t*, const uint8_t*, std::size_t, const uint8_t*);
using HostLayersRgbRow = void (*)(uint32_t*, const uint8_t*, const uint8_t*, std::size_t, const HostLayersRgb&);
struct HostRowForms {
    HostLut64Row lut64;
    HostLayersRow layers;
    HostLayersRgbRow layers_rgb, layers_rgb_bytes;  // the second for tables whose `bytes` is set
};
HostRowForms host_row_forms();

// Reset by host_display_open: a host opened again (the libretro core's next game) starts at
// the first picture's size, not at the size the last machine left.
struct HostDisplayOpen {
    int width = 256, height = 240;      // the picture's size
    uint32_t screen_palette[256] = {};  // 0x00RRGGBB per index: the colour cube, built at open
};
// The window's picture, one object, `display`: the machine converts its frame into frame_dib
// as indices of the screen palette, and the platform blits it at the window scale. What the
// type adds to HostDisplayOpen is carried over.
struct HostDisplay : HostDisplayOpen {
    uint8_t* frame_dib = nullptr;       // palette indices, width per row, bottom-up; from the first open to close
    uint32_t frame_palette[256] = {};   // the frame's own colours (host_set_frame_palette)
    bool frame_palette_on = false;      // the frame last presented is shown through frame_palette
    // Where the frontend takes the picture as XRGB8888 pixels (the libretro core), the frame's
    // picture while host_present_frame converts it; null otherwise.
    HostRgbPicture* rgb_picture = nullptr;
    int window_open = 0;                // 1 once host_open has created the window (it is never destroyed)
    HostRowForms rows = host_row_forms();
};
extern HostDisplay display;

// ---- a frame's sound ------------------------------------------------------------------------
constexpr int AUDIO_RATE = 44100;
constexpr int AUDIO_FRAME_PAIRS = 736;  // one ~60 Hz frame
// Mixes the current machine's frame of sound, queues it, and paces to real time.
int host_audio_frame();

// ---- input ----------------------------------------------------------------------------------
// Pumps the window's messages and gives the pad, 1 for pressed: 0x01 I (A), 0x02 II (B),
// 0x04 SELECT, 0x08 RUN (START), 0x10 up, 0x20 down, 0x40 left, 0x80 right.
int host_poll_input();
// The second pad's PadBits as the last host_poll_input read them (the FAMICOM's second pad).
int host_pad2();

// ---- lifetime, for the controller ------------------------------------------------------------
int host_open();
void host_close();
// Another machine runs (or none): the menu greys what it would ignore.
void host_machine_changed();
// The player (host/player.h) around the controller's opens and quit: the first image before
// it opens (the files a recording keeps and a replay's copies); another file was opened (the
// pause, the rewind ring and the recording end); at quit, before the machine closes, the
// window's --dump-ram and --screenshot (the number of them not written).
int player_start(const std::string& image);
void player_file_opened();
int player_at_quit();
// While paused, after a command that changes nothing the machine computes (a state save, a
// sound recording started or ended): rests as the pad poll does, until the player steps,
// resumes, rewinds or gives another command, so that no frame runs for the command. False,
// at once, when not paused.
bool player_rest_paused();
