// GAMEBOY CPU: register file, run loop in 38-clock slices, interrupt entry, IF and IE.
#pragma once

#include <cstdint>

// Registers, IF and IE: saved in "GAMEBOY CPU" and set by gb_cpu_reset at open. The
// budget and the run loop's fields after them are not saved.
struct GbCpu {
    uint16_t pc, sp;
    uint8_t a;
    uint16_t bc, de, hl;  // B, D, H are the high bytes
    uint8_t flag_c;       // exactly 0 or 1
    uint8_t flag_n;       // nonzero = set
    uint8_t flag_h;       // nonzero = set (0, 1 or 0x10)
    uint8_t z_value;      // Z set when this is 0
    uint8_t flag_v;       // signed overflow of the last 8-bit add or subtract; never in F
    uint8_t int_disable;  // 1 after DI, 0 after EI or RETI
    uint8_t int_flags;    // IF: bit 0 VBlank, 1 LCD status, 2 timer
    uint8_t int_enable;   // IE
    int32_t cycles_left;
    int32_t cycles_per_slice;
    // The base clocks of the instruction running now, for gb_cpu_settle: set by those that
    // can read or write I/O or call it themselves, 0 while an instruction is fetched byte
    // by byte.
    uint8_t clocks_paid;
    int32_t quiet_merged;  // quiet slice ends in the budget, not yet counted
};

void gb_cpu_reset();
// Instructions until the budget goes negative (the first half of a slice).
void gb_cpu_execute();
// One instruction.
void gb_cpu_step();
// The slice end: frame, LCD and timer work, at most one interrupt entry, the next budget.
void gb_cpu_slice_end();
// Ends the run loop's merged budget of quiet slice ends where the current instruction is;
// called before anything changes what a slice end looks at (an I/O write, EI, RETI).
void gb_cpu_settle();
int gb_cpu_load_state();
int gb_cpu_save_state();
uint8_t gb_int_read(uint32_t address);
void gb_int_write(uint32_t address, uint8_t value);
// F as PUSH AF writes it, and POP AF's unpacking.
uint8_t gb_cpu_pack_f();
void gb_cpu_unpack_f(uint8_t f);
#include "gb/gb.h"  // the machine object, gb.cpu
