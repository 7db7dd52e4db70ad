// GAMEBOY cartridges with MBC3 (and its clock) or MBC5: their bank registers, RAM enable,
// the real-time clock, and the "GAMEBOY Cartridge" state block.
//
// While RAM is disabled, or a clock register is selected, $A000-$BFFF shows a buffer filled
// with what a read returns ($FF, or the latched register), and CPU writes there come to
// gb_cart_write instead of landing in the page.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/stream.h"
#include "gb/cart.h"
#include "gb/gb.h"


// ---- the clock -----------------------------------------------------------------------------

uint32_t gb_clock_get(int i) {
    const uint8_t* p = gb.cart.clock.bytes + 4 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void gb_clock_set(int i, uint32_t v) {
    uint8_t* p = gb.cart.clock.bytes + 4 * i;
    for (int k = 0; k < 4; k++) p[k] = uint8_t(v >> (8 * k));
}

// The bits each register keeps: seconds and minutes 6, hours 5, the day's low 8, and of the
// high register the day's bit 8, halt (bit 6) and the day carry (bit 7).
static constexpr uint32_t CLOCK_MASK[5] = {0x3F, 0x3F, 0x1F, 0xFF, 0xC1};

// One second. A register written past its range counts on to its width and wraps to 0
// without a carry.
static void clock_second() {
    using namespace gb_clock_index;
    uint32_t dh = gb_clock_get(DH) & 0xC1;
    if (dh & 0x40) return;
    static constexpr uint32_t LIMIT[3] = {60, 60, 24};
    for (int i = SECONDS; i <= HOURS; i++) {
        const uint32_t v = (gb_clock_get(i) + 1) & CLOCK_MASK[i];
        if (v != LIMIT[i]) {
            gb_clock_set(i, v);
            return;
        }
        gb_clock_set(i, 0);
    }
    uint32_t day = ((gb_clock_get(DL) & 0xFF) | (dh & 1) << 8) + 1;
    if (day > 511) {
        day = 0;
        dh |= 0x80;
    }
    gb_clock_set(DL, day & 0xFF);
    gb_clock_set(DH, (dh & 0xFE) | day >> 8);
}

void gb_clock_advance(uint64_t seconds) {
    using namespace gb_clock_index;
    // out of range values step one second at a time until they count as the hardware's do
    for (; seconds && (gb_clock_get(SECONDS) > 59 || gb_clock_get(MINUTES) > 59 || gb_clock_get(HOURS) > 23);
         seconds--)
        clock_second();
    uint32_t dh = gb_clock_get(DH) & 0xC1;
    if (seconds == 0 || (dh & 0x40)) return;
    const uint64_t day = (gb_clock_get(DL) & 0xFF) | (dh & 1) << 8;
    const uint64_t t = gb_clock_get(SECONDS) + 60 * gb_clock_get(MINUTES) + 3600 * gb_clock_get(HOURS) +
                       86400 * day + seconds;
    const uint64_t days = t / 86400;
    if (days > 511) dh |= 0x80;
    gb_clock_set(SECONDS, uint32_t(t % 60));
    gb_clock_set(MINUTES, uint32_t(t / 60 % 60));
    gb_clock_set(HOURS, uint32_t(t / 3600 % 24));
    gb_clock_set(DL, uint32_t(days & 0xFF));
    gb_clock_set(DH, (dh & 0xFE) | uint32_t(days >> 8 & 1));
}

void gb_cart_frame(int32_t slices) {
    if (!gb_has_clock()) return;
    gb.cart.clock.clocks += uint32_t(slices) * uint32_t(GB_SLICE_CLOCKS);
    while (gb.cart.clock.clocks >= GB_CLOCK_SECOND) {
        gb.cart.clock.clocks -= GB_CLOCK_SECOND;
        clock_second();
    }
}

// A battery file's clock: all zero when it had none; in the window (gb.cart.clock.catch_up) the
// clock then runs on by the seconds since the file was written.
void gb_clock_loaded(bool from_file) {
    if (!from_file) std::memset(gb.cart.clock.bytes, 0, sizeof gb.cart.clock.bytes);
    gb.cart.clock.clocks = 0;
    if (!from_file || !gb.cart.clock.catch_up) return;
    uint64_t saved = 0;
    for (int k = 7; k >= 0; k--) saved = saved << 8 | gb.cart.clock.bytes[40 + k];
    const int64_t now = int64_t(std::time(nullptr));
    if (saved != 0 && now > 0 && saved < uint64_t(now)) gb_clock_advance(uint64_t(now) - saved);
}

// The time of writing goes into the file only where the clock is caught up with it; elsewhere
// the file keeps the one it had, so that runs without a window write the same bytes.
void gb_clock_saving() {
    if (!gb.cart.clock.catch_up) return;
    const uint64_t now = uint64_t(std::time(nullptr));
    for (int k = 0; k < 8; k++) gb.cart.clock.bytes[40 + k] = uint8_t(now >> (8 * k));
}

// ---- banking -------------------------------------------------------------------------------

static bool rumble() { return gb.cart.type >= 0x1C && gb.cart.type <= 0x1E; }

static void map_rom() {
    uint32_t n = gb.cart.regs.rom_bank;
    if (gb.cart.mbc == GB_MBC3 && n == 0) n = 1;
    n &= uint32_t(gb.cart.rom_bank_count - 1);
    gb.mem.pages[2] = gb.mem.rom_banks[n];
    gb.mem.pages[3] = gb.mem.rom_banks[n] + 0x2000;
}

// Page 5: a RAM bank, or the view of $FF or of a latched clock register.
static void map_ram() {
    const uint32_t s = gb.cart.regs.ram_select;
    if (gb.cart.regs.enabled && gb.cart.has_ram && (gb.cart.mbc == GB_MBC5 || s < 4)) {
        gb.mem.pages[5] = gb.mem.ram_banks[s & uint32_t(gb.cart.ram_bank_count - 1)];
        gb.mem.mbc_write_limit = 0x8000;
        return;
    }
    uint8_t fill = 0xFF;
    if (gb.cart.regs.enabled && gb_has_clock() && s >= 8 && s <= 12)
        fill = uint8_t(gb_clock_get(int(s - 8 + gb_clock_index::LATCHED)) & CLOCK_MASK[s - 8]);
    std::memset(gb.cart.view, fill, sizeof gb.cart.view);
    gb.mem.pages[5] = gb.cart.view;
    gb.mem.mbc_write_limit = 0xC000;
}

void gb_cart_reset() {
    gb.cart.regs = {1, 0, 0, 0xFF};
    map_rom();
    map_ram();
}

void gb_cart_write(uint32_t address, uint8_t value) {
    if (address >= 0xA000) {
        // a clock register: the counting one takes the value; reads show the latched one
        const uint32_t s = gb.cart.regs.ram_select;
        if (!gb.cart.regs.enabled || !gb_has_clock() || s < 8 || s > 12) return;
        const int i = int(s - 8);
        gb_clock_set(i, value & CLOCK_MASK[i]);
        if (i == gb_clock_index::SECONDS) gb.cart.clock.clocks = 0;  // the divider starts over
        return;
    }
    switch (address & 0xE000) {
    case 0x0000:
        gb.cart.regs.enabled = (value & 0x0F) == 0x0A;
        map_ram();
        return;
    case 0x2000:
        if (gb.cart.mbc == GB_MBC3) gb.cart.regs.rom_bank = value & 0x7F;
        else if (address < 0x3000) gb.cart.regs.rom_bank = (gb.cart.regs.rom_bank & 0x100) | value;
        else gb.cart.regs.rom_bank = (gb.cart.regs.rom_bank & 0xFF) | uint32_t(value & 1) << 8;
        map_rom();
        return;
    case 0x4000:
        // the rumble cartridges' motor (bit 3) is not modelled
        gb.cart.regs.ram_select = gb.cart.mbc == GB_MBC3 ? value & 0x0F : value & (rumble() ? 0x07 : 0x0F);
        map_ram();
        return;
    default:
        if (gb.cart.mbc != GB_MBC3) return;
        if (gb.cart.regs.latch_last == 0 && value == 1 && gb_has_clock()) {
            std::memcpy(gb.cart.clock.bytes + 4 * gb_clock_index::LATCHED, gb.cart.clock.bytes, 20);
            map_ram();
        }
        gb.cart.regs.latch_last = value;
        return;
    }
}

// ---- state block ---------------------------------------------------------------------------

bool gb_cart_in_state() { return gb.cart.mbc == GB_MBC3 || gb.cart.mbc == GB_MBC5; }

// The bank registers, RAM enable, the clock's 48 bytes and the clocks into its second. The
// memory block before it stored the pages; these registers set pages 2, 3 and 5 again.
template <class S>
static int cart_state() {
    if (S::tag("GAMEBOY Cartridge") != 0) return -1;
    GbCartRegs r = gb.cart.regs;
    S::u32(r.rom_bank);
    S::u32(r.ram_select);
    S::u32(r.enabled);
    S::u32(r.latch_last);
    uint8_t clock[GB_CLOCK_BYTES];
    std::memcpy(clock, gb.cart.clock.bytes, sizeof clock);
    if (S::block(clock, sizeof clock) != 0 && S::loading) return -1;
    uint32_t clocks = gb.cart.clock.clocks;
    S::u32(clocks);
    if (S::loading) {
        if (r.rom_bank > 0x1FF || r.ram_select > 0x0F || r.enabled > 1 || r.latch_last > 0xFF ||
            clocks >= GB_CLOCK_SECOND) {
            std::printf("  Bad field in %s\n", "GAMEBOY Cartridge");
            return -1;
        }
        gb.cart.regs = r;
        std::memcpy(gb.cart.clock.bytes, clock, sizeof clock);
        gb.cart.clock.clocks = clocks;
        map_rom();
        map_ram();
    }
    return 0;
}

int gb_cart_load_state() { return cart_state<StateLoad>(); }
int gb_cart_save_state() { return cart_state<StateSave>(); }
