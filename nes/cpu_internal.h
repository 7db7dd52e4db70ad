// 6502 core internals shared by the run loop and the handlers: the CPU description that
// the 65xx family core (cpu65/) is built over, with this machine's memory access rules.
#pragma once

#include <cstdint>

#include "cpu65/ops.h"
#include "nes/cpu.h"
#include "nes/mapper.h"
#include "nes/nes.h"

using NesOpTable = cpu65::HandlerTable;

// The handler tables of the two CPU descriptions below: stores from $8000 up reach the
// mapper, or (a board with registers in front of its RAM, NINA-001) from $6000 up.
extern const NesOpTable nes_op_table;
extern const NesOpTable nes_op_table_low;

// Vectors and JMP pointers come from the page map, never from the I/O decode.
inline uint8_t nes_mem_peek(uint16_t a) { return nes.mem.pages[a >> 11][a & 0x7FF]; }
inline uint16_t nes_mem_word(uint16_t a) {
    return uint16_t(nes_mem_peek(a) | nes_mem_peek(uint16_t(a + 1)) << 8);
}

template <uint16_t MAPPER_FROM, const NesOpTable& TABLE>
struct Nes6502At {
    static constexpr NesCpu& cpu = nes.cpu;
    static constexpr const NesOpTable& table = TABLE;

    // Zero page and stack are the 2 KB work RAM, never the page map or the I/O decode.
    static uint8_t* ram() { return nes.mem.ram; }

    // One 4-byte read at pc; every mapped block has slack after its last page, and a ROM
    // bank carries the first bytes of the bank after it in the file.
    static uint32_t fetch32(uint16_t pc) {
        const unsigned u = pc;
        return cpu65::load32(nes.mem.pages[u >> 11] + (u & 0x7FF));
    }

    // Past the last byte of a 2 KB page the word holds the block's slack (for a ROM bank,
    // the bank after it in the file), not what is mapped at the next address.
    static bool next_in_word(uint16_t pc) { return (pc & 0x7FF) != 0x7FF; }

    // $2000-$5FFF data reads go to the I/O decode, the rest through the page map.
    static uint8_t read(uint16_t a, auto out) {
        if (unsigned(a - 0x2000) < 0x4000u) return out([a] { return nes_io_read(a); });
        return nes.mem.pages[a >> 11][a & 0x7FF];
    }

    // ROM is never written: $8000-$FFFF stores reach the mapper (from $6000 on a board
    // with registers there); RAM stores go through the write pages, absent RAM to nowhere.
    static void write(uint16_t a, uint8_t v, auto out) {
        if (a >= MAPPER_FROM) out([a, v] { nes_mapper_write(a, v); });
        else if (unsigned(a - 0x2000) < 0x4000u) out([a, v] { nes_io_write(a, v); });
        else nes.mem.wpages[a >> 11][a & 0x7FF] = v;
    }

    // One read and one write, except where the mapper takes stores: there the 6502 writes
    // the old byte back before the new one, and the mapper sees both, on consecutive cycles.
    static void modify(uint16_t a, uint8_t old, uint8_t v, auto out) {
        if (a >= MAPPER_FROM) out([a, old, v] { nes_mapper_write_pair(a, old, v); });
        else write(a, v, out);
    }

    static uint16_t word(uint16_t a) { return nes_mem_word(a); }

    // The zero-page pointer does not wrap: at $FF its high byte is RAM offset $100.
    static uint16_t zp_word(unsigned i) { return cpu65::load16(nes.mem.ram + i); }

    // ADC and SBC honour D: BCD adjust, V unchanged.
    static constexpr bool DECIMAL = true;
    // BRK, NMI and IRQ entry leave D clear, so a handler starts in binary mode.
    static constexpr bool ENTRY_CLEARS_D = true;
    static constexpr int32_t JMP_CYCLES = 3, JSR_CYCLES = 6, BRK_CYCLES = 7;
    // BRK shares the IRQ vector.
    static constexpr uint16_t BRK_VECTOR = 0xFFFE;
};

using Nes6502 = Nes6502At<0x8000, nes_op_table>;
using Nes6502Low = Nes6502At<0x6000, nes_op_table_low>;
