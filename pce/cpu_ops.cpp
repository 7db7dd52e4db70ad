// HuC6280 core: the 65C02-level instructions and the 256-entry handler table. The
// handlers shared with the 6502 come from the 65xx family core; here are the 65C02
// additions it lacks (TSB, TRB, RMB, SMB, BBR, BBS, JMP (abs,X)), this chip's JMP
// (indirect) without a page wrap, its undefined opcodes, and its table, in which the
// HuC6280's own instructions (cpu_ext.cpp) have their places.
#include <cstdio>

#include "pce/cpu_internal.h"

namespace {

using C = Huc6280;
using namespace cpu65;
using enum Mode;
using enum Reg;
using enum Cond;

// TSB / TRB: N and V from the old byte, Z from the result, which is written back.
uint8_t tsb(uint8_t m) {
    const uint8_t r = uint8_t(m | pce_cpu.a);
    bit_test<C>(m, r);
    return r;
}

uint8_t trb(uint8_t m) {
    const uint8_t r = uint8_t(m & ~pce_cpu.a);
    bit_test<C>(m, r);
    return r;
}

// RMBn / SMBn: clear / set bit n of a zero-page byte; no flags.
template <int BIT, bool SET>
void op_rsmb(uint32_t f, Hot& h) {
    h.pc = uint16_t(h.pc + 2);
    uint8_t& b = pce_ram[(f >> 8) & 0xFF];
    if constexpr (SET) b = uint8_t(b | 1 << BIT);
    else b = uint8_t(b & ~(1 << BIT));
    h.cycles -= 7;
}

// BBRn / BBSn: test bit n of a zero-page byte, branch on op2; 6 cycles, 8 when taken.
template <int BIT, bool SET>
void op_bb(uint32_t f, Hot& h) {
    const uint16_t next = uint16_t(h.pc + 3);
    const bool bit = (pce_ram[(f >> 8) & 0xFF] >> BIT) & 1;
    if (bit == SET) {
        h.pc = uint16_t(next + int8_t(f >> 16));
        h.cycles -= 8;
    } else {
        h.pc = next;
        h.cycles -= 6;
    }
}

// JMP (abs) and (abs,X) read the word through the page pointers, with no page wrap.
void op_jmp_ind(uint32_t f, Hot& h) {
    h.pc = pce_mem_word(uint16_t(f >> 8));
    h.cycles -= 7;
}

void op_jmp_indx(uint32_t f, Hot& h) {
    h.pc = pce_mem_word(uint16_t((f >> 8) + pce_cpu.x));
    h.cycles -= 7;
}

// The 22 undefined opcodes: reported, skipped as one byte, 5 cycles, no halt.
void op_undef(uint32_t f, Hot& h) {
    std::printf("Undefined Instruction %02X at %04X\n", unsigned(f & 0xFF), unsigned(h.pc));
    h.pc++;
    h.cycles -= 5;
}

// The table, in the chart's layout; the shared names come from cpu65::Names.
struct Table : Names<C> {
    static constexpr RmwOp TSB = tsb, TRB = trb;
    template <int N> static constexpr Op rmb = op_rsmb<N, false>;
    template <int N> static constexpr Op smb = op_rsmb<N, true>;
    template <int N> static constexpr Op bbr = op_bb<N, false>;
    template <int N> static constexpr Op bbs = op_bb<N, true>;
    static constexpr Op jmi = op_jmp_ind, jmx = op_jmp_indx, U = op_undef;
    static constexpr Op sxy = pce_op_sxy, sax = pce_op_sax, say = pce_op_say, cla = pce_op_cla,
                             clx = pce_op_clx, cly = pce_op_cly, st0 = pce_op_st0, st1 = pce_op_st1,
                             st2 = pce_op_st2, tma = pce_op_tma, tam = pce_op_tam, csl = pce_op_csl,
                             csh = pce_op_csh, set = pce_op_set_body, bsr = pce_op_bsr, tii = pce_op_tii,
                             tdd = pce_op_tdd, tin = pce_op_tin, tia = pce_op_tia, tai = pce_op_tai;
    static constexpr Op tst_zp = pce_op_tst_zp, tst_abs = pce_op_tst_abs,
                             tst_zpx = pce_op_tst_zpx, tst_absx = pce_op_tst_absx;

// clang-format off
static constexpr OpTable BASE = {
/* 0x */ brk,        alu<ORA, IZX>, sxy,           st0,      rmw<TSB, ZP>, alu<ORA, ZP>,  rmw<ASL, ZP>,  rmb<0>, php, alu<ORA, IMM>,  rmw<ASL, ACC>, U, rmw<TSB, ABS>, alu<ORA, ABS>,  rmw<ASL, ABS>,  bbr<0>,
/* 1x */ br<PL>,     alu<ORA, IZY>, alu<ORA, IZP>, st1,      rmw<TRB, ZP>, alu<ORA, ZPX>, rmw<ASL, ZPX>, rmb<1>, clc, alu<ORA, ABSY>, rmw<INC, ACC>, U, rmw<TRB, ABS>, alu<ORA, ABSX>, rmw<ASL, ABSX>, bbr<1>,
/* 2x */ jsr,        alu<AND, IZX>, sax,           st2,      bit<ZP>,      alu<AND, ZP>,  rmw<ROL, ZP>,  rmb<2>, plp, alu<AND, IMM>,  rmw<ROL, ACC>, U, bit<ABS>,      alu<AND, ABS>,  rmw<ROL, ABS>,  bbr<2>,
/* 3x */ br<MI>,     alu<AND, IZY>, alu<AND, IZP>, U,        bit<ZPX>,     alu<AND, ZPX>, rmw<ROL, ZPX>, rmb<3>, sec, alu<AND, ABSY>, rmw<DEC, ACC>, U, bit<ABSX>,     alu<AND, ABSX>, rmw<ROL, ABSX>, bbr<3>,
/* 4x */ rti,        alu<EOR, IZX>, say,           tma,      bsr,          alu<EOR, ZP>,  rmw<LSR, ZP>,  rmb<4>, pha, alu<EOR, IMM>,  rmw<LSR, ACC>, U, jmp,           alu<EOR, ABS>,  rmw<LSR, ABS>,  bbr<4>,
/* 5x */ br<VC>,     alu<EOR, IZY>, alu<EOR, IZP>, tam,      csl,          alu<EOR, ZPX>, rmw<LSR, ZPX>, rmb<5>, cli, alu<EOR, ABSY>, phy,           U, U,             alu<EOR, ABSX>, rmw<LSR, ABSX>, bbr<5>,
/* 6x */ rts,        alu<ADC, IZX>, cla,           U,        st<ZERO, ZP>, alu<ADC, ZP>,  rmw<ROR, ZP>,  rmb<6>, pla, alu<ADC, IMM>,  rmw<ROR, ACC>, U, jmi,           alu<ADC, ABS>,  rmw<ROR, ABS>,  bbr<6>,
/* 7x */ br<VS>,     alu<ADC, IZY>, alu<ADC, IZP>, tii,      st<ZERO, ZPX>, alu<ADC, ZPX>, rmw<ROR, ZPX>, rmb<7>, sei, alu<ADC, ABSY>, ply,          U, jmx,           alu<ADC, ABSX>, rmw<ROR, ABSX>, bbr<7>,
/* 8x */ br<ALWAYS>, st<A, IZX>,    clx,           tst_zp,   st<Y, ZP>,    st<A, ZP>,     st<X, ZP>,     smb<0>, dey, bit<IMM>,       txa,           U, st<Y, ABS>,    st<A, ABS>,     st<X, ABS>,     bbs<0>,
/* 9x */ br<CC>,     st<A, IZY>,    st<A, IZP>,    tst_abs,  st<Y, ZPX>,   st<A, ZPX>,    st<X, ZPY>,    smb<1>, tya, st<A, ABSY>,    txs,           U, st<ZERO, ABS>, st<A, ABSX>,    st<ZERO, ABSX>, bbs<1>,
/* Ax */ ld<Y, IMM>, ld<A, IZX>,    ld<X, IMM>,    tst_zpx,  ld<Y, ZP>,    ld<A, ZP>,     ld<X, ZP>,     smb<2>, tay, ld<A, IMM>,     tax,           U, ld<Y, ABS>,    ld<A, ABS>,     ld<X, ABS>,     bbs<2>,
/* Bx */ br<CS>,     ld<A, IZY>,    ld<A, IZP>,    tst_absx, ld<Y, ZPX>,   ld<A, ZPX>,    ld<X, ZPY>,    smb<3>, clv, ld<A, ABSY>,    tsx,           U, ld<Y, ABSX>,   ld<A, ABSX>,    ld<X, ABSY>,    bbs<3>,
/* Cx */ cp<Y, IMM>, cp<A, IZX>,    cly,           tdd,      cp<Y, ZP>,    cp<A, ZP>,     rmw<DEC, ZP>,  smb<4>, iny, cp<A, IMM>,     dex,           U, cp<Y, ABS>,    cp<A, ABS>,     rmw<DEC, ABS>,  bbs<4>,
/* Dx */ br<NE>,     cp<A, IZY>,    cp<A, IZP>,    tin,      csh,          cp<A, ZPX>,    rmw<DEC, ZPX>, smb<5>, cld, cp<A, ABSY>,    phx,           U, U,             cp<A, ABSX>,    rmw<DEC, ABSX>, bbs<5>,
/* Ex */ cp<X, IMM>, alu<SBC, IZX>, U,             tia,      cp<X, ZP>,    alu<SBC, ZP>,  rmw<INC, ZP>,  smb<6>, inx, alu<SBC, IMM>,  nop,           U, cp<X, ABS>,    alu<SBC, ABS>,  rmw<INC, ABS>,  bbs<6>,
/* Fx */ br<EQ>,     alu<SBC, IZY>, alu<SBC, IZP>, tai,      set,          alu<SBC, ZPX>, rmw<INC, ZPX>, smb<7>, sed, alu<SBC, ABSY>, plx,           U, U,             alu<SBC, ABSX>, rmw<INC, ABSX>, bbs<7>,
};
// clang-format on
};

// The table of the fetch D. SET ($F4) goes on through the T table itself, without the
// budget test; TAM ($53) goes on with the fetch that its new mapping allows.
template <class D>
constexpr PceOpTable normal_table() {
    PceOpTable t = threaded_table<D, Table::BASE>();
    t[0xF4] = pce_op_set<D>;
    t[0x53] = pce_op_tam_chain;
    return t;
}

}  // namespace

constexpr PceOpTable pce_op_table = normal_table<C>();
constexpr PceOpTable pce_op_table_paged = normal_table<Huc6280Paged>();
