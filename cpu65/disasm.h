// The 6502 and HuC6280 disassembler: one line of upper-case assembly for the instruction in
// `bytes` (at least its length; DISASM65_MAX_BYTES always suffice) at address pc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/disasm.h"

enum class Cpu65 { NMOS6502, HUC6280 };

// The HuC6280's block transfers: opcode, source, destination, length.
constexpr int DISASM65_MAX_BYTES = 7;

// The instruction's length in bytes (1 for an opcode the CPU does not define).
int disasm65_length(Cpu65 cpu, uint8_t opcode);
// What the instruction in `bytes` reads and writes with the registers a, x, y, reading
// zero-page pointers through peek (the HuC6280's zero page is at $2000).
struct DebugAccess;
void access65(Cpu65 cpu, const uint8_t* bytes, uint8_t a, uint8_t x, uint8_t y, uint8_t (*peek)(uint16_t),
              DebugAccess& out);
// Writes the text into out (NUL-terminated, cut to size) and gives the length in bytes.
int disasm65(Cpu65 cpu, const uint8_t* bytes, uint16_t pc, const DisasmNames& names, char* out,
             std::size_t size);
