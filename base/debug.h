// What a machine shows a script or a debugger: its CPU's address space read without the side
// effects of I/O reads, its memories byte by byte, its registers by name, and the bank mapped
// at an address (to tell symbols of banked code apart).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/disasm.h"

// A memory as bytes: 16-bit memories (the PC-Engine's VRAM, sprite table and colours) low
// byte first. read gives -1 past the end; write gives false there or where the memory is
// read-only.
struct DebugSpace {
    const char* name;  // "ram", "vram", "oam", "palette", "battery", "rom"
    std::size_t (*size)();
    int (*read)(std::size_t address);
    bool (*write)(std::size_t address, uint8_t value);
};

struct DebugRegister {
    const char* name;  // lower case: "a", "pc", ...
    unsigned (*get)();
    void (*set)(unsigned value);
};

// The data an instruction is about to touch, from its bytes and the registers before it:
// the address it reads and the one it writes (-1 for none; stack, block transfers and I/O
// ports are not counted), and the value written, known before (a store of a register) or
// only after (a read-modify-write: read it back).
struct DebugAccess {
    int32_t read = -1, write = -1;
    uint8_t value = 0;
    bool value_after = false;
};

struct MachineDebug {
    // The CPU's address space as mapped now: what a read would give, without touching a
    // device (registers whose reads change the chip give what the chip holds, or $FF).
    uint8_t (*peek)(uint16_t address);
    // A store into memory the CPU can write (RAM, cartridge RAM); false for ROM and I/O.
    bool (*poke)(uint16_t address, uint8_t value);
    const DebugSpace* spaces;        // ending in a null name
    const DebugRegister* registers;  // ending in a null name
    // The bank mapped at an address, in the numbering the machine's symbols use; -1 for none.
    int (*bank_at)(uint16_t address);
    // The bank holding a byte at this offset of the image file; -1 when it holds no code.
    int (*bank_of_offset)(int64_t offset);
    // The line the video chip is at, as the trace shows it.
    int (*scanline)();
    // The instruction at pc as assembly text (names where known); its length in bytes.
    int (*disassemble)(uint16_t pc, const DisasmNames& names, char* out, std::size_t size);
    // The registers as a trace line shows them.
    void (*trace_registers)(char* out, std::size_t size);
    // What the instruction at pc is about to read and write.
    void (*access)(uint16_t pc, DebugAccess& out);
};

// Looks a space or a register up by name; null when the machine has none of that name.
const DebugSpace* debug_space(const MachineDebug& d, const char* name);
const DebugRegister* debug_register(const MachineDebug& d, const char* name);
