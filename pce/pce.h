// PC-Engine machine: the six machine operations, the HuCard loader and the memory map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/stream.h"
#include "pce/cpu.h"
#include "pce/pad.h"
#include "pce/psg.h"
#include "pce/video.h"

constexpr std::size_t PCE_BANK_SIZE = 8192;
constexpr std::size_t PCE_BANK_ALLOC = PCE_BANK_SIZE + 4;  // 4 spare bytes for the 4-byte fetch
constexpr uint8_t PCE_BANK_RAM = 0xF8;
constexpr uint8_t PCE_BANK_IO = 0xFF;

// The code window: the 64 KB logical space as the MPRs map it, so that an instruction is
// fetched in one load at pc. Page 1 of it is the work RAM itself (ram); every other
// page is a copy of its bank, made as the bank is mapped and kept up by read-modify-write
// stores into card banks. The 4 bytes after the end repeat the start of page 0, as pc
// wraps there.
constexpr std::size_t PCE_CODE_SIZE = 0x10000 + 4;

// ---- memory map ------------------------------------------------------------------------
// Reset at open (pce_load_card assigns it whole).
struct PceMemoryOpen {
    // saved in "PC-Engine Memory": the RAM (page 1 of the window), the I/O buffer's
    // bytes and the MPRs
    alignas(64) uint8_t code[PCE_CODE_SIZE] = {};
    uint8_t* ram = nullptr;              // 8 KB work RAM (bank $F8), zero page and stack; in code
    uint8_t* io_buffer = nullptr;        // buffer behind bank $FF
    uint8_t mpr[8] = {};
    // not saved: the card and the pointers the MPRs select
    uint8_t* page_ptr[8] = {};
    uint8_t* rom_banks[256] = {};        // card banks in file order, then the zero bank
    uint8_t* bank_table[256] = {};       // physical bank -> buffer
    int card_banks = 0;                  // n, the number of card banks loaded
    // Set while the window cannot stand for the mapping: the RAM is not at page 1, or it
    // is at another page as well. The fetch then goes through the page pointers.
    bool code_paged = true;
};
struct PceMemory : PceMemoryOpen {
    // carried over, not saved: read only from a card image that has a copier header
    uint8_t card_header[512] = {};
};

// ---- the machine -------------------------------------------------------------------------
// The whole PC-Engine, one object, its parts named after the chips. Each part's type shows
// its sections: what the state file saves, what opening a game resets (each part's
// ...Open base, assigned whole by the part's open step), and what is carried over from
// game to game (the rest). One instance, `pce`, at a fixed address, so the CPU's hot
// paths load from it as from separate globals.
//
//   part     saved in the state file      reset at open                carried over
//   cpu      registers, timer, IRQs       all (pce_cpu_reset)          cycles_left
//   mem      RAM, I/O buffer, MPRs        PceMemoryOpen                card_header
//   line     in the head                  yes                          -
//   vdc      all of PceVdcOpen but        PceVdcOpen                   increment, band_start
//            transfer_words
//   render   the sprite line lists        PceRenderOpen (buffers)      the sprite line lists
//   vce      colours, address, control    PceVceOpen                   colours, skip_count
//   psg      all but the noise table      all (pce_psg_init)           -
//   pad      - (the block is its tag)     -                            all
struct PceMachine {
    PceCpu cpu;          // HuC6280 registers, timer and interrupt registers
    PceMemory mem;       // memory map, RAM and the code window
    uint16_t line = 0;   // scanline counter
    PceVdc vdc;          // HuC6270 registers and VRAM
    PceRender render;    // frame buffers, tile and sprite caches, sprite line lists
    PceVce vce;          // HuC6260 colour table and frame skip count
    PcePsg psg;          // the six sound channels
    PcePad pad;          // the pad port
};
extern PceMachine pce;

int pce_open(const std::string& path);
void pce_run();
void pce_reset();
// The state file's blocks in file order: the head, CPU, memory, video, sound, pad; load
// and save walk them, each stopping at the first block that fails.
extern const StateBlock pce_state_blocks[];
inline constexpr auto pce_load_state = state_load_list<pce_state_blocks>;
inline constexpr auto pce_save_state = state_save_list<pce_state_blocks>;
void pce_close();
// The machine as the program starts it: closed, and every part, the carried-over sections
// too, at its first values, so that what one game left cannot reach the next. Tests start
// from it; the program needs it never, as its first open finds the machine so.
void pce_power_on();

extern const struct MachineOps pce_machine;  // the operations above as one table

int pce_load_card(const std::string& path);
int pce_memory_load_state();
int pce_memory_save_state();
void pce_free_memory();
// Sets pce.mem.mpr[page] = bank, its page pointer and its part of the code window (the TAM
// path, reset and state loading).
void pce_map_page(int page, uint8_t bank);
// Copies every mapped bank into the code window again, after a bank buffer was written
// from outside the CPU.
void pce_code_refresh();
// A read-modify-write result stored at offset of the card bank buffer: its copies in
// the code window follow.
void pce_code_store(const uint8_t* buffer, unsigned offset, uint8_t v);
