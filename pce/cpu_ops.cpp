// HuC6280 core: the 65C02-level instructions and the 256-entry handler table.
//
// Every handler advances pc past its instruction, does its work and subtracts its fixed
// cost; the run loop only tests the budget. No instruction pays for a page crossing.
#include <cstdio>
#include <utility>

#include "pce/cpu_internal.h"

namespace {

using namespace pce_core;
using enum Mode;

enum class Reg { A, X, Y, S, ZERO };

template <Reg R>
inline uint8_t& reg() {
    if constexpr (R == Reg::A) return pce_cpu.a;
    else if constexpr (R == Reg::X) return pce_cpu.x;
    else if constexpr (R == Reg::Y) return pce_cpu.y;
    else return pce_cpu.s;
}

template <Mode M>
inline void advance() {
    pce_cpu.pc = uint16_t(pce_cpu.pc + mode_bytes<M>());
}

// ---- read and store groups ------------------------------------------------------------

template <Alu O, Mode M>
void op_alu(uint32_t f) {
    advance<M>();
    pce_cpu.a = alu<O>(pce_cpu.a, operand<M>(f));
    pce_cpu.cycles_left -= read_cost<M>();
}

template <Mode M>
void op_sbc(uint32_t f) {
    advance<M>();
    pce_cpu.a = sbc(pce_cpu.a, operand<M>(f));
    pce_cpu.cycles_left -= read_cost<M>();
}

template <Reg R, Mode M>
void op_ld(uint32_t f) {
    advance<M>();
    const uint8_t v = operand<M>(f);
    reg<R>() = v;
    set_nz(v);
    pce_cpu.cycles_left -= read_cost<M>();
}

template <Reg R, Mode M>
void op_st(uint32_t f) {
    advance<M>();
    uint8_t v = 0;
    if constexpr (R != Reg::ZERO) v = reg<R>();
    if constexpr (is_zp_mode<M>()) pce_ram[zp_addr<M>(f)] = v;
    else mem_write(abs_addr<M>(f), v);
    pce_cpu.cycles_left -= read_cost<M>();
}

template <Reg R, Mode M>
void op_cmp(uint32_t f) {
    advance<M>();
    const uint8_t r = reg<R>();
    const uint8_t m = operand<M>(f);
    pce_cpu.flag_c = r >= m;
    set_nz(uint8_t(r - m));
    pce_cpu.cycles_left -= read_cost<M>();
}

// BIT, immediate included: N and V from M, Z from A AND M.
template <Mode M>
void op_bit(uint32_t f) {
    advance<M>();
    const uint8_t m = operand<M>(f);
    pce_cpu.n_value = m;
    pce_cpu.flag_v = m & 0x40;
    pce_cpu.z_value = pce_cpu.a & m;
    pce_cpu.cycles_left -= read_cost<M>();
}

// ---- read-modify-write ------------------------------------------------------------------

enum class Rmw { ASL, ROL, LSR, ROR, INC, DEC, TSB, TRB };

template <Rmw O>
inline uint8_t rmw(uint8_t m) {
    PceCpu& c = pce_cpu;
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
    } else if constexpr (O == Rmw::DEC) {
        r = uint8_t(m - 1);
    } else {
        // TSB / TRB: N and V from the old byte, Z from the result
        r = O == Rmw::TSB ? uint8_t(m | c.a) : uint8_t(m & ~c.a);
        c.n_value = m;
        c.flag_v = m & 0x40;
        c.z_value = r;
        return r;
    }
    set_nz(r);
    return r;
}

template <Rmw O, Mode M>
void op_rmw(uint32_t f) {
    advance<M>();
    if constexpr (M == ACC) {
        pce_cpu.a = rmw<O>(pce_cpu.a);
        pce_cpu.cycles_left -= 2;
    } else if constexpr (is_zp_mode<M>()) {
        uint8_t& b = pce_ram[zp_addr<M>(f)];
        b = rmw<O>(b);
        pce_cpu.cycles_left -= 6;
    } else {
        // the result lands in the card image too: only plain stores are dropped
        const uint16_t a = abs_addr<M>(f);
        mem_write_back(a, rmw<O>(mem_read(a)));
        pce_cpu.cycles_left -= 7;
    }
}

template <int BIT, bool SET>
void op_rsmb(uint32_t f) {
    pce_cpu.pc = uint16_t(pce_cpu.pc + 2);
    uint8_t& b = pce_ram[(f >> 8) & 0xFF];
    if constexpr (SET) b = uint8_t(b | 1 << BIT);
    else b = uint8_t(b & ~(1 << BIT));
    pce_cpu.cycles_left -= 7;
}

// ---- branches ---------------------------------------------------------------------------

enum class Cond { PL, MI, VC, VS, CC, CS, NE, EQ, RA };

template <Cond C>
inline bool taken() {
    const PceCpu& c = pce_cpu;
    if constexpr (C == Cond::PL) return !(c.n_value & 0x80);
    else if constexpr (C == Cond::MI) return c.n_value & 0x80;
    else if constexpr (C == Cond::VC) return !c.flag_v;
    else if constexpr (C == Cond::VS) return c.flag_v;
    else if constexpr (C == Cond::CC) return !c.flag_c;
    else if constexpr (C == Cond::CS) return c.flag_c;
    else if constexpr (C == Cond::NE) return c.z_value;
    else if constexpr (C == Cond::EQ) return !c.z_value;
    else return true;
}

template <Cond C>
void op_branch(uint32_t f) {
    const uint16_t next = uint16_t(pce_cpu.pc + 2);
    if (taken<C>()) {
        pce_cpu.pc = uint16_t(next + int8_t(f >> 8));
        pce_cpu.cycles_left -= C == Cond::RA ? 4 : 3;
    } else {
        pce_cpu.pc = next;
        pce_cpu.cycles_left -= 2;
    }
}

// BBRn / BBSn: test bit n of a zero-page byte, branch on op2.
template <int BIT, bool SET>
void op_bb(uint32_t f) {
    const uint16_t next = uint16_t(pce_cpu.pc + 3);
    const bool bit = (pce_ram[(f >> 8) & 0xFF] >> BIT) & 1;
    if (bit == SET) {
        pce_cpu.pc = uint16_t(next + int8_t(f >> 16));
        pce_cpu.cycles_left -= 8;
    } else {
        pce_cpu.pc = next;
        pce_cpu.cycles_left -= 6;
    }
}

// ---- control flow and stack -------------------------------------------------------------

void op_jmp(uint32_t f) {
    pce_cpu.pc = uint16_t(f >> 8);
    pce_cpu.cycles_left -= 4;
}

void op_jmp_ind(uint32_t f) {
    pce_cpu.pc = mem_word(uint16_t(f >> 8));
    pce_cpu.cycles_left -= 7;
}

void op_jmp_indx(uint32_t f) {
    pce_cpu.pc = mem_word(uint16_t((f >> 8) + pce_cpu.x));
    pce_cpu.cycles_left -= 7;
}

// JSR pushes the address of its own last byte; RTS adds the 1.
void op_jsr(uint32_t f) {
    const uint16_t ret = uint16_t(pce_cpu.pc + 2);
    push(uint8_t(ret >> 8));
    push(uint8_t(ret));
    pce_cpu.pc = uint16_t(f >> 8);
    pce_cpu.cycles_left -= 7;
}

void op_rts(uint32_t) {
    const uint8_t lo = pull();
    const uint8_t hi = pull();
    pce_cpu.pc = uint16_t((lo | hi << 8) + 1);
    pce_cpu.cycles_left -= 7;
}

void op_rti(uint32_t) {
    unpack_p(pull());
    const uint8_t lo = pull();
    const uint8_t hi = pull();
    pce_cpu.pc = uint16_t(lo | hi << 8);
    pce_cpu.cycles_left -= 7;
}

// BRK shares the IRQ2 vector at $FFF6; B is a stored flag, set here and by PHP.
void op_brk(uint32_t) {
    const uint16_t ret = uint16_t(pce_cpu.pc + 2);
    push(uint8_t(ret >> 8));
    push(uint8_t(ret));
    pce_cpu.flag_b = 1;
    push(pack_p());
    pce_cpu.flag_d = 0;
    pce_cpu.flag_i = 1;
    pce_cpu.pc = mem_word(0xFFF6);
    pce_cpu.cycles_left -= 8;
}

template <Reg R>
void op_push(uint32_t) {
    pce_cpu.pc++;
    push(reg<R>());
    pce_cpu.cycles_left -= 3;
}

template <Reg R>
void op_pull(uint32_t) {
    pce_cpu.pc++;
    const uint8_t v = pull();
    reg<R>() = v;
    set_nz(v);
    pce_cpu.cycles_left -= 3;
}

// PHP sets the stored B before pushing, so B reads set afterwards too.
void op_php(uint32_t) {
    pce_cpu.pc++;
    pce_cpu.flag_b = 1;
    push(pack_p());
    pce_cpu.cycles_left -= 3;
}

void op_plp(uint32_t) {
    pce_cpu.pc++;
    unpack_p(pull());
    pce_cpu.cycles_left -= 3;
}

// ---- implied ----------------------------------------------------------------------------

template <uint8_t PceCpu::*F, uint8_t V>
void op_flag(uint32_t) {
    pce_cpu.pc++;
    pce_cpu.*F = V;
    pce_cpu.cycles_left -= 2;
}

template <Reg FROM, Reg TO>
void op_transfer(uint32_t) {
    pce_cpu.pc++;
    const uint8_t v = reg<FROM>();
    reg<TO>() = v;
    if constexpr (TO != Reg::S) set_nz(v);
    pce_cpu.cycles_left -= 2;
}

template <Reg R, int D>
void op_step(uint32_t) {
    pce_cpu.pc++;
    const uint8_t v = uint8_t(reg<R>() + D);
    reg<R>() = v;
    set_nz(v);
    pce_cpu.cycles_left -= 2;
}

void op_nop(uint32_t) {
    pce_cpu.pc++;
    pce_cpu.cycles_left -= 2;
}

// The 22 undefined opcodes: reported, skipped as one byte, 5 cycles, no halt.
void op_undef(uint32_t f) {
    std::printf("Undefined Instruction %02X at %04X\n", unsigned(f & 0xFF), unsigned(pce_cpu.pc));
    pce_cpu.pc++;
    pce_cpu.cycles_left -= 5;
}

// Short names for the table.
constexpr Alu ORA = Alu::ORA, AND = Alu::AND, EOR = Alu::EOR, ADC = Alu::ADC;
constexpr Rmw ASL = Rmw::ASL, ROL = Rmw::ROL, LSR = Rmw::LSR, ROR = Rmw::ROR, INC = Rmw::INC,
              DEC = Rmw::DEC, TSB = Rmw::TSB, TRB = Rmw::TRB;
constexpr Reg A = Reg::A, X = Reg::X, Y = Reg::Y, S = Reg::S, Z = Reg::ZERO;

// clang-format off
constexpr PceOpTable BASE_TABLE = {
/* 0x */ op_brk,            op_alu<ORA, IZX>,  pce_op_sxy,        pce_op_st0,        op_rmw<TSB, ZP>,   op_alu<ORA, ZP>,   op_rmw<ASL, ZP>,   op_rsmb<0, false>,
         op_php,            op_alu<ORA, IMM>,  op_rmw<ASL, ACC>,  op_undef,          op_rmw<TSB, ABS>,  op_alu<ORA, ABS>,  op_rmw<ASL, ABS>,  op_bb<0, false>,
/* 1x */ op_branch<Cond::PL>, op_alu<ORA, IZY>, op_alu<ORA, IZP>, pce_op_st1,        op_rmw<TRB, ZP>,   op_alu<ORA, ZPX>,  op_rmw<ASL, ZPX>,  op_rsmb<1, false>,
         op_flag<&PceCpu::flag_c, 0>, op_alu<ORA, ABSY>, op_rmw<INC, ACC>, op_undef, op_rmw<TRB, ABS>, op_alu<ORA, ABSX>, op_rmw<ASL, ABSX>, op_bb<1, false>,
/* 2x */ op_jsr,            op_alu<AND, IZX>,  pce_op_sax,        pce_op_st2,        op_bit<ZP>,        op_alu<AND, ZP>,   op_rmw<ROL, ZP>,   op_rsmb<2, false>,
         op_plp,            op_alu<AND, IMM>,  op_rmw<ROL, ACC>,  op_undef,          op_bit<ABS>,       op_alu<AND, ABS>,  op_rmw<ROL, ABS>,  op_bb<2, false>,
/* 3x */ op_branch<Cond::MI>, op_alu<AND, IZY>, op_alu<AND, IZP>, op_undef,          op_bit<ZPX>,       op_alu<AND, ZPX>,  op_rmw<ROL, ZPX>,  op_rsmb<3, false>,
         op_flag<&PceCpu::flag_c, 1>, op_alu<AND, ABSY>, op_rmw<DEC, ACC>, op_undef, op_bit<ABSX>,     op_alu<AND, ABSX>, op_rmw<ROL, ABSX>, op_bb<3, false>,
/* 4x */ op_rti,            op_alu<EOR, IZX>,  pce_op_say,        pce_op_tma,        pce_op_bsr,        op_alu<EOR, ZP>,   op_rmw<LSR, ZP>,   op_rsmb<4, false>,
         op_push<A>,        op_alu<EOR, IMM>,  op_rmw<LSR, ACC>,  op_undef,          op_jmp,            op_alu<EOR, ABS>,  op_rmw<LSR, ABS>,  op_bb<4, false>,
/* 5x */ op_branch<Cond::VC>, op_alu<EOR, IZY>, op_alu<EOR, IZP>, pce_op_tam,        pce_op_csl,        op_alu<EOR, ZPX>,  op_rmw<LSR, ZPX>,  op_rsmb<5, false>,
         op_flag<&PceCpu::flag_i, 0>, op_alu<EOR, ABSY>, op_push<Y>,  op_undef,      op_undef,          op_alu<EOR, ABSX>, op_rmw<LSR, ABSX>, op_bb<5, false>,
/* 6x */ op_rts,            op_alu<ADC, IZX>,  pce_op_cla,        op_undef,          op_st<Z, ZP>,      op_alu<ADC, ZP>,   op_rmw<ROR, ZP>,   op_rsmb<6, false>,
         op_pull<A>,        op_alu<ADC, IMM>,  op_rmw<ROR, ACC>,  op_undef,          op_jmp_ind,        op_alu<ADC, ABS>,  op_rmw<ROR, ABS>,  op_bb<6, false>,
/* 7x */ op_branch<Cond::VS>, op_alu<ADC, IZY>, op_alu<ADC, IZP>, pce_op_tii,        op_st<Z, ZPX>,     op_alu<ADC, ZPX>,  op_rmw<ROR, ZPX>,  op_rsmb<7, false>,
         op_flag<&PceCpu::flag_i, 1>, op_alu<ADC, ABSY>, op_pull<Y>,  op_undef,      op_jmp_indx,       op_alu<ADC, ABSX>, op_rmw<ROR, ABSX>, op_bb<7, false>,
/* 8x */ op_branch<Cond::RA>, op_st<A, IZX>,   pce_op_clx,        pce_op_tst_zp,     op_st<Y, ZP>,      op_st<A, ZP>,      op_st<X, ZP>,      op_rsmb<0, true>,
         op_step<Y, -1>,    op_bit<IMM>,       op_transfer<X, A>, op_undef,          op_st<Y, ABS>,     op_st<A, ABS>,     op_st<X, ABS>,     op_bb<0, true>,
/* 9x */ op_branch<Cond::CC>, op_st<A, IZY>,   op_st<A, IZP>,     pce_op_tst_abs,    op_st<Y, ZPX>,     op_st<A, ZPX>,     op_st<X, ZPY>,     op_rsmb<1, true>,
         op_transfer<Y, A>, op_st<A, ABSY>,    op_transfer<X, S>, op_undef,          op_st<Z, ABS>,     op_st<A, ABSX>,    op_st<Z, ABSX>,    op_bb<1, true>,
/* Ax */ op_ld<Y, IMM>,     op_ld<A, IZX>,     op_ld<X, IMM>,     pce_op_tst_zpx,    op_ld<Y, ZP>,      op_ld<A, ZP>,      op_ld<X, ZP>,      op_rsmb<2, true>,
         op_transfer<A, Y>, op_ld<A, IMM>,     op_transfer<A, X>, op_undef,          op_ld<Y, ABS>,     op_ld<A, ABS>,     op_ld<X, ABS>,     op_bb<2, true>,
/* Bx */ op_branch<Cond::CS>, op_ld<A, IZY>,   op_ld<A, IZP>,     pce_op_tst_absx,   op_ld<Y, ZPX>,     op_ld<A, ZPX>,     op_ld<X, ZPY>,     op_rsmb<3, true>,
         op_flag<&PceCpu::flag_v, 0>, op_ld<A, ABSY>, op_transfer<S, X>, op_undef,   op_ld<Y, ABSX>,    op_ld<A, ABSX>,    op_ld<X, ABSY>,    op_bb<3, true>,
/* Cx */ op_cmp<Y, IMM>,    op_cmp<A, IZX>,    pce_op_cly,        pce_op_tdd,        op_cmp<Y, ZP>,     op_cmp<A, ZP>,     op_rmw<DEC, ZP>,   op_rsmb<4, true>,
         op_step<Y, 1>,     op_cmp<A, IMM>,    op_step<X, -1>,    op_undef,          op_cmp<Y, ABS>,    op_cmp<A, ABS>,    op_rmw<DEC, ABS>,  op_bb<4, true>,
/* Dx */ op_branch<Cond::NE>, op_cmp<A, IZY>,  op_cmp<A, IZP>,    pce_op_tin,        pce_op_csh,        op_cmp<A, ZPX>,    op_rmw<DEC, ZPX>,  op_rsmb<5, true>,
         op_flag<&PceCpu::flag_d, 0>, op_cmp<A, ABSY>, op_push<X>,    op_undef,      op_undef,          op_cmp<A, ABSX>,   op_rmw<DEC, ABSX>, op_bb<5, true>,
/* Ex */ op_cmp<X, IMM>,    op_sbc<IZX>,       op_undef,          pce_op_tia,        op_cmp<X, ZP>,     op_sbc<ZP>,        op_rmw<INC, ZP>,   op_rsmb<6, true>,
         op_step<X, 1>,     op_sbc<IMM>,       op_nop,            op_undef,          op_cmp<X, ABS>,    op_sbc<ABS>,       op_rmw<INC, ABS>,  op_bb<6, true>,
/* Fx */ op_branch<Cond::EQ>, op_sbc<IZY>,     op_sbc<IZP>,       pce_op_tai,        pce_op_set,        op_sbc<ZPX>,       op_rmw<INC, ZPX>,  op_rsmb<7, true>,
         op_flag<&PceCpu::flag_d, 1>, op_sbc<ABSY>, op_pull<X>,       op_undef,      op_undef,          op_sbc<ABSX>,      op_rmw<INC, ABSX>, op_bb<7, true>,
};
// clang-format on

}  // namespace

template <std::size_t... I>
static constexpr PceOpTable thread_table(std::index_sequence<I...>) {
    // SET ($F4) continues the chain through the T table itself
    return {(I == 0xF4 ? pce_op_set : pce_threaded<BASE_TABLE, I>)...};
}

constexpr PceOpTable pce_op_table = thread_table(std::make_index_sequence<256>());
