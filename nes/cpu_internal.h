// 6502 core internals shared by the run loop and the handlers: memory access rules,
// addressing modes, flag helpers.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "nes/cpu.h"
#include "nes/mapper.h"
#include "nes/nes.h"

// Opcode at bits 0-7, the next three bytes above it.
using NesOpHandler = void (*)(uint32_t fetch);
using NesOpTable = std::array<NesOpHandler, 256>;

extern const NesOpTable nes_op_table;

namespace nes_core {

// One 4-byte read at pc; every mapped block has slack after its last page, and a ROM
// bank carries the first bytes of the bank after it in the file.
inline uint32_t fetch32(uint16_t pc) {
    const uint8_t* p = nes_pages[pc >> 11] + (pc & 0x7FF);
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

inline void dispatch(uint32_t f) { nes_op_table[f & 0xFF](f); }

// Threaded dispatch: each handler ends by testing the budget and jumping to the next
// instruction's handler; the chain ends when the budget goes negative.
inline void next() {
    if (nes_cpu.cycles_left >= 0) dispatch(fetch32(nes_cpu.pc));
}

template <const NesOpTable& BASE, std::size_t I>
void nes_threaded(uint32_t f) {
    constexpr NesOpHandler h = BASE[I];
    h(f);
    next();
}

// $2000-$5FFF data reads go to the I/O decode, the rest through the page map.
inline uint8_t mem_read(uint16_t a) {
    if (unsigned(a - 0x2000) < 0x4000u) return nes_io_read(a);
    return nes_pages[a >> 11][a & 0x7FF];
}

// ROM is never written: $8000-$FFFF stores reach the mapper.
inline void mem_write(uint16_t a, uint8_t v) {
    if (a >= 0x8000) nes_mapper_write(a, v);
    else if (unsigned(a - 0x2000) < 0x4000u) nes_io_write(a, v);
    else nes_pages[a >> 11][a & 0x7FF] = v;
}

// Vectors and JMP pointers come from the page map, never from the I/O decode.
inline uint8_t mem_peek(uint16_t a) { return nes_pages[a >> 11][a & 0x7FF]; }
inline uint16_t mem_word(uint16_t a) { return uint16_t(mem_peek(a) | mem_peek(uint16_t(a + 1)) << 8); }

// Zero-page pointer; at $FF the high byte is RAM offset $100.
inline uint16_t zp_word(unsigned i) { return uint16_t(nes_ram[i] | nes_ram[i + 1] << 8); }

inline void push(uint8_t v) {
    nes_ram[0x100 + nes_cpu.s] = v;
    nes_cpu.s--;
}
inline uint8_t pull() {
    nes_cpu.s++;
    return nes_ram[0x100 + nes_cpu.s];
}

inline void set_nz(uint8_t v) { nes_cpu.n_value = nes_cpu.z_value = v; }

enum class Mode { IMM, ZP, ZPX, ZPY, ABS, ABSX, ABSY, IZX, IZY, ACC };

template <Mode M>
constexpr uint16_t mode_bytes() {
    if constexpr (M == Mode::ACC) return 1;
    else if constexpr (M == Mode::ABS || M == Mode::ABSX || M == Mode::ABSY) return 3;
    else return 2;
}

// Cycles of the read and store groups: no page-crossing penalty anywhere.
template <Mode M>
constexpr int32_t read_cost() {
    if constexpr (M == Mode::IMM) return 2;
    else if constexpr (M == Mode::ZP || M == Mode::ZPX || M == Mode::ZPY) return 4;
    else if constexpr (M == Mode::ABS || M == Mode::ABSX || M == Mode::ABSY) return 5;
    else return 7;
}

template <Mode M>
constexpr bool is_zp_mode() {
    return M == Mode::ZP || M == Mode::ZPX || M == Mode::ZPY;
}

template <Mode M>
inline unsigned zp_addr(uint32_t f) {
    const unsigned op1 = (f >> 8) & 0xFF;
    if constexpr (M == Mode::ZP) return op1;
    else if constexpr (M == Mode::ZPX) return (op1 + nes_cpu.x) & 0xFF;
    else return (op1 + nes_cpu.y) & 0xFF;
}

template <Mode M>
inline uint16_t abs_addr(uint32_t f) {
    const uint16_t abs = uint16_t(f >> 8);
    const unsigned op1 = (f >> 8) & 0xFF;
    if constexpr (M == Mode::ABS) return abs;
    else if constexpr (M == Mode::ABSX) return uint16_t(abs + nes_cpu.x);
    else if constexpr (M == Mode::ABSY) return uint16_t(abs + nes_cpu.y);
    else if constexpr (M == Mode::IZX) return zp_word((op1 + nes_cpu.x) & 0xFF);
    else return uint16_t(zp_word(op1) + nes_cpu.y);
}

template <Mode M>
inline uint8_t operand(uint32_t f) {
    if constexpr (M == Mode::IMM) return uint8_t(f >> 8);
    else if constexpr (is_zp_mode<M>()) return nes_ram[zp_addr<M>(f)];
    else return mem_read(abs_addr<M>(f));
}

}  // namespace nes_core
