// GAMEBOY CPU internals shared by the run loop and the instruction handlers: the memory
// access rules, the stack, the fetch, and the handler tables with their length and clock bytes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/machine.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/lcd.h"
#include "gb/pad.h"
#include "gb/sound.h"

// The running instruction's pc, budget and the busiest registers (A, BC, HL) as the threaded
// chain carries them, in registers from handler to handler, with the clocks its step paid
// (for gb_cpu_settle). gb.cpu holds them between chains and around every call out of one
// (gb_core::out).
// Held in 32 bits (BC and HL below $10000, A below $100), so that they pass as they are; pc
// steps on unmasked past $FFFF (by at most 3, read modulo $10000: the fetch sends it to
// thread_bytes, which masks it, and stores and pushes keep its low 16 bits).
struct GbRun {
    uint32_t pc;
    int32_t left;
    uint8_t paid;
    uint32_t a;
    uint32_t bc, hl;
};

// The fetched word: the opcode at bits 0-7, the bytes after it above.
using GbOpHandler = void (*)(uint32_t fetch);
using GbOpTable = std::array<GbOpHandler, 256>;
// A threaded handler: the fetched word, its pc, the budget before it, A, BC and HL.
using GbThreadHandler = void (*)(uint32_t fetch, uint32_t pc, int32_t left, uint32_t a, uint32_t bc, uint32_t hl);
using GbThreadTable = std::array<GbThreadHandler, 256>;

// each advancing pc and paying its clocks first; stepping through the threaded table
// instead measured 7-10% slower on the CPU alone (the code's layout), so it stays
extern const GbOpTable gb_step_table;
extern const GbThreadTable gb_thread_table;  // the same, each going on to the next
extern const std::array<uint8_t, 256> gb_op_length;
extern const std::array<uint8_t, 256> gb_op_clocks;

namespace gb_core {

// Where the I/O decode finds the value that a read of $FE00 + i returns: the sprite table,
// the LCD and sound registers, P1, IF, IE or plain storage.
constexpr std::array<const uint8_t*, 512> io_read_places() {
    std::array<const uint8_t*, 512> p{};
    for (unsigned i = 0; i < 512; i++) {
        const unsigned a = 0xFE00 + i;
        switch (GB_IO_KIND[i]) {
        case GB_IO_LCD: p[i] = a <= 0xFE9F ? &gb.lcd.oam[a & 0xFF] : &gb.lcd.regs[a & 0x3F]; break;
        case GB_IO_PAD: p[i] = &gb.pad.p1; break;
        case GB_IO_INT: p[i] = a == 0xFF0F ? &gb.cpu.int_flags : &gb.cpu.int_enable; break;
        case GB_IO_SOUND: p[i] = &gb.sound.regs[a & 0x3F]; break;
        default: p[i] = &gb.mem.io_regs[i]; break;
        }
    }
    return p;
}
inline constexpr std::array<const uint8_t*, 512> IO_READ_PLACES = io_read_places();

// STAT, DIV and TIMA, which the run loop's quiet slice ends change (gb_cpu_settle).
constexpr bool read_settles(unsigned i) { return i == 0x141 || i == 0x104 || i == 0x105; }

// $FE00 and up are decoded (code there runs from the decode too), every read a stored
// value fetched in place, STAT, DIV and TIMA brought up to date first; the rest goes
// through a page.
[[gnu::always_inline]] inline uint8_t read(uint16_t a) {
    if (a < 0xFE00) return gb.mem.pages[a >> 13][a & 0x1FFF];
    if (read_settles(a - 0xFE00u)) gb_cpu_settle();
    return *IO_READ_PLACES[a - 0xFE00];
}

// $FF00 + n, as LDH and LD (C) reach it: always in the decode.
[[gnu::always_inline]] inline uint8_t read_high(uint8_t n) {
    if (read_settles(0x100u + n)) gb_cpu_settle();
    return *IO_READ_PLACES[0x100 + n];
}

// ROM is never written: writes below $8000 go to the cartridge's bank registers (and below
// $C000 while $A000-$BFFF shows no RAM). Plain storage above $FE00 (serial, DIV, high RAM)
// is written in place.
[[gnu::always_inline]] inline void write(uint16_t a, uint8_t v) {
    if (a < gb.mem.mbc_write_limit) gb_mbc_write(a, v);
    else if (a < 0xFE00) gb.mem.pages[a >> 13][a & 0x1FFF] = v;
    else if (GB_IO_KIND[a - 0xFE00] == GB_IO_PLAIN) gb.mem.io_regs[a - 0xFE00] = v;
    else gb_io_write(a, v);
}

[[gnu::always_inline]] inline void write_high(uint8_t n, uint8_t v) {
    if (GB_IO_KIND[0x100 + n] == GB_IO_PLAIN) gb.mem.io_regs[0x100 + n] = v;
    else gb_io_write(0xFF00u + n, v);
}

[[gnu::always_inline]] inline void push16(uint16_t v) {
    gb.cpu.sp = uint16_t(gb.cpu.sp - 2);
    write(gb.cpu.sp, uint8_t(v));
    write(uint16_t(gb.cpu.sp + 1), uint8_t(v >> 8));
}

// The chain's registers into gb.cpu, and back.
[[gnu::always_inline]] inline void store(const GbRun& r) {
    gb.cpu.pc = r.pc;
    gb.cpu.cycles_left = r.left;
    gb.cpu.a = r.a;
    gb.cpu.bc = r.bc;
    gb.cpu.hl = r.hl;
}

[[gnu::always_inline]] inline GbRun load(uint8_t paid) {
    return GbRun{gb.cpu.pc, gb.cpu.cycles_left, paid, gb.cpu.a, gb.cpu.bc, gb.cpu.hl};
}

// A call out of the chain: gb.cpu holds the chain's registers and the clocks paid while it
// runs, and what it leaves (the budget after an H-blank transfer, a speed switch or a
// settle; a debugger's changes) comes back.
template <class F>
[[gnu::always_inline]] inline void out(GbRun& r, F call) {
    store(r);
    gb.cpu.clocks_paid = r.paid;
    call();
    r = load(r.paid);
}

// The accesses above as the chain makes them.
[[gnu::always_inline]] inline uint8_t read(uint16_t a, GbRun& r) {
    if (a < 0xFE00) return gb.mem.pages[a >> 13][a & 0x1FFF];
    if (read_settles(a - 0xFE00u)) out(r, gb_cpu_settle);
    return *IO_READ_PLACES[a - 0xFE00];
}

[[gnu::always_inline]] inline uint8_t read_high(uint8_t n, GbRun& r) {
    if (read_settles(0x100u + n)) out(r, gb_cpu_settle);
    return *IO_READ_PLACES[0x100 + n];
}

[[gnu::always_inline]] inline void write(uint16_t a, uint8_t v, GbRun& r) {
    if (a < gb.mem.mbc_write_limit) out(r, [a, v] { gb_mbc_write(a, v); });
    else if (a < 0xFE00) gb.mem.pages[a >> 13][a & 0x1FFF] = v;
    else if (GB_IO_KIND[a - 0xFE00] == GB_IO_PLAIN) gb.mem.io_regs[a - 0xFE00] = v;
    else out(r, [a, v] { gb_io_write(a, v); });
}

[[gnu::always_inline]] inline void write_high(uint8_t n, uint8_t v, GbRun& r) {
    if (GB_IO_KIND[0x100 + n] == GB_IO_PLAIN) gb.mem.io_regs[0x100 + n] = v;
    else out(r, [n, v] { gb_io_write(0xFF00u + n, v); });
}

[[gnu::always_inline]] inline void push16(uint16_t v, GbRun& r) {
    gb.cpu.sp = uint16_t(gb.cpu.sp - 2);
    write(gb.cpu.sp, uint8_t(v), r);
    write(uint16_t(gb.cpu.sp + 1), uint8_t(v >> 8), r);
}

[[gnu::always_inline]] inline uint16_t pop16(GbRun& r) {
    const uint16_t lo = read(gb.cpu.sp, r);
    const uint16_t v = uint16_t(lo | read(uint16_t(gb.cpu.sp + 1), r) << 8);
    gb.cpu.sp = uint16_t(gb.cpu.sp + 2);
    return v;
}

// The opcode and the two bytes after it byte by byte, for an instruction that crosses a
// page end or reaches $FE00; and its threaded handler run with them.
uint32_t fetch_bytes(uint16_t pc);
void thread_bytes(uint32_t pc, int32_t left, uint32_t a, uint32_t bc, uint32_t hl);

// Whether the instruction at pc (below $10000) and the byte after its longest form lie in
// one page below $FE00, so that one 4-byte load fetches it: one compare with the last
// offset in each page from which the four bytes stay in it (and, in the last, below $FE00).
inline bool fetch_whole(uint32_t pc) { return int32_t(pc & 0x1FFF) <= gb.mem.fetch_last[pc >> 13]; }

inline uint32_t load32(uint32_t pc) {
    const uint8_t* p = gb.mem.pages[pc >> 13] + (pc & 0x1FFF);
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
}

inline uint32_t fetch(uint16_t pc) { return fetch_whole(pc) ? load32(pc) : fetch_bytes(pc); }

// Operands of the fetched word.
inline uint8_t imm8(uint32_t f) { return uint8_t(f >> 8); }
inline uint16_t imm16(uint32_t f) { return uint16_t(f >> 8); }

inline void step() {
    const uint32_t f = fetch(gb.cpu.pc);
    gb_step_table[f & 0xFF](f);
}

// The threaded run: the next instruction if the budget lasts, its handler going on in turn,
// pc, the budget and A, BC, HL passed along in registers. Inlined into every handler, so that each has
// a jump of its own to predict. The chain ends with its budget (or at an undefined opcode),
// leaving them in gb.cpu, so where the compiler keeps a stack frame per call (no
// sibling-call optimisation: GCC -O1 and -Og, -O0, sanitizer builds) at most one budget of
// handlers nests; gb_run runs the slice ends between chains.
[[gnu::always_inline]] inline void thread_from(const GbRun& r) {
    if (r.left < 0) return store(r);
    const uint32_t page = r.pc >> 13, offset = r.pc & 0x1FFF;
    if (int32_t(offset) > gb.mem.fetch_last[page]) return thread_bytes(r.pc, r.left, r.a, r.bc, r.hl);
    uint32_t f;
    if constexpr (std::endian::native == std::endian::little) std::memcpy(&f, gb.mem.pages[page] + offset, 4);
    else f = load32(r.pc);
    gb_thread_table[f & 0xFF](f, r.pc, r.left, r.a, r.bc, r.hl);
}

[[gnu::always_inline]] inline void thread_next() { thread_from(load(0)); }

// The same as a handler's last statement. WebAssembly has no jump between functions but a
// tail call, which clang makes only of a call marked musttail; without it every handler of
// a budget nests a frame and returns through them all at its end.
#if defined(__wasm_tail_call__)
#define GB_THREAD_FROM(run)                                                                 \
    do {                                                                                    \
        const GbRun next_ = (run);                                                          \
        if (next_.left < 0) return store(next_);                                            \
        if (!fetch_whole(next_.pc)) return thread_bytes(next_.pc, next_.left, next_.a, next_.bc, next_.hl); \
        const uint32_t next_fetch = load32(next_.pc);                                       \
        [[clang::musttail]] return gb_thread_table[next_fetch & 0xFF](next_fetch, next_.pc, next_.left, \
                                                                      next_.a, next_.bc, next_.hl); \
    } while (0)
#else
#define GB_THREAD_FROM(run) thread_from(run)
#endif

}  // namespace gb_core
