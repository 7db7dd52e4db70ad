// HuC6270 VDC: ports, registers, VRAM, the per-line step, and the band renderer.
#pragma once

#include <cstdint>

int pce_video_init();
void pce_video_free();
uint8_t pce_vdc_read(uint32_t port);
void pce_vdc_write(uint32_t port, uint8_t value);
int pce_vdc_line(int line);
int pce_video_load_state();
int pce_video_save_state();
