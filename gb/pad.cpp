// GAMEBOY joypad and timer.
#include "gb/pad.h"

#include "base/host_link.h"
#include "base/stream.h"
#include "gb/gb.h"

// The CPU reads P1 in place, as it does the other registers.
static void make_p1() { gb.pad.p1 = gb_pad_read(0xFF00); }

int gb_pad_open() {
    gb_pad_reset();
    return 0;
}

void gb_pad_reset() {
    gb.pad.bits = 0;
    gb.pad.select = 0;
    gb.pad.reserved = 0;
    make_p1();
}

void gb_pad_close() {}

// P1 reads 0 for a pressed key of the selected group. Bits 5-4 read back as the group
// that is selected, not as written; with both or neither selected no key shows.
uint8_t gb_pad_read(uint32_t) {
    const uint8_t p = gb.pad.bits;
    switch (gb.pad.select & 3) {
    case 1: return uint8_t(0x20 | (~p & 0x0F));  // P1 bit 4 set: A B SELECT START
    case 2: {                                    // P1 bit 5 set: right left up down
        const uint8_t dirs = uint8_t((p & 0x80 ? 1 : 0) | (p & 0x40 ? 2 : 0) | (p & 0x10 ? 4 : 0) | (p & 0x20 ? 8 : 0));
        return uint8_t(0x10 | (~dirs & 0x0F));
    }
    case 3: return 0x3F;
    default: return 0x0F;
    }
}

void gb_pad_write(uint32_t, uint8_t value) {
    gb.pad.select = (value >> 4) & 3;
    make_p1();
}

void gb_pad_update() {
    gb.pad.bits = uint8_t(host_poll_input());
    make_p1();
}

template <class S>
static int pad_state() {
    if (S::tag("GAMEBOY Pad") != 0) return -1;
    S::u8(gb.pad.bits);
    S::u32(gb.pad.select);
    S::u32(gb.pad.reserved);
    if (S::loading) make_p1();
    return 0;
}

int gb_pad_load_state() { return pad_state<StateLoad>(); }
int gb_pad_save_state() { return pad_state<StateSave>(); }
