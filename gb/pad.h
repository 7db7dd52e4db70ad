// GAMEBOY joypad (P1, $FF00), sampled once per frame, and the timer (TIMA/TMA/TAC at
// $FF05-$FF07, kept in gb_io_regs), advanced once per CPU slice.
#pragma once

#include <cstdint>

#include "gb/gb.h"

extern uint8_t gb_pad_bits;        // the host's PadBits of the last poll, 1 = pressed
extern uint32_t gb_pad_select;     // P1 bits 5-4 as last written, shifted down
extern uint32_t gb_pad_reserved;   // always 0, a field of the state block
extern uint8_t gb_pad_p1;          // P1 as a read of $FF00 returns it, made at every change
extern int32_t gb_timer_prescale;  // slices since the last TIMA step; never reset or saved

int gb_pad_open();
void gb_pad_reset();
void gb_pad_close();
uint8_t gb_pad_read(uint32_t address);
void gb_pad_write(uint32_t address, uint8_t value);
void gb_pad_update();
int gb_pad_load_state();
int gb_pad_save_state();

// TIMA steps every 4 slices with TAC AND 3 = 0 and every slice otherwise (the thresholds
// 27, 6, 1, 0 divided by 8); TAC bit 2 is not consulted, the timer always runs.
// Nonzero when TIMA overflowed: the timer interrupt request.
inline constexpr int32_t GB_TIMER_THRESHOLD[4] = {27 / 8, 6 / 8, 1 / 8, 0 / 8};
inline int gb_timer_slice() {
    uint8_t& tima = gb_io_regs[0x105];
    const uint8_t tma = gb_io_regs[0x106], tac = gb_io_regs[0x107];
    if (gb_timer_prescale < GB_TIMER_THRESHOLD[tac & 3]) {
        gb_timer_prescale++;
        return 0;
    }
    gb_timer_prescale = 0;
    tima = uint8_t(tima + 1);
    if (tima != 0) return 0;
    tima = tma;
    return -1;
}
