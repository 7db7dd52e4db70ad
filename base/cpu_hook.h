// The instruction hook of the debugging tools (scripts' exec, read and write hooks, the
// trace, the print and exit ports). While it is set, a machine's run loop runs its CPU one
// instruction at a time and calls it before each one; the plain run loop looks at it once
// a slice, never per instruction.
#pragma once

#include <cstdint>

// machine_run.hook (base/machine.h), set by the tools for as long as they run: nothing
// here is saved or reset at an open.
struct CpuHook {
    // Called with the address of the instruction about to run; null for none.
    void (*before)(uint16_t pc) = nullptr;
    // Where it is called: a byte per address, nonzero to call it there; null for everywhere.
    const uint8_t* marks = nullptr;
    // Called after every instruction that ran while the hook is set; null for none.
    void (*after)() = nullptr;
    // The GAMEBOY's no-op markers of GBDK's tools, LD B,B ($40, a breakpoint) and LD D,D
    // ($52, a message), with the address of the marker; null for none. Only those two
    // handlers look.
    void (*marker)(uint8_t opcode, uint16_t pc) = nullptr;
};
