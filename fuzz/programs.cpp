#include "fuzz/programs.h"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <initializer_list>

namespace {

// Bytes laid down from an origin address; labels are addresses, relative branches are
// patched when their target is known.
struct Code {
    std::vector<uint8_t>& out;
    std::size_t at;     // offset of the origin in `out`
    uint16_t origin;
    std::size_t n = 0;  // bytes emitted
    Code(std::vector<uint8_t>& o, std::size_t offset, uint16_t org) : out(o), at(offset), origin(org) {}
    uint16_t here() const { return uint16_t(origin + n); }
    Code& b(std::initializer_list<int> bytes) {
        for (int x : bytes) out[at + n++] = uint8_t(x);
        return *this;
    }
    // a branch opcode back to `target`
    Code& back(int opcode, uint16_t target) { return b({opcode, uint8_t(int(target) - int(here()) - 2)}); }
};

// 6502
Code& lda(Code& c, int v) { return c.b({0xA9, v}); }
Code& sta(Code& c, int a) { return c.b({0x8D, a & 0xFF, a >> 8}); }
Code& put(Code& c, int a, int v) { return sta(lda(c, v), a); }

}  // namespace

std::vector<uint8_t> fuzz_nes_program(int mapper, int prg, bool chr, bool trainer, bool battery) {
    const std::size_t head = 16 + (trainer ? 512 : 0);
    std::vector<uint8_t> img(head + std::size_t(prg) * 16384 + (chr ? 8192 : 0), 0);
    img[0] = 'N', img[1] = 'E', img[2] = 'S', img[3] = 0x1A;
    img[4] = uint8_t(prg);
    img[5] = chr ? 1 : 0;
    img[6] = uint8_t(mapper << 4 | (trainer ? 4 : 0) | (battery ? 2 : 0) | 1);
    for (int i = 0; trainer && i < 512; i++) img[16 + std::size_t(i)] = uint8_t(0xEA);  // NOP
    // every PRG bank is filled with its own number; the code sits in the last 4 KB of the
    // last bank, which every mapper keeps at $F000
    const std::size_t last = head + std::size_t(prg - 1) * 16384;
    for (int k = 0; k < prg; k++)
        for (std::size_t i = 0; i < 0x3000; i++) img[head + std::size_t(k) * 16384 + i] = uint8_t(k);
    for (std::size_t i = 0; chr && i < 8192; i++) img[head + std::size_t(prg) * 16384 + i] = uint8_t(i * 37 >> 3);
    Code c(img, last + 0x3000, 0xF000);

    const uint16_t reset = c.here();
    c.b({0x78, 0xD8, 0xA2, 0xFF, 0x9A});  // SEI CLD LDX #$FF TXS
    put(c, 0x2000, 0x00);
    sta(c, 0x2001);
    put(c, 0x2006, 0x3F);  // palette: 32 colours
    put(c, 0x2006, 0x00);
    c.b({0xA2, 0x00});
    uint16_t loop = c.here();
    c.b({0x8A}), sta(c, 0x2007), c.b({0xE8, 0xE0, 0x20}).back(0xD0, loop);  // TXA STA INX CPX BNE
    put(c, 0x2006, 0x20);  // the first 256 tiles of the name table
    put(c, 0x2006, 0x00);
    c.b({0xA2, 0x00});
    loop = c.here();
    c.b({0x8A}), sta(c, 0x2007), c.b({0xE8}).back(0xD0, loop);
    if (!chr) {  // pattern RAM: 256 bytes of tiles
        put(c, 0x2006, 0x00);
        sta(c, 0x2006);
        c.b({0xA2, 0x00});
        loop = c.here();
        c.b({0x8A}), sta(c, 0x2007), c.b({0xE8}).back(0xD0, loop);
    }
    put(c, 0x0200, 0x40);  // one sprite in the DMA page
    put(c, 0x0201, 0x01);
    put(c, 0x0202, 0x00);
    put(c, 0x0203, 0x50);
    // sound: both pulses (the first sweeping), triangle, noise and the sample channel
    put(c, 0x4015, 0x1F);
    for (auto [a, v] : {std::pair{0x4000, 0xBF}, {0x4001, 0x9A}, {0x4002, 0xFD}, {0x4003, 0x08},
                        {0x4004, 0x7F}, {0x4005, 0x00}, {0x4006, 0x80}, {0x4007, 0x09},
                        {0x4008, 0x81}, {0x400A, 0x42}, {0x400B, 0x08}, {0x400C, 0x3A},
                        {0x400E, 0x84}, {0x400F, 0x08}, {0x4010, 0x0F}, {0x4011, 0x40},
                        {0x4012, 0x00}, {0x4013, 0x01}})
        put(c, a, v);
    switch (mapper) {
    case 1:  // serial port: reset, then PRG bank 0 at $8000
        put(c, 0x8000, 0x80);
        put(c, 0xE000, 0x01);
        for (int i = 0; i < 4; i++) put(c, 0xE000, 0x00);
        break;
    case 2: case 3: put(c, 0x8000, 0x00); break;
    case 4:  // bank 0 at $8000, an IRQ every 16 lines
        put(c, 0x8000, 0x06);
        put(c, 0x8001, 0x00);
        put(c, 0xC000, 0x10);
        sta(c, 0xC001);
        sta(c, 0xE001);
        c.b({0x58});  // CLI
        break;
    default: break;
    }
    put(c, 0x6000, 0x5A);  // cartridge RAM
    put(c, 0x2000, 0x80);  // NMI on, then background and sprites shown
    put(c, 0x2001, 0x1E);
    loop = c.here();
    c.b({0x4C, loop & 0xFF, loop >> 8});

    // NMI: a frame counter drives pitch, volume and scrolling; sprite DMA; the pad to SRAM
    const uint16_t nmi = c.here();
    c.b({0x48, 0xE6, 0x10, 0xA5, 0x10});  // PHA INC $10 LDA $10
    sta(c, 0x4002);
    sta(c, 0x400A);
    sta(c, 0x2005);
    c.b({0x29, 0x07, 0x09, 0xB8});  // AND #7 ORA #$B8
    sta(c, 0x4000);
    put(c, 0x2005, 0x00);
    put(c, 0x4003, 0x08);
    put(c, 0x4014, 0x02);
    put(c, 0x4016, 0x01);
    put(c, 0x4016, 0x00);
    c.b({0xAD, 0x16, 0x40});  // LDA $4016
    sta(c, 0x6001);
    c.b({0x68, 0x40});  // PLA RTI
    // IRQ (mapper 4): acknowledge and enable again
    const uint16_t irq = c.here();
    c.b({0x48});
    sta(c, 0xE000);
    sta(c, 0xE001);
    c.b({0x68, 0x40});

    const std::size_t vectors = last + 0x3FFA;
    for (uint16_t v : {nmi, reset, irq}) {
        const std::size_t k = vectors + std::size_t(v == nmi ? 0 : v == reset ? 2 : 4);
        img[k] = uint8_t(v);
        img[k + 1] = uint8_t(v >> 8);
    }
    return img;
}

std::vector<uint8_t> fuzz_gb_state_image(uint8_t selector) {
    switch (selector & 3) {
    case 1: return fuzz_gb_program(0x1B, 3, 4);
    case 2: return fuzz_gb_program(0x10, 2, 3);
    case 3: {
        std::vector<uint8_t> img = fuzz_gb_program(0, 0, 0);
        img[0x143] = 0xC0;
        return img;
    }
    default: return fuzz_gb_program(3, 2, 3);
    }
}

std::vector<uint8_t> fuzz_gb_program(int type, int rom_code, int ram_code) {
    const std::size_t banks = std::size_t(2) << rom_code;
    std::vector<uint8_t> img(banks * 16384, 0);
    for (std::size_t k = 1; k < banks; k++)
        for (std::size_t i = 0; i < 16384; i++) img[k * 16384 + i] = uint8_t(k);
    img[0x147] = uint8_t(type);
    img[0x148] = uint8_t(rom_code);
    img[0x149] = uint8_t(ram_code);
    Code h(img, 0x100, 0x100);
    h.b({0x00, 0xC3, 0x50, 0x01});  // NOP; JP $0150

    Code c(img, 0x150, 0x150);
    auto ldh = [&](int reg, int v) { c.b({0x3E, v, 0xE0, reg}); };  // LD A,v; LDH (reg),A
    auto ld = [&](int a, int v) { c.b({0x3E, v, 0xEA, a & 0xFF, a >> 8}); };  // LD A,v; LD (a),A
    c.b({0xF3, 0x31, 0xF0, 0xDF});  // DI; LD SP,$DFF0
    // sound on, all channels to both sides; wave RAM a ramp; each channel started
    ldh(0x26, 0x80);
    ldh(0x24, 0x77);
    ldh(0x25, 0xFF);
    c.b({0x21, 0x30, 0xFF, 0x06, 0x10});  // LD HL,$FF30; LD B,16
    uint16_t loop = c.here();
    c.b({0x7D, 0x22, 0x05}).back(0x20, loop);  // LD A,L; LD (HL+),A; DEC B; JR NZ
    for (auto [r, v] : {std::pair{0x10, 0x15}, {0x11, 0x80}, {0x12, 0xF3}, {0x13, 0xC0}, {0x14, 0x87},
                        {0x16, 0x40}, {0x17, 0xF0}, {0x18, 0x00}, {0x19, 0x86},
                        {0x1A, 0x80}, {0x1B, 0x00}, {0x1C, 0x20}, {0x1D, 0x00}, {0x1E, 0x87},
                        {0x20, 0x00}, {0x21, 0xF1}, {0x22, 0x53}, {0x23, 0x80}})
        ldh(r, v);
    // two tiles, a map row, a sprite in work RAM for DMA
    c.b({0x21, 0x00, 0x80, 0x06, 0x20});  // LD HL,$8000; LD B,32
    loop = c.here();
    c.b({0x78, 0x22, 0x05}).back(0x20, loop);  // LD A,B; LD (HL+),A; DEC B; JR NZ
    c.b({0x21, 0x00, 0x98, 0x06, 0x40});  // LD HL,$9800; LD B,64
    loop = c.here();
    c.b({0x78, 0xE6, 0x01, 0x22, 0x05}).back(0x20, loop);  // LD A,B; AND 1; LD (HL+),A; DEC B; JR NZ
    ld(0xC100, 0x30), ld(0xC101, 0x28), ld(0xC102, 0x01), ld(0xC103, 0x00);
    ldh(0x4A, 0x40), ldh(0x4B, 0x57);  // the window from line 64
    ldh(0x47, 0xE4), ldh(0x48, 0xD2);
    ldh(0x40, 0xF3);  // LCD, window, sprites, background on; tiles at $8000
    // banking: ROM bank 2 when there is one, RAM bank 1 in mode 1; a byte to cartridge RAM
    if (type >= 1 && type <= 3) {
        ld(0x0000, 0x0A);
        if (banks > 2) ld(0x2000, 0x02);
        ld(0x6000, 0x01);
        ld(0x4000, 0x01);
    } else if (type == 5 || type == 6) {
        if (banks > 2) ld(0x2100, 0x03);
    }
    ld(0xA000, 0x5A);
    ldh(0x06, 0xF0), ldh(0x07, 0x05);  // timer
    ldh(0xFF, 0x07);                   // VBlank, LCD status and timer interrupts
    ldh(0x45, 0x40), ldh(0x41, 0x40);  // LY = LYC interrupt at line 64
    c.b({0xFB});  // EI
    loop = c.here();
    c.b({0x76}).back(0x18, loop);  // HALT; JR loop

    // VBlank at $0040: count, change the pulse's pitch, read the pad to cartridge RAM, DMA
    Code v(img, 0x40, 0x40);
    v.b({0xC3, 0x00, 0x02});
    Code w(img, 0x200, 0x200);
    w.b({0xF5, 0xFA, 0x00, 0xC0, 0x3C, 0xEA, 0x00, 0xC0});  // PUSH AF; LD A,($C000); INC A; LD ($C000),A
    w.b({0xE0, 0x13, 0xE0, 0x1D});                          // LDH ($13),A; LDH ($1D),A
    w.b({0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0xEA, 0x01, 0xA0});  // pad group, read, to $A001
    w.b({0x3E, 0xC1, 0xE0, 0x46});                              // DMA from $C100
    w.b({0xF1, 0xD9});                                          // POP AF; RETI
    // LCD status and timer: just return
    Code s(img, 0x48, 0x48);
    s.b({0xD9});
    Code t(img, 0x50, 0x50);
    t.b({0xD9});
    return img;
}

std::vector<uint8_t> fuzz_read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> fuzz_pce_state_image() { return fuzz_read_file(TRIEMU_FUZZ_PCE_IMAGE); }
