// Two small programs of our own for the libretro tests, built in memory: a FAMICOM one and a
// GAMEBOY one that each play a tone, change their picture every frame, answer the pad and
// count frames since reset in 16 bits at offset 1 of their work RAM, as our demo does, where
// a look at a saved state finds it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace libretro_test {

// Machine code placed from `origin` on, with the address of the next byte at hand.
struct Code {
    uint16_t origin;
    std::vector<uint8_t> bytes;
    uint16_t here() const { return uint16_t(origin + bytes.size()); }
    void emit(std::initializer_list<int> b) {
        for (int x : b) bytes.push_back(uint8_t(x));
    }
};

// FAMICOM, mapper 0, one 16 KB PRG bank at $C000, one CHR bank of zeros, battery RAM. Each
// NMI adds one to $6000 and to the count at $0001, and sets the backdrop colour and the
// pulse pitch from $6000 and the A button.
inline std::vector<uint8_t> nes_program() {
    Code c{0xC000, {}};
    const uint16_t reset = c.here();
    c.emit({0x78, 0xA2, 0xFF, 0x9A});                    // SEI; LDX #$FF; TXS
    c.emit({0xA9, 0x00, 0x85, 0x01, 0x85, 0x02});        // the count at $0001 = 0
    c.emit({0xA9, 0x01, 0x8D, 0x15, 0x40});              // $4015 = 1: pulse 1 on
    c.emit({0xA9, 0xBF, 0x8D, 0x00, 0x40});              // $4000: duty 2, constant volume 15
    c.emit({0xA9, 0xFD, 0x8D, 0x02, 0x40});              // $4002/$4003: period $0FD
    c.emit({0xA9, 0x00, 0x8D, 0x03, 0x40});
    c.emit({0xA9, 0x0A, 0x8D, 0x01, 0x20});              // $2001: background on
    c.emit({0xA9, 0x80, 0x8D, 0x00, 0x20});              // $2000: NMI at VBlank
    const uint16_t loop = c.here();
    c.emit({0x4C, loop & 0xFF, loop >> 8});              // JMP loop
    const uint16_t nmi = c.here();
    c.emit({0xEE, 0x00, 0x60});                          // INC $6000
    c.emit({0xE6, 0x01, 0xD0, 0x02, 0xE6, 0x02});        // and a 16-bit count at $0001
    c.emit({0xA9, 0x01, 0x8D, 0x16, 0x40, 0xA9, 0x00, 0x8D, 0x16, 0x40});  // strobe the pad
    c.emit({0xAD, 0x16, 0x40, 0x29, 0x01});              // LDA $4016; AND #1: the A button
    c.emit({0x0A, 0x0A, 0x0A, 0x0A, 0x4D, 0x00, 0x60});  // ASL x4; EOR $6000
    c.emit({0x29, 0x3F, 0xAA});                          // AND #$3F; TAX
    c.emit({0xA9, 0x3F, 0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20});  // $2006 = $3F00
    c.emit({0x8E, 0x07, 0x20});                          // STX $2007: the backdrop
    c.emit({0xA9, 0x00, 0x8D, 0x06, 0x20, 0x8D, 0x06, 0x20});  // $2006 = $0000
    c.emit({0x8A, 0x8D, 0x02, 0x40});                    // TXA; STA $4002: the pitch
    c.emit({0x40});                                      // RTI
    std::vector<uint8_t> prg(16384, 0xEA);
    std::copy(c.bytes.begin(), c.bytes.end(), prg.begin());
    const uint16_t vectors[3] = {nmi, reset, nmi};       // $FFFA NMI, $FFFC reset, $FFFE IRQ
    for (int i = 0; i < 3; i++) {
        prg[0x3FFA + 2 * i] = uint8_t(vectors[i]);
        prg[0x3FFB + 2 * i] = uint8_t(vectors[i] >> 8);
    }
    std::vector<uint8_t> img(16 + 16384 + 8192, 0);  // header, PRG, CHR RAM's bank
    const uint8_t head[] = {'N', 'E', 'S', 0x1A, 1, 1, 0x02};  // flags 6: battery
    std::copy(std::begin(head), std::end(head), img.begin());
    std::copy(prg.begin(), prg.end(), img.begin() + 16);
    return img;
}

// GAMEBOY, 32 KB without a mapper. A striped background that scrolls one pixel a frame (two
// while Right is held), and channel 1 sounding with its pitch following the scroll.
inline std::vector<uint8_t> gb_program() {
    std::vector<uint8_t> rom(32768, 0);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};    // $0100: NOP; JP $0150
    std::copy(entry, entry + 4, rom.begin() + 0x100);
    Code c{0x0150, {}};
    c.emit({0xF3, 0x31, 0xFE, 0xFF});                    // DI; LD SP,$FFFE
    c.emit({0xAF, 0xEA, 0x01, 0xC0, 0xEA, 0x02, 0xC0});  // the count at $C001 = 0
    // sound: NR52 on, NR50/NR51 both sides, NR11 duty 50%, NR12 volume 15, NR13/NR14 trigger
    for (auto [reg, v] : {std::pair{0x26, 0x80}, {0x24, 0x77}, {0x25, 0xFF}, {0x11, 0x80},
                          {0x12, 0xF0}, {0x13, 0x00}, {0x14, 0x86}})
        c.emit({0x3E, v, 0xE0, reg});                    // LD A,v; LDH (reg),A
    c.emit({0xAF, 0xE0, 0x40});                          // LCDC = 0: off while VRAM is filled
    c.emit({0x21, 0x10, 0x80, 0x06, 0x10, 0x3E, 0x0F});  // LD HL,$8010; LD B,16; LD A,$0F
    c.emit({0x22, 0x05, 0x20, 0xFC});                    // tile 1: LD (HL+),A; DEC B; JR NZ
    c.emit({0x21, 0x00, 0x98, 0x01, 0x00, 0x04});        // LD HL,$9800; LD BC,$0400
    c.emit({0x79, 0xE6, 0x01, 0x22, 0x0B, 0x78, 0xB1, 0x20, 0xF7});  // map: tiles 0,1,0,1...
    c.emit({0x3E, 0xE4, 0xE0, 0x47});                    // BGP
    c.emit({0x3E, 0x91, 0xE0, 0x40});                    // LCDC: on, tiles at $8000, background
    const uint16_t main = c.here();
    c.emit({0xF0, 0x44, 0xFE, 0x90, 0x20, 0xFA});        // wait for LY = 144
    c.emit({0xF0, 0x43, 0x3C, 0xE0, 0x43});              // SCX += 1
    c.emit({0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00});        // select the direction keys, read
    c.emit({0xE6, 0x01, 0x20, 0x05});                    // Right (bit 0, 0 = held)?
    c.emit({0xF0, 0x43, 0x3C, 0xE0, 0x43});              //   SCX += 1 more
    c.emit({0xF0, 0x43, 0xE0, 0x13});                    // NR13 = SCX
    c.emit({0x21, 0x01, 0xC0, 0x34, 0x20, 0x02, 0x2C, 0x34});  // a 16-bit frame count at $C001
    c.emit({0xF0, 0x44, 0xFE, 0x90, 0x28, 0xFA});        // wait for LY to leave 144
    const int back = int(main) - int(c.here() + 2);
    c.emit({0x18, back & 0xFF});                         // JR main
    std::copy(c.bytes.begin(), c.bytes.end(), rom.begin() + 0x150);
    return rom;
}

}  // namespace libretro_test
