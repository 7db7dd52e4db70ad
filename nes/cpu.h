// 6502 core: register file, run loop in 113-cycle scanline slices, interrupt entry.
#pragma once

#include <cstdint>

constexpr int32_t NES_CYCLES_PER_LINE = 113;

// The CPU part of the FAMICOM object (nes.cpu): the registers and int_pending reset at
// open and at reset by nes_cpu_reset and saved in "FAMICOM CPU"; cycles_left (set by the
// run) and the fixed cycles_per_line carried over, not saved.
struct NesCpu {
    uint16_t pc = 0;
    uint8_t a = 0, x = 0, y = 0;
    uint8_t s = 0xFF;      // stack at RAM $0100 + s
    uint8_t flag_c = 0;    // zero = clear
    uint8_t z_value = 1;   // Z set when this is 0
    uint8_t flag_i = 1, flag_d = 0, flag_b = 1, flag_v = 0;
    uint8_t n_value = 0;   // N = bit 7
    uint32_t int_pending = 0;
    int32_t cycles_left = 0;
    int32_t cycles_per_line = NES_CYCLES_PER_LINE;
};

constexpr uint32_t INT_IRQ = 1, INT_NMI = 2;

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
