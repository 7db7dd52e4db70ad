// HuC6280 CPU: register file, run loop, interrupts, timer and the hardware page decode.
#pragma once

#include <cstdint>

// The CPU part of the PC-Engine object (pce.cpu): reset at open and at reset by
// pce_cpu_reset, saved in "PC-Engine CPU" but for cycles_left, which the run sets.
struct PceCpu {
    uint16_t pc;
    uint8_t a, x, y, s;
    uint8_t flag_c;    // zero = clear
    uint8_t z_value;   // Z set when this is 0
    uint8_t flag_i, flag_d, flag_b, flag_v;
    uint8_t n_value;   // N = bit 7
    // timer and interrupt registers
    uint8_t timer_enable, timer_reload, timer_counter, timer_prescale;
    uint8_t irq_status, irq_disable;
    int32_t cycles_left;
};

// irq_status / irq_disable bits
constexpr uint8_t IRQ2 = 0x01, IRQ1 = 0x02, TIMER = 0x04;

void pce_cpu_reset();
void pce_cpu_run();
// The two halves of the run loop: instructions while the budget is not negative, and the
// slice end (timer, scanline, interrupt entry, next budget).
void pce_cpu_execute();
void pce_cpu_slice_end();
// Counts the turns of a wait loop at pc that the budget holds without running them.
void pce_cpu_skip_wait();
int pce_scanline();
int pce_timer_tick();
int pce_irq2_source();
uint8_t pce_io_read(uint32_t offset);
void pce_io_write(uint32_t offset, uint8_t value);
uint8_t pce_timer_read(uint32_t offset);
void pce_timer_write(uint32_t offset, uint8_t value);
uint8_t pce_irq_read(uint32_t offset);
void pce_irq_write(uint32_t offset, uint8_t value);
int pce_cpu_load_state();
int pce_cpu_save_state();
