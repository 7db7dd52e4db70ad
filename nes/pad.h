// FAMICOM pad port: the first pad read one button per $4016 read, the second per $4017
// read, one strobe for both.
#pragma once

#include <cstdint>

// The pad part of the FAMICOM object (nes.pad): reset at open and at reset
// (nes_pad_reset assigns it whole); saved, the first pad and the strobe in "FAMICOM Pad",
// the second pad and the strobe again in "FAMICOM Pad 2".
struct NesPad {
    uint8_t bits = 0;     // A, B, Select, Start, Up, Down, Left, Right from bit 0
    int32_t index = 0;    // next bit returned; 8 after the eighth read
    int32_t strobe = 0;   // 1 between a write of 1 and a write of 0
    uint8_t bits2 = 0;    // the second pad, as the first
    int32_t index2 = 0;
};

int nes_pad_open();
void nes_pad_reset();
void nes_pad_poll();
uint8_t nes_pad_read(uint16_t address);
void nes_pad_write(uint16_t address, uint8_t value);
int nes_pad_load_state();
int nes_pad_save_state();
int nes_pad2_load_state();  // "FAMICOM Pad 2", after the mapper block
int nes_pad2_save_state();
