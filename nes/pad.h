// FAMICOM pad port: the first pad read one button per $4016 read, the second per $4017
// read, one strobe for both.
#pragma once

#include <cstdint>

extern uint8_t nes_pad_bits;     // A, B, Select, Start, Up, Down, Left, Right from bit 0
extern int32_t nes_pad_index;    // next bit returned; 8 after the eighth read
extern int32_t nes_pad_strobe;   // 1 between a write of 1 and a write of 0
extern uint8_t nes_pad2_bits;    // the second pad, as the first
extern int32_t nes_pad2_index;

int nes_pad_open();
void nes_pad_reset();
void nes_pad_poll();
uint8_t nes_pad_read(uint16_t address);
void nes_pad_write(uint16_t address, uint8_t value);
int nes_pad_load_state();
int nes_pad_save_state();
int nes_pad2_load_state();  // "FAMICOM Pad 2", after the mapper block
int nes_pad2_save_state();
