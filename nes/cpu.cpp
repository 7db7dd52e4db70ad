// 6502 run loop: scanline slices of 113 cycles with a carried overdraft, the slice end,
// NMI and IRQ entry, reset, and the "FAMICOM CPU" state block.
#include "nes/cpu.h"


#include "base/machine.h"
#include "base/stream.h"
#include "nes/cpu_internal.h"
#include "nes/ppu.h"

using C = Nes6502;

// Bit 5 is pushed clear; bit 4 is the stored B.
uint8_t nes_cpu_pack_p() { return cpu65::pack_p(nes.cpu); }
void nes_cpu_unpack_p(uint8_t p) { cpu65::unpack_p(nes.cpu, p); }

void nes_cpu_reset() {
    cpu65::reset_registers(nes.cpu);
    nes.cpu.int_pending = 0;
    nes.cpu.pc = nes_mem_word(0xFFFC);
}

void nes_cpu_execute() { cpu65::execute<C>(); }

// A board whose registers sit below $8000 runs the description whose stores reach them.
void nes_cpu_execute_board() {
    if (nes.mapper.from == 0x8000) cpu65::execute<C>();
    else cpu65::execute<Nes6502Low>();
}

// An NMI that finds the CPU idling on $02 returns past it; an IRQ returns to the $02.
static void enter_interrupt(uint16_t vector, bool nmi) {
    uint16_t ret = nes.cpu.pc;
    if (nmi && nes_mem_peek(ret) == 0x02) ret = uint16_t(ret + 1);
    nes.cpu.pc = cpu65::enter_interrupt<C>(ret, vector);
}

void nes_cpu_slice_end() {
    NesCpu& c = nes.cpu;
    if (nes_scanline()) c.int_pending |= INT_NMI;
    if (nes_irq_scanline()) c.int_pending |= INT_IRQ;
    if (c.int_pending & INT_NMI) {
        c.int_pending &= ~INT_NMI;
        enter_interrupt(0xFFFA, true);
    } else if (!c.flag_i && (c.int_pending & INT_IRQ)) {
        c.int_pending &= ~INT_IRQ;
        enter_interrupt(0xFFFE, false);
    }
    c.cycles_left += c.cycles_per_line;
}

// One instruction at a time for the instruction hook: a chain started with a budget of 0
// ends after its first instruction, whose cost is then taken from the real budget.
static void execute_hooked() {
    NesCpu& c = nes.cpu;
    while (c.cycles_left >= 0 && machine_run.hook.before) {
        const int32_t budget = c.cycles_left;
        if (!machine_run.hook.marks || machine_run.hook.marks[c.pc]) machine_run.hook.before(c.pc);
        c.cycles_left = 0;
        nes_cpu_execute_board();
        c.cycles_left += budget;
        if (machine_run.hook.after) machine_run.hook.after();
    }
}

void nes_cpu_run() {
    machine_run.running = -1;
    if (!machine_run.resume) nes.cpu.cycles_left = nes.cpu.cycles_per_line;
    for (;;) {
        if (machine_run.hook.before) execute_hooked();
        else nes_cpu_execute_board();
        nes_cpu_slice_end();
        if ((machine_run.running & 0xFF) == 0) return;
    }
}

// ---- state block --------------------------------------------------------------------------

int nes_cpu_load_state() {
    if (state_read_tag("FAMICOM CPU") != 0) return -1;
    cpu65::state_fields(nes.cpu, [](uint8_t& v) { v = state_read_u8(); },
                        [](uint16_t& v) { v = state_read_u16(); });
    nes.cpu.int_pending = state_read_u32();
    return 0;
}

int nes_cpu_save_state() {
    if (state_write_tag("FAMICOM CPU") != 0) return -1;
    cpu65::state_fields(nes.cpu, [](uint8_t& v) { state_write_u8(v); },
                        [](uint16_t& v) { state_write_u16(v); });
    state_write_u32(nes.cpu.int_pending);
    return 0;
}
