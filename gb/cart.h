// GAMEBOY MBC3 clock: five counting registers, five latched ones and the time of writing,
// in the 48 bytes that battery files of other emulators end with (each register a 32-bit
// little-endian word, then a 64-bit UNIX time).
#pragma once

#include <cstddef>
#include <cstdint>

namespace gb_clock_index {
enum : int { SECONDS, MINUTES, HOURS, DL, DH, LATCHED };  // LATCHED + i: latched register i
}
constexpr std::size_t GB_CLOCK_BYTES = 48;
// One second of the clock in clocks of the normal-speed CPU.
constexpr uint32_t GB_CLOCK_SECOND = 4194304;

// The clock (gb.cart.clock): its bytes and the clocks into the second are saved in
// "GAMEBOY Cartridge"; catch_up is a setting, carried over.
struct GbClock {
    uint8_t bytes[GB_CLOCK_BYTES] = {};
    uint32_t clocks = 0;  // into the current second
    // Whether a clock read from a battery file runs on by the wall-clock time since it was
    // written (the window, when it neither records nor replays input); elsewhere runs start
    // where the file left the clock, so that they stay deterministic.
    bool catch_up = false;
};

// MBC3 and MBC5 bank registers (gb.cart.regs), saved in "GAMEBOY Cartridge".
struct GbCartRegs {
    uint32_t rom_bank = 0;    // MBC5: 9 bits; MBC3: 7 bits, 0 reads as 1
    uint32_t ram_select = 0;  // MBC5: RAM bank 0-15; MBC3: 0-3 RAM bank, $08-$0C clock register
    uint32_t enabled = 0;     // RAM (and clock) enabled by $0A at $0000-$1FFF
    uint32_t latch_last = 0;  // MBC3: the last value written to $6000-$7FFF
};

uint32_t gb_clock_get(int i);
void gb_clock_set(int i, uint32_t v);
void gb_clock_advance(uint64_t seconds);
void gb_clock_loaded(bool from_file);
void gb_clock_saving();
#include "gb/gb.h"  // the machine object, gb.cart.clock
