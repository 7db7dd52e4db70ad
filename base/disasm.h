// What the disassemblers of the three CPUs share: how they ask for the name of an address.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Names an address as the CPU maps it now (a symbol of the bank mapped there); null when the
// address has no name. An empty DisasmNames names nothing.
struct DisasmNames {
    const char* (*name_at)(const void* ctx, uint16_t address) = nullptr;
    const void* ctx = nullptr;
    const char* operator()(uint16_t address) const { return name_at ? name_at(ctx, address) : nullptr; }
};

// A line of text being written into a buffer of fixed size, cut where it runs out.
struct DisasmText {
    char* p;
    std::size_t left;
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(p, left, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        const std::size_t used = std::size_t(n) < left ? std::size_t(n) : (left ? left - 1 : 0);
        p += used;
        left -= used;
    }
};
