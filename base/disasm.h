// What the disassemblers of the three CPUs share: how they ask for the name of an address.
#pragma once

#include <cstddef>
#include <cstdint>

// Names an address as the CPU maps it now (a symbol of the bank mapped there); null when the
// address has no name. An empty DisasmNames names nothing.
struct DisasmNames {
    const char* (*name_at)(const void* ctx, uint16_t address) = nullptr;
    const void* ctx = nullptr;
    const char* operator()(uint16_t address) const { return name_at ? name_at(ctx, address) : nullptr; }
};
