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

// Read-modify-write of memory. The tables test the page first (on_ram_page): a RAM byte
// runs in line in the RMW_ON_RAM descriptions, any other page through the full handler,
// which goes through the CPU's rules for the read and the write back.
template <class D, RmwOp OP, Mode M>
void op_rmw_mem(uint32_t f, Hot& h) {
    if constexpr (M != ACC && !is_zp_mode<M>() && requires { D::RMW_ON_RAM; }) {
        advance<M>(h);
        uint8_t& b = D::ram_at(abs_addr<D, M>(f));
        b = OP(b);
        h.cycles -= 7;
    } else {
        op_rmw<D, OP, M>(f, h);
    }
}

// The two descriptions' data reads and stores at an address known to be off the hardware
// page: with no call in them, their handlers keep everything in registers.
struct Huc6280WindowMem : Huc6280Window {
    static constexpr bool RMW_ON_RAM = true;
    static uint8_t read(uint16_t a, auto) { return pce.mem.code[a]; }
    static void write(uint16_t a, uint8_t v, auto) {
        if (pce.mem.mpr[a >> 13] == PCE_BANK_RAM) pce.mem.code[a] = v;
    }
};

struct Huc6280Mem : Huc6280 {
    static constexpr bool RMW_ON_RAM = true;
    static uint8_t read(uint16_t a, auto) { return pce.mem.page_ptr[a >> 13][a & 0x1FFF]; }
    static void write(uint16_t a, uint8_t v, auto) {
        const unsigned page = a >> 13;
        if (pce.mem.mpr[page] == PCE_BANK_RAM) pce.mem.page_ptr[page][a & 0x1FFF] = v;
    }
};

// The table in the chart's layout, once for each CPU description.
namespace window {
using D = Huc6280Window;
#include "pce/cpu_chart.inc"
}  // namespace window

namespace window_mem {
using D = Huc6280WindowMem;
#include "pce/cpu_chart.inc"
}  // namespace window_mem

namespace paged {
using D = Huc6280;
#include "pce/cpu_chart.inc"
}  // namespace paged

namespace paged_mem {
using D = Huc6280Mem;
#include "pce/cpu_chart.inc"
}  // namespace paged_mem

// The addressing mode of an opcode whose one data read or store goes through the CPU's
// rule for a 16-bit address (none of them writes before it): ORA AND EOR ADC STA LDA CMP
// SBC, the 65xx group whose opcodes end in binary 01, and their (zp) forms at $x2; BIT,
// STY, STX, STZ, LDY, LDX, CPY, CPX on absolute addresses. -1 for every other opcode.
constexpr int data_mode(unsigned op) {
    if ((op & 3) == 1) {
        switch ((op >> 2) & 7) {
        case 0: return int(IZX);
        case 3: return int(ABS);
        case 4: return int(IZY);
        case 6: return int(ABSY);
        case 7: return int(ABSX);
        default: return -1;
        }
    }
    if ((op & 0x1F) == 0x12) return int(IZP);
    switch (op) {
    case 0x2C: case 0x8C: case 0x8E: case 0x9C: case 0xAC: case 0xAE: case 0xCC: case 0xEC: return int(ABS);
    case 0x3C: case 0x9E: case 0xBC: return int(ABSX);
    case 0xBE: return int(ABSY);
    default: return -1;
    }
}

// Such an opcode first tests the page its address falls on: the hardware page goes on
// through the full handler (FULL, the address worked out again there), any other runs
// the body that assumes it is not there.
template <class D, Mode M, Op BODY, const HandlerTable& FULL>
[[gnu::flatten]] void off_io_page(uint32_t f, uint16_t pc, int32_t cycles) {
    if (pce.mem.mpr[abs_addr<D, M>(f) >> 13] == PCE_BANK_IO) [[unlikely]] {
        // through the table, so that the full handler is not inlined here
        return FULL[f & 0xFF](f, pc, cycles);
    }
    Hot h{pc, cycles};
    BODY(f, h);
    next<D>(h);
}

// The read-modify-write opcodes on absolute addresses (ASL ROL LSR ROR DEC INC, TSB TRB):
// their mode, or -1.
constexpr int rmw_mode(unsigned op) {
    switch (op) {
    case 0x0C: case 0x1C: case 0x0E: case 0x2E: case 0x4E: case 0x6E: case 0xCE: case 0xEE: return int(ABS);
    case 0x1E: case 0x3E: case 0x5E: case 0x7E: case 0xDE: case 0xFE: return int(ABSX);
    default: return -1;
    }
}

// Such an opcode runs its RAM body (BODY) only where the page holds the RAM; any other
// page goes on through the full handler.
template <class D, Mode M, Op BODY, const HandlerTable& FULL>
[[gnu::flatten]] void on_ram_page(uint32_t f, uint16_t pc, int32_t cycles) {
    if (pce.mem.mpr[abs_addr<D, M>(f) >> 13] != PCE_BANK_RAM) [[unlikely]] {
        return FULL[f & 0xFF](f, pc, cycles);
    }
    Hot h{pc, cycles};
    BODY(f, h);
    next<D>(h);
}

template <class D, std::size_t I, const OpTable& MEM, const HandlerTable& FULL>
constexpr Handler data_entry() {
    if constexpr (data_mode(I) >= 0) return off_io_page<D, Mode(data_mode(I)), MEM[I], FULL>;
    else if constexpr (rmw_mode(I) >= 0) return on_ram_page<D, Mode(rmw_mode(I)), MEM[I], FULL>;
    else return FULL[I];
}

template <class D, const OpTable& MEM, const HandlerTable& FULL, std::size_t... I>
constexpr PceOpTable data_table(std::index_sequence<I...>) {
    return {data_entry<D, I, MEM, FULL>()...};
}

// The threaded table of each description, the full handlers.
template <class D, const OpTable& BASE>
struct Full {
    static constexpr PceOpTable TABLE = threaded_table<D, BASE>();
};

// The table of the description D. SET ($F4) goes on through the T table itself, without
// the budget test; TAM ($53) goes on with the description that its new mapping allows.
template <class D, const OpTable& MEM, const HandlerTable& FULL>
constexpr PceOpTable normal_table() {
    PceOpTable t = data_table<D, MEM, FULL>(std::make_index_sequence<256>());
    t[0xF4] = pce_op_set<D>;
    t[0x53] = pce_op_tam_chain;
    return t;
}

using WindowFull = Full<Huc6280Window, window::Table::BASE>;
using PagedFull = Full<C, paged::Table::BASE>;

}  // namespace

constexpr PceOpTable pce_op_table = normal_table<Huc6280Window, window_mem::Table::BASE, WindowFull::TABLE>();
constexpr PceOpTable pce_op_table_paged = normal_table<C, paged_mem::Table::BASE, PagedFull::TABLE>();
