// HuC6270 VDC: ports, registers, VRAM, the per-line step, and the video state block.
#pragma once

#include <cstdint>

// Allocates VRAM, the tile cache and the two frame buffers and sets the power-on
// registers (a 360 x 216 picture); 0 or -1 when an allocation fails.
int pce_video_init();
void pce_video_free();
// Port = I/O offset AND 3: 0 select / status, 1 unused, 2 data low, 3 data high.
uint8_t pce_vdc_read(uint32_t port);
void pce_vdc_write(uint32_t port, uint8_t value);
// A store to data port 2 or 3 while register 2 (VWR) is selected: a byte of the VRAM word
// at MAWR, the high byte then stepping MAWR.
void pce_vdc_write_vram(uint32_t port, uint8_t value);
// One scanline step (line 1..320); closes bands, sets status bits. Nonzero requests IRQ1.
int pce_vdc_line(int line);
// The quiet slice (line 0): the raster compare alone. Nonzero requests IRQ1.
int pce_vdc_quiet_line();
// The "PC-Engine Video" block, which also carries the VCE colour table.
int pce_video_load_state();
int pce_video_save_state();
