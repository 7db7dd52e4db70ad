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

// The table in the chart's layout, once for each CPU description.
namespace high {
using D = Nes6502;
#include "nes/cpu_chart.inc"
}  // namespace high

namespace low {
using D = Nes6502Low;
#include "nes/cpu_chart.inc"
}  // namespace low

}  // namespace

constexpr NesOpTable nes_op_table = threaded_table<Nes6502, high::Table::BASE>();
constexpr NesOpTable nes_op_table_low = threaded_table<Nes6502Low, low::Table::BASE>();
