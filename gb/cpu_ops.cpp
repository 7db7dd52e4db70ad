// GAMEBOY CPU: the instruction handlers, the main and CB-prefixed handler tables, and the
// length and clock bytes of the fetch step.
//
// The step has already advanced pc past the instruction and paid its base clocks, in
// clocks of 4.194304 MHz; a conditional transfer pays its extra clocks when it is taken. Where the opcode's bits name the
// operand (r = bits 2-0 or 5-3: B C D E H L (HL) A; rp = bits 5-4: BC DE HL SP), one
// template decodes them at compile time.
#include <cstdio>
#include <utility>

#include "base/machine.h"
#include "gb/color.h"
#include "gb/cpu_internal.h"

namespace {

using namespace gb_core;

// ---- operands -------------------------------------------------------------------------------

template <int R>
[[gnu::always_inline]] inline uint8_t get8(GbRun& r) {
    if constexpr (R == 0) return uint8_t(r.bc >> 8);
    else if constexpr (R == 1) return uint8_t(r.bc);
    else if constexpr (R == 2) return uint8_t(gb.cpu.de >> 8);
    else if constexpr (R == 3) return uint8_t(gb.cpu.de);
    else if constexpr (R == 4) return uint8_t(r.hl >> 8);
    else if constexpr (R == 5) return uint8_t(r.hl);
    else if constexpr (R == 6) return read(r.hl, r);
    else return r.a;
}

// On a pair below $10000, in its own width (the chain's 32-bit words need no truncation).
template <class T>
inline void set_hi(T& rp, uint8_t v) { rp = T((rp & 0x00FFu) | uint32_t(v) << 8); }
template <class T>
inline void set_lo(T& rp, uint8_t v) { rp = T((rp & 0xFF00u) | v); }

template <int R>
[[gnu::always_inline]] inline void set8(uint8_t v, GbRun& r) {
    if constexpr (R == 0) set_hi(r.bc, v);
    else if constexpr (R == 1) set_lo(r.bc, v);
    else if constexpr (R == 2) set_hi(gb.cpu.de, v);
    else if constexpr (R == 3) set_lo(gb.cpu.de, v);
    else if constexpr (R == 4) set_hi(r.hl, v);
    else if constexpr (R == 5) set_lo(r.hl, v);
    else if constexpr (R == 6) write(r.hl, v, r);
    else r.a = v;
}

template <int P>
[[gnu::always_inline]] inline decltype(auto) rp(GbRun& r) {
    if constexpr (P == 0) return (r.bc);
    else if constexpr (P == 1) return (gb.cpu.de);
    else if constexpr (P == 2) return (r.hl);
    else return (gb.cpu.sp);
}

// ---- 8-bit loads --------------------------------------------------------------------------

// 40-7F except 76 (HALT). LD B,B and LD D,D change nothing; GBDK's tools take them as a
// breakpoint and a message marker, which the debugging tools can be told of.
template <int OP>
[[gnu::always_inline]] inline void op_ld_r_r(uint32_t, GbRun& r) {
    if constexpr (OP == 0x40 || OP == 0x52) {
        if (machine_run.hook.marker) out(r, [] { machine_run.hook.marker(uint8_t(OP), uint16_t(gb.cpu.pc - 1)); });
    } else {
        set8<(OP >> 3) & 7>(get8<OP & 7>(r), r);
    }
}

// 06, 0E, ... 3E
template <int OP>
[[gnu::always_inline]] inline void op_ld_r_imm(uint32_t f, GbRun& r) {
    set8<(OP >> 3) & 7>(imm8(f), r);
}

// 02, 12, 22, 32 / 0A, 1A, 2A, 3A: (BC) (DE) (HL+) (HL-); HL steps after the access
template <int OP>
[[gnu::always_inline]] inline void op_ld_ind(uint32_t, GbRun& r) {
    constexpr int P = (OP >> 4) & 3;
    const uint16_t addr = P == 0 ? r.bc : P == 1 ? gb.cpu.de : r.hl;
    if constexpr (OP & 0x08) r.a = read(addr, r);
    else write(addr, r.a, r);
    if constexpr (P == 2) r.hl = uint16_t(r.hl + 1);
    if constexpr (P == 3) r.hl = uint16_t(r.hl - 1);
}

[[gnu::always_inline]] inline void op_ldh_store(uint32_t f, GbRun& r) { write_high(imm8(f), r.a, r); }
[[gnu::always_inline]] inline void op_ldh_load(uint32_t f, GbRun& r) { r.a = read_high(imm8(f), r); }
[[gnu::always_inline]] inline void op_ldc_store(uint32_t, GbRun& r) { write_high(uint8_t(r.bc), r.a, r); }
[[gnu::always_inline]] inline void op_ldc_load(uint32_t, GbRun& r) { r.a = read_high(uint8_t(r.bc), r); }
[[gnu::always_inline]] inline void op_ld_abs_store(uint32_t f, GbRun& r) { write(imm16(f), r.a, r); }
[[gnu::always_inline]] inline void op_ld_abs_load(uint32_t f, GbRun& r) { r.a = read(imm16(f), r); }

// ---- 16-bit loads and arithmetic -----------------------------------------------------------

template <int OP>
[[gnu::always_inline]] inline void op_ld_rp_imm(uint32_t f, GbRun& r) {
    rp<(OP >> 4) & 3>(r) = imm16(f);
}

template <int OP>
[[gnu::always_inline]] inline void op_inc_rp(uint32_t, GbRun& r) {
    auto& p = rp<(OP >> 4) & 3>(r);
    p = uint16_t(p + 1);
}

template <int OP>
[[gnu::always_inline]] inline void op_dec_rp(uint32_t, GbRun& r) {
    auto& p = rp<(OP >> 4) & 3>(r);
    p = uint16_t(p - 1);
}

// H is the carry out of bit 11, Z is left alone.
template <int OP>
[[gnu::always_inline]] inline void op_add_hl(uint32_t, GbRun& r) {
    GbCpu& c = gb.cpu;
    const uint16_t v = rp<(OP >> 4) & 3>(r);
    const uint32_t sum = uint32_t(r.hl) + v;
    c.flag_h = uint8_t(((r.hl >> 8) ^ (v >> 8) ^ (sum >> 8)) & 0x10);
    c.flag_c = uint8_t(sum >> 16);
    c.flag_n = 0;
    r.hl = uint16_t(sum);
}

[[gnu::always_inline]] inline void op_ld_nn_sp(uint32_t f, GbRun& r) {
    const uint16_t a = imm16(f);
    write(a, uint8_t(gb.cpu.sp), r);
    write(uint16_t(a + 1), uint8_t(gb.cpu.sp >> 8), r);
}

[[gnu::always_inline]] inline void op_ld_sp_hl(uint32_t, GbRun& r) { gb.cpu.sp = r.hl; }
// SP + e for ADD SP,e and LD HL,SP+e: H and C are the carries out of bits 3 and 7 of the
// low byte's unsigned addition, Z and N are cleared.
inline uint16_t sp_plus(uint32_t f) {
    GbCpu& c = gb.cpu;
    const unsigned e = imm8(f), lo = c.sp & 0xFF;
    c.flag_h = uint8_t((lo ^ e ^ (lo + e)) & 0x10);
    c.flag_c = uint8_t((lo + e) >> 8);
    c.flag_n = 0;
    c.z_value = 1;
    return uint16_t(c.sp + int8_t(e));
}
[[gnu::always_inline]] inline void op_add_sp(uint32_t f, GbRun&) { gb.cpu.sp = sp_plus(f); }
[[gnu::always_inline]] inline void op_ld_hl_sp(uint32_t f, GbRun& r) { r.hl = sp_plus(f); }

// C1 D1 E1 F1 / C5 D5 E5 F5: BC DE HL AF
template <int OP>
[[gnu::always_inline]] inline void op_push(uint32_t, GbRun& r) {
    constexpr int P = (OP >> 4) & 3;
    if constexpr (P == 3) push16(uint16_t(r.a << 8 | gb_cpu_pack_f()), r);
    else push16(rp<P>(r), r);
}

template <int OP>
[[gnu::always_inline]] inline void op_pop(uint32_t, GbRun& r) {
    constexpr int P = (OP >> 4) & 3;
    const uint16_t v = pop16(r);
    if constexpr (P == 3) {
        r.a = uint8_t(v >> 8);
        gb_cpu_unpack_f(uint8_t(v));
    } else {
        rp<P>(r) = v;
    }
}

// ---- 8-bit arithmetic ------------------------------------------------------------------------

// Operation numbers as in bits 5-3: ADD ADC SUB SBC AND XOR OR CP.
template <int OP>
[[gnu::always_inline]] inline void alu(uint8_t m, GbRun& run) {
    GbCpu& c = gb.cpu;
    const unsigned a = run.a;
    if constexpr (OP <= 3) {
        const unsigned cin = (OP == 1 || OP == 3) ? c.flag_c : 0;
        const bool sub = OP >= 2;
        const unsigned r = sub ? a - m - cin : a + m + cin;
        c.flag_h = uint8_t((a ^ m ^ r) & 0x10);
        c.flag_c = uint8_t((r >> 8) & 1);
        c.flag_n = sub;
        const unsigned mm = sub ? unsigned(uint8_t(~m)) : m;
        c.flag_v = uint8_t((~(a ^ mm) & (a ^ r) & 0x80) ? 1 : 0);
        c.z_value = uint8_t(r);
        run.a = uint8_t(r);
    } else if constexpr (OP == 7) {
        const unsigned r = a - m;
        c.flag_h = uint8_t((a ^ m ^ r) & 0x10);
        c.flag_c = uint8_t((r >> 8) & 1);
        c.flag_n = 1;
        c.flag_v = uint8_t((~(a ^ uint8_t(~m)) & (a ^ r) & 0x80) ? 1 : 0);
        c.z_value = uint8_t(r);
    } else {
        const uint8_t r = OP == 4 ? uint8_t(a & m) : OP == 5 ? uint8_t(a ^ m) : uint8_t(a | m);
        c.flag_h = OP == 4;
        c.flag_c = 0;
        c.flag_n = 0;
        c.z_value = r;
        run.a = r;
    }
}

// 80-BF
template <int OP>
[[gnu::always_inline]] inline void op_alu_r(uint32_t, GbRun& r) {
    alu<(OP >> 3) & 7>(get8<OP & 7>(r), r);
}

// C6, CE, ... FE
template <int OP>
[[gnu::always_inline]] inline void op_alu_imm(uint32_t f, GbRun& r) {
    alu<(OP >> 3) & 7>(imm8(f), r);
}

// 04, 0C, ... 3C
template <int OP>
[[gnu::always_inline]] inline void op_inc_r(uint32_t, GbRun& r) {
    constexpr int R = (OP >> 3) & 7;
    GbCpu& c = gb.cpu;
    const uint8_t v = get8<R>(r);
    const uint8_t n = uint8_t(v + 1);
    c.flag_h = uint8_t((v ^ n) & 0x10);
    c.flag_n = 0;
    c.z_value = n;
    set8<R>(n, r);
}

// 05, 0D, ... 3D: N set, H the borrow out of bit 4 (the low nibble was 0).
template <int OP>
[[gnu::always_inline]] inline void op_dec_r(uint32_t, GbRun& r) {
    constexpr int R = (OP >> 3) & 7;
    GbCpu& c = gb.cpu;
    const uint8_t v = get8<R>(r);
    const uint8_t n = uint8_t(v - 1);
    c.flag_h = uint8_t((v ^ n) & 0x10);
    c.flag_n = 1;
    c.z_value = n;
    set8<R>(n, r);
}

// ---- rotates and shifts (CB group 0, and 07 0F 17 1F on A) ----------------------------------

// Operation numbers as in bits 5-3 of the CB byte: RLC RRC RL RR SLA SRA SWAP SRL.
template <int OP>
inline uint8_t shift(uint8_t v) {
    GbCpu& c = gb.cpu;
    uint8_t r;
    if constexpr (OP == 6) {
        r = uint8_t(v << 4 | v >> 4);  // SWAP
        c.flag_c = 0;
    } else if constexpr (OP == 0) {
        r = uint8_t(v << 1 | v >> 7);
        c.flag_c = v >> 7;
    } else if constexpr (OP == 1) {
        r = uint8_t(v >> 1 | v << 7);
        c.flag_c = v & 1;
    } else if constexpr (OP == 2) {
        r = uint8_t(v << 1 | c.flag_c);
        c.flag_c = v >> 7;
    } else if constexpr (OP == 3) {
        r = uint8_t(v >> 1 | c.flag_c << 7);
        c.flag_c = v & 1;
    } else if constexpr (OP == 4) {
        r = uint8_t(v << 1);
        c.flag_c = v >> 7;
    } else if constexpr (OP == 5) {
        r = uint8_t((v >> 1) | (v & 0x80));
        c.flag_c = v & 1;
    } else {
        r = v >> 1;
        c.flag_c = v & 1;
    }
    c.flag_n = 0;
    c.flag_h = 0;
    c.z_value = r;
    return r;
}

// RLCA RRCA RLA RRA rotate A as their CB forms do but always clear Z.
template <int OP>
[[gnu::always_inline]] inline void op_rot_a(uint32_t, GbRun& r) {
    r.a = shift<(OP >> 3) & 3>(r.a);
    gb.cpu.z_value = 1;
}

// Decimal adjust after an addition (N clear) or a subtraction (N set): Z from the result,
// H cleared, C set by an addition past 99 and kept by a subtraction.
[[gnu::always_inline]] inline void op_daa(uint32_t, GbRun& r) {
    GbCpu& c = gb.cpu;
    unsigned a = r.a;
    if (!c.flag_n) {
        if (c.flag_c || a > 0x99) {
            a += 0x60;
            c.flag_c = 1;
        }
        if (c.flag_h || (a & 0x0F) > 0x09) a += 0x06;
    } else {
        if (c.flag_c) a -= 0x60;
        if (c.flag_h) a -= 0x06;
    }
    r.a = uint8_t(a);
    c.z_value = uint8_t(a);
    c.flag_h = 0;
}

[[gnu::always_inline]] inline void op_cpl(uint32_t, GbRun& r) {
    r.a = uint8_t(~r.a);
    gb.cpu.flag_n = 1;
    gb.cpu.flag_h = 1;
}

[[gnu::always_inline]] inline void op_scf(uint32_t, GbRun&) {
    gb.cpu.flag_c = 1;
    gb.cpu.flag_n = gb.cpu.flag_h = 0;
}

[[gnu::always_inline]] inline void op_ccf(uint32_t, GbRun&) {
    gb.cpu.flag_c ^= 1;
    gb.cpu.flag_n = gb.cpu.flag_h = 0;
}

// ---- transfers -------------------------------------------------------------------------------

// Condition numbers as in bits 4-3: NZ Z NC C; 4 = always.
template <int CC>
inline bool taken() {
    if constexpr (CC == 0) return gb.cpu.z_value != 0;
    else if constexpr (CC == 1) return gb.cpu.z_value == 0;
    else if constexpr (CC == 2) return !gb.cpu.flag_c;
    else if constexpr (CC == 3) return gb.cpu.flag_c;
    else return true;
}

// The clocks a conditional form takes beyond its base when taken; the unconditional
// forms' base clocks are their whole.
template <int CC>
inline void pay_taken(GbRun& r, int32_t extra) {
    if constexpr (CC != 4) r.left -= extra;
}

// JR 12, JR cc 12 taken and 8 not
template <int CC>
[[gnu::always_inline]] inline void op_jr(uint32_t f, GbRun& r) {
    if (taken<CC>()) {
        r.pc = (r.pc + uint32_t(int8_t(imm8(f)))) & 0xFFFF;
        pay_taken<CC>(r, 4);
    }
}

// JP 16, JP cc 16 taken and 12 not
template <int CC>
[[gnu::always_inline]] inline void op_jp(uint32_t f, GbRun& r) {
    if (taken<CC>()) {
        r.pc = imm16(f);
        pay_taken<CC>(r, 4);
    }
}

// CALL 24, CALL cc 24 taken and 12 not
template <int CC>
[[gnu::always_inline]] inline void op_call(uint32_t f, GbRun& r) {
    if (taken<CC>()) {
        const uint16_t target = imm16(f);
        push16(uint16_t(r.pc), r);
        r.pc = target;
        pay_taken<CC>(r, 12);
    }
}

// RET 16, RET cc 20 taken and 8 not
template <int CC>
[[gnu::always_inline]] inline void op_ret(uint32_t, GbRun& r) {
    if (taken<CC>()) {
        r.pc = pop16(r);
        pay_taken<CC>(r, 12);
    }
}

[[gnu::always_inline]] inline void op_reti(uint32_t, GbRun& r) {
    r.pc = pop16(r);
    out(r, gb_cpu_settle);
    gb.cpu.int_disable = 0;
}

[[gnu::always_inline]] inline void op_jp_hl(uint32_t, GbRun& r) { r.pc = r.hl; }

template <int OP>
[[gnu::always_inline]] inline void op_rst(uint32_t, GbRun& r) {
    push16(uint16_t(r.pc), r);
    r.pc = uint16_t(OP & 0x38);
}

// ---- control ---------------------------------------------------------------------------------

[[gnu::always_inline]] inline void op_nop(uint32_t, GbRun&) {}
// HALT does nothing here, nor STOP but the colour console's speed switch: execution simply
// goes on.
[[gnu::always_inline]] inline void op_halt(uint32_t, GbRun&) {}
[[gnu::always_inline]] inline void op_stop(uint32_t, GbRun& r) { out(r, gb_color_stop); }
[[gnu::always_inline]] inline void op_di(uint32_t, GbRun&) { gb.cpu.int_disable = 1; }
[[gnu::always_inline]] inline void op_ei(uint32_t, GbRun& r) {
    out(r, gb_cpu_settle);
    gb.cpu.int_disable = 0;
}

// Reported and skipped as one byte of no clocks.
template <int OP>
[[gnu::always_inline]] inline void op_undef(uint32_t, GbRun&) {
    std::printf("Undefined Instruction %02X\n", unsigned(OP));
}

// The CB set's clocks, the prefix's included: 8 on a register, 16 on (HL), BIT n,(HL) 12.
constexpr int32_t cb_clocks(unsigned op) { return (op & 7) != 6 ? 8 : (op >> 6) == 1 ? 12 : 16; }

// ---- CB set: bits 7-6 group (shift, BIT, RES, SET), 5-3 operation or bit, 2-0 operand --------

template <int OP>
[[gnu::always_inline]] inline void op_cb_any(uint32_t, GbRun& r) {
    constexpr int R = OP & 7, N = (OP >> 3) & 7;
    if constexpr (OP < 0x40) {
        set8<R>(shift<N>(get8<R>(r)), r);
    } else if constexpr (OP < 0x80) {
        gb.cpu.z_value = get8<R>(r) & (1 << N);
        gb.cpu.flag_n = 0;
        gb.cpu.flag_h = 1;
    } else if constexpr (OP < 0xC0) {
        set8<R>(uint8_t(get8<R>(r) & ~(1 << N)), r);
    } else {
        set8<R>(uint8_t(get8<R>(r) | 1 << N), r);
    }
}

// The bare handlers: pc advanced and base clocks paid in the GbRun they are given.
using GbBare = void (*)(uint32_t fetch, GbRun& r);
using GbBareTable = std::array<GbBare, 256>;

template <std::size_t... I>
constexpr GbBareTable cb_table(std::index_sequence<I...>) {
    return {op_cb_any<int(I)>...};
}
constexpr GbBareTable CB_TABLE = cb_table(std::make_index_sequence<256>());

// The stepping table's CB entry (the threaded one has a table of its own below).
void op_cb(uint32_t f, GbRun& r) {
    const uint8_t op = imm8(f);
    r.left -= cb_clocks(op);
    r.paid = uint8_t(cb_clocks(op));
    CB_TABLE[op](f, r);
}

// Short names for the table.
template <int OP> constexpr GbBare LD = op_ld_r_r<OP>;
template <int OP> constexpr GbBare AL = op_alu_r<OP>;

}  // namespace

// clang-format off
constexpr GbBareTable OP_TABLE = {
/* 0x */ op_nop,          op_ld_rp_imm<0x01>, op_ld_ind<0x02>, op_inc_rp<0x03>, op_inc_r<0x04>,  op_dec_r<0x05>,  op_ld_r_imm<0x06>, op_rot_a<0x07>,
         op_ld_nn_sp,     op_add_hl<0x09>,  op_ld_ind<0x0A>,   op_dec_rp<0x0B>, op_inc_r<0x0C>,  op_dec_r<0x0D>,  op_ld_r_imm<0x0E>, op_rot_a<0x0F>,
/* 1x */ op_stop,         op_ld_rp_imm<0x11>, op_ld_ind<0x12>, op_inc_rp<0x13>, op_inc_r<0x14>,  op_dec_r<0x15>,  op_ld_r_imm<0x16>, op_rot_a<0x17>,
         op_jr<4>,        op_add_hl<0x19>,  op_ld_ind<0x1A>,   op_dec_rp<0x1B>, op_inc_r<0x1C>,  op_dec_r<0x1D>,  op_ld_r_imm<0x1E>, op_rot_a<0x1F>,
/* 2x */ op_jr<0>,        op_ld_rp_imm<0x21>, op_ld_ind<0x22>, op_inc_rp<0x23>, op_inc_r<0x24>,  op_dec_r<0x25>,  op_ld_r_imm<0x26>, op_daa,
         op_jr<1>,        op_add_hl<0x29>,  op_ld_ind<0x2A>,   op_dec_rp<0x2B>, op_inc_r<0x2C>,  op_dec_r<0x2D>,  op_ld_r_imm<0x2E>, op_cpl,
/* 3x */ op_jr<2>,        op_ld_rp_imm<0x31>, op_ld_ind<0x32>, op_inc_rp<0x33>, op_inc_r<0x34>,  op_dec_r<0x35>,  op_ld_r_imm<0x36>, op_scf,
         op_jr<3>,        op_add_hl<0x39>,  op_ld_ind<0x3A>,   op_dec_rp<0x3B>, op_inc_r<0x3C>,  op_dec_r<0x3D>,  op_ld_r_imm<0x3E>, op_ccf,
/* 4x */ LD<0x40>, LD<0x41>, LD<0x42>, LD<0x43>, LD<0x44>, LD<0x45>, LD<0x46>, LD<0x47>,
         LD<0x48>, LD<0x49>, LD<0x4A>, LD<0x4B>, LD<0x4C>, LD<0x4D>, LD<0x4E>, LD<0x4F>,
/* 5x */ LD<0x50>, LD<0x51>, LD<0x52>, LD<0x53>, LD<0x54>, LD<0x55>, LD<0x56>, LD<0x57>,
         LD<0x58>, LD<0x59>, LD<0x5A>, LD<0x5B>, LD<0x5C>, LD<0x5D>, LD<0x5E>, LD<0x5F>,
/* 6x */ LD<0x60>, LD<0x61>, LD<0x62>, LD<0x63>, LD<0x64>, LD<0x65>, LD<0x66>, LD<0x67>,
         LD<0x68>, LD<0x69>, LD<0x6A>, LD<0x6B>, LD<0x6C>, LD<0x6D>, LD<0x6E>, LD<0x6F>,
/* 7x */ LD<0x70>, LD<0x71>, LD<0x72>, LD<0x73>, LD<0x74>, LD<0x75>, op_halt,  LD<0x77>,
         LD<0x78>, LD<0x79>, LD<0x7A>, LD<0x7B>, LD<0x7C>, LD<0x7D>, LD<0x7E>, LD<0x7F>,
/* 8x */ AL<0x80>, AL<0x81>, AL<0x82>, AL<0x83>, AL<0x84>, AL<0x85>, AL<0x86>, AL<0x87>,
         AL<0x88>, AL<0x89>, AL<0x8A>, AL<0x8B>, AL<0x8C>, AL<0x8D>, AL<0x8E>, AL<0x8F>,
/* 9x */ AL<0x90>, AL<0x91>, AL<0x92>, AL<0x93>, AL<0x94>, AL<0x95>, AL<0x96>, AL<0x97>,
         AL<0x98>, AL<0x99>, AL<0x9A>, AL<0x9B>, AL<0x9C>, AL<0x9D>, AL<0x9E>, AL<0x9F>,
/* Ax */ AL<0xA0>, AL<0xA1>, AL<0xA2>, AL<0xA3>, AL<0xA4>, AL<0xA5>, AL<0xA6>, AL<0xA7>,
         AL<0xA8>, AL<0xA9>, AL<0xAA>, AL<0xAB>, AL<0xAC>, AL<0xAD>, AL<0xAE>, AL<0xAF>,
/* Bx */ AL<0xB0>, AL<0xB1>, AL<0xB2>, AL<0xB3>, AL<0xB4>, AL<0xB5>, AL<0xB6>, AL<0xB7>,
         AL<0xB8>, AL<0xB9>, AL<0xBA>, AL<0xBB>, AL<0xBC>, AL<0xBD>, AL<0xBE>, AL<0xBF>,
/* Cx */ op_ret<0>,       op_pop<0xC1>,     op_jp<0>,          op_jp<4>,        op_call<0>,      op_push<0xC5>,   op_alu_imm<0xC6>,  op_rst<0xC7>,
         op_ret<1>,       op_ret<4>,        op_jp<1>,          op_cb,           op_call<1>,      op_call<4>,      op_alu_imm<0xCE>,  op_rst<0xCF>,
/* Dx */ op_ret<2>,       op_pop<0xD1>,     op_jp<2>,          op_undef<0xD3>,  op_call<2>,      op_push<0xD5>,   op_alu_imm<0xD6>,  op_rst<0xD7>,
         op_ret<3>,       op_reti,          op_jp<3>,          op_undef<0xDB>,  op_call<3>,      op_undef<0xDD>,  op_alu_imm<0xDE>,  op_rst<0xDF>,
/* Ex */ op_ldh_store,    op_pop<0xE1>,     op_ldc_store,      op_undef<0xE3>,  op_undef<0xE4>,  op_push<0xE5>,   op_alu_imm<0xE6>,  op_rst<0xE7>,
         op_add_sp,       op_jp_hl,         op_ld_abs_store,   op_undef<0xEB>,  op_undef<0xEC>,  op_undef<0xED>,  op_alu_imm<0xEE>,  op_rst<0xEF>,
/* Fx */ op_ldh_load,     op_pop<0xF1>,     op_ldc_load,       op_di,           op_undef<0xF4>,  op_push<0xF5>,   op_alu_imm<0xF6>,  op_rst<0xF7>,
         op_ld_hl_sp,     op_ld_sp_hl,      op_ld_abs_load,    op_ei,           op_undef<0xFC>,  op_undef<0xFD>,  op_alu_imm<0xFE>,  op_rst<0xFF>,
};

// Bytes per instruction, CB with its second byte.
constexpr std::array<uint8_t, 256> gb_op_length = {
/* 0x */ 1, 3, 1, 1, 1, 1, 2, 1, 3, 1, 1, 1, 1, 1, 2, 1,
/* 1x */ 1, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
/* 2x */ 2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
/* 3x */ 2, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 1,
/* 4x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* 5x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* 6x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* 7x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* 8x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* 9x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* Ax */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* Bx */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
/* Cx */ 1, 1, 3, 3, 3, 1, 2, 1, 1, 1, 3, 2, 3, 3, 2, 1,
/* Dx */ 1, 1, 3, 1, 3, 1, 2, 1, 1, 1, 3, 1, 3, 1, 2, 1,
/* Ex */ 2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,
/* Fx */ 2, 1, 1, 1, 1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 2, 1,
};

// Base clocks, paid before the handler runs: the whole for an unconditional form, the
// not-taken clocks for a conditional one; the undefined opcodes and CB itself cost 0 here.
constexpr std::array<uint8_t, 256> gb_op_clocks = {
/* 0x */  4, 12,  8,  8,  4,  4,  8,  4, 20,  8,  8,  8,  4,  4,  8,  4,
/* 1x */  4, 12,  8,  8,  4,  4,  8,  4, 12,  8,  8,  8,  4,  4,  8,  4,
/* 2x */  8, 12,  8,  8,  4,  4,  8,  4,  8,  8,  8,  8,  4,  4,  8,  4,
/* 3x */  8, 12,  8,  8, 12, 12, 12,  4,  8,  8,  8,  8,  4,  4,  8,  4,
/* 4x */  4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,
/* 5x */  4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,
/* 6x */  4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,
/* 7x */  8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,
/* 8x */  4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,
/* 9x */  4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,
/* Ax */  4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,
/* Bx */  4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,
/* Cx */  8, 12, 12, 16, 12, 16,  8, 16,  8, 16, 12,  0, 12, 24,  8, 16,
/* Dx */  8, 12, 12,  0, 12, 16,  8, 16,  8, 16, 12,  0, 12,  0,  8, 16,
/* Ex */ 12, 12,  8,  0,  0, 16,  8, 16, 16,  4, 16,  0,  0,  0,  8, 16,
/* Fx */ 12, 12,  8,  4,  0, 16,  8, 16, 12,  8, 16,  4,  0,  0,  8, 16,
};
// clang-format on

namespace {
// Each entry advances pc past its instruction and pays its base clocks, constants of the
// opcode, before the bare handler runs; gb.cpu's pc and budget are taken and given back.
template <std::size_t I>
void op_step(uint32_t f) {
    GbRun r = load(gb_op_clocks[I]);
    r.pc = uint16_t(r.pc + gb_op_length[I]);
    r.left -= gb_op_clocks[I];
    constexpr GbBare h = OP_TABLE[I];
    h(f, r);
    store(r);
}

// The chain reaches a CB operation through a table of its own, each entry paying its
// clocks and going on by a jump of its own; one CB handler through the bare CB table
// instead measured 1-5% slower.
template <std::size_t I>
void op_cb_threaded(uint32_t f, uint32_t pc, int32_t left, uint32_t a, uint32_t bc, uint32_t hl) {
    GbRun r{pc, left - cb_clocks(I), uint8_t(cb_clocks(I)), a, bc, hl};
    constexpr GbBare h = CB_TABLE[I];
    h(f, r);
    GB_THREAD_FROM(r);
}

template <std::size_t... I>
constexpr GbThreadTable cb_thread_table(std::index_sequence<I...>) {
    return {op_cb_threaded<I>...};
}

constexpr GbThreadTable CB_THREAD_TABLE = cb_thread_table(std::make_index_sequence<256>());

// Threaded: each handler goes on to the next instruction's handler while the budget lasts,
// so every opcode has a jump of its own to predict. An undefined opcode (no clocks) ends
// the chain and the run loop starts the next one, so a run of them cannot nest deeply.
template <std::size_t I>
void op_threaded(uint32_t f, uint32_t pc, int32_t left, uint32_t a, uint32_t bc, uint32_t hl) {
    if constexpr (I == 0xCB) {
#if defined(__wasm_tail_call__)
        [[clang::musttail]] return CB_THREAD_TABLE[imm8(f)](f, pc + 2, left, a, bc, hl);
#else
        CB_THREAD_TABLE[imm8(f)](f, pc + 2, left, a, bc, hl);
#endif
    } else {
        GbRun r{pc + gb_op_length[I], left - gb_op_clocks[I], gb_op_clocks[I], a, bc, hl};
        constexpr GbBare h = OP_TABLE[I];
        h(f, r);
        if constexpr (gb_op_clocks[I] != 0) GB_THREAD_FROM(r);
        else store(r);
    }
}

template <std::size_t... I>
constexpr GbOpTable step_table(std::index_sequence<I...>) {
    return {op_step<I>...};
}

template <std::size_t... I>
constexpr GbThreadTable thread_table(std::index_sequence<I...>) {
    return {op_threaded<I>...};
}
}  // namespace

constexpr GbOpTable gb_step_table = step_table(std::make_index_sequence<256>());
constexpr GbThreadTable gb_thread_table = thread_table(std::make_index_sequence<256>());
