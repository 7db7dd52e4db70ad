// PC-Engine pad port ($1000-$13FF). A select value of 0 reads the buttons (bit 0 I,
// bit 1 II, bit 2 SELECT, bit 3 RUN); any other value reads the directions (up, right,
// down, left). The high nibble reads 1s; the lines are active low. The sample changes
// only at frame end, so a key pressed and released within one frame is never seen.
#include "pce/pad.h"

#include "base/host_link.h"
#include "base/stream.h"
#include "pce/pce.h"

uint8_t pce_pad_read() {
    const uint8_t st = pce.pad.state;
    if (pce.pad.select == 0) return uint8_t(0xF0 | (st & 0x0F));
    // up, right, down, left from PadBits 0x10, 0x80, 0x20, 0x40
    const uint8_t nib = uint8_t(((st >> 4) & 1) | (((st >> 7) & 1) << 1) |
                                (((st >> 5) & 1) << 2) | (((st >> 6) & 1) << 3));
    return uint8_t(0xF0 | nib);
}

void pce_pad_write(uint8_t value) { pce.pad.select = value; }

void pce_pad_poll() { pce.pad.state = uint8_t(~host_poll_input()); }

int pce_pad_load_state() { return state_read_tag("PC-Engine Pad"); }
int pce_pad_save_state() { return state_write_tag("PC-Engine Pad"); }
