// PC-Engine pad port.
#pragma once

#include <cstdint>

extern uint8_t pce_pad_select;
extern uint8_t pce_pad_state;   // complement of the host's PadBits, sampled once per frame
uint8_t pce_pad_read();
void pce_pad_write(uint8_t value);
void pce_pad_poll();
int pce_pad_load_state();
int pce_pad_save_state();
