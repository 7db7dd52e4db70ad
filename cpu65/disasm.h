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
// Writes the text into out (NUL-terminated, cut to size) and gives the length in bytes.
int disasm65(Cpu65 cpu, const uint8_t* bytes, uint16_t pc, const DisasmNames& names, char* out,
             std::size_t size);
