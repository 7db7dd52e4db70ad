// GAMEBOY CPU internals shared by the run loop and the instruction handlers: the memory
// access rules, the stack, and the two handler tables with their length and clock bytes.
#pragma once

#include <array>
#include <cstdint>

#include "gb/cpu.h"
#include "gb/gb.h"

using GbOpHandler = void (*)();
using GbOpTable = std::array<GbOpHandler, 256>;

extern const GbOpTable gb_op_table;
extern const GbOpTable gb_cb_table;
extern const GbOpTable gb_thread_table;  // the same handlers, each going on to the next
extern const std::array<uint8_t, 256> gb_op_length;
extern const std::array<uint8_t, 256> gb_op_clocks;

namespace gb_core {

// $FE00 and up go to the I/O decode (code there runs from it too); the rest through a page.
inline uint8_t read(uint16_t a) {
    if (a >= 0xFE00) return gb_io_read(a);
    return gb_pages[a >> 13][a & 0x1FFF];
}

// ROM is never written: writes below $8000 go to the cartridge's bank registers.
inline void write(uint16_t a, uint8_t v) {
    if (a < 0x8000) gb_mbc_write(a, v);
    else if (a >= 0xFE00) gb_io_write(a, v);
    else gb_pages[a >> 13][a & 0x1FFF] = v;
}

// Operands sit just behind the advanced pc.
inline uint8_t imm8() { return read(uint16_t(gb_cpu.pc - 1)); }
inline uint16_t imm16() {
    return uint16_t(read(uint16_t(gb_cpu.pc - 2)) | read(uint16_t(gb_cpu.pc - 1)) << 8);
}

inline void push16(uint16_t v) {
    gb_cpu.sp = uint16_t(gb_cpu.sp - 2);
    write(gb_cpu.sp, uint8_t(v));
    write(uint16_t(gb_cpu.sp + 1), uint8_t(v >> 8));
}

inline uint16_t pop16() {
    const uint16_t v = uint16_t(read(gb_cpu.sp) | read(uint16_t(gb_cpu.sp + 1)) << 8);
    gb_cpu.sp = uint16_t(gb_cpu.sp + 2);
    return v;
}

inline void step() {
    const uint8_t op = read(gb_cpu.pc);
    gb_cpu.pc = uint16_t(gb_cpu.pc + gb_op_length[op]);
    gb_cpu.cycles_left -= gb_op_clocks[op];
    gb_op_table[op]();
}

// The threaded run: the next instruction if the budget lasts, its handler going on in turn.
inline void thread_next() {
    if (gb_cpu.cycles_left < 0) return;
    const uint8_t op = read(gb_cpu.pc);
    gb_cpu.pc = uint16_t(gb_cpu.pc + gb_op_length[op]);
    gb_cpu.cycles_left -= gb_op_clocks[op];
    gb_thread_table[op]();
}

}  // namespace gb_core
