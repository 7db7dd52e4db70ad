/*
 * Finds a memory or register by exact, case-sensitive name, scanning its table up to the
 * null-named end entry; a null table gives null too.
 */
#include "base/debug.h"

#include <cstring>

const DebugSpace* debug_space(const MachineDebug& d, const char* name) {
    for (const DebugSpace* s = d.spaces; s && s->name; s++)
        if (std::strcmp(s->name, name) == 0) return s;
    return nullptr;
}

const DebugRegister* debug_register(const MachineDebug& d, const char* name) {
    for (const DebugRegister* r = d.registers; r && r->name; r++)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}
