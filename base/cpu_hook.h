// The instruction hook of the debugging tools (scripts' exec, read and write hooks, the
// trace, the print and exit ports). While it is set, a machine's run loop runs its CPU one
// instruction at a time and calls it before each one; the plain run loop looks at it once
// a slice, never per instruction.
#pragma once

#include <cstdint>

// Called with the address of the instruction about to run; null for none.
extern void (*cpu_hook_before)(uint16_t pc);
// Where it is called: a byte per address, nonzero to call it there; null for everywhere.
extern const uint8_t* cpu_hook_marks;
// Called after every instruction that ran while the hook is set; null for none.
extern void (*cpu_hook_after)();

// The GAMEBOY's no-op markers of GBDK's tools, LD B,B ($40, a breakpoint) and LD D,D ($52,
// a message), with the address of the marker; null for none. Only those two handlers look.
extern void (*cpu_marker_hook)(uint8_t opcode, uint16_t pc);
