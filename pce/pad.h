// PC-Engine pad port.
#pragma once

#include <cstdint>

// The pad part of the PC-Engine object (pce.pad): carried over from game to game, not
// saved (the pad block is its tag alone).
struct PcePad {
    uint8_t select = 0;     // the last byte written to the port
    uint8_t state = 0xFF;   // complement of the host's PadBits, sampled once per frame
};

uint8_t pce_pad_read();
void pce_pad_write(uint8_t value);
void pce_pad_poll();
int pce_pad_load_state();
int pce_pad_save_state();
