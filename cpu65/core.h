// The 65xx family core shared by the FAMICOM's 6502 and the PC-Engine's HuC6280: the
// status byte, stack, ALU and flag helpers and the addressing modes, written once as
// templates over a CPU description C. It knows nothing of either machine; each CPU's
// own file supplies its register file, its memory access rules and its quirks:
//
//   C::cpu               the register file: pc a x y s flag_c z_value flag_i flag_d
//                        flag_b flag_v n_value cycles_left (flags unpacked, N and Z held
//                        as result bytes)
//   C::ram()             the work RAM: zero page at 0-$FF, stack at $100-$1FF
//   C::fetch32(pc)       opcode and three operand bytes, one read
//   C::next_in_word(pc)  whether byte 1 of fetch32(pc) is the byte mapped at pc + 1
//   C::read(a, out)      data read of a 16-bit effective address
//   C::write(a, v, out)  plain store
//   C::modify(a, old, v, out)  the write of a read-modify-write that read old
//                        (each makes its calls out of the core as out(call), see Park)
//   C::word(a)           16-bit vector or pointer
//   C::zp_word(i)        zero-page pointer at i, including what i = $FF reads
//   C::DECIMAL           whether D makes ADC and SBC work in packed BCD
//   C::ENTRY_CLEARS_D    whether BRK and interrupt entry clear D
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace cpu65 {

// A little-endian value read from host memory in one load: opcode and operands, or a
// zero-page pointer.
template <class T>
inline T load_le(const uint8_t* p) {
    T v;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
    } else {
        v = 0;
        for (unsigned i = sizeof v; i-- > 0;) v = T(v << 8 | p[i]);
    }
    return v;
}

inline uint32_t load32(const uint8_t* p) { return load_le<uint32_t>(p); }
inline uint16_t load16(const uint8_t* p) { return load_le<uint16_t>(p); }

// pc and the budget of the running chain of handlers. They travel in registers from one
// handler to the next and go back to the register file only where the chain ends.
struct Hot {
    uint16_t pc;
    int32_t cycles;
};

// A call out of the core (the I/O decode, a mapper) runs as Park{h}(call): pc and the
// budget are in the register file while it runs and are taken back from there after it,
// so a handler keeps them in registers that a call may clobber, and its paths through
// memory save and restore nothing.
template <class C>
struct Park {
    Hot& h;

    template <class F>
    auto operator()(F call) const {
        C::cpu.pc = h.pc;
        C::cpu.cycles_left = h.cycles;
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            h = Hot{C::cpu.pc, C::cpu.cycles_left};
        } else {
            const auto v = call();
            h = Hot{C::cpu.pc, C::cpu.cycles_left};
            return v;
        }
    }
};

// ---- flags and the status byte --------------------------------------------------------

template <class C>
inline void set_nz(uint8_t v) {
    C::cpu.n_value = C::cpu.z_value = v;
}

// P as pushed: bit 4 is the stored B; bit 5 is clear unless the caller sets it.
template <class R>
inline uint8_t pack_p(const R& c, uint8_t bit5 = 0) {
    return uint8_t((c.flag_c ? 0x01 : 0) | (c.z_value == 0 ? 0x02 : 0) | (c.flag_i ? 0x04 : 0) |
                   (c.flag_d ? 0x08 : 0) | (c.flag_b ? 0x10 : 0) | bit5 | (c.flag_v ? 0x40 : 0) |
                   (c.n_value & 0x80));
}

// P as pulled: flags keep the bit as stored; bit 5 is ignored.
template <class R>
inline void unpack_p(R& c, uint8_t p) {
    c.flag_c = p & 0x01;
    c.z_value = (p & 0x02) ^ 0x02;
    c.flag_i = p & 0x04;
    c.flag_d = p & 0x08;
    c.flag_b = p & 0x10;
    c.flag_v = p & 0x40;
    c.n_value = p & 0x80;
}

// Power-on registers: A = X = Y = 0, S = $FF, I and B set, Z clear.
template <class R>
inline void reset_registers(R& c) {
    c.a = c.x = c.y = 0;
    c.s = 0xFF;
    c.flag_c = c.flag_d = c.flag_v = c.n_value = 0;
    c.z_value = 1;
    c.flag_i = 1;
    c.flag_b = 1;
}

// The registers in the order both state blocks store them; pc is the one 16-bit field.
template <class R, class U8, class U16>
inline void state_fields(R& c, U8 u8, U16 u16) {
    u8(c.a);
    u8(c.x);
    u8(c.y);
    u8(c.s);
    u16(c.pc);
    for (uint8_t* f : {&c.flag_c, &c.z_value, &c.flag_v, &c.flag_b, &c.flag_d, &c.flag_i, &c.n_value})
        u8(*f);
}

// ---- stack: page 1 of the work RAM, written then decremented ---------------------------

template <class C>
inline void push(uint8_t v) {
    C::ram()[0x100 + C::cpu.s] = v;
    C::cpu.s--;
}

template <class C>
inline uint8_t pull() {
    C::cpu.s++;
    return C::ram()[0x100 + C::cpu.s];
}

template <class C>
inline void push_word(uint16_t v) {
    push<C>(uint8_t(v >> 8));
    push<C>(uint8_t(v));
}

template <class C>
inline uint16_t pull_word() {
    const uint8_t lo = pull<C>();
    const uint8_t hi = pull<C>();
    return uint16_t(lo | hi << 8);
}

// Interrupt and BRK entry: the return address, P with the stored B, then I = 1 (and D = 0
// where the CPU clears it); gives the new pc, the word at the vector. Entry costs no
// cycles of its own.
template <class C>
inline uint16_t enter_interrupt(uint16_t ret, uint16_t vector) {
    auto& c = C::cpu;
    push_word<C>(ret);
    push<C>(pack_p(c));
    if constexpr (C::ENTRY_CLEARS_D) c.flag_d = 0;
    c.flag_i = 1;
    return C::word(vector);
}

// ---- ALU ----------------------------------------------------------------------------------

// Binary ADC; with C::DECIMAL and D set, the BCD adjust, which leaves V alone.
template <class C>
inline uint8_t adc(uint8_t a, uint8_t m) {
    auto& c = C::cpu;
    const unsigned cin = c.flag_c ? 1 : 0;
    const unsigned s = a + m + cin;
    uint8_t r = uint8_t(s);
    if (C::DECIMAL && c.flag_d) {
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
    set_nz<C>(r);
    return r;
}

// Binary SBC is ADC of the one's complement (C = no borrow).
template <class C>
inline uint8_t sbc(uint8_t a, uint8_t m) {
    auto& c = C::cpu;
    if (!(C::DECIMAL && c.flag_d)) return adc<C>(a, uint8_t(~m));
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
    set_nz<C>(uint8_t(t));
    return uint8_t(t);
}

template <class C>
inline uint8_t ora(uint8_t a, uint8_t m) {
    set_nz<C>(uint8_t(a | m));
    return uint8_t(a | m);
}

template <class C>
inline uint8_t and_(uint8_t a, uint8_t m) {
    set_nz<C>(uint8_t(a & m));
    return uint8_t(a & m);
}

template <class C>
inline uint8_t eor(uint8_t a, uint8_t m) {
    set_nz<C>(uint8_t(a ^ m));
    return uint8_t(a ^ m);
}

// Shifts and steps of the read-modify-write group: C = the bit shifted out, N and Z from
// the result; INC and DEC leave C alone.
template <class C>
inline uint8_t asl(uint8_t m) {
    C::cpu.flag_c = m >> 7;
    set_nz<C>(uint8_t(m << 1));
    return uint8_t(m << 1);
}

template <class C>
inline uint8_t rol(uint8_t m) {
    const uint8_t r = uint8_t(m << 1 | (C::cpu.flag_c ? 1 : 0));
    C::cpu.flag_c = m >> 7;
    set_nz<C>(r);
    return r;
}

template <class C>
inline uint8_t lsr(uint8_t m) {
    C::cpu.flag_c = m & 1;
    set_nz<C>(uint8_t(m >> 1));
    return uint8_t(m >> 1);
}

template <class C>
inline uint8_t ror(uint8_t m) {
    const uint8_t r = uint8_t(m >> 1 | (C::cpu.flag_c ? 0x80 : 0));
    C::cpu.flag_c = m & 1;
    set_nz<C>(r);
    return r;
}

template <class C>
inline uint8_t inc(uint8_t m) {
    set_nz<C>(uint8_t(m + 1));
    return uint8_t(m + 1);
}

template <class C>
inline uint8_t dec(uint8_t m) {
    set_nz<C>(uint8_t(m - 1));
    return uint8_t(m - 1);
}

// CMP, CPX, CPY: N and Z from r - m, C = no borrow.
template <class C>
inline void compare(uint8_t r, uint8_t m) {
    C::cpu.flag_c = r >= m;
    set_nz<C>(uint8_t(r - m));
}

// BIT and its relatives: N and V from m, Z from the masked byte.
template <class C>
inline void bit_test(uint8_t m, uint8_t masked) {
    C::cpu.n_value = m;
    C::cpu.flag_v = m & 0x40;
    C::cpu.z_value = masked;
}

// ---- addressing modes -------------------------------------------------------------------

// IZP is the 65C02's (zp); ACC is the accumulator form of the shifts and steps.
enum class Mode { IMM, ZP, ZPX, ZPY, ABS, ABSX, ABSY, IZX, IZY, IZP, ACC };

template <Mode M>
constexpr uint16_t mode_bytes() {
    if constexpr (M == Mode::ACC) return 1;
    else if constexpr (M == Mode::ABS || M == Mode::ABSX || M == Mode::ABSY) return 3;
    else return 2;
}

// Cycles of the read and store groups; no page-crossing penalty anywhere.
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

// RAM offset of a zero-page operand; indexing wraps within page 0.
template <class C, Mode M>
inline unsigned zp_addr(uint32_t f) {
    const unsigned op1 = (f >> 8) & 0xFF;
    if constexpr (M == Mode::ZP) return op1;
    else if constexpr (M == Mode::ZPX) return (op1 + C::cpu.x) & 0xFF;
    else return (op1 + C::cpu.y) & 0xFF;
}

// Effective address of an absolute or indirect operand (16-bit wrap).
template <class C, Mode M>
inline uint16_t abs_addr(uint32_t f) {
    const uint16_t abs = uint16_t(f >> 8);
    const unsigned op1 = (f >> 8) & 0xFF;
    if constexpr (M == Mode::ABS) return abs;
    else if constexpr (M == Mode::ABSX) return uint16_t(abs + C::cpu.x);
    else if constexpr (M == Mode::ABSY) return uint16_t(abs + C::cpu.y);
    else if constexpr (M == Mode::IZX) return C::zp_word((op1 + C::cpu.x) & 0xFF);
    else if constexpr (M == Mode::IZY) return uint16_t(C::zp_word(op1) + C::cpu.y);
    else return C::zp_word(op1);
}

// Zero-page modes read the RAM directly; the rest go through the CPU's data-read rule.
template <class C, Mode M>
inline uint8_t operand(uint32_t f, Hot& h) {
    if constexpr (M == Mode::IMM) return uint8_t(f >> 8);
    else if constexpr (is_zp_mode<M>()) return C::ram()[zp_addr<C, M>(f)];
    else return C::read(abs_addr<C, M>(f), Park<C>{h});
}

}  // namespace cpu65
