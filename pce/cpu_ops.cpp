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
    const uint8_t r = uint8_t(m | pce.cpu.a);
    bit_test<C>(m, r);
    return r;
}

uint8_t trb(uint8_t m) {
    const uint8_t r = uint8_t(m & ~pce.cpu.a);
    bit_test<C>(m, r);
    return r;
}

// RMBn / SMBn: clear / set bit n of a zero-page byte; no flags.
template <int BIT, bool SET>
void op_rsmb(uint32_t f, Hot& h) {
    h.pc = uint16_t(h.pc + 2);
    uint8_t& b = pce_cpu_ram()[(f >> 8) & 0xFF];
    if constexpr (SET) b = uint8_t(b | 1 << BIT);
    else b = uint8_t(b & ~(1 << BIT));
    h.cycles -= 7;
}

// BBRn / BBSn: test bit n of a zero-page byte, branch on op2; 6 cycles, 8 when taken.
template <int BIT, bool SET>
void op_bb(uint32_t f, Hot& h) {
    const uint16_t next = uint16_t(h.pc + 3);
    const bool bit = (pce_cpu_ram()[(f >> 8) & 0xFF] >> BIT) & 1;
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
    h.pc = pce_mem_word(uint16_t((f >> 8) + pce.cpu.x));
    h.cycles -= 7;
}

// The 22 undefined opcodes: reported, skipped as one byte, 5 cycles, no halt.
void op_undef(uint32_t f, Hot& h) {
    std::printf("Undefined Instruction %02X at %04X\n", unsigned(f & 0xFF), unsigned(h.pc));
    h.pc++;
    h.cycles -= 5;
}

// Read-modify-write of memory: a RAM byte in line; the hardware page and card banks out of
// line, so that the handler keeps nothing in registers across the calls they make.
template <class D, RmwOp OP>
[[gnu::noinline]] Hot rmw_far(uint16_t a, Hot h) {
    const uint8_t old = D::read(a, Park<D>{h});
    D::modify(a, old, OP(old), Park<D>{h});
    return h;
}

template <class D, RmwOp OP, Mode M>
void op_rmw_mem(uint32_t f, Hot& h) {
    if constexpr (M == ACC || is_zp_mode<M>()) {
        op_rmw<D, OP, M>(f, h);
    } else {
        advance<M>(h);
        const uint16_t a = abs_addr<D, M>(f);
        if (pce.mem.mpr[a >> 13] == PCE_BANK_RAM) {
            uint8_t& b = D::ram_at(a);
            b = OP(b);
        } else {
            h = rmw_far<D, OP>(a, h);
        }
        h.cycles -= 7;
    }
}

// The table in the chart's layout, once for each CPU description.
namespace window {
using D = Huc6280Window;
#include "pce/cpu_chart.inc"
}  // namespace window

namespace paged {
using D = Huc6280;
#include "pce/cpu_chart.inc"
}  // namespace paged

// The table of the description D. SET ($F4) goes on through the T table itself, without
// the budget test; TAM ($53) goes on with the description that its new mapping allows.
template <class D, const OpTable& BASE>
constexpr PceOpTable normal_table() {
    PceOpTable t = threaded_table<D, BASE>();
    t[0xF4] = pce_op_set<D>;
    t[0x53] = pce_op_tam_chain;
    return t;
}

}  // namespace

constexpr PceOpTable pce_op_table = normal_table<Huc6280Window, window::Table::BASE>();
constexpr PceOpTable pce_op_table_paged = normal_table<C, paged::Table::BASE>();
