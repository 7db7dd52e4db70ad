// HuC6280 core internals shared by the run loop, the 65C02-level handlers and the
// HuC6280's own instructions: memory access rules, addressing modes, flag helpers.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "pce/cpu.h"
#include "pce/pce.h"

// Opcode at bits 0-7, the next three bytes above it.
using PceOpHandler = void (*)(uint32_t fetch);
using PceOpTable = std::array<PceOpHandler, 256>;

extern const PceOpTable pce_op_table;
extern const PceOpTable pce_op_table_t;

namespace pce_core {

// One 4-byte read at a logical address; the spare bytes after each page keep it inside
// the buffer at offset $1FFF.
inline uint32_t fetch32(uint16_t pc) {
    const uint8_t* p = pce_page_ptr[pc >> 13] + (pc & 0x1FFF);
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

inline void dispatch(uint32_t f) { pce_op_table[f & 0xFF](f); }

// Threaded dispatch: each handler ends by testing the budget and jumping to the next
// instruction's handler itself. The chain ends when the budget goes negative, so its
// depth is bounded by one slice even where the compiler makes no tail call.
inline void next() {
    if (pce_cpu.cycles_left >= 0) dispatch(fetch32(pce_cpu.pc));
}

// Builds a threaded table from a table of plain handlers: entry I runs BASE[I] (inlined)
// and then next(); entries listed as self-chaining are used as they are.
template <const PceOpTable& BASE, std::size_t I>
void pce_threaded(uint32_t f) {
    constexpr PceOpHandler h = BASE[I];
    h(f);
    next();
}

// Data read: bank $FF goes to the hardware page decode, every other bank to its buffer.
inline uint8_t mem_read(uint16_t a) {
    const unsigned page = a >> 13;
    if (pce_mpr[page] == PCE_BANK_IO) return pce_io_read(a & 0x1FFFu);
    return pce_page_ptr[page][a & 0x1FFF];
}

// Plain store: only the hardware page and RAM take it; card banks drop it.
inline void mem_write(uint16_t a, uint8_t v) {
    const unsigned page = a >> 13;
    const uint8_t bank = pce_mpr[page];
    if (bank == PCE_BANK_IO) pce_io_write(a & 0x1FFFu, v);
    else if (bank == PCE_BANK_RAM) pce_page_ptr[page][a & 0x1FFF] = v;
}

// Read-modify-write result: written back into any bank, the card image included.
inline void mem_write_back(uint16_t a, uint8_t v) {
    const unsigned page = a >> 13;
    if (pce_mpr[page] == PCE_BANK_IO) pce_io_write(a & 0x1FFFu, v);
    else pce_page_ptr[page][a & 0x1FFF] = v;
}

// Pointers and vectors come from the page buffer, never from the I/O decode; at offset
// $1FFF the high byte is the first spare byte.
inline uint16_t mem_word(uint16_t a) {
    const uint8_t* p = pce_page_ptr[a >> 13] + (a & 0x1FFF);
    return uint16_t(p[0] | p[1] << 8);
}

// Zero-page pointer; at $FF the high byte is RAM offset $100.
inline uint16_t zp_word(unsigned i) { return uint16_t(pce_ram[i] | pce_ram[i + 1] << 8); }

inline void push(uint8_t v) {
    pce_ram[0x100 + pce_cpu.s] = v;
    pce_cpu.s--;
}
inline uint8_t pull() {
    pce_cpu.s++;
    return pce_ram[0x100 + pce_cpu.s];
}

inline void set_nz(uint8_t v) { pce_cpu.n_value = pce_cpu.z_value = v; }

// P as pushed: bit 4 is the stored B, bit 5 is set only by PHP after SET.
inline uint8_t pack_p(uint8_t bit5 = 0) {
    const PceCpu& c = pce_cpu;
    return uint8_t((c.flag_c ? 0x01 : 0) | (c.z_value == 0 ? 0x02 : 0) | (c.flag_i ? 0x04 : 0) |
                   (c.flag_d ? 0x08 : 0) | (c.flag_b ? 0x10 : 0) | bit5 | (c.flag_v ? 0x40 : 0) |
                   (c.n_value & 0x80));
}

inline void unpack_p(uint8_t p) {
    PceCpu& c = pce_cpu;
    c.flag_c = p & 0x01;
    c.z_value = (p & 0x02) ^ 0x02;
    c.flag_i = p & 0x04;
    c.flag_d = p & 0x08;
    c.flag_b = p & 0x10;
    c.flag_v = p & 0x40;
    c.n_value = p & 0x80;
}

// Addressing modes of the read, store and read-modify-write groups.
enum class Mode { IMM, ZP, ZPX, ZPY, ABS, ABSX, ABSY, IZX, IZY, IZP, ACC };

template <Mode M>
constexpr uint16_t mode_bytes() {
    if constexpr (M == Mode::ACC) return 1;
    else if constexpr (M == Mode::ABS || M == Mode::ABSX || M == Mode::ABSY) return 3;
    else return 2;
}

// Cycles of the read and store groups.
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

// RAM offset of a zero-page operand.
template <Mode M>
inline unsigned zp_addr(uint32_t f) {
    const unsigned op1 = (f >> 8) & 0xFF;
    if constexpr (M == Mode::ZP) return op1;
    else if constexpr (M == Mode::ZPX) return (op1 + pce_cpu.x) & 0xFF;
    else return (op1 + pce_cpu.y) & 0xFF;
}

// Logical address of an absolute or indirect operand.
template <Mode M>
inline uint16_t abs_addr(uint32_t f) {
    const uint16_t abs = uint16_t(f >> 8);
    const unsigned op1 = (f >> 8) & 0xFF;
    if constexpr (M == Mode::ABS) return abs;
    else if constexpr (M == Mode::ABSX) return uint16_t(abs + pce_cpu.x);
    else if constexpr (M == Mode::ABSY) return uint16_t(abs + pce_cpu.y);
    else if constexpr (M == Mode::IZX) return zp_word((op1 + pce_cpu.x) & 0xFF);
    else if constexpr (M == Mode::IZY) return uint16_t(zp_word(op1) + pce_cpu.y);
    else return zp_word(op1);
}

template <Mode M>
inline uint8_t operand(uint32_t f) {
    if constexpr (M == Mode::IMM) return uint8_t(f >> 8);
    else if constexpr (is_zp_mode<M>()) return pce_ram[zp_addr<M>(f)];
    else return mem_read(abs_addr<M>(f));
}

// ADC with the decimal adjust of this chip; V is left alone in decimal mode.
inline uint8_t adc(uint8_t a, uint8_t m) {
    PceCpu& c = pce_cpu;
    const unsigned cin = c.flag_c ? 1 : 0;
    const unsigned s = a + m + cin;
    uint8_t r = uint8_t(s);
    if (c.flag_d) {
        const bool half = ((a & 0x0F) + (m & 0x0F) + cin) > 0x0F;
        unsigned t = r;
        if ((r & 0x0F) > 9 || half) t = (t + 0x06) & 0xFF;
        if (r > 0x99 || s > 0xFF) {
            t = (t + 0x60) & 0xFF;
            c.flag_c = 1;
        } else {
            c.flag_c = 0;
        }
        r = uint8_t(t);
    } else {
        c.flag_c = s > 0xFF;
        c.flag_v = ((~(a ^ m) & (a ^ r)) & 0x80) != 0;
    }
    set_nz(r);
    return r;
}

inline uint8_t sbc(uint8_t a, uint8_t m) {
    PceCpu& c = pce_cpu;
    if (!c.flag_d) return adc(a, uint8_t(~m));
    const int b = c.flag_c ? 0 : 1;
    const int d = int(a) - int(m) - b;
    const unsigned r = unsigned(d) & 0xFF;
    const bool borrow1 = d < 0;
    const bool half = (int(a & 0x0F) - int(m & 0x0F) - b) < 0;
    unsigned t = r;
    bool bw = borrow1;
    if ((r & 0x0F) > 9 || half) {
        bw = borrow1 || r < 0x06;
        t = (t - 0x06) & 0xFF;
    }
    if (r > 0x99 || borrow1) {
        t = (t - 0x60) & 0xFF;
        bw = true;
    }
    c.flag_c = bw ? 0 : 1;
    set_nz(uint8_t(t));
    return uint8_t(t);
}

// The operations that have a T form: lhs is A, or the zero-page byte at X after SET.
enum class Alu { ORA, AND, EOR, ADC };

template <Alu O>
inline uint8_t alu(uint8_t lhs, uint8_t m) {
    if constexpr (O == Alu::ADC) return adc(lhs, m);
    uint8_t r;
    if constexpr (O == Alu::ORA) r = lhs | m;
    else if constexpr (O == Alu::AND) r = lhs & m;
    else r = lhs ^ m;
    set_nz(r);
    return r;
}

}  // namespace pce_core

// Handlers of the HuC6280's own instructions (cpu_ext.cpp), placed in pce_op_table.
void pce_op_sxy(uint32_t f);
void pce_op_sax(uint32_t f);
void pce_op_say(uint32_t f);
void pce_op_cla(uint32_t f);
void pce_op_clx(uint32_t f);
void pce_op_cly(uint32_t f);
void pce_op_st0(uint32_t f);
void pce_op_st1(uint32_t f);
void pce_op_st2(uint32_t f);
void pce_op_tma(uint32_t f);
void pce_op_tam(uint32_t f);
void pce_op_csl(uint32_t f);
void pce_op_csh(uint32_t f);
void pce_op_set(uint32_t f);
void pce_op_bsr(uint32_t f);
void pce_op_tst_zp(uint32_t f);
void pce_op_tst_abs(uint32_t f);
void pce_op_tst_zpx(uint32_t f);
void pce_op_tst_absx(uint32_t f);
void pce_op_tii(uint32_t f);
void pce_op_tdd(uint32_t f);
void pce_op_tin(uint32_t f);
void pce_op_tia(uint32_t f);
void pce_op_tai(uint32_t f);
