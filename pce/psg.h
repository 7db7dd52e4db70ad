// PC-Engine PSG: six wavetable channels (4 and 5 can play noise).
#pragma once

#include <cstdint>

int pce_psg_init();
void pce_psg_write(uint32_t reg, uint8_t value);
uint8_t pce_psg_read(uint32_t reg);
int pce_psg_frame();
void pce_psg_mix(int16_t* out, int rate, int count);
int pce_psg_load_state();
int pce_psg_save_state();
