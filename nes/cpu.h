// 6502 core: register file, run loop in 113-cycle scanline slices, interrupt entry.
#pragma once

#include <cstdint>

struct NesCpu {
    uint16_t pc;
    uint8_t a, x, y;
    uint8_t s;         // stack at RAM $0100 + s
    uint8_t flag_c;    // zero = clear
    uint8_t z_value;   // Z set when this is 0
    uint8_t flag_i, flag_d, flag_b, flag_v;
    uint8_t n_value;   // N = bit 7
    uint32_t int_pending;
    int32_t cycles_left;
    int32_t cycles_per_line;
};

constexpr uint32_t INT_IRQ = 1, INT_NMI = 2;
constexpr int32_t NES_CYCLES_PER_LINE = 113;

extern NesCpu nes_cpu;

void nes_cpu_reset();
void nes_cpu_run();
// The halves of the run loop: instructions while the budget is not negative, and the
// slice end (scanline work, IRQ counter, interrupt entry, next budget).
void nes_cpu_execute();        // stores from $8000 up reach the mapper: every board but one
void nes_cpu_execute_board();  // with the description the board needs (NINA-001: from $6000)
void nes_cpu_slice_end();
// Status byte as pushed (bit 5 clear) and as pulled.
uint8_t nes_cpu_pack_p();
void nes_cpu_unpack_p(uint8_t p);
int nes_cpu_load_state();
int nes_cpu_save_state();
