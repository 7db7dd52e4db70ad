// HuC6280 core internals shared by the run loop, the 65C02-level handlers and the
// HuC6280's own instructions: the CPU description that the 65xx family core (cpu65/) is
// built over, with this machine's memory access rules through the MPRs.
#pragma once

#include <cstdint>

#include "cpu65/ops.h"
#include "pce/cpu.h"
#include "pce/pce.h"

using PceOpTable = cpu65::HandlerTable;

// The handler tables of the two CPU descriptions below, each with its table of T forms:
// through the code window, and through the page pointers while pce.mem.code_paged is set.
extern const PceOpTable pce_op_table;
extern const PceOpTable pce_op_table_t;
extern const PceOpTable pce_op_table_paged;
extern const PceOpTable pce_op_table_paged_t;

// The work RAM as the CPU reaches it: pce_load_card puts it at page 1 of the code window,
// so zero page and stack are at a fixed address, with no pointer to load.
inline uint8_t* pce_cpu_ram() { return pce.mem.code + PCE_BANK_SIZE; }

// Pointers and vectors come from the page buffers, never from the I/O decode; at offset
// $1FFF the high byte is the first byte of the page mapped at the next address.
inline uint16_t pce_mem_word(uint16_t a) {
    const unsigned lo = a, hi = (lo + 1) & 0xFFFF;
    return uint16_t(pce.mem.page_ptr[lo >> 13][lo & 0x1FFF] | pce.mem.page_ptr[hi >> 13][hi & 0x1FFF] << 8);
}

// Handlers of the HuC6280's own instructions (cpu_ext.cpp), placed in pce_op_table.
void pce_op_sxy(uint32_t f, cpu65::Hot& h);
void pce_op_sax(uint32_t f, cpu65::Hot& h);
void pce_op_say(uint32_t f, cpu65::Hot& h);
void pce_op_cla(uint32_t f, cpu65::Hot& h);
void pce_op_clx(uint32_t f, cpu65::Hot& h);
void pce_op_cly(uint32_t f, cpu65::Hot& h);
void pce_op_st0(uint32_t f, cpu65::Hot& h);
void pce_op_st1(uint32_t f, cpu65::Hot& h);
void pce_op_st2(uint32_t f, cpu65::Hot& h);
void pce_op_tma(uint32_t f, cpu65::Hot& h);
void pce_op_tam(uint32_t f, cpu65::Hot& h);
void pce_op_csl(uint32_t f, cpu65::Hot& h);
void pce_op_csh(uint32_t f, cpu65::Hot& h);
void pce_op_set_body(uint32_t f, cpu65::Hot& h);
// TAM as a whole: the body, then the chain goes on through the table that the new
// mapping allows.
void pce_op_tam_chain(uint32_t f, uint16_t pc, int32_t cycles);
void pce_op_bsr(uint32_t f, cpu65::Hot& h);
void pce_op_tst_zp(uint32_t f, cpu65::Hot& h);
void pce_op_tst_abs(uint32_t f, cpu65::Hot& h);
void pce_op_tst_zpx(uint32_t f, cpu65::Hot& h);
void pce_op_tst_absx(uint32_t f, cpu65::Hot& h);
void pce_op_tii(uint32_t f, cpu65::Hot& h);
void pce_op_tdd(uint32_t f, cpu65::Hot& h);
void pce_op_tin(uint32_t f, cpu65::Hot& h);
void pce_op_tia(uint32_t f, cpu65::Hot& h);
void pce_op_tai(uint32_t f, cpu65::Hot& h);

// The CPU with every access through the page pointers, right for any mapping: the
// handlers outside the hot chart use it, and the chart uses it while pce.mem.code_paged is set.
struct Huc6280 {
    static constexpr PceCpu& cpu = pce.cpu;
    static constexpr const PceOpTable& table = pce_op_table_paged;
    static constexpr const PceOpTable& table_t = pce_op_table_paged_t;

    // Zero page and stack are the work RAM whatever MPR1 holds.
    static uint8_t* ram() { return pce_cpu_ram(); }

    // Zero-page pointer; at $FF the high byte is RAM offset $100.
    static uint16_t zp_word(unsigned i) { return cpu65::load16(pce_cpu_ram() + i); }

    // One 4-byte read from the opcode's page; the last three bytes of a page take the
    // bytes that follow byte by byte through the MPRs, as the code window has them.
    static uint32_t fetch32(uint16_t pc) {
        const unsigned u = pc;
        if ((u & 0x1FFF) <= 0x1FFC) return cpu65::load32(pce.mem.page_ptr[u >> 13] + (u & 0x1FFF));
        uint32_t f = 0;
        for (unsigned i = 0; i < 4; i++) {
            const unsigned a = (u + i) & 0xFFFF;
            f |= uint32_t(pce.mem.page_ptr[a >> 13][a & 0x1FFF]) << (8 * i);
        }
        return f;
    }

    // Both fetches read the bytes mapped at the addresses that follow, page ends included.
    static bool next_in_word(uint16_t) { return true; }

    static uint16_t word(uint16_t a) { return pce_mem_word(a); }

    // Data read: bank $FF goes to the hardware page decode, every other bank to its buffer.
    static uint8_t read(uint16_t a, auto out) {
        const unsigned u = a, page = u >> 13;
        if (pce.mem.mpr[page] == PCE_BANK_IO) return out([u] { return pce_io_read(u & 0x1FFF); });
        return pce.mem.page_ptr[page][u & 0x1FFF];
    }

    // The byte at a where its page holds the RAM.
    static uint8_t& ram_at(unsigned a) { return pce.mem.page_ptr[a >> 13][a & 0x1FFF]; }

    // Plain store: only the hardware page and RAM take it; card banks drop it.
    static void write(uint16_t a, uint8_t v, auto out) {
        const unsigned u = a, page = u >> 13;
        const uint8_t bank = pce.mem.mpr[page];
        if (bank == PCE_BANK_IO) out([u, v] { pce_io_write(u & 0x1FFF, v); });
        else if (bank == PCE_BANK_RAM) pce.mem.page_ptr[page][u & 0x1FFF] = v;
    }

    // A read-modify-write result is written back into any bank, the card image included
    // (and its copies in the code window): only plain stores are dropped.
    static void modify(uint16_t a, uint8_t, uint8_t v, auto out) {
        const unsigned u = a, page = u >> 13;
        const uint8_t bank = pce.mem.mpr[page];
        if (bank == PCE_BANK_IO) {
            out([u, v] { pce_io_write(u & 0x1FFF, v); });
        } else if (bank == PCE_BANK_RAM) {
            pce.mem.page_ptr[page][u & 0x1FFF] = v;
        } else {
            // out of line like an I/O call, so that the handlers keep nothing across it
            out([page, u, v] {
                pce.mem.page_ptr[page][u & 0x1FFF] = v;
                pce_code_store(pce.mem.page_ptr[page], u & 0x1FFF, v);
            });
        }
    }

    // ADC and SBC (and the T form of ADC) honour D: BCD adjust, V unchanged.
    static constexpr bool DECIMAL = true;
    // BRK and every interrupt entry leave D clear, so a handler starts in binary mode.
    static constexpr bool ENTRY_CLEARS_D = true;
    static constexpr int32_t JMP_CYCLES = 4, JSR_CYCLES = 7, BRK_CYCLES = 8;
    // BRK shares the IRQ2 vector.
    static constexpr uint16_t BRK_VECTOR = 0xFFF6;
};

// The same CPU reading code and data in the code window, while it stands for the mapping
// (pce.mem.code_paged clear): the RAM is at page 1 alone, so logical address a is pce.mem.code[a]
// on every page but the hardware page.
struct Huc6280Window : Huc6280 {
    static constexpr const PceOpTable& table = pce_op_table;
    static constexpr const PceOpTable& table_t = pce_op_table_t;

    // Opcode and operands in one read: the bytes at the logical addresses that follow,
    // also past the end of a page and, through the 4 bytes after the window, past $FFFF.
    static uint32_t fetch32(uint16_t pc) { return cpu65::load32(pce.mem.code + pc); }

    static uint8_t read(uint16_t a, auto out) {
        const unsigned u = a;
        if (pce.mem.mpr[u >> 13] == PCE_BANK_IO) return out([u] { return pce_io_read(u & 0x1FFF); });
        return pce.mem.code[u];
    }

    static void write(uint16_t a, uint8_t v, auto out) {
        const unsigned u = a;
        const uint8_t bank = pce.mem.mpr[u >> 13];
        if (bank == PCE_BANK_IO) out([u, v] { pce_io_write(u & 0x1FFF, v); });
        else if (bank == PCE_BANK_RAM) pce.mem.code[u] = v;
    }

    // the RAM is page 1 of the window
    static uint8_t& ram_at(unsigned a) { return pce.mem.code[a]; }

    // into a card bank: its buffer, and through it every copy in the window
    static void modify(uint16_t a, uint8_t old, uint8_t v, auto out) {
        const unsigned u = a;
        if (pce.mem.mpr[u >> 13] == PCE_BANK_RAM) pce.mem.code[u] = v;
        else Huc6280::modify(a, old, v, out);
    }
};

// Opcode and operands at pc by the fetch that the mapping allows now.
inline uint32_t pce_fetch32(uint16_t pc) {
    return pce.mem.code_paged ? Huc6280::fetch32(pc) : Huc6280Window::fetch32(pc);
}

// SET as a whole: the body, then the next opcode through the T forms of the same
// description.
template <class D>
void pce_op_set(uint32_t f, uint16_t pc, int32_t cycles) {
    cpu65::Hot h{pc, cycles};
    pce_op_set_body(f, h);
    const uint32_t g = D::fetch32(h.pc);
    D::table_t[g & 0xFF](g, h.pc, h.cycles);
}
