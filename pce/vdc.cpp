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
#include <initializer_list>
#include <vector>

#include "base/host_link.h"
#include "base/stream.h"
#include "pce/vce.h"
#include "pce/pce.h"
#include "pce/video.h"

static constexpr int VRAM_WORDS = 65536;
static constexpr std::size_t TILE_FLAGS_SIZE = 8192;

static void vdc_error() { std::printf("HuC6270 Error\n"); }

static void vdc_mark_stale(uint16_t word) {
    pce.render.tile_stale[word >> 4] = 0;
    pce.render.sprite_stale[word >> 6] = 0;
}

static void set_lo(int r, uint8_t v) { pce.vdc.regs[r] = uint16_t((pce.vdc.regs[r] & 0xFF00) | v); }
static void set_hi(int r, uint8_t v) { pce.vdc.regs[r] = uint16_t((pce.vdc.regs[r] & 0x00FF) | (v << 8)); }

// The reset sections of the VDC, the renderer and the VCE; the colour table, the address
// step, band_start and the sprite lists carry over from the game before.
int pce_video_init() {
    static_cast<PceVdcOpen&>(pce.vdc) = PceVdcOpen{};
    static_cast<PceRenderOpen&>(pce.render) = PceRenderOpen{};
    static_cast<PceVceOpen&>(pce.vce) = PceVceOpen{};
    PceRender& r = pce.render;
    pce.vdc.vram = static_cast<uint16_t*>(std::calloc(VRAM_WORDS, sizeof(uint16_t)));
    r.tile_cache = static_cast<uint8_t*>(std::calloc(TILE_COUNT, 64));
    r.tile_stale = static_cast<uint8_t*>(std::malloc(TILE_FLAGS_SIZE));
    r.bg_frame = static_cast<uint8_t*>(std::calloc(1, FRAME_BYTES));
    r.sprite_frame = static_cast<uint8_t*>(std::calloc(1, FRAME_BYTES));
    r.sprite_cache = static_cast<uint8_t*>(std::calloc(SPRITE_CELLS, 256));
    r.sprite_stale = static_cast<uint8_t*>(std::malloc(SPRITE_CELLS));
    if (!pce.vdc.vram || !r.tile_cache || !r.tile_stale || !r.bg_frame || !r.sprite_frame || !r.sprite_cache ||
        !r.sprite_stale)
        return -1;
    // VRAM and the caches all start zeroed, so every cached tile and cell is valid
    std::memset(r.tile_stale, 1, TILE_FLAGS_SIZE);
    std::memset(r.sprite_stale, 1, SPRITE_CELLS);
    host_video_mode_changed(pce.vdc.display_width, pce.vdc.display_height);
    return 0;
}

void pce_video_free() {
    const PceRender& r = pce.render;
    for (void* p : std::initializer_list<void*>{pce.vdc.vram, r.tile_cache, r.tile_stale, r.bg_frame, r.sprite_frame,
                                                r.sprite_cache, r.sprite_stale})
        std::free(p);
    pce.vdc.vram = nullptr;
    static_cast<PceRenderOpen&>(pce.render) = PceRenderOpen{};
}

// Copies LENR + 1 words at once; DCR bit 2 runs the source backwards, bit 3 the destination.
// Once a frame's transfers have moved all of VRAM (64K words), later ones in that frame are
// skipped, status bit still set: a loop of LENR writes copied hundreds of megabytes a frame
// and froze the window.
static void vdc_transfer() {
    pce.vdc.status |= 0x10;
    if (pce.vdc.transfer_words >= VRAM_WORDS) return;
    pce.vdc.transfer_words += uint32_t(pce.vdc.regs[VDC_LENR]) + 1;
    uint16_t s = pce.vdc.regs[VDC_SOUR], d = pce.vdc.regs[VDC_DESR];
    const int ds = (pce.vdc.regs[VDC_DCR] & 0x04) ? -1 : 1;
    const int dd = (pce.vdc.regs[VDC_DCR] & 0x08) ? -1 : 1;
    for (uint32_t n = uint32_t(pce.vdc.regs[VDC_LENR]) + 1; n > 0; n--) {
        pce.vdc.vram[d] = pce.vdc.vram[s];
        vdc_mark_stale(d);
        s = uint16_t(s + ds);
        d = uint16_t(d + dd);
    }
}

void pce_vdc_write_vram(uint32_t port, uint8_t v) {
    uint16_t& a = pce.vdc.regs[VDC_MAWR];
    if (port & 1) {
        pce.vdc.vram[a] = uint16_t((pce.vdc.vram[a] & 0x00FF) | (v << 8));
        vdc_mark_stale(a);
        a = uint16_t(a + pce.vdc.increment);
    } else {
        pce.vdc.vram[a] = uint16_t((pce.vdc.vram[a] & 0xFF00) | v);
        vdc_mark_stale(a);
    }
}

static void write_lo(uint8_t v) {
    switch (pce.vdc.select) {
    case VDC_VWR: pce_vdc_write_vram(2, v); break;
    case VDC_MWR: {
        // bits 4-5: 32, 64, 128, 128 tiles wide; bit 6: 512 rows high
        static constexpr int32_t widths[4] = {32, 64, 128, 128};
        pce.vdc.map_width = widths[(v >> 4) & 3];
        pce.vdc.map_height = (v & 0x40) ? 512 : 256;
        break;
    }
    case VDC_HSR: pce.vdc.display_x = 32; break;
    case VDC_HDR:
        pce.vdc.display_width = (v & 0x7F) * 8 + 8;
        host_video_mode_changed(pce.vdc.display_width, pce.vdc.display_height);
        break;
    case VDC_VPR: pce.vdc.display_y = int32_t(v) - 1; break;
    case VDC_VDW: pce.vdc.display_height = (pce.vdc.display_height & 0x100) | v; break;  // host told on the high byte
    case VDC_VCR: pce.vdc.vcr_value = int32_t(v) - 1; break;
    default: set_lo(pce.vdc.select, v); break;
    }
}

static void write_hi(uint8_t v) {
    switch (pce.vdc.select) {
    case VDC_VWR: pce_vdc_write_vram(3, v); break;
    case VDC_CR: {
        // bits 3-4 of the high byte: address step 1, 32, 64, 128; nothing is stored
        static constexpr uint16_t steps[4] = {1, 32, 64, 128};
        pce.vdc.increment = steps[(v >> 3) & 3];
        break;
    }
    case VDC_HSR:
    case VDC_HDR: break;
    case VDC_VPR: pce.vdc.vpr_high = v; break;
    case VDC_VDW:
        pce.vdc.display_height = v * 256 + (pce.vdc.display_height & 0xFF);
        host_video_mode_changed(pce.vdc.display_width, pce.vdc.display_height);
        break;
    case VDC_LENR:
        set_hi(VDC_LENR, v);
        vdc_transfer();
        break;
    case VDC_SATB:
        set_hi(VDC_SATB, v);
        pce.vdc.status &= uint8_t(~0x08);
        break;
    default: set_hi(pce.vdc.select, v); break;
    }
}

void pce_vdc_write(uint32_t port, uint8_t value) {
    switch (port & 3) {
    case 0: pce.vdc.select = value & 0x1F; break;
    case 1: vdc_error(); break;
    case 2: write_lo(value); break;
    default: write_hi(value); break;
    }
}

uint8_t pce_vdc_read(uint32_t port) {
    switch (port & 3) {
    case 0: {
        const uint8_t s = pce.vdc.status;
        pce.vdc.status = 0;
        return s;
    }
    case 1: pce.vdc.status = 0; return 0;
    case 2:
        if (pce.vdc.select != VDC_VWR) break;
        return uint8_t(pce.vdc.vram[pce.vdc.regs[VDC_MARR]]);
    default: {
        if (pce.vdc.select != VDC_VWR) break;
        uint16_t& a = pce.vdc.regs[VDC_MARR];
        const uint8_t v = uint8_t(pce.vdc.vram[a] >> 8);
        a = uint16_t(a + pce.vdc.increment);
        return v;
    }
    }
    vdc_error();
    return 0;
}

// Draws frame rows pce.vdc.band_start..last with the registers as they are now.
static void draw_band(int last) {
    pce_draw_bg_band(pce.vdc.band_start, last);
    pce_draw_sprite_band(pce.vdc.band_start, last);
}

// The raster counter is 64 at frame row 64 and counts the rows on, so a count up to the
// last displayed row splits the frame before that row. Past it the counter runs on through
// the vertical blank, which begins at the frame end: the first count past the last
// displayed row comes with the frame end (line 320), each further one a slice later
// (lines 0, 1, ... of the next frame's numbering, up to 62; row 64 starts at count 64
// again). So a count such as $13F, written in the vertical-blank handler, fires in the
// same blank, before the rows it sets up.
static int last_displayed_row() { return std::clamp(pce.vdc.display_y + 63 + pce.vdc.display_height, 63, 319); }

// True when RCR holds the count of this slice of the blank: line 320 is the first, line 0
// the second, line j the (j + 2)th.
static bool blank_match(int line) {
    if (line > 62 && line != 320) return false;
    const int r = pce.vdc.regs[VDC_RCR] & 0x3FF, last = last_displayed_row();
    if (r <= last) return false;
    return r == last + 1 + (line == 320 ? 0 : line + 1);
}

// A slice with no row (the quiet line 0) takes part in the raster compare only.
int pce_vdc_quiet_line() {
    pce.vdc.status &= uint8_t(~0x04);
    if (!blank_match(0)) return 0;
    pce.vdc.status |= 0x04;
    return pce.vdc.regs[VDC_CR] & 0x04 ? 1 : 0;
}

// Line timeline: 6 sprite-table status, RCR - 1 raster split, 64 first visible row,
// 260 status bit 0x02, 319 last band, 320 sprite lists for the next frame; counts past
// the last displayed row from line 320 on.
int pce_vdc_line(int line) {
    pce.vdc.status &= uint8_t(~0x04);
    const int r = pce.vdc.regs[VDC_RCR] & 0x3FF;
    const bool split = line + 1 == r && r <= last_displayed_row();
    if (split) {
        if (pce_frame_drawn()) draw_band(line);
        // the next band continues the background where this one stopped
        pce.vdc.regs[VDC_BYR] = uint16_t(pce.vdc.regs[VDC_BYR] + line + 1 - pce.vdc.band_start);
        pce.vdc.band_start = uint16_t(line + 1);
    }
    if (line == 319) {
        if (pce_frame_drawn()) draw_band(319);
        // undo this frame's advances so a BYR written in vertical blank applies at row 64
        pce.vdc.regs[VDC_BYR] = uint16_t(pce.vdc.regs[VDC_BYR] + 64 - pce.vdc.band_start);
        pce.vdc.band_start = 64;
    }
    int request = 0;
    if (line == 260) {
        pce.vdc.status |= 0x02;
        if (pce.vdc.regs[VDC_CR] & 0x02) request = 1;
    }
    if (split || blank_match(line)) {
        pce.vdc.status |= 0x04;
        if (pce.vdc.regs[VDC_CR] & 0x04) request = 1;
    }
    // the next frame's lists, built also for a frame left undrawn: a state or rewind
    // snapshot taken in it then holds the lists the frame after a load is drawn with
    if (line == 320) pce_build_sprite_lists();
    if (line == 320) pce.vdc.transfer_words = 0;
    if (line == 6) {
        pce.vdc.status |= 0x08;
        if (pce.vdc.regs[VDC_DCR] & 0x01) request = 1;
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

// Values that only the registers can set are brought back into the range the registers
// reach, so a damaged file cannot make the renderer index outside its buffers.
static void bound_loaded_values() {
    if (pce.vdc.map_width != 32 && pce.vdc.map_width != 64 && pce.vdc.map_width != 128) pce.vdc.map_width = 64;
    if (pce.vdc.map_height != 256 && pce.vdc.map_height != 512) pce.vdc.map_height = 256;
    pce.vdc.display_x = 32;
    pce.vdc.display_y = std::clamp(pce.vdc.display_y, -1, 254);
    pce.vdc.display_width = std::clamp(pce.vdc.display_width & ~7, 8, 1024);
    pce.vdc.display_height = std::clamp(pce.vdc.display_height, 0, 65535);
    pce.vdc.select &= 0x1F;
    pce.vce.address &= 0x1FF;
    for (auto& c : pce.render.sprite_count) c = std::min<uint32_t>(c, SPRITES_PER_ROW);
}

// A field of the sprite-list block at p, n bytes little-endian, in the direction of S.
template <class S, class T>
static void list_field(uint8_t*& p, T& v, int n) {
    if constexpr (S::loading) {
        uint32_t x = 0;
        for (int i = n - 1; i >= 0; i--) x = x << 8 | p[i];
        v = T(x);
    } else {
        for (int i = 0; i < n; i++) p[i] = uint8_t(uint32_t(v) >> (8 * i));
    }
    p += n;
}

template <class S>
static int video_state() {
    if (S::tag("PC-Engine Video") != 0) return -1;
    S::u32(pce.vdc.map_width);
    S::u32(pce.vdc.map_height);
    S::u32(pce.vdc.display_x);
    S::u32(pce.vdc.display_y);
    S::u32(pce.vdc.display_width);
    S::u32(pce.vdc.display_height);
    S::u32(pce.vdc.vpr_high);
    S::u32(pce.vdc.vcr_value);
    // VRAM and the sprite lists as two blocks (a rewind step loads them many times a second);
    // a block the stream is too short for loads as all ones, as the field readers give
    std::vector<uint8_t>& bytes = pce.render.state_bytes;
    if constexpr (std::endian::native == std::endian::little) {
        if (S::block(pce.vdc.vram, VRAM_BYTES) != 0 && S::loading) std::memset(pce.vdc.vram, 0xFF, VRAM_BYTES);
    } else {
        bytes.resize(VRAM_BYTES);
        uint8_t* p = bytes.data();
        if (!S::loading)
            for (int i = 0; i < VRAM_WORDS; i++) list_field<S>(p, pce.vdc.vram[i], 2);
        if (S::block(bytes.data(), VRAM_BYTES) != 0 && S::loading) std::fill(bytes.begin(), bytes.end(), 0xFF);
        p = bytes.data();
        if (S::loading)
            for (int i = 0; i < VRAM_WORDS; i++) list_field<S>(p, pce.vdc.vram[i], 2);
    }
    bytes.resize(SPRITE_LIST_BYTES);
    // each row's entries, then its count
    const auto walk_list = [&] {
        uint8_t* p = bytes.data();
        for (int row = 0; row < FRAME_ROWS; row++) {
            for (SpriteEntry& e : pce.render.sprite_entries[row]) {
                if constexpr (entry_is_its_bytes) {
                    // eight bytes at once: the eighth is the padding, or written over by
                    // what follows it
                    if constexpr (S::loading) std::memcpy(&e, p, sizeof e);
                    else std::memcpy(p, &e, sizeof e);
                    p += ENTRY_BYTES;
                    continue;
                }
                list_field<S>(p, e.pattern, 2);
                list_field<S>(p, e.x, 2);
                list_field<S>(p, e.hflip, 1);
                list_field<S>(p, e.palette, 1);
                list_field<S>(p, e.priority, 1);
            }
            list_field<S>(p, pce.render.sprite_count[row], 4);
        }
    };
    if (!S::loading) walk_list();
    if (S::block(bytes.data(), SPRITE_LIST_BYTES) != 0 && S::loading) std::fill(bytes.begin(), bytes.end(), 0xFF);
    if (S::loading) walk_list();
    for (uint16_t& c : pce.vce.colors) {
        S::u16(c);
        if (S::loading) c &= 0x1FF;
    }
    S::u8(pce.vce.control);
    S::u16(pce.vce.address);
    S::u8(pce.vdc.select);
    S::u8(pce.vdc.status);
    for (uint16_t& r : pce.vdc.regs) S::u16(r);
    if (S::loading) {
        bound_loaded_values();
        std::memset(pce.render.tile_stale, 0, TILE_FLAGS_SIZE);
        std::memset(pce.render.sprite_stale, 0, SPRITE_CELLS);
        host_video_mode_changed(pce.vdc.display_width, pce.vdc.display_height);
    }
    return 0;
}

int pce_video_load_state() { return video_state<StateLoad>(); }
int pce_video_save_state() { return video_state<StateSave>(); }
