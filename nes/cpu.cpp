// 6502 run loop: scanline slices of 113 cycles with a carried overdraft, the slice end,
// NMI and IRQ entry, reset, and the "FAMICOM CPU" state block.
#include "nes/cpu.h"

#include "control/emu.h"
#include "control/state.h"
#include "nes/cpu_internal.h"
#include "nes/ppu.h"

NesCpu nes_cpu = {0, 0, 0, 0, 0xFF, 0, 1, 1, 0, 1, 0, 0, 0, 0, NES_CYCLES_PER_LINE};

using namespace nes_core;

// Bit 5 is pushed clear; bit 4 is the stored B.
uint8_t nes_cpu_pack_p() {
    const NesCpu& c = nes_cpu;
    return uint8_t((c.flag_c ? 0x01 : 0) | (c.z_value == 0 ? 0x02 : 0) | (c.flag_i ? 0x04 : 0) |
                   (c.flag_d ? 0x08 : 0) | (c.flag_b ? 0x10 : 0) | (c.flag_v ? 0x40 : 0) |
                   (c.n_value & 0x80));
}

void nes_cpu_unpack_p(uint8_t p) {
    NesCpu& c = nes_cpu;
    c.flag_c = p & 0x01;
    c.z_value = (p & 0x02) ? 0 : 2;
    c.flag_i = p & 0x04;
    c.flag_d = p & 0x08;
    c.flag_b = p & 0x10;
    c.flag_v = p & 0x40;
    c.n_value = p & 0x80;
}

void nes_cpu_reset() {
    NesCpu& c = nes_cpu;
    c.a = c.x = c.y = 0;
    c.s = 0xFF;
    c.flag_c = c.flag_d = c.flag_v = c.n_value = 0;
    c.z_value = 1;
    c.flag_i = 1;
    c.flag_b = 1;
    c.int_pending = 0;
    c.pc = mem_word(0xFFFC);
}

void nes_cpu_execute() { next(); }

// Entry costs no cycles. An NMI that finds the CPU idling on $02 returns past it.
static void enter_interrupt(uint16_t vector, bool nmi) {
    NesCpu& c = nes_cpu;
    uint16_t ret = c.pc;
    if (nmi && mem_peek(ret) == 0x02) ret = uint16_t(ret + 1);
    push(uint8_t(ret >> 8));
    push(uint8_t(ret));
    push(nes_cpu_pack_p());
    c.flag_d = 0;
    c.flag_i = 1;
    c.pc = mem_word(vector);
}

void nes_cpu_slice_end() {
    NesCpu& c = nes_cpu;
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

void nes_cpu_run() {
    emu_running = -1;
    if (!emu_resume) nes_cpu.cycles_left = nes_cpu.cycles_per_line;
    for (;;) {
        nes_cpu_execute();
        nes_cpu_slice_end();
        if ((emu_running & 0xFF) == 0) return;
    }
}

// ---- state block --------------------------------------------------------------------------

namespace {
constexpr uint8_t NesCpu::*CPU_BYTES_HEAD[] = {&NesCpu::a, &NesCpu::x, &NesCpu::y, &NesCpu::s};
constexpr uint8_t NesCpu::*CPU_BYTES_TAIL[] = {&NesCpu::flag_c, &NesCpu::z_value, &NesCpu::flag_v,
                                               &NesCpu::flag_b, &NesCpu::flag_d, &NesCpu::flag_i,
                                               &NesCpu::n_value};
}  // namespace

int nes_cpu_load_state() {
    if (state_read_tag("FAMICOM CPU") != 0) return -1;
    for (auto f : CPU_BYTES_HEAD) nes_cpu.*f = state_read_u8();
    nes_cpu.pc = state_read_u16();
    for (auto f : CPU_BYTES_TAIL) nes_cpu.*f = state_read_u8();
    nes_cpu.int_pending = state_read_u32();
    return 0;
}

int nes_cpu_save_state() {
    if (state_write_tag("FAMICOM CPU") != 0) return -1;
    for (auto f : CPU_BYTES_HEAD) state_write_u8(nes_cpu.*f);
    state_write_u16(nes_cpu.pc);
    for (auto f : CPU_BYTES_TAIL) state_write_u8(nes_cpu.*f);
    state_write_u32(nes_cpu.int_pending);
    return 0;
}
