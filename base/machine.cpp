/*
 * Defines the two run flags, both zero until they are set.
 */
#include "base/machine.h"

int emu_running = 0;
int emu_resume = 0;
