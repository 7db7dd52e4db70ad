// The GAMEBOY CPU disassembler: one line of upper-case assembly for the instruction in
// `bytes` (three bytes always suffice) at address pc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/disasm.h"

// The instruction's length in bytes, the CB prefix with its operation counted as two.
int gb_disasm_length(uint8_t opcode);
// What the instruction in `bytes` reads and writes, with the registers as they are (a, bc,
// de, hl); stack accesses are not counted.
struct DebugAccess;
void gb_access(const uint8_t* bytes, uint8_t a, uint16_t bc, uint16_t de, uint16_t hl, DebugAccess& out);
// Writes the text into out (NUL-terminated, cut to size) and gives the length in bytes.
int gb_disasm(const uint8_t* bytes, uint16_t pc, const DisasmNames& names, char* out, std::size_t size);
