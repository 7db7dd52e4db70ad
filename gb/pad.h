// GAMEBOY joypad (P1, $FF00), sampled once per frame, and the timer (DIV/TIMA/TMA/TAC at
// $FF04-$FF07, kept in gb_io_regs), advanced once per CPU slice.
#pragma once

#include <cstdint>

#include "gb/gb.h"

extern uint8_t gb_pad_bits;        // the host's PadBits of the last poll, 1 = pressed
extern uint32_t gb_pad_select;     // P1 bits 5-4 as last written, shifted down
extern uint32_t gb_pad_reserved;   // always 0, a field of the state block
extern uint8_t gb_pad_p1;          // P1 as a read of $FF00 returns it, made at every change
extern int32_t gb_timer_prescale;  // the divider's CPU clocks, 0-$FFFF; never saved

int gb_pad_open();
void gb_pad_reset();
void gb_pad_close();
uint8_t gb_pad_read(uint32_t address);
void gb_pad_write(uint32_t address, uint8_t value);
void gb_pad_update();
int gb_pad_load_state();
int gb_pad_save_state();

// The divider counts CPU clocks (4.194304 MHz), a slice's at each slice end. DIV steps as
// its bit 8 turns over (16384 Hz); while TAC bit 2 is set, TIMA steps as the bit that TAC
// AND 3 selects turns over: bit 9, 3, 5 or 7, every 1024, 16, 64 or 256 clocks (4096,
// 262144, 65536, 16384 Hz). A write to DIV clears it and the divider.
inline constexpr int GB_TIMER_SHIFT[4] = {10, 4, 6, 8};

// TIMA's steps as `clocks` more clocks turn the divider over from `from`.
inline uint32_t gb_timer_steps(uint32_t from, uint32_t clocks) {
    const int shift = GB_TIMER_SHIFT[gb_io_regs[0x107] & 3];
    return (gb_io_regs[0x107] & 4) ? ((from + clocks) >> shift) - (from >> shift) : 0;
}

// Nonzero when TIMA overflowed (reloaded from TMA): the timer interrupt request.
inline int gb_timer_advance(uint32_t clocks) {
    const uint32_t from = uint32_t(gb_timer_prescale), to = from + clocks;
    gb_timer_prescale = int32_t(to & 0xFFFF);
    gb_io_regs[0x104] = uint8_t(gb_io_regs[0x104] + ((to >> 8) - (from >> 8)));
    uint32_t v = gb_io_regs[0x105] + gb_timer_steps(from, clocks);
    if (v < 256) {
        gb_io_regs[0x105] = uint8_t(v);
        return 0;
    }
    const uint32_t tma = gb_io_regs[0x106];
    while (v >= 256) v = tma + (v - 256);
    gb_io_regs[0x105] = uint8_t(v);
    return -1;
}

inline int gb_timer_slice() { return gb_timer_advance(GB_SLICE_CLOCKS); }
