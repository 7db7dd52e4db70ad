// 6502 core: the documented NMOS instructions and the 256-entry handler table. The
// handlers shared with the HuC6280 come from the 65xx family core; what is the 6502's
// own stays here: JMP (indirect) within one page, the idle opcode $02, and the silent
// undocumented opcodes.
#include "nes/cpu_internal.h"

namespace {

using C = Nes6502;
using namespace cpu65;
using enum Mode;
using enum Reg;
using enum Cond;

// The pointer's high byte comes from the same page: JMP ($10FF) reads $10FF and $1000.
void op_jmp_ind(uint32_t f, Hot& h) {
    const uint16_t p = uint16_t(f >> 8);
    const uint16_t hi = uint16_t((p & 0xFF00) | ((p + 1) & 0xFF));
    h.pc = uint16_t(nes_mem_peek(p) | nes_mem_peek(hi) << 8);
    h.cycles -= 6;
}

// $02 waits for the next NMI: the slice ends here and pc stays on the opcode, so every
// following slice lands on it again; NMI entry returns past it.
void op_idle(uint32_t, Hot& h) { h.cycles = -1; }

// The other undocumented opcodes: silent one-byte no-operations.
void op_undef(uint32_t, Hot& h) {
    h.pc++;
    h.cycles -= 5;
}

// The table, in the chart's layout; the names come from cpu65::Names.
struct Table : Names<C> {
    static constexpr Op idl = op_idle, jmi = op_jmp_ind, U = op_undef;

// clang-format off
static constexpr OpTable BASE = {
/* 0x */ brk,    alu<ORA, IZX>, idl, U, U,           alu<ORA, ZP>,  rmw<ASL, ZP>,  U, php, alu<ORA, IMM>,  rmw<ASL, ACC>, U, U,           alu<ORA, ABS>,  rmw<ASL, ABS>,  U,
/* 1x */ br<PL>, alu<ORA, IZY>, U,   U, U,           alu<ORA, ZPX>, rmw<ASL, ZPX>, U, clc, alu<ORA, ABSY>, U,             U, U,           alu<ORA, ABSX>, rmw<ASL, ABSX>, U,
/* 2x */ jsr,    alu<AND, IZX>, U,   U, bit<ZP>,     alu<AND, ZP>,  rmw<ROL, ZP>,  U, plp, alu<AND, IMM>,  rmw<ROL, ACC>, U, bit<ABS>,    alu<AND, ABS>,  rmw<ROL, ABS>,  U,
/* 3x */ br<MI>, alu<AND, IZY>, U,   U, U,           alu<AND, ZPX>, rmw<ROL, ZPX>, U, sec, alu<AND, ABSY>, U,             U, U,           alu<AND, ABSX>, rmw<ROL, ABSX>, U,
/* 4x */ rti,    alu<EOR, IZX>, U,   U, U,           alu<EOR, ZP>,  rmw<LSR, ZP>,  U, pha, alu<EOR, IMM>,  rmw<LSR, ACC>, U, jmp,         alu<EOR, ABS>,  rmw<LSR, ABS>,  U,
/* 5x */ br<VC>, alu<EOR, IZY>, U,   U, U,           alu<EOR, ZPX>, rmw<LSR, ZPX>, U, cli, alu<EOR, ABSY>, U,             U, U,           alu<EOR, ABSX>, rmw<LSR, ABSX>, U,
/* 6x */ rts,    alu<ADC, IZX>, U,   U, U,           alu<ADC, ZP>,  rmw<ROR, ZP>,  U, pla, alu<ADC, IMM>,  rmw<ROR, ACC>, U, jmi,         alu<ADC, ABS>,  rmw<ROR, ABS>,  U,
/* 7x */ br<VS>, alu<ADC, IZY>, U,   U, U,           alu<ADC, ZPX>, rmw<ROR, ZPX>, U, sei, alu<ADC, ABSY>, U,             U, U,           alu<ADC, ABSX>, rmw<ROR, ABSX>, U,
/* 8x */ U,      st<A, IZX>,    U,   U, st<Y, ZP>,   st<A, ZP>,     st<X, ZP>,     U, dey, U,              txa,           U, st<Y, ABS>,  st<A, ABS>,     st<X, ABS>,     U,
/* 9x */ br<CC>, st<A, IZY>,    U,   U, st<Y, ZPX>,  st<A, ZPX>,    st<X, ZPY>,    U, tya, st<A, ABSY>,    txs,           U, U,           st<A, ABSX>,    U,              U,
/* Ax */ ld<Y, IMM>, ld<A, IZX>, ld<X, IMM>, U, ld<Y, ZP>, ld<A, ZP>, ld<X, ZP>,   U, tay, ld<A, IMM>,     tax,           U, ld<Y, ABS>,  ld<A, ABS>,     ld<X, ABS>,     U,
/* Bx */ br<CS>, ld<A, IZY>,    U,   U, ld<Y, ZPX>,  ld<A, ZPX>,    ld<X, ZPY>,    U, clv, ld<A, ABSY>,    tsx,           U, ld<Y, ABSX>, ld<A, ABSX>,    ld<X, ABSY>,    U,
/* Cx */ cp<Y, IMM>, cp<A, IZX>, U,  U, cp<Y, ZP>,   cp<A, ZP>,     rmw<DEC, ZP>,  U, iny, cp<A, IMM>,     dex,           U, cp<Y, ABS>,  cp<A, ABS>,     rmw<DEC, ABS>,  U,
/* Dx */ br<NE>, cp<A, IZY>,    U,   U, U,           cp<A, ZPX>,    rmw<DEC, ZPX>, U, cld, cp<A, ABSY>,     U,             U, U,           cp<A, ABSX>,    rmw<DEC, ABSX>, U,
/* Ex */ cp<X, IMM>, alu<SBC, IZX>, U, U, cp<X, ZP>, alu<SBC, ZP>,  rmw<INC, ZP>,  U, inx, alu<SBC, IMM>,  nop,           U, cp<X, ABS>,  alu<SBC, ABS>,  rmw<INC, ABS>,  U,
/* Fx */ br<EQ>, alu<SBC, IZY>, U,   U, U,           alu<SBC, ZPX>, rmw<INC, ZPX>, U, sed, alu<SBC, ABSY>, U,             U, U,           alu<SBC, ABSX>, rmw<INC, ABSX>, U,
};
// clang-format on
};

}  // namespace

constexpr NesOpTable nes_op_table = threaded_table<C, Table::BASE>();
