// The machine tables by number, and the current machine's. The one place that knows every
// machine; the controller, the host, the state stream, the rewind ring and the sound log
// reach a machine only through the table it gives.
#pragma once

#include "base/machine.h"

// The table of machine `type`; the no-machine table for any other number.
const MachineOps& machine_table(int type);
// The table of the machine that is open (emu.machine_type), looked up per command or frame.
const MachineOps& emu_machine();
// True when the last open found no machine, so the window waits for a file (false before
// the first open).
bool emu_idle();
// Reads the head of `path` and gives the machine that runs it, or MACHINE_NONE when the
// file cannot be read or is shorter than 17 bytes (detection_reason then says why).
int detect_file_type(const std::string& path);
const std::string& detection_reason();
