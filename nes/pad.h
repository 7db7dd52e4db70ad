// FAMICOM pad port: the first pad read one button per $4016 read; no second pad.
#pragma once

#include <cstdint>

extern uint8_t nes_pad_bits;     // A, B, Select, Start, Up, Down, Left, Right from bit 0
extern int32_t nes_pad_index;    // next bit returned; 8 after the eighth read
extern int32_t nes_pad_strobe;   // 1 between a write of 1 and a write of 0

int nes_pad_open();
void nes_pad_reset();
void nes_pad_poll();
uint8_t nes_pad_read(uint16_t address);
void nes_pad_write(uint16_t address, uint8_t value);
int nes_pad_load_state();
int nes_pad_save_state();
