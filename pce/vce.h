// HuC6260 VCE: colour table ports, frame end and frame conversion.
#pragma once

#include <cstdint>

// Offset = I/O offset AND 7: 0 control, 2/3 colour address, 4/5 colour data.
uint8_t pce_vce_read(uint32_t offset);
void pce_vce_write(uint32_t offset, uint8_t value);
// Line 320: presents the frame unless frame skip leaves it out, sets vertical blank.
// Nonzero when the vertical-blank interrupt is enabled.
int pce_frame_end();
// Writes the picture as screen palette indexes, bottom-up rows of `width` bytes, into
// the width x height area of `dib` (flags: 2, the only format).
void pce_convert_frame(uint8_t* dib, int width, int height, int flags);
