// HuC6280 run loop: scanline slices with a carried overdraft, the slice end, interrupt
// entry, reset, and the "PC-Engine CPU" state block.
#include "pce/cpu.h"


#include "base/host_link.h"
#include "base/machine.h"
#include "base/stream.h"
#include "pce/cpu_internal.h"

using C = Huc6280;

void pce_cpu_reset() {
    PceCpu& c = pce.cpu;
    cpu65::reset_registers(c);
    c.timer_enable = c.timer_reload = c.timer_counter = c.timer_prescale = 0;
    c.irq_status = c.irq_disable = 0;
    // I/O page at $0000, RAM at $2000, card bank 0 everywhere else
    static constexpr uint8_t INITIAL_MPR[8] = {0xFF, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 8; i++) pce_map_page(i, INITIAL_MPR[i]);
    c.pc = pce_mem_word(0xFFFE);
}

void pce_cpu_execute() {
    if (pce.mem.code_paged) cpu65::execute<C>();
    else cpu65::execute<Huc6280Window>();
}

// The I flag that entry sets holds any other request until RTI or CLI and a later slice end.
static void enter_interrupt(uint16_t vector) { pce.cpu.pc = cpu65::enter_interrupt<C>(pce.cpu.pc, vector); }

void pce_cpu_slice_end() {
    PceCpu& c = pce.cpu;
    if (pce_timer_tick()) c.irq_status |= TIMER;
    if (pce_scanline()) c.irq_status |= IRQ1;
    if (pce_irq2_source()) c.irq_status |= IRQ2;
    if (!c.flag_i) {
        const uint8_t live = c.irq_status & uint8_t(~c.irq_disable);
        if (live & IRQ1) {
            c.irq_status &= uint8_t(~IRQ1);
            enter_interrupt(0xFFF8);
        } else if (live & IRQ2) {
            c.irq_status &= uint8_t(~IRQ2);
            enter_interrupt(0xFFF6);
        } else if (live & TIMER) {
            // acknowledged only by a write to the interrupt status register
            enter_interrupt(0xFFFA);
        }
    }
    c.cycles_left += settings.cpu_cycles_per_line;
}

// A wait for the vertical-blank handler, LDA zp and then BEQ (or BNE) back to it, ends
// only through an interrupt, and interrupts are taken only at slice ends: the whole turns
// that the budget holds are counted at once, and what is left runs as usual. The zero
// page is always work RAM, which only the CPU writes.
void pce_cpu_skip_wait() {
    PceCpu& c = pce.cpu;
    constexpr int32_t LDA_ZP = cpu65::read_cost<cpu65::Mode::ZP>(), TAKEN = 3, TURN = LDA_ZP + TAKEN;
    constexpr uint8_t LDA = 0xA5, BEQ = 0xF0, BNE = 0xD0, BACK = 0xFC;
    const auto waits = [](uint8_t op, uint8_t v) { return (op == BEQ) == (v == 0); };
    uint32_t f = pce_fetch32(c.pc);
    if ((f & 0xFFFF) == (BACK << 8 | BEQ) || (f & 0xFFFF) == (BACK << 8 | BNE)) {
        // at the branch, the LDA done
        const uint16_t top = uint16_t(c.pc - 2);
        const uint32_t g = pce_fetch32(top);
        if ((g & 0xFF) != LDA || uint16_t(g >> 16) != (f & 0xFFFF) || !waits(uint8_t(f), c.z_value)) return;
        if (c.cycles_left < 0) return;
        c.cycles_left -= TAKEN;
        c.pc = top;
        f = g;
    }
    if ((f & 0xFF) != LDA || (f >> 24) != BACK || (uint8_t(f >> 16) != BEQ && uint8_t(f >> 16) != BNE)) return;
    const uint8_t v = pce_cpu_ram()[uint8_t(f >> 8)];
    if (!waits(uint8_t(f >> 16), v) || c.cycles_left < TURN) return;
    // the budget left is not negative, so the LDA runs next and sets A and the flags
    c.cycles_left -= c.cycles_left / TURN * TURN;
}

// One instruction at a time for the instruction hook: a chain started with a budget of 0
// ends after its first instruction (SET with the one it changes), whose cost is then taken
// from the real budget.
static void execute_hooked() {
    PceCpu& c = pce.cpu;
    while (c.cycles_left >= 0 && machine_run.hook.before) {
        const int32_t budget = c.cycles_left;
        if (!machine_run.hook.marks || machine_run.hook.marks[c.pc]) machine_run.hook.before(c.pc);
        c.cycles_left = 0;
        pce_cpu_execute();
        c.cycles_left += budget;
        if (machine_run.hook.after) machine_run.hook.after();
    }
}

void pce_cpu_run() {
    machine_run.running = -1;
    if (!machine_run.resume) pce.cpu.cycles_left = settings.cpu_cycles_per_line;
    for (;;) {
        if (machine_run.hook.before) {
            execute_hooked();
        } else {
            pce_cpu_skip_wait();
            pce_cpu_execute();
        }
        pce_cpu_slice_end();
        if ((machine_run.running & 0xFF) == 0) return;
    }
}

// ---- state block --------------------------------------------------------------------------

// The registers, then the timer and interrupt registers.
namespace {
constexpr uint8_t PceCpu::*TIMER_FIELDS[] = {&PceCpu::timer_enable,   &PceCpu::timer_reload,
                                             &PceCpu::timer_counter,  &PceCpu::timer_prescale,
                                             &PceCpu::irq_status,     &PceCpu::irq_disable};
}  // namespace

template <class S>
static int cpu_state() {
    if (S::tag("PC-Engine CPU") != 0) return -1;
    cpu65::state_fields(pce.cpu, [](uint8_t& v) { S::u8(v); }, [](uint16_t& v) { S::u16(v); });
    for (auto f : TIMER_FIELDS) S::u8(pce.cpu.*f);
    return 0;
}

int pce_cpu_load_state() { return cpu_state<StateLoad>(); }
int pce_cpu_save_state() { return cpu_state<StateSave>(); }
