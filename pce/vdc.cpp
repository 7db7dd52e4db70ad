// HuC6270 VDC: the port pair, the register file and its derived values, status bits,
// VRAM-to-VRAM transfers, the per-line step that closes bands, and the video state block.
//
// Ports (I/O page $0000-$03FF, offset AND 3): 0 register select / status, 1 unused,
// 2 data low byte, 3 data high byte. Register data goes through ports 2 and 3; only
// register 2 (VWR/VRR) reaches VRAM.
#include "pce/vdc.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/host_link.h"
#include "base/stream.h"
#include "pce/vce.h"
#include "pce/video.h"

uint16_t* vram = nullptr;
uint16_t vdc_regs[32];
uint8_t vdc_select;
uint8_t vdc_status;
uint16_t vdc_increment = 1;
int32_t map_width = 64, map_height = 256;
int32_t display_x = 32, display_y = 0, display_width = 360, display_height = 216;
int32_t vpr_high, vcr_value;
uint16_t band_start = 64;
uint8_t* bg_frame = nullptr;
uint8_t* sprite_frame = nullptr;
uint8_t* tile_cache = nullptr;
uint8_t* tile_stale = nullptr;
uint8_t* sprite_cache = nullptr;
uint8_t* sprite_stale = nullptr;
uint32_t sprite_count[FRAME_ROWS];
SpriteEntry sprite_entries[FRAME_ROWS][SPRITES_PER_ROW];

static constexpr int VRAM_WORDS = 65536;
static constexpr std::size_t TILE_FLAGS_SIZE = 8192;

// Words moved by transfers since the last frame's line 320.
static uint32_t transfer_words;

static void vdc_error() { std::printf("HuC6270 Error\n"); }

static void set_lo(int r, uint8_t v) { vdc_regs[r] = uint16_t((vdc_regs[r] & 0xFF00) | v); }
static void set_hi(int r, uint8_t v) { vdc_regs[r] = uint16_t((vdc_regs[r] & 0x00FF) | (v << 8)); }

int pce_video_init() {
    vram = static_cast<uint16_t*>(std::calloc(VRAM_WORDS, sizeof(uint16_t)));
    tile_cache = static_cast<uint8_t*>(std::calloc(TILE_COUNT, 64));
    tile_stale = static_cast<uint8_t*>(std::malloc(TILE_FLAGS_SIZE));
    bg_frame = static_cast<uint8_t*>(std::calloc(1, FRAME_BYTES));
    sprite_frame = static_cast<uint8_t*>(std::calloc(1, FRAME_BYTES));
    sprite_cache = static_cast<uint8_t*>(std::calloc(SPRITE_CELLS, 256));
    sprite_stale = static_cast<uint8_t*>(std::malloc(SPRITE_CELLS));
    if (!vram || !tile_cache || !tile_stale || !bg_frame || !sprite_frame || !sprite_cache || !sprite_stale)
        return -1;
    // VRAM and the caches all start zeroed, so every cached tile and cell is valid
    std::memset(tile_stale, 1, TILE_FLAGS_SIZE);
    std::memset(sprite_stale, 1, SPRITE_CELLS);
    std::memset(vdc_regs, 0, sizeof vdc_regs);
    vdc_select = 0;
    vdc_status = 0;
    map_width = 64;
    map_height = 256;
    display_x = 32;
    display_y = 0;
    display_width = 360;
    display_height = 216;
    vpr_high = 0;
    vcr_value = 0;
    vce_control = 0;
    vce_address = 0;
    transfer_words = 0;
    host_video_mode_changed(display_width, display_height);
    return 0;
}

void pce_video_free() {
    std::free(vram);
    std::free(tile_cache);
    std::free(tile_stale);
    std::free(bg_frame);
    std::free(sprite_frame);
    std::free(sprite_cache);
    std::free(sprite_stale);
    vram = nullptr;
    tile_cache = tile_stale = bg_frame = sprite_frame = sprite_cache = sprite_stale = nullptr;
}

// Copies LENR + 1 words at once; DCR bit 2 runs the source backwards, bit 3 the destination.
// Once a frame's transfers have moved all of VRAM (64K words), later ones in that frame are
// skipped, status bit still set: a loop of LENR writes copied hundreds of megabytes a frame
// and froze the window.
static void vdc_transfer() {
    vdc_status |= 0x10;
    if (transfer_words >= VRAM_WORDS) return;
    transfer_words += uint32_t(vdc_regs[VDC_LENR]) + 1;
    uint16_t s = vdc_regs[VDC_SOUR], d = vdc_regs[VDC_DESR];
    const int ds = (vdc_regs[VDC_DCR] & 0x04) ? -1 : 1;
    const int dd = (vdc_regs[VDC_DCR] & 0x08) ? -1 : 1;
    for (uint32_t n = uint32_t(vdc_regs[VDC_LENR]) + 1; n > 0; n--) {
        vram[d] = vram[s];
        vdc_mark_stale(d);
        s = uint16_t(s + ds);
        d = uint16_t(d + dd);
    }
}

static void write_lo(uint8_t v) {
    switch (vdc_select) {
    case VDC_VWR: {
        const uint16_t a = vdc_regs[VDC_MAWR];
        vram[a] = uint16_t((vram[a] & 0xFF00) | v);
        vdc_mark_stale(a);
        break;
    }
    case VDC_MWR: {
        // bits 4-5: 32, 64, 128, 128 tiles wide; bit 6: 512 rows high
        static constexpr int32_t widths[4] = {32, 64, 128, 128};
        map_width = widths[(v >> 4) & 3];
        map_height = (v & 0x40) ? 512 : 256;
        break;
    }
    case VDC_HSR: display_x = 32; break;
    case VDC_HDR:
        display_width = (v & 0x7F) * 8 + 8;
        host_video_mode_changed(display_width, display_height);
        break;
    case VDC_VPR: display_y = int32_t(v) - 1; break;
    case VDC_VDW: display_height = (display_height & 0x100) | v; break;  // host told on the high byte
    case VDC_VCR: vcr_value = int32_t(v) - 1; break;
    default: set_lo(vdc_select, v); break;
    }
}

static void write_hi(uint8_t v) {
    switch (vdc_select) {
    case VDC_VWR: {
        uint16_t& a = vdc_regs[VDC_MAWR];
        vram[a] = uint16_t((vram[a] & 0x00FF) | (v << 8));
        vdc_mark_stale(a);
        a = uint16_t(a + vdc_increment);
        break;
    }
    case VDC_CR: {
        // bits 3-4 of the high byte: address step 1, 32, 64, 128; nothing is stored
        static constexpr uint16_t steps[4] = {1, 32, 64, 128};
        vdc_increment = steps[(v >> 3) & 3];
        break;
    }
    case VDC_HSR:
    case VDC_HDR: break;
    case VDC_VPR: vpr_high = v; break;
    case VDC_VDW:
        display_height = v * 256 + (display_height & 0xFF);
        host_video_mode_changed(display_width, display_height);
        break;
    case VDC_LENR:
        set_hi(VDC_LENR, v);
        vdc_transfer();
        break;
    case VDC_SATB:
        set_hi(VDC_SATB, v);
        vdc_status &= uint8_t(~0x08);
        break;
    default: set_hi(vdc_select, v); break;
    }
}

void pce_vdc_write(uint32_t port, uint8_t value) {
    switch (port & 3) {
    case 0: vdc_select = value & 0x1F; break;
    case 1: vdc_error(); break;
    case 2: write_lo(value); break;
    default: write_hi(value); break;
    }
}

uint8_t pce_vdc_read(uint32_t port) {
    switch (port & 3) {
    case 0: {
        const uint8_t s = vdc_status;
        vdc_status = 0;
        return s;
    }
    case 1: vdc_status = 0; return 0;
    case 2:
        if (vdc_select != VDC_VWR) break;
        return uint8_t(vram[vdc_regs[VDC_MARR]]);
    default: {
        if (vdc_select != VDC_VWR) break;
        uint16_t& a = vdc_regs[VDC_MARR];
        const uint8_t v = uint8_t(vram[a] >> 8);
        a = uint16_t(a + vdc_increment);
        return v;
    }
    }
    vdc_error();
    return 0;
}

// Draws frame rows band_start..last with the registers as they are now.
static void draw_band(int last) {
    pce_draw_bg_band(band_start, last);
    pce_draw_sprite_band(band_start, last);
}

// The raster counter is 64 at frame row 64 and counts the rows on, so a count up to the
// last displayed row splits the frame before that row. Past it the counter runs on through
// the vertical blank, which begins at the frame end: the first count past the last
// displayed row comes with the frame end (line 320), each further one a slice later
// (lines 0, 1, ... of the next frame's numbering, up to 62; row 64 starts at count 64
// again). So a count such as $13F, written in the vertical-blank handler, fires in the
// same blank, before the rows it sets up.
static int last_displayed_row() { return std::clamp(display_y + 63 + display_height, 63, 319); }

// True when RCR holds the count of this slice of the blank: line 320 is the first, line 0
// the second, line j the (j + 2)th.
static bool blank_match(int line) {
    const int r = vdc_regs[VDC_RCR] & 0x3FF, last = last_displayed_row();
    if (r <= last || (line > 62 && line != 320)) return false;
    return r == last + 1 + (line == 320 ? 0 : line + 1);
}

// A slice with no row (the quiet line 0) takes part in the raster compare only.
int pce_vdc_quiet_line() {
    vdc_status &= uint8_t(~0x04);
    if (!blank_match(0)) return 0;
    vdc_status |= 0x04;
    return vdc_regs[VDC_CR] & 0x04 ? 1 : 0;
}

// Line timeline: 6 sprite-table status, RCR - 1 raster split, 64 first visible row,
// 260 status bit 0x02, 319 last band, 320 sprite lists for the next frame; counts past
// the last displayed row from line 320 on.
int pce_vdc_line(int line) {
    vdc_status &= uint8_t(~0x04);
    const int r = vdc_regs[VDC_RCR] & 0x3FF;
    const bool split = line + 1 == r && r <= last_displayed_row();
    if (split) {
        if (pce_frame_drawn()) draw_band(line);
        // the next band continues the background where this one stopped
        vdc_regs[VDC_BYR] = uint16_t(vdc_regs[VDC_BYR] + line + 1 - band_start);
        band_start = uint16_t(line + 1);
    }
    if (line == 319) {
        if (pce_frame_drawn()) draw_band(319);
        // undo this frame's advances so a BYR written in vertical blank applies at row 64
        vdc_regs[VDC_BYR] = uint16_t(vdc_regs[VDC_BYR] + 64 - band_start);
        band_start = 64;
    }
    int request = 0;
    if (line == 260) {
        vdc_status |= 0x02;
        if (vdc_regs[VDC_CR] & 0x02) request = 1;
    }
    if (split || blank_match(line)) {
        vdc_status |= 0x04;
        if (vdc_regs[VDC_CR] & 0x04) request = 1;
    }
    // the next frame's lists, built also for a frame left undrawn: a state or rewind
    // snapshot taken in it then holds the lists the frame after a load is drawn with
    if (line == 320) pce_build_sprite_lists();
    if (line == 320) transfer_words = 0;
    if (line == 6) {
        vdc_status |= 0x08;
        if (vdc_regs[VDC_DCR] & 0x01) request = 1;
    }
    return request;
}

// ---- state block -----------------------------------------------------------------------

// The VRAM block, then per row its 64 sprite entries (pattern, x: 16 bits; hflip,
// palette, priority: 8 bits) and the row's count.
static constexpr std::size_t VRAM_BYTES = std::size_t(VRAM_WORDS) * 2;
static constexpr std::size_t ENTRY_BYTES = 7;
static constexpr std::size_t SPRITE_LIST_BYTES = std::size_t(FRAME_ROWS) * (SPRITES_PER_ROW * ENTRY_BYTES + 4);
static_assert(SPRITE_LIST_BYTES >= VRAM_BYTES);
// On a little-endian host an entry's first seven bytes in memory are its bytes in the
// stream (pattern, x, hflip, palette, priority), and each row's entries are followed by its
// count, so an entry is copied as one eight-byte word.
constexpr bool entry_is_its_bytes = std::endian::native == std::endian::little && sizeof(SpriteEntry) == 8 &&
                                    offsetof(SpriteEntry, x) == 2 && offsetof(SpriteEntry, hflip) == 4 &&
                                    offsetof(SpriteEntry, palette) == 5 && offsetof(SpriteEntry, priority) == 6;

static std::vector<uint8_t>& block_buffer() {
    static std::vector<uint8_t> buffer;
    return buffer;
}

// Values that only the registers can set are brought back into the range the registers
// reach, so a damaged file cannot make the renderer index outside its buffers.
static void bound_loaded_values() {
    if (map_width != 32 && map_width != 64 && map_width != 128) map_width = 64;
    if (map_height != 256 && map_height != 512) map_height = 256;
    display_x = 32;
    display_y = std::clamp(display_y, -1, 254);
    display_width = std::clamp(display_width & ~7, 8, 1024);
    display_height = std::clamp(display_height, 0, 65535);
    vdc_select &= 0x1F;
    vce_address &= 0x1FF;
    for (auto& c : sprite_count) c = std::min<uint32_t>(c, SPRITES_PER_ROW);
}

int pce_video_load_state() {
    if (state_read_tag("PC-Engine Video") != 0) return -1;
    int32_t* fields[8] = {&map_width, &map_height, &display_x, &display_y,
                          &display_width, &display_height, &vpr_high, &vcr_value};
    for (int32_t* f : fields) *f = int32_t(state_read_u32());
    // VRAM and the sprite lists as two blocks (a rewind step loads them many times a second);
    // a block the stream is too short for is all ones, as the field readers give
    std::vector<uint8_t>& bytes = block_buffer();
    if constexpr (std::endian::native == std::endian::little) {
        if (state_read_block(vram, VRAM_BYTES) != 0) std::memset(vram, 0xFF, VRAM_BYTES);
    } else {
        bytes.resize(VRAM_BYTES);
        if (state_read_block(bytes.data(), VRAM_BYTES) != 0) std::fill(bytes.begin(), bytes.end(), 0xFF);
        for (int i = 0; i < VRAM_WORDS; i++) vram[i] = uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    bytes.resize(SPRITE_LIST_BYTES);
    if (state_read_block(bytes.data(), SPRITE_LIST_BYTES) != 0) std::fill(bytes.begin(), bytes.end(), 0xFF);
    const uint8_t* p = bytes.data();
    for (int row = 0; row < FRAME_ROWS; row++) {
        for (SpriteEntry& e : sprite_entries[row]) {
            if constexpr (entry_is_its_bytes) {
                // eight bytes at once, the eighth (the next entry's or the count's) into the padding
                std::memcpy(&e, p, sizeof e);
            } else {
                e.pattern = uint16_t(p[0] | (p[1] << 8));
                e.x = uint16_t(p[2] | (p[3] << 8));
                e.hflip = p[4];
                e.palette = p[5];
                e.priority = p[6];
            }
            p += ENTRY_BYTES;
        }
        sprite_count[row] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
    }
    for (uint16_t& c : vce_colors) c = state_read_u16() & 0x1FF;
    vce_control = state_read_u8();
    vce_address = state_read_u16();
    vdc_select = state_read_u8();
    vdc_status = state_read_u8();
    for (uint16_t& r : vdc_regs) r = state_read_u16();
    bound_loaded_values();
    std::memset(tile_stale, 0, TILE_FLAGS_SIZE);
    std::memset(sprite_stale, 0, SPRITE_CELLS);
    host_video_mode_changed(display_width, display_height);
    return 0;
}

int pce_video_save_state() {
    if (state_write_tag("PC-Engine Video") != 0) return -1;
    const int32_t fields[8] = {map_width, map_height, display_x, display_y,
                               display_width, display_height, vpr_high, vcr_value};
    for (int32_t f : fields) state_write_u32(uint32_t(f));
    std::vector<uint8_t>& bytes = block_buffer();
    bytes.resize(SPRITE_LIST_BYTES);
    uint8_t* p = bytes.data();
    if constexpr (std::endian::native == std::endian::little) {
        state_write_block(vram, VRAM_BYTES);
    } else {
        for (int i = 0; i < VRAM_WORDS; i++) {
            p[2 * i] = uint8_t(vram[i]);
            p[2 * i + 1] = uint8_t(vram[i] >> 8);
        }
        state_write_block(p, VRAM_BYTES);
    }
    for (int row = 0; row < FRAME_ROWS; row++) {
        for (const SpriteEntry& e : sprite_entries[row]) {
            if constexpr (entry_is_its_bytes) {
                // eight bytes at once; the eighth is written over by what follows
                std::memcpy(p, &e, sizeof e);
                p += ENTRY_BYTES;
                continue;
            }
            p[0] = uint8_t(e.pattern);
            p[1] = uint8_t(e.pattern >> 8);
            p[2] = uint8_t(e.x);
            p[3] = uint8_t(e.x >> 8);
            p[4] = e.hflip;
            p[5] = e.palette;
            p[6] = e.priority;
            p += ENTRY_BYTES;
        }
        for (int i = 0; i < 4; i++) p[i] = uint8_t(sprite_count[row] >> (8 * i));
        p += 4;
    }
    state_write_block(bytes.data(), SPRITE_LIST_BYTES);
    for (uint16_t c : vce_colors) state_write_u16(c);
    state_write_u8(vce_control);
    state_write_u16(vce_address);
    state_write_u8(vdc_select);
    state_write_u8(vdc_status);
    for (uint16_t r : vdc_regs) state_write_u16(r);
    return 0;
}
