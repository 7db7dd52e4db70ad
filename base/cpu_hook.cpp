#include "base/cpu_hook.h"

void (*cpu_hook_before)(uint16_t) = nullptr;
void (*cpu_hook_after)() = nullptr;
const uint8_t* cpu_hook_marks = nullptr;
void (*cpu_marker_hook)(uint8_t, uint16_t) = nullptr;
