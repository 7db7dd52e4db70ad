// The 65xx family core: opcode handlers of the instructions the 6502 and the HuC6280
// share, and the builder of the threaded 256-entry handler table. Templates over the CPU
// description of cpu65/core.h, which for the handlers also gives:
//
//   C::table             the threaded handler table of the CPU
//   C::JMP_CYCLES, C::JSR_CYCLES, C::BRK_CYCLES   the costs that differ between CPUs
//   C::BRK_VECTOR        where BRK goes
//
// Every handler advances pc past its instruction, does its work and subtracts its fixed
// cost; the threaded table adds the budget test and the jump to the next handler.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "cpu65/core.h"

namespace cpu65 {

// The fetched word: opcode at bits 0-7, the next three bytes above it.
using Handler = void (*)(uint32_t fetch);
using OpTable = std::array<Handler, 256>;

using AluOp = uint8_t (*)(uint8_t lhs, uint8_t m);
using RmwOp = uint8_t (*)(uint8_t m);

// ZERO is the 65C02's STZ source.
enum class Reg { A, X, Y, S, ZERO };

template <class C, Reg R>
inline uint8_t& reg() {
    if constexpr (R == Reg::A) return C::cpu.a;
    else if constexpr (R == Reg::X) return C::cpu.x;
    else if constexpr (R == Reg::Y) return C::cpu.y;
    else return C::cpu.s;
}

// ---- threaded dispatch --------------------------------------------------------------------

template <class C>
inline void dispatch(uint32_t f) {
    C::table[f & 0xFF](f);
}

// Each handler ends by testing the budget and jumping to the next instruction's handler
// itself. The chain ends when the budget goes negative, so its depth is bounded by one
// slice even where the compiler makes no tail call.
template <class C>
inline void next() {
    if (C::cpu.cycles_left >= 0) dispatch<C>(C::fetch32(C::cpu.pc));
}

template <class C, const OpTable& BASE, std::size_t I>
void threaded(uint32_t f) {
    constexpr Handler h = BASE[I];
    h(f);
    next<C>();
}

// Entry I of the threaded table runs BASE[I] inlined and then next(); an opcode for which
// C::chains_itself(I) holds goes on to the next instruction by itself and is used as it is.
template <class C, const OpTable& BASE, std::size_t... I>
constexpr OpTable thread_table(std::index_sequence<I...>) {
    return {(C::chains_itself(I) ? BASE[I] : threaded<C, BASE, I>)...};
}

template <class C, const OpTable& BASE>
constexpr OpTable threaded_table() {
    return thread_table<C, BASE>(std::make_index_sequence<256>());
}

// ---- read and store groups ------------------------------------------------------------

// ORA, AND, EOR, ADC, SBC: A = A op M.
template <class C, AluOp OP, Mode M>
void op_alu(uint32_t f) {
    advance<C, M>();
    C::cpu.a = OP(C::cpu.a, operand<C, M>(f));
    C::cpu.cycles_left -= read_cost<M>();
}

template <class C, Reg R, Mode M>
void op_ld(uint32_t f) {
    advance<C, M>();
    const uint8_t v = operand<C, M>(f);
    reg<C, R>() = v;
    set_nz<C>(v);
    C::cpu.cycles_left -= read_cost<M>();
}

template <class C, Reg R, Mode M>
void op_st(uint32_t f) {
    advance<C, M>();
    uint8_t v = 0;
    if constexpr (R != Reg::ZERO) v = reg<C, R>();
    if constexpr (is_zp_mode<M>()) C::ram()[zp_addr<C, M>(f)] = v;
    else C::write(abs_addr<C, M>(f), v);
    C::cpu.cycles_left -= read_cost<M>();
}

template <class C, Reg R, Mode M>
void op_cmp(uint32_t f) {
    advance<C, M>();
    compare<C>(reg<C, R>(), operand<C, M>(f));
    C::cpu.cycles_left -= read_cost<M>();
}

// BIT: N and V from M, Z from A AND M.
template <class C, Mode M>
void op_bit(uint32_t f) {
    advance<C, M>();
    const uint8_t m = operand<C, M>(f);
    bit_test<C>(m, C::cpu.a & m);
    C::cpu.cycles_left -= read_cost<M>();
}

// ---- read-modify-write ------------------------------------------------------------------

// One data read; the result goes back through the CPU's own rule for that write.
template <class C, RmwOp OP, Mode M>
void op_rmw(uint32_t f) {
    advance<C, M>();
    if constexpr (M == Mode::ACC) {
        C::cpu.a = OP(C::cpu.a);
        C::cpu.cycles_left -= 2;
    } else if constexpr (is_zp_mode<M>()) {
        uint8_t& b = C::ram()[zp_addr<C, M>(f)];
        b = OP(b);
        C::cpu.cycles_left -= 6;
    } else {
        const uint16_t a = abs_addr<C, M>(f);
        const uint8_t old = C::read(a);
        C::modify(a, old, OP(old));
        C::cpu.cycles_left -= 7;
    }
}

// ---- branches ---------------------------------------------------------------------------

// ALWAYS is the 65C02's BRA.
enum class Cond { PL, MI, VC, VS, CC, CS, NE, EQ, ALWAYS };

template <class C, Cond K>
inline bool taken() {
    const auto& c = C::cpu;
    if constexpr (K == Cond::PL) return !(c.n_value & 0x80);
    else if constexpr (K == Cond::MI) return c.n_value & 0x80;
    else if constexpr (K == Cond::VC) return !c.flag_v;
    else if constexpr (K == Cond::VS) return c.flag_v;
    else if constexpr (K == Cond::CC) return !c.flag_c;
    else if constexpr (K == Cond::CS) return c.flag_c;
    else if constexpr (K == Cond::NE) return c.z_value;
    else if constexpr (K == Cond::EQ) return !c.z_value;
    else return true;
}

// 2 cycles, 3 when taken (BRA 4); the target is relative to the next instruction.
template <class C, Cond K>
void op_branch(uint32_t f) {
    const uint16_t next = uint16_t(C::cpu.pc + 2);
    if (taken<C, K>()) {
        C::cpu.pc = uint16_t(next + int8_t(f >> 8));
        C::cpu.cycles_left -= K == Cond::ALWAYS ? 4 : 3;
    } else {
        C::cpu.pc = next;
        C::cpu.cycles_left -= 2;
    }
}

// ---- control flow and stack -------------------------------------------------------------

template <class C>
void op_jmp(uint32_t f) {
    C::cpu.pc = uint16_t(f >> 8);
    C::cpu.cycles_left -= C::JMP_CYCLES;
}

// JSR pushes the address of its own last byte; RTS adds the 1.
template <class C>
void op_jsr(uint32_t f) {
    push_word<C>(uint16_t(C::cpu.pc + 2));
    C::cpu.pc = uint16_t(f >> 8);
    C::cpu.cycles_left -= C::JSR_CYCLES;
}

template <class C>
void op_rts(uint32_t) {
    C::cpu.pc = uint16_t(pull_word<C>() + 1);
    C::cpu.cycles_left -= 7;
}

template <class C>
void op_rti(uint32_t) {
    unpack_p(C::cpu, pull<C>());
    C::cpu.pc = pull_word<C>();
    C::cpu.cycles_left -= 7;
}

// BRK skips a padding byte and enters like an interrupt; B is a stored flag, set here.
template <class C>
void op_brk(uint32_t) {
    C::cpu.flag_b = 1;
    enter_interrupt<C>(uint16_t(C::cpu.pc + 2), C::BRK_VECTOR);
    C::cpu.cycles_left -= C::BRK_CYCLES;
}

template <class C, Reg R>
void op_push(uint32_t) {
    C::cpu.pc++;
    push<C>(reg<C, R>());
    C::cpu.cycles_left -= 3;
}

template <class C, Reg R>
void op_pull(uint32_t) {
    C::cpu.pc++;
    const uint8_t v = pull<C>();
    reg<C, R>() = v;
    set_nz<C>(v);
    C::cpu.cycles_left -= 3;
}

// PHP sets the stored B before pushing, so B reads set afterwards too.
template <class C>
void op_php(uint32_t) {
    C::cpu.pc++;
    C::cpu.flag_b = 1;
    push<C>(pack_p(C::cpu));
    C::cpu.cycles_left -= 3;
}

template <class C>
void op_plp(uint32_t) {
    C::cpu.pc++;
    unpack_p(C::cpu, pull<C>());
    C::cpu.cycles_left -= 3;
}

// ---- implied ----------------------------------------------------------------------------

// CLC SEC CLI SEI CLV CLD SED: F is the flag's field in the register file.
template <class C, auto F, uint8_t V>
void op_flag(uint32_t) {
    C::cpu.pc++;
    C::cpu.*F = V;
    C::cpu.cycles_left -= 2;
}

// TXS alone leaves the flags alone.
template <class C, Reg FROM, Reg TO>
void op_transfer(uint32_t) {
    C::cpu.pc++;
    const uint8_t v = reg<C, FROM>();
    reg<C, TO>() = v;
    if constexpr (TO != Reg::S) set_nz<C>(v);
    C::cpu.cycles_left -= 2;
}

// INX INY DEX DEY (and the 65C02's INC A, DEC A go through op_rmw).
template <class C, Reg R, int D>
void op_step(uint32_t) {
    C::cpu.pc++;
    const uint8_t v = uint8_t(reg<C, R>() + D);
    reg<C, R>() = v;
    set_nz<C>(v);
    C::cpu.cycles_left -= 2;
}

template <class C>
void op_nop(uint32_t) {
    C::cpu.pc++;
    C::cpu.cycles_left -= 2;
}

// ---- short names for a CPU's handler table ----------------------------------------------

// A CPU's table is written inside a struct derived from Names<C>, so its rows read like an
// opcode chart: alu<ORA, IZX>, rmw<ASL, ZP>, st<A, ABS>, br<NE>, php, tax.
template <class C>
struct Names {
    using R = std::remove_reference_t<decltype(C::cpu)>;
    static constexpr AluOp ORA = ora<C>, AND = and_<C>, EOR = eor<C>, ADC = adc<C>, SBC = sbc<C>;
    static constexpr RmwOp ASL = asl<C>, ROL = rol<C>, LSR = lsr<C>, ROR = ror<C>, INC = inc<C>,
                           DEC = dec<C>;
    template <AluOp OP, Mode M> static constexpr Handler alu = op_alu<C, OP, M>;
    template <RmwOp OP, Mode M> static constexpr Handler rmw = op_rmw<C, OP, M>;
    template <Reg X, Mode M> static constexpr Handler ld = op_ld<C, X, M>;
    template <Reg X, Mode M> static constexpr Handler st = op_st<C, X, M>;
    template <Reg X, Mode M> static constexpr Handler cp = op_cmp<C, X, M>;
    template <Mode M> static constexpr Handler bit = op_bit<C, M>;
    template <Cond K> static constexpr Handler br = op_branch<C, K>;
    static constexpr Handler brk = op_brk<C>, jsr = op_jsr<C>, rti = op_rti<C>, rts = op_rts<C>,
                             jmp = op_jmp<C>, php = op_php<C>, plp = op_plp<C>;
    static constexpr Handler pha = op_push<C, Reg::A>, pla = op_pull<C, Reg::A>,
                             phx = op_push<C, Reg::X>, plx = op_pull<C, Reg::X>,
                             phy = op_push<C, Reg::Y>, ply = op_pull<C, Reg::Y>;
    static constexpr Handler clc = op_flag<C, &R::flag_c, 0>, sec = op_flag<C, &R::flag_c, 1>,
                             cli = op_flag<C, &R::flag_i, 0>, sei = op_flag<C, &R::flag_i, 1>,
                             clv = op_flag<C, &R::flag_v, 0>, cld = op_flag<C, &R::flag_d, 0>,
                             sed = op_flag<C, &R::flag_d, 1>;
    static constexpr Handler tax = op_transfer<C, Reg::A, Reg::X>, tay = op_transfer<C, Reg::A, Reg::Y>,
                             txa = op_transfer<C, Reg::X, Reg::A>, tya = op_transfer<C, Reg::Y, Reg::A>,
                             tsx = op_transfer<C, Reg::S, Reg::X>, txs = op_transfer<C, Reg::X, Reg::S>;
    static constexpr Handler inx = op_step<C, Reg::X, 1>, iny = op_step<C, Reg::Y, 1>,
                             dex = op_step<C, Reg::X, -1>, dey = op_step<C, Reg::Y, -1>, nop = op_nop<C>;
};

}  // namespace cpu65
