// HuC6260 VCE: colour table ports, frame end and frame conversion.
#pragma once

#include <cstdint>

uint8_t pce_vce_read(uint32_t offset);
void pce_vce_write(uint32_t offset, uint8_t value);
int pce_frame_end();
void pce_convert_frame(uint8_t* dib, int width, int height, int flags);
