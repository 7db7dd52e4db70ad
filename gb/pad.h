// GAMEBOY joypad (P1, $FF00), sampled once per frame, and the timer (TIMA/TMA/TAC at
// $FF05-$FF07, kept in gb_io_regs), advanced once per CPU slice.
#pragma once

#include <cstdint>

extern uint8_t gb_pad_bits;        // the host's PadBits of the last poll, 1 = pressed
extern uint32_t gb_pad_select;     // P1 bits 5-4 as last written, shifted down
extern uint32_t gb_pad_reserved;   // always 0, a field of the state block
extern int32_t gb_timer_prescale;  // slices since the last TIMA step; never reset or saved

int gb_pad_open();
void gb_pad_reset();
void gb_pad_close();
uint8_t gb_pad_read(uint32_t address);
void gb_pad_write(uint32_t address, uint8_t value);
void gb_pad_update();
int gb_pad_load_state();
int gb_pad_save_state();
// Nonzero when TIMA overflowed: the timer interrupt request.
int gb_timer_slice();
