/*
 * Defines the one run state shared program-wide; `running` and `resume` start at 0.
 */
#include "base/machine.h"

MachineRun machine_run;
