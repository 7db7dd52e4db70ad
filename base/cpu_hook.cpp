/*
 * Defines the single hook shared by the program, starting with no callbacks.
 */
#include "base/cpu_hook.h"

CpuHook cpu_hook;
