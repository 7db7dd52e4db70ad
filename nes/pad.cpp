// FAMICOM pad. The buttons are sampled once per frame, at line 243; the strobe only
// restarts the read sequence.
#include "nes/pad.h"

#include "base/host_link.h"
#include "base/stream.h"

uint8_t nes_pad_bits;
int32_t nes_pad_index;
int32_t nes_pad_strobe;

int nes_pad_open() {
    nes_pad_reset();
    return 0;
}

void nes_pad_reset() {
    nes_pad_bits = 0;
    nes_pad_index = 0;
    nes_pad_strobe = 0;
}

void nes_pad_poll() { nes_pad_bits = uint8_t(host_poll_input()); }

// Bit 0 the next button; after the eighth read the sequence starts again.
uint8_t nes_pad_read(uint16_t address) {
    if (address != 0x4016) return 0x80;
    const uint8_t r = uint8_t(0x80 | ((nes_pad_bits >> nes_pad_index) & 1));
    nes_pad_index = (nes_pad_index + 1) & 7;
    return r;
}

void nes_pad_write(uint16_t address, uint8_t value) {
    if (address != 0x4016) return;
    if (nes_pad_strobe == 1) {
        if (value == 0) nes_pad_index = 0;
        nes_pad_strobe = 0;
    }
    if (nes_pad_strobe == 0 && value == 1) nes_pad_strobe = 1;
}

int nes_pad_load_state() {
    if (state_read_tag("FAMICOM Pad") != 0) return -1;
    nes_pad_bits = state_read_u8();
    nes_pad_index = int32_t(state_read_u32() & 7);
    nes_pad_strobe = int32_t(state_read_u32());
    return 0;
}

int nes_pad_save_state() {
    if (state_write_tag("FAMICOM Pad") != 0) return -1;
    state_write_u8(nes_pad_bits);
    state_write_u32(uint32_t(nes_pad_index));
    state_write_u32(uint32_t(nes_pad_strobe));
    return 0;
}
