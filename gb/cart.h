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

extern uint8_t gb_clock_bytes[GB_CLOCK_BYTES];
extern uint32_t gb_clock_clocks;  // into the current second
// Whether a clock read from a battery file runs on by the wall-clock time since it was
// written (the window, when it neither records nor replays input); elsewhere runs start where
// the file left the clock, so that they stay deterministic.
extern bool gb_clock_catch_up;

uint32_t gb_clock_get(int i);
void gb_clock_set(int i, uint32_t v);
void gb_clock_advance(uint64_t seconds);
void gb_clock_loaded(bool from_file);
void gb_clock_saving();
