// 6502 core: the documented NMOS instructions and the 256-entry handler table.
//
// Every handler advances pc past its instruction, does its work and subtracts its fixed
// cost; the run loop only tests the budget. No instruction pays for a page crossing.
#include <utility>

#include "nes/cpu_internal.h"

namespace {

using namespace nes_core;
using enum Mode;

enum class Reg { A, X, Y, S };

template <Reg R>
inline uint8_t& reg() {
    if constexpr (R == Reg::A) return nes_cpu.a;
    else if constexpr (R == Reg::X) return nes_cpu.x;
    else if constexpr (R == Reg::Y) return nes_cpu.y;
    else return nes_cpu.s;
}

template <Mode M>
inline void advance() {
    nes_cpu.pc = uint16_t(nes_cpu.pc + mode_bytes<M>());
}

// Binary ADC; in decimal mode a BCD adjust that leaves V alone.
inline uint8_t adc(uint8_t a, uint8_t m) {
    NesCpu& c = nes_cpu;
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
    NesCpu& c = nes_cpu;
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

// ---- read and store groups ------------------------------------------------------------

enum class Alu { ORA, AND, EOR, ADC, SBC };

template <Alu O, Mode M>
void op_alu(uint32_t f) {
    advance<M>();
    const uint8_t m = operand<M>(f);
    uint8_t& a = nes_cpu.a;
    if constexpr (O == Alu::ADC) a = adc(a, m);
    else if constexpr (O == Alu::SBC) a = sbc(a, m);
    else {
        if constexpr (O == Alu::ORA) a |= m;
        else if constexpr (O == Alu::AND) a &= m;
        else a ^= m;
        set_nz(a);
    }
    nes_cpu.cycles_left -= read_cost<M>();
}

template <Reg R, Mode M>
void op_ld(uint32_t f) {
    advance<M>();
    const uint8_t v = operand<M>(f);
    reg<R>() = v;
    set_nz(v);
    nes_cpu.cycles_left -= read_cost<M>();
}

template <Reg R, Mode M>
void op_st(uint32_t f) {
    advance<M>();
    const uint8_t v = reg<R>();
    if constexpr (is_zp_mode<M>()) nes_ram[zp_addr<M>(f)] = v;
    else mem_write(abs_addr<M>(f), v);
    nes_cpu.cycles_left -= read_cost<M>();
}

template <Reg R, Mode M>
void op_cmp(uint32_t f) {
    advance<M>();
    const uint8_t r = reg<R>();
    const uint8_t m = operand<M>(f);
    nes_cpu.flag_c = r >= m;
    set_nz(uint8_t(r - m));
    nes_cpu.cycles_left -= read_cost<M>();
}

template <Mode M>
void op_bit(uint32_t f) {
    advance<M>();
    const uint8_t m = operand<M>(f);
    nes_cpu.n_value = m;
    nes_cpu.flag_v = m & 0x40;
    nes_cpu.z_value = nes_cpu.a & m;
    nes_cpu.cycles_left -= read_cost<M>();
}

// ---- read-modify-write ------------------------------------------------------------------

enum class Rmw { ASL, ROL, LSR, ROR, INC, DEC };

template <Rmw O>
inline uint8_t rmw(uint8_t m) {
    NesCpu& c = nes_cpu;
    uint8_t r;
    if constexpr (O == Rmw::ASL) {
        c.flag_c = m >> 7;
        r = uint8_t(m << 1);
    } else if constexpr (O == Rmw::ROL) {
        r = uint8_t(m << 1 | (c.flag_c ? 1 : 0));
        c.flag_c = m >> 7;
    } else if constexpr (O == Rmw::LSR) {
        c.flag_c = m & 1;
        r = m >> 1;
    } else if constexpr (O == Rmw::ROR) {
        r = uint8_t(m >> 1 | (c.flag_c ? 0x80 : 0));
        c.flag_c = m & 1;
    } else if constexpr (O == Rmw::INC) {
        r = uint8_t(m + 1);
    } else {
        r = uint8_t(m - 1);
    }
    set_nz(r);
    return r;
}

// One read and one write, except on $8000-$FFFF: there the 6502 writes the old byte back
// before the new one, and the mapper sees both writes, on consecutive cycles.
template <Rmw O, Mode M>
void op_rmw(uint32_t f) {
    advance<M>();
    if constexpr (M == ACC) {
        nes_cpu.a = rmw<O>(nes_cpu.a);
        nes_cpu.cycles_left -= 2;
    } else if constexpr (is_zp_mode<M>()) {
        uint8_t& b = nes_ram[zp_addr<M>(f)];
        b = rmw<O>(b);
        nes_cpu.cycles_left -= 6;
    } else {
        const uint16_t a = abs_addr<M>(f);
        if (a >= 0x8000) {
            const uint8_t old = mem_peek(a);
            nes_mapper_write_pair(a, old, rmw<O>(old));
        } else {
            mem_write(a, rmw<O>(mem_read(a)));
        }
        nes_cpu.cycles_left -= 7;
    }
}

// ---- branches ---------------------------------------------------------------------------

enum class Cond { PL, MI, VC, VS, CC, CS, NE, EQ };

template <Cond C>
inline bool taken() {
    const NesCpu& c = nes_cpu;
    if constexpr (C == Cond::PL) return !(c.n_value & 0x80);
    else if constexpr (C == Cond::MI) return c.n_value & 0x80;
    else if constexpr (C == Cond::VC) return !c.flag_v;
    else if constexpr (C == Cond::VS) return c.flag_v;
    else if constexpr (C == Cond::CC) return !c.flag_c;
    else if constexpr (C == Cond::CS) return c.flag_c;
    else if constexpr (C == Cond::NE) return c.z_value;
    else return !c.z_value;
}

template <Cond C>
void op_branch(uint32_t f) {
    const uint16_t next = uint16_t(nes_cpu.pc + 2);
    if (taken<C>()) {
        nes_cpu.pc = uint16_t(next + int8_t(f >> 8));
        nes_cpu.cycles_left -= 3;
    } else {
        nes_cpu.pc = next;
        nes_cpu.cycles_left -= 2;
    }
}

// ---- control flow and stack -------------------------------------------------------------

void op_jmp(uint32_t f) {
    nes_cpu.pc = uint16_t(f >> 8);
    nes_cpu.cycles_left -= 3;
}

// The pointer's high byte comes from the same page: JMP ($10FF) reads $10FF and $1000.
void op_jmp_ind(uint32_t f) {
    const uint16_t p = uint16_t(f >> 8);
    const uint16_t hi = uint16_t((p & 0xFF00) | ((p + 1) & 0xFF));
    nes_cpu.pc = uint16_t(mem_peek(p) | mem_peek(hi) << 8);
    nes_cpu.cycles_left -= 6;
}

// JSR pushes the address of its own last byte; RTS adds the 1.
void op_jsr(uint32_t f) {
    const uint16_t ret = uint16_t(nes_cpu.pc + 2);
    push(uint8_t(ret >> 8));
    push(uint8_t(ret));
    nes_cpu.pc = uint16_t(f >> 8);
    nes_cpu.cycles_left -= 6;
}

void op_rts(uint32_t) {
    const uint8_t lo = pull();
    const uint8_t hi = pull();
    nes_cpu.pc = uint16_t((lo | hi << 8) + 1);
    nes_cpu.cycles_left -= 7;
}

void op_rti(uint32_t) {
    nes_cpu_unpack_p(pull());
    const uint8_t lo = pull();
    const uint8_t hi = pull();
    nes_cpu.pc = uint16_t(lo | hi << 8);
    nes_cpu.cycles_left -= 7;
}

// BRK skips a padding byte and shares the IRQ vector; B is a stored flag, set here.
void op_brk(uint32_t) {
    const uint16_t ret = uint16_t(nes_cpu.pc + 2);
    push(uint8_t(ret >> 8));
    push(uint8_t(ret));
    nes_cpu.flag_b = 1;
    push(nes_cpu_pack_p());
    nes_cpu.flag_d = 0;
    nes_cpu.flag_i = 1;
    nes_cpu.pc = mem_word(0xFFFE);
    nes_cpu.cycles_left -= 7;
}

template <Reg R>
void op_push(uint32_t) {
    nes_cpu.pc++;
    push(reg<R>());
    nes_cpu.cycles_left -= 3;
}

void op_pla(uint32_t) {
    nes_cpu.pc++;
    nes_cpu.a = pull();
    set_nz(nes_cpu.a);
    nes_cpu.cycles_left -= 3;
}

void op_php(uint32_t) {
    nes_cpu.pc++;
    nes_cpu.flag_b = 1;
    push(nes_cpu_pack_p());
    nes_cpu.cycles_left -= 3;
}

void op_plp(uint32_t) {
    nes_cpu.pc++;
    nes_cpu_unpack_p(pull());
    nes_cpu.cycles_left -= 3;
}

// ---- implied ----------------------------------------------------------------------------

template <uint8_t NesCpu::*F, uint8_t V>
void op_flag(uint32_t) {
    nes_cpu.pc++;
    nes_cpu.*F = V;
    nes_cpu.cycles_left -= 2;
}

template <Reg FROM, Reg TO>
void op_transfer(uint32_t) {
    nes_cpu.pc++;
    const uint8_t v = reg<FROM>();
    reg<TO>() = v;
    if constexpr (TO != Reg::S) set_nz(v);
    nes_cpu.cycles_left -= 2;
}

template <Reg R, int D>
void op_step(uint32_t) {
    nes_cpu.pc++;
    const uint8_t v = uint8_t(reg<R>() + D);
    reg<R>() = v;
    set_nz(v);
    nes_cpu.cycles_left -= 2;
}

void op_nop(uint32_t) {
    nes_cpu.pc++;
    nes_cpu.cycles_left -= 2;
}

// $02 waits for the next NMI: the slice ends here and pc stays on the opcode, so every
// following slice lands on it again; NMI entry returns past it.
void op_idle(uint32_t) { nes_cpu.cycles_left = -1; }

// The other undocumented opcodes: silent one-byte no-operations.
void op_undef(uint32_t) {
    nes_cpu.pc++;
    nes_cpu.cycles_left -= 5;
}

constexpr Alu ORA = Alu::ORA, AND = Alu::AND, EOR = Alu::EOR, ADC = Alu::ADC, SBC = Alu::SBC;
constexpr Rmw ASL = Rmw::ASL, ROL = Rmw::ROL, LSR = Rmw::LSR, ROR = Rmw::ROR, INC = Rmw::INC,
              DEC = Rmw::DEC;
constexpr Reg A = Reg::A, X = Reg::X, Y = Reg::Y, S = Reg::S;
constexpr NesOpHandler U = op_undef;

// clang-format off
constexpr NesOpTable BASE_TABLE = {
/* 0x */ op_brk,              op_alu<ORA, IZX>,  op_idle,           U, U,                 op_alu<ORA, ZP>,   op_rmw<ASL, ZP>,   U,
         op_php,              op_alu<ORA, IMM>,  op_rmw<ASL, ACC>,  U, U,                 op_alu<ORA, ABS>,  op_rmw<ASL, ABS>,  U,
/* 1x */ op_branch<Cond::PL>, op_alu<ORA, IZY>,  U,                 U, U,                 op_alu<ORA, ZPX>,  op_rmw<ASL, ZPX>,  U,
         op_flag<&NesCpu::flag_c, 0>, op_alu<ORA, ABSY>, U,         U, U,                 op_alu<ORA, ABSX>, op_rmw<ASL, ABSX>, U,
/* 2x */ op_jsr,              op_alu<AND, IZX>,  U,                 U, op_bit<ZP>,        op_alu<AND, ZP>,   op_rmw<ROL, ZP>,   U,
         op_plp,              op_alu<AND, IMM>,  op_rmw<ROL, ACC>,  U, op_bit<ABS>,       op_alu<AND, ABS>,  op_rmw<ROL, ABS>,  U,
/* 3x */ op_branch<Cond::MI>, op_alu<AND, IZY>,  U,                 U, U,                 op_alu<AND, ZPX>,  op_rmw<ROL, ZPX>,  U,
         op_flag<&NesCpu::flag_c, 1>, op_alu<AND, ABSY>, U,         U, U,                 op_alu<AND, ABSX>, op_rmw<ROL, ABSX>, U,
/* 4x */ op_rti,              op_alu<EOR, IZX>,  U,                 U, U,                 op_alu<EOR, ZP>,   op_rmw<LSR, ZP>,   U,
         op_push<A>,          op_alu<EOR, IMM>,  op_rmw<LSR, ACC>,  U, op_jmp,            op_alu<EOR, ABS>,  op_rmw<LSR, ABS>,  U,
/* 5x */ op_branch<Cond::VC>, op_alu<EOR, IZY>,  U,                 U, U,                 op_alu<EOR, ZPX>,  op_rmw<LSR, ZPX>,  U,
         op_flag<&NesCpu::flag_i, 0>, op_alu<EOR, ABSY>, U,         U, U,                 op_alu<EOR, ABSX>, op_rmw<LSR, ABSX>, U,
/* 6x */ op_rts,              op_alu<ADC, IZX>,  U,                 U, U,                 op_alu<ADC, ZP>,   op_rmw<ROR, ZP>,   U,
         op_pla,              op_alu<ADC, IMM>,  op_rmw<ROR, ACC>,  U, op_jmp_ind,        op_alu<ADC, ABS>,  op_rmw<ROR, ABS>,  U,
/* 7x */ op_branch<Cond::VS>, op_alu<ADC, IZY>,  U,                 U, U,                 op_alu<ADC, ZPX>,  op_rmw<ROR, ZPX>,  U,
         op_flag<&NesCpu::flag_i, 1>, op_alu<ADC, ABSY>, U,         U, U,                 op_alu<ADC, ABSX>, op_rmw<ROR, ABSX>, U,
/* 8x */ U,                   op_st<A, IZX>,     U,                 U, op_st<Y, ZP>,      op_st<A, ZP>,      op_st<X, ZP>,      U,
         op_step<Y, -1>,      U,                 op_transfer<X, A>, U, op_st<Y, ABS>,     op_st<A, ABS>,     op_st<X, ABS>,     U,
/* 9x */ op_branch<Cond::CC>, op_st<A, IZY>,     U,                 U, op_st<Y, ZPX>,     op_st<A, ZPX>,     op_st<X, ZPY>,     U,
         op_transfer<Y, A>,   op_st<A, ABSY>,    op_transfer<X, S>, U, U,                 op_st<A, ABSX>,    U,                 U,
/* Ax */ op_ld<Y, IMM>,       op_ld<A, IZX>,     op_ld<X, IMM>,     U, op_ld<Y, ZP>,      op_ld<A, ZP>,      op_ld<X, ZP>,      U,
         op_transfer<A, Y>,   op_ld<A, IMM>,     op_transfer<A, X>, U, op_ld<Y, ABS>,     op_ld<A, ABS>,     op_ld<X, ABS>,     U,
/* Bx */ op_branch<Cond::CS>, op_ld<A, IZY>,     U,                 U, op_ld<Y, ZPX>,     op_ld<A, ZPX>,     op_ld<X, ZPY>,     U,
         op_flag<&NesCpu::flag_v, 0>, op_ld<A, ABSY>, op_transfer<S, X>, U, op_ld<Y, ABSX>, op_ld<A, ABSX>,  op_ld<X, ABSY>,    U,
/* Cx */ op_cmp<Y, IMM>,      op_cmp<A, IZX>,    U,                 U, op_cmp<Y, ZP>,     op_cmp<A, ZP>,     op_rmw<DEC, ZP>,   U,
         op_step<Y, 1>,       op_cmp<A, IMM>,    op_step<X, -1>,    U, op_cmp<Y, ABS>,    op_cmp<A, ABS>,    op_rmw<DEC, ABS>,  U,
/* Dx */ op_branch<Cond::NE>, op_cmp<A, IZY>,    U,                 U, U,                 op_cmp<A, ZPX>,    op_rmw<DEC, ZPX>,  U,
         op_flag<&NesCpu::flag_d, 0>, op_cmp<A, ABSY>, U,           U, U,                 op_cmp<A, ABSX>,   op_rmw<DEC, ABSX>, U,
/* Ex */ op_cmp<X, IMM>,      op_alu<SBC, IZX>,  U,                 U, op_cmp<X, ZP>,     op_alu<SBC, ZP>,   op_rmw<INC, ZP>,   U,
         op_step<X, 1>,       op_alu<SBC, IMM>,  op_nop,            U, op_cmp<X, ABS>,    op_alu<SBC, ABS>,  op_rmw<INC, ABS>,  U,
/* Fx */ op_branch<Cond::EQ>, op_alu<SBC, IZY>,  U,                 U, U,                 op_alu<SBC, ZPX>,  op_rmw<INC, ZPX>,  U,
         op_flag<&NesCpu::flag_d, 1>, op_alu<SBC, ABSY>, U,         U, U,                 op_alu<SBC, ABSX>, op_rmw<INC, ABSX>, U,
};
// clang-format on

}  // namespace

template <std::size_t... I>
static constexpr NesOpTable thread_table(std::index_sequence<I...>) {
    return {nes_threaded<BASE_TABLE, I>...};
}

constexpr NesOpTable nes_op_table = thread_table(std::make_index_sequence<256>());
