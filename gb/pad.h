// GAMEBOY joypad (P1, $FF00), sampled once per frame, and the timer (DIV/TIMA/TMA/TAC at
// $FF04-$FF07, kept in gb.mem.io_regs), advanced once per CPU slice.
#pragma once

#include <cstdint>

// Saved in "GAMEBOY Pad" (p1 made from them); all reset at open by gb_pad_reset.
struct GbPad {
    uint8_t bits = 0;       // the host's PadBits of the last poll, 1 = pressed
    uint32_t select = 0;    // P1 bits 5-4 as last written, shifted down
    uint32_t reserved = 0;  // always 0, a field of the state block
    uint8_t p1 = 0;         // P1 as a read of $FF00 returns it, made at every change
};
// DIV, TIMA, TMA and TAC are kept in gb.mem.io_regs; the divider is never saved, nor reset
// at open: it carries over.
struct GbTimer {
    int32_t prescale = 0;   // the divider's CPU clocks, 0-$FFFF
};

int gb_pad_open();
void gb_pad_reset();
void gb_pad_close();
uint8_t gb_pad_read(uint32_t address);
void gb_pad_write(uint32_t address, uint8_t value);
void gb_pad_update();
int gb_pad_load_state();
int gb_pad_save_state();

// The timer steps (gb_timer_steps, gb_timer_advance, gb_timer_slice), which reach into the
// machine, are in gb/gb.h.
#include "gb/gb.h"
