// The host as the layers below it reach it: the few entry points that the machines (and the
// sound-log player) call once per frame or line, the settings they read, and the host's
// lifetime for the controller. Implemented in host/; declared here, so that nothing below
// the host includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- settings the machines read (changed by the menu and keys) ----------------------------
extern int cpu_cycles_per_line;  // HuC6280 budget per scanline slice (372 = 7.16 MHz)
extern int frame_skip;           // -1 shows every frame; pacing sets 0 or 10 in automatic mode
extern int channel_enabled[6];   // channel i of the current sound chip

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
// that writes into host_rgb_picture in place of frame_dib. Only where that beats the two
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
// picture while host_present_frame converts it: a top-down buffer of the picture's size
// (width pixels a row) and the screen palette's colours. A converter may fill it in place of
// the palette indices, and then sets `filled`. Null when there is none.
struct HostRgbPicture {
    uint32_t* pixels;
    const uint32_t* palette;  // 0x00RRGGBB of each screen palette index
    bool filled;
};
extern HostRgbPicture* host_rgb_picture;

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
extern int host_window_open;  // 1 once host_open has created the window (it is never destroyed)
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
