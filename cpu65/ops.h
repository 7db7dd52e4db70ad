// The 65xx family core: opcode handlers of the instructions the 6502 and the HuC6280
// share, and the builder of the threaded 256-entry handler table. Templates over the CPU
// description of cpu65/core.h, which for the handlers also gives:
//
//   C::table             the threaded handler table of the CPU
//   C::JMP_CYCLES, C::JSR_CYCLES, C::BRK_CYCLES   the costs that differ between CPUs
//   C::BRK_VECTOR        where BRK goes
//
// Every handler body advances pc past its instruction, does its work and subtracts its
// fixed cost; the threaded table adds the budget test and the jump to the next handler.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "cpu65/core.h"

namespace cpu65 {

// A handler body as the opcode chart has it; the fetched word holds the opcode at bits
// 0-7 and the next three bytes above it.
using Op = void (*)(uint32_t fetch, Hot& h);
using OpTable = std::array<Op, 256>;

// A threaded table entry: the body, the budget test and the jump to the next entry.
using Handler = void (*)(uint32_t fetch, uint16_t pc, int32_t cycles);
using HandlerTable = std::array<Handler, 256>;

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

template <Mode M>
inline void advance(Hot& h) {
    h.pc = uint16_t(h.pc + mode_bytes<M>());
}

// ---- threaded dispatch --------------------------------------------------------------------

// The chain ends: pc and the budget go back to the register file.
template <class C>
inline void end_chain(Hot h) {
    C::cpu.pc = h.pc;
    C::cpu.cycles_left = h.cycles;
}

// Each handler ends by testing the budget and jumping to the next instruction's handler
// itself. The chain ends when the budget goes negative, so its depth is bounded by one
// slice even where the compiler makes no tail call.
template <class C>
inline void next(Hot h) {
    if (h.cycles >= 0) {
        const uint32_t f = C::fetch32(h.pc);
        C::table[f & 0xFF](f, h.pc, h.cycles);
    } else {
        end_chain<C>(h);
    }
}

// The same as a handler's last statement. WebAssembly has no jump between functions but a
// tail call, which clang makes only of a call marked musttail; without it every handler of
// a slice nests a frame and returns through them all at its end (pc and the budget go on
// as the next handler's arguments, so its signature is the handler's).
#if defined(__wasm_tail_call__)
#define CPU65_GO_ON(C, h)                                                                      \
    do {                                                                                       \
        if ((h).cycles < 0) return end_chain<C>(h);                                            \
        const uint32_t go_on_fetch = C::fetch32((h).pc);                                       \
        [[clang::musttail]] return C::table[go_on_fetch & 0xFF](go_on_fetch, (h).pc, (h).cycles); \
    } while (0)
#else
#define CPU65_GO_ON(C, h) next<C>(h)
#endif

// Instructions from the register file's pc until the budget is negative.
template <class C>
inline void execute() {
    next<C>(Hot{C::cpu.pc, C::cpu.cycles_left});
}

// Flattened: a body used by several tables (the HuC6280 has two) is still inlined whole.
template <class C, Op BODY>
[[gnu::flatten]] void threaded(uint32_t f, uint16_t pc, int32_t cycles) {
    Hot h{pc, cycles};
    BODY(f, h);
    CPU65_GO_ON(C, h);
}

// Entry I of the threaded table runs BASE[I] inlined and then next().
template <class C, const OpTable& BASE, std::size_t... I>
constexpr HandlerTable thread_table(std::index_sequence<I...>) {
    return {threaded<C, BASE[I]>...};
}

// A one-byte FIRST whose next instruction is most often SECOND (opcode S): the fetched
// word already holds SECOND's opcode and operands, so when it is there and the budget
// test lets it start, SECOND runs in the same handler, one dispatch saved. SECOND must
// read no operand byte beyond its third. Where the word's next byte is not the one
// mapped after FIRST (C::next_in_word(pc) false: the end of a page whose successor may
// be another bank), SECOND goes through the ordinary fetch instead.
template <class C, Op FIRST, uint8_t S, Op SECOND>
[[gnu::flatten]] void paired(uint32_t f, uint16_t pc, int32_t cycles) {
    Hot h{pc, cycles};
    FIRST(f, h);
    if (uint8_t(f >> 8) == S && h.cycles >= 0 && C::next_in_word(pc)) SECOND(f >> 8, h);
    CPU65_GO_ON(C, h);
}

// CLC and SEC ($18, $38) go with ADC and SBC #imm ($69, $E9).
template <class C, const OpTable& BASE>
constexpr HandlerTable threaded_table() {
    HandlerTable t = thread_table<C, BASE>(std::make_index_sequence<256>());
    t[0x18] = paired<C, BASE[0x18], 0x69, BASE[0x69]>;
    t[0x38] = paired<C, BASE[0x38], 0xE9, BASE[0xE9]>;
    return t;
}

// ---- read and store groups ------------------------------------------------------------

// ORA, AND, EOR, ADC, SBC: A = A op M.
template <class C, AluOp OP, Mode M>
void op_alu(uint32_t f, Hot& h) {
    advance<M>(h);
    C::cpu.a = OP(C::cpu.a, operand<C, M>(f, h));
    h.cycles -= read_cost<M>();
}

template <class C, Reg R, Mode M>
void op_ld(uint32_t f, Hot& h) {
    advance<M>(h);
    const uint8_t v = operand<C, M>(f, h);
    reg<C, R>() = v;
    set_nz<C>(v);
    h.cycles -= read_cost<M>();
}

template <class C, Reg R, Mode M>
void op_st(uint32_t f, Hot& h) {
    advance<M>(h);
    uint8_t v = 0;
    if constexpr (R != Reg::ZERO) v = reg<C, R>();
    if constexpr (is_zp_mode<M>()) C::ram()[zp_addr<C, M>(f)] = v;
    else C::write(abs_addr<C, M>(f), v, Park<C>{h});
    h.cycles -= read_cost<M>();
}

template <class C, Reg R, Mode M>
void op_cmp(uint32_t f, Hot& h) {
    advance<M>(h);
    compare<C>(reg<C, R>(), operand<C, M>(f, h));
    h.cycles -= read_cost<M>();
}

// BIT: N and V from M, Z from A AND M.
template <class C, Mode M>
void op_bit(uint32_t f, Hot& h) {
    advance<M>(h);
    const uint8_t m = operand<C, M>(f, h);
    bit_test<C>(m, C::cpu.a & m);
    h.cycles -= read_cost<M>();
}

// ---- read-modify-write ------------------------------------------------------------------

// One data read; the result goes back through the CPU's own rule for that write.
template <class C, RmwOp OP, Mode M>
void op_rmw(uint32_t f, Hot& h) {
    advance<M>(h);
    if constexpr (M == Mode::ACC) {
        C::cpu.a = OP(C::cpu.a);
        h.cycles -= 2;
    } else if constexpr (is_zp_mode<M>()) {
        uint8_t& b = C::ram()[zp_addr<C, M>(f)];
        b = OP(b);
        h.cycles -= 6;
    } else {
        const uint16_t a = abs_addr<C, M>(f);
        const uint8_t old = C::read(a, Park<C>{h});
        C::modify(a, old, OP(old), Park<C>{h});
        h.cycles -= 7;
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
void op_branch(uint32_t f, Hot& h) {
    const uint16_t next = uint16_t(h.pc + 2);
    if (taken<C, K>()) {
        h.pc = uint16_t(next + int8_t(f >> 8));
        h.cycles -= K == Cond::ALWAYS ? 4 : 3;
    } else {
        h.pc = next;
        h.cycles -= 2;
    }
}

// ---- control flow and stack -------------------------------------------------------------

template <class C>
void op_jmp(uint32_t f, Hot& h) {
    h.pc = uint16_t(f >> 8);
    h.cycles -= C::JMP_CYCLES;
}

// JSR pushes the address of its own last byte; RTS adds the 1.
template <class C>
void op_jsr(uint32_t f, Hot& h) {
    push_word<C>(uint16_t(h.pc + 2));
    h.pc = uint16_t(f >> 8);
    h.cycles -= C::JSR_CYCLES;
}

template <class C>
void op_rts(uint32_t, Hot& h) {
    h.pc = uint16_t(pull_word<C>() + 1);
    h.cycles -= 7;
}

template <class C>
void op_rti(uint32_t, Hot& h) {
    unpack_p(C::cpu, pull<C>());
    h.pc = pull_word<C>();
    h.cycles -= 7;
}

// BRK skips a padding byte and enters like an interrupt; B is a stored flag, set here.
template <class C>
void op_brk(uint32_t, Hot& h) {
    C::cpu.flag_b = 1;
    h.pc = enter_interrupt<C>(uint16_t(h.pc + 2), C::BRK_VECTOR);
    h.cycles -= C::BRK_CYCLES;
}

// A one-byte instruction that loads register R with v: N and Z from v.
template <class C, Reg R>
inline void implied_load(Hot& h, uint8_t v, int32_t cost) {
    h.pc++;
    reg<C, R>() = v;
    set_nz<C>(v);
    h.cycles -= cost;
}

template <class C, Reg R>
void op_push(uint32_t, Hot& h) {
    h.pc++;
    push<C>(reg<C, R>());
    h.cycles -= 3;
}

template <class C, Reg R>
void op_pull(uint32_t, Hot& h) {
    implied_load<C, R>(h, pull<C>(), 3);
}

// PHP sets the stored B before pushing, so B reads set afterwards too.
template <class C>
void op_php(uint32_t, Hot& h) {
    h.pc++;
    C::cpu.flag_b = 1;
    push<C>(pack_p(C::cpu));
    h.cycles -= 3;
}

template <class C>
void op_plp(uint32_t, Hot& h) {
    h.pc++;
    unpack_p(C::cpu, pull<C>());
    h.cycles -= 3;
}

// ---- implied ----------------------------------------------------------------------------

// CLC SEC CLI SEI CLV CLD SED: F is the flag's field in the register file.
template <class C, auto F, uint8_t V>
void op_flag(uint32_t, Hot& h) {
    h.pc++;
    C::cpu.*F = V;
    h.cycles -= 2;
}

// TXS alone leaves the flags alone.
template <class C, Reg FROM, Reg TO>
void op_transfer(uint32_t, Hot& h) {
    if constexpr (TO == Reg::S) {
        h.pc++;
        C::cpu.s = reg<C, FROM>();
        h.cycles -= 2;
    } else {
        implied_load<C, TO>(h, reg<C, FROM>(), 2);
    }
}

// INX INY DEX DEY (and the 65C02's INC A, DEC A go through op_rmw).
template <class C, Reg R, int D>
void op_step(uint32_t, Hot& h) {
    implied_load<C, R>(h, uint8_t(reg<C, R>() + D), 2);
}

template <class C>
void op_nop(uint32_t, Hot& h) {
    h.pc++;
    h.cycles -= 2;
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
    template <AluOp OP, Mode M> static constexpr Op alu = op_alu<C, OP, M>;
    template <RmwOp OP, Mode M> static constexpr Op rmw = op_rmw<C, OP, M>;
    template <Reg X, Mode M> static constexpr Op ld = op_ld<C, X, M>;
    template <Reg X, Mode M> static constexpr Op st = op_st<C, X, M>;
    template <Reg X, Mode M> static constexpr Op cp = op_cmp<C, X, M>;
    template <Mode M> static constexpr Op bit = op_bit<C, M>;
    template <Cond K> static constexpr Op br = op_branch<C, K>;
    static constexpr Op brk = op_brk<C>, jsr = op_jsr<C>, rti = op_rti<C>, rts = op_rts<C>,
                             jmp = op_jmp<C>, php = op_php<C>, plp = op_plp<C>;
    static constexpr Op pha = op_push<C, Reg::A>, pla = op_pull<C, Reg::A>,
                             phx = op_push<C, Reg::X>, plx = op_pull<C, Reg::X>,
                             phy = op_push<C, Reg::Y>, ply = op_pull<C, Reg::Y>;
    static constexpr Op clc = op_flag<C, &R::flag_c, 0>, sec = op_flag<C, &R::flag_c, 1>,
                             cli = op_flag<C, &R::flag_i, 0>, sei = op_flag<C, &R::flag_i, 1>,
                             clv = op_flag<C, &R::flag_v, 0>, cld = op_flag<C, &R::flag_d, 0>,
                             sed = op_flag<C, &R::flag_d, 1>;
    static constexpr Op tax = op_transfer<C, Reg::A, Reg::X>, tay = op_transfer<C, Reg::A, Reg::Y>,
                             txa = op_transfer<C, Reg::X, Reg::A>, tya = op_transfer<C, Reg::Y, Reg::A>,
                             tsx = op_transfer<C, Reg::S, Reg::X>, txs = op_transfer<C, Reg::X, Reg::S>;
    static constexpr Op inx = op_step<C, Reg::X, 1>, iny = op_step<C, Reg::Y, 1>,
                             dex = op_step<C, Reg::X, -1>, dey = op_step<C, Reg::Y, -1>, nop = op_nop<C>;
};

}  // namespace cpu65
