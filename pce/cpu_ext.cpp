// HuC6280 instructions beyond the 65C02 set: register swaps and clears, MPR transfers,
// VDC immediate stores, speed switches, TST, BSR, the block transfers, and SET with its
// table of T forms.
#include <utility>

#include "pce/cpu_internal.h"
#include "pce/vdc.h"

using C = Huc6280;
using namespace cpu65;

// SXY, SAX, SAY: two registers exchanged.
template <Reg P, Reg Q>
static void swap_regs(Hot& h) {
    h.pc++;
    std::swap(reg<C, P>(), reg<C, Q>());
    h.cycles -= 3;
}

// CLA, CLX, CLY: a register cleared, the flags untouched.
template <Reg R>
static void clear_reg(Hot& h) {
    h.pc++;
    reg<C, R>() = 0;
    h.cycles -= 2;
}

void pce_op_sxy(uint32_t, Hot& h) { swap_regs<Reg::X, Reg::Y>(h); }
void pce_op_sax(uint32_t, Hot& h) { swap_regs<Reg::A, Reg::X>(h); }
void pce_op_say(uint32_t, Hot& h) { swap_regs<Reg::A, Reg::Y>(h); }
void pce_op_cla(uint32_t, Hot& h) { clear_reg<Reg::A>(h); }
void pce_op_clx(uint32_t, Hot& h) { clear_reg<Reg::X>(h); }
void pce_op_cly(uint32_t, Hot& h) { clear_reg<Reg::Y>(h); }

// ST0/ST1/ST2 reach VDC ports 0, 2 and 3 whatever the MPRs hold.
template <uint32_t PORT>
static void st_vdc(uint32_t f, Hot& h) {
    h.pc = uint16_t(h.pc + 2);
    pce_vdc_write(PORT, uint8_t(f >> 8));
    h.cycles -= 4;
}

void pce_op_st0(uint32_t f, Hot& h) { st_vdc<0>(f, h); }
void pce_op_st1(uint32_t f, Hot& h) { st_vdc<2>(f, h); }
void pce_op_st2(uint32_t f, Hot& h) { st_vdc<3>(f, h); }

// TMA/TAM act on the lowest set bit of the mask only; a zero mask does nothing.
void pce_op_tma(uint32_t f, Hot& h) {
    h.pc = uint16_t(h.pc + 2);
    const uint8_t i = uint8_t(f >> 8);
    if (i) pce.cpu.a = pce.mem.mpr[std::countr_zero(i)];
    h.cycles -= 4;
}

void pce_op_tam(uint32_t f, Hot& h) {
    h.pc = uint16_t(h.pc + 2);
    const uint8_t i = uint8_t(f >> 8);
    if (i) pce_map_page(std::countr_zero(i), pce.cpu.a);
    h.cycles -= 5;
}

// The emulated clock is the cycles-per-line setting, so the speed switches only cost time.
void pce_op_csl(uint32_t, Hot& h) {
    h.pc++;
    h.cycles -= 4;
}

void pce_op_csh(uint32_t, Hot& h) {
    h.pc++;
    h.cycles -= 4;
}

// BSR pushes the address of its last byte, like JSR.
void pce_op_bsr(uint32_t f, Hot& h) {
    const uint16_t ret = uint16_t(h.pc + 1);
    push_word<C>(ret);
    h.pc = uint16_t(h.pc + 2 + int8_t(f >> 8));
    h.cycles -= 8;
}

// TST #mask, M: N and V from M, Z from mask AND M; A is untouched.
template <Mode M>
static void tst(uint32_t f, Hot& h) {
    const uint8_t mask = uint8_t(f >> 8);
    uint8_t m;
    if constexpr (M == Mode::ZP) m = pce_cpu_ram()[(f >> 16) & 0xFF];
    else if constexpr (M == Mode::ZPX) m = pce_cpu_ram()[((f >> 16) + pce.cpu.x) & 0xFF];
    else if constexpr (M == Mode::ABS) m = C::read(uint16_t(f >> 16), Park<C>{h});
    else m = C::read(uint16_t((f >> 16) + pce.cpu.x), Park<C>{h});
    constexpr bool zp = M == Mode::ZP || M == Mode::ZPX;
    h.pc = uint16_t(h.pc + (zp ? 3 : 4));
    bit_test<C>(m, mask & m);
    h.cycles -= zp ? 7 : 8;
}

void pce_op_tst_zp(uint32_t f, Hot& h) { tst<Mode::ZP>(f, h); }
void pce_op_tst_abs(uint32_t f, Hot& h) { tst<Mode::ABS>(f, h); }
void pce_op_tst_zpx(uint32_t f, Hot& h) { tst<Mode::ZPX>(f, h); }
void pce_op_tst_absx(uint32_t f, Hot& h) { tst<Mode::ABSX>(f, h); }

// Block transfers: source, destination and length little-endian after the opcode. The
// copy runs to its end inside the instruction and its whole cost is charged at once, so a
// long transfer is followed by several slice ends in a row. The cost is 17 + 6 cycles a
// byte. The chip counts the length down after each byte and stops at 0, so a length of 0
// moves 64 KB and costs 17 + 6 x 65536. Charging it less would let a program copy
// hundreds of megabytes in one frame.
enum class Block { TII, TDD, TIN, TIA, TAI };

template <Block K>
static void block(uint32_t f, Hot& h) {
    const uint16_t pc = h.pc;
    const uint32_t g = pce_fetch32(uint16_t(pc + 3));
    uint16_t src = uint16_t(f >> 8), dst = uint16_t(g);
    uint16_t n = uint16_t(g >> 16);
    h.pc = uint16_t(pc + 7);
    h.cycles -= 6 * (n ? int32_t(n) : 0x10000);
    // TIA to the VDC's data ports while VWR is selected, the usual VRAM upload, goes
    // straight into VRAM: only a store to port 0 changes the selection, and the transfer
    // makes none
    bool vram = false;
    if constexpr (K == Block::TIA)
        vram = pce.mem.mpr[dst >> 13] == PCE_BANK_IO && (dst & 0x1FFF) < 0x400 && (dst & 3) == 2 &&
               pce.vdc.select == VDC_VWR;
    unsigned alt = 0;
    do {
        uint16_t s = src, d = dst;
        if constexpr (K == Block::TAI) s = uint16_t(src + alt);
        if constexpr (K == Block::TIA) d = uint16_t(dst + alt);
        if (vram) pce_vdc_write_vram(2 + alt, C::read(s, Park<C>{h}));
        else C::write(d, C::read(s, Park<C>{h}), Park<C>{h});
        if constexpr (K == Block::TII) {
            src++;
            dst++;
        } else if constexpr (K == Block::TDD) {
            src--;
            dst--;
        } else if constexpr (K == Block::TIN) {
            src++;
        } else if constexpr (K == Block::TIA) {
            src++;
            alt ^= 1;
        } else {
            dst++;
            alt ^= 1;
        }
    } while (--n != 0);
    h.cycles -= 17;
}

void pce_op_tii(uint32_t f, Hot& h) { block<Block::TII>(f, h); }
void pce_op_tdd(uint32_t f, Hot& h) { block<Block::TDD>(f, h); }
void pce_op_tin(uint32_t f, Hot& h) { block<Block::TIN>(f, h); }
void pce_op_tia(uint32_t f, Hot& h) { block<Block::TIA>(f, h); }
void pce_op_tai(uint32_t f, Hot& h) { block<Block::TAI>(f, h); }

// SET: the next instruction is fetched without a budget test, so its T form is never
// split from SET by a slice end; the T table's entries go on with the chain.
void pce_op_set_body(uint32_t, Hot& h) {
    h.pc++;
    h.cycles -= 2;
}

void pce_op_tam_chain(uint32_t f, uint16_t pc, int32_t cycles) {
    Hot h{pc, cycles};
    pce_op_tam(f, h);
    if (pce.mem.code_paged) CPU65_GO_ON(C, h);
    else CPU65_GO_ON(Huc6280Window, h);
}

namespace {

// T form of ORA/AND/EOR/ADC: the zero-page byte at X takes the place of A.
template <class D, AluOp OP, Mode M>
void t_alu(uint32_t f, Hot& h) {
    advance<M>(h);
    const uint8_t m = operand<D, M>(f, h);
    uint8_t& d = pce_cpu_ram()[pce.cpu.x];
    d = OP(d, m);
    h.cycles -= read_cost<M>();
}

// PHP after SET is the one place where bit 5 of the pushed P is set.
void t_php(uint32_t, Hot& h) {
    h.pc++;
    pce.cpu.flag_b = 1;
    push<C>(pack_p(pce.cpu, 0x20));
    h.cycles -= 3;
}

// Every other opcode: the ordinary budget test, then its normal form.
template <class D>
void normal_form(uint32_t f, uint16_t pc, int32_t cycles) {
    if (cycles >= 0) {
#if defined(__wasm_tail_call__)
        [[clang::musttail]] return D::table[f & 0xFF](f, pc, cycles);
#else
        D::table[f & 0xFF](f, pc, cycles);
#endif
    } else {
        end_chain<C>(Hot{pc, cycles});
    }
}

using enum Mode;

// The T forms of the CPU description D; a pass entry runs in its normal form.
template <class D>
struct TForms {
    static constexpr AluOp ORA = ora<C>, AND = and_<C>, EOR = eor<C>, ADC = adc<C>;
    // A T form goes on with the chain like any handler: the budget test, then the normal table.
    template <AluOp OP, Mode M> static constexpr Handler t = threaded<D, t_alu<D, OP, M>>;
    static constexpr Handler php = threaded<D, t_php>, pass = normal_form<D>;

// clang-format off
static constexpr PceOpTable TABLE = {
/* 0x */ pass, t<ORA, IZX>, pass,        pass, pass, t<ORA, ZP>,  pass, pass, php,  t<ORA, IMM>,  pass, pass, pass, t<ORA, ABS>,  pass, pass,
/* 1x */ pass, t<ORA, IZY>, t<ORA, IZP>, pass, pass, t<ORA, ZPX>, pass, pass, pass, t<ORA, ABSY>, pass, pass, pass, t<ORA, ABSX>, pass, pass,
/* 2x */ pass, t<AND, IZX>, pass,        pass, pass, t<AND, ZP>,  pass, pass, pass, t<AND, IMM>,  pass, pass, pass, t<AND, ABS>,  pass, pass,
/* 3x */ pass, t<AND, IZY>, t<AND, IZP>, pass, pass, t<AND, ZPX>, pass, pass, pass, t<AND, ABSY>, pass, pass, pass, t<AND, ABSX>, pass, pass,
/* 4x */ pass, t<EOR, IZX>, pass,        pass, pass, t<EOR, ZP>,  pass, pass, pass, t<EOR, IMM>,  pass, pass, pass, t<EOR, ABS>,  pass, pass,
/* 5x */ pass, t<EOR, IZY>, t<EOR, IZP>, pass, pass, t<EOR, ZPX>, pass, pass, pass, t<EOR, ABSY>, pass, pass, pass, t<EOR, ABSX>, pass, pass,
/* 6x */ pass, t<ADC, IZX>, pass,        pass, pass, t<ADC, ZP>,  pass, pass, pass, t<ADC, IMM>,  pass, pass, pass, t<ADC, ABS>,  pass, pass,
/* 7x */ pass, t<ADC, IZY>, t<ADC, IZP>, pass, pass, t<ADC, ZPX>, pass, pass, pass, t<ADC, ABSY>, pass, pass, pass, t<ADC, ABSX>, pass, pass,
/* 8x */ pass, pass,        pass,        pass, pass, pass,        pass, pass, pass, pass,         pass, pass, pass, pass,         pass, pass,
/* 9x */ pass, pass,        pass,        pass, pass, pass,        pass, pass, pass, pass,         pass, pass, pass, pass,         pass, pass,
/* Ax */ pass, pass,        pass,        pass, pass, pass,        pass, pass, pass, pass,         pass, pass, pass, pass,         pass, pass,
/* Bx */ pass, pass,        pass,        pass, pass, pass,        pass, pass, pass, pass,         pass, pass, pass, pass,         pass, pass,
/* Cx */ pass, pass,        pass,        pass, pass, pass,        pass, pass, pass, pass,         pass, pass, pass, pass,         pass, pass,
/* Dx */ pass, pass,        pass,        pass, pass, pass,        pass, pass, pass, pass,         pass, pass, pass, pass,         pass, pass,
/* Ex */ pass, pass,        pass,        pass, pass, pass,        pass, pass, pass, pass,         pass, pass, pass, pass,         pass, pass,
/* Fx */ pass, pass,        pass,        pass, pass, pass,        pass, pass, pass, pass,         pass, pass, pass, pass,         pass, pass,
};
// clang-format on
};

}  // namespace

constexpr PceOpTable pce_op_table_t = TForms<Huc6280Window>::TABLE;
constexpr PceOpTable pce_op_table_paged_t = TForms<C>::TABLE;
