// State files: the load and save flows around the current machine's own blocks.
#pragma once

#include "base/stream.h"

// The current machine's load or save operation on the state stream as it is (0 for no machine).
int state_load_machine();
int state_save_machine();

int emu_load_state();
int emu_save_state();
