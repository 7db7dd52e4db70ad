// HuC6280 run loop: scanline slices with a carried overdraft, the slice end, interrupt
// entry, reset, and the "PC-Engine CPU" state block.
#include "pce/cpu.h"

#include "control/emu.h"
#include "control/state.h"
#include "host/host.h"
#include "pce/cpu_internal.h"

PceCpu pce_cpu;

using namespace pce_core;

void pce_cpu_reset() {
    PceCpu& c = pce_cpu;
    c.a = c.x = c.y = 0;
    c.s = 0xFF;
    c.flag_c = c.flag_d = c.flag_v = c.n_value = 0;
    c.z_value = 1;
    c.flag_i = 1;
    c.flag_b = 1;
    c.timer_enable = c.timer_reload = c.timer_counter = c.timer_prescale = 0;
    c.irq_status = c.irq_disable = 0;
    // I/O page at $0000, RAM at $2000, card bank 0 everywhere else
    static constexpr uint8_t INITIAL_MPR[8] = {0xFF, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 8; i++) pce_map_page(i, INITIAL_MPR[i]);
    c.pc = mem_word(0xFFFE);
}

void pce_cpu_execute() { next(); }

// Interrupt entry costs no cycles; the I flag it sets holds any other request until RTI
// or CLI and a later slice end.
static void enter_interrupt(uint16_t vector) {
    PceCpu& c = pce_cpu;
    push(uint8_t(c.pc >> 8));
    push(uint8_t(c.pc));
    push(pack_p());
    c.flag_d = 0;
    c.flag_i = 1;
    c.pc = mem_word(vector);
}

void pce_cpu_slice_end() {
    PceCpu& c = pce_cpu;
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
    c.cycles_left += cpu_cycles_per_line;
}

void pce_cpu_run() {
    emu_running = -1;
    if (!emu_resume) pce_cpu.cycles_left = cpu_cycles_per_line;
    for (;;) {
        pce_cpu_execute();
        pce_cpu_slice_end();
        if ((emu_running & 0xFF) == 0) return;
    }
}

// ---- state block --------------------------------------------------------------------------

namespace {
// The block's fields in stream order; pc is the only 16-bit one.
struct CpuField {
    uint8_t PceCpu::*u8;
    bool is_pc;
};
constexpr CpuField CPU_FIELDS[] = {
    {&PceCpu::a, false},           {&PceCpu::x, false},           {&PceCpu::y, false},
    {&PceCpu::s, false},           {nullptr, true},               {&PceCpu::flag_c, false},
    {&PceCpu::z_value, false},     {&PceCpu::flag_v, false},      {&PceCpu::flag_b, false},
    {&PceCpu::flag_d, false},      {&PceCpu::flag_i, false},      {&PceCpu::n_value, false},
    {&PceCpu::timer_enable, false}, {&PceCpu::timer_reload, false}, {&PceCpu::timer_counter, false},
    {&PceCpu::timer_prescale, false}, {&PceCpu::irq_status, false}, {&PceCpu::irq_disable, false},
};
}  // namespace

int pce_cpu_load_state() {
    if (state_read_tag("PC-Engine CPU") != 0) return -1;
    for (const CpuField& fd : CPU_FIELDS) {
        if (fd.is_pc) pce_cpu.pc = state_read_u16();
        else pce_cpu.*fd.u8 = state_read_u8();
    }
    return 0;
}

int pce_cpu_save_state() {
    if (state_write_tag("PC-Engine CPU") != 0) return -1;
    for (const CpuField& fd : CPU_FIELDS) {
        if (fd.is_pc) state_write_u16(pce_cpu.pc);
        else state_write_u8(pce_cpu.*fd.u8);
    }
    return 0;
}
