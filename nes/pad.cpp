// FAMICOM pad. The buttons are sampled once per frame, at line 243; the strobe only
// restarts the read sequence.
#include "nes/pad.h"

#include "base/host_link.h"
#include "base/stream.h"
#include "nes/nes.h"

int nes_pad_open() {
    nes_pad_reset();
    return 0;
}

void nes_pad_reset() { nes.pad = NesPad{}; }

void nes_pad_poll() {
    nes.pad.bits = uint8_t(host_poll_input());
    nes.pad.bits2 = uint8_t(host_pad2());
}

// Bit 0 the next button; after the eighth the pad's shift register has shifted in ones,
// so every further read gives 1 until the next strobe (programs that read 16 bits to
// tell a pad from other devices rely on it). $4016 reads the first pad, $4017 the second.
uint8_t nes_pad_read(uint16_t address) {
    const bool second = address == 0x4017;
    int32_t& index = second ? nes.pad.index2 : nes.pad.index;
    if (index >= 8) return 0x81;
    const uint8_t r = uint8_t(0x80 | (((second ? nes.pad.bits2 : nes.pad.bits) >> index) & 1));
    index++;
    return r;
}

// The strobe is bit 0 of the byte written; the other bits drive nothing on the pad port
// (programs write $09 and $08, for instance).
void nes_pad_write(uint16_t address, uint8_t value) {
    if (address != 0x4016) return;
    value &= 1;
    if (nes.pad.strobe == 1) {
        if (value == 0) nes.pad.index = nes.pad.index2 = 0;  // one strobe line for both pads
        nes.pad.strobe = 0;
    }
    if (nes.pad.strobe == 0 && value == 1) nes.pad.strobe = 1;
}

// One pad's block: its bits and read index, then the strobe the two pads share. A loaded
// index past the eighth read is the eighth.
template <class S>
static int pad_state(const char* tag, uint8_t& bits, int32_t& index) {
    if (S::tag(tag) != 0) return -1;
    S::u8(bits);
    uint32_t i = uint32_t(index);
    S::u32(i);
    if (S::loading) index = int32_t(i < 8 ? i : 8);
    S::u32(nes.pad.strobe);
    return 0;
}

int nes_pad_load_state() { return pad_state<StateLoad>("FAMICOM Pad", nes.pad.bits, nes.pad.index); }
int nes_pad_save_state() { return pad_state<StateSave>("FAMICOM Pad", nes.pad.bits, nes.pad.index); }

// "FAMICOM Pad 2", after the mapper block: the second pad's bits and read index, and the
// strobe again. A file written before it ends first: pad 2 at rest.
int nes_pad2_load_state() {
    if (state_read_at_end()) {
        nes.pad.bits2 = 0;
        nes.pad.index2 = 0;
        return 0;
    }
    return pad_state<StateLoad>("FAMICOM Pad 2", nes.pad.bits2, nes.pad.index2);
}

int nes_pad2_save_state() { return pad_state<StateSave>("FAMICOM Pad 2", nes.pad.bits2, nes.pad.index2); }
