// PC-Engine machine: the six machine operations, the HuCard loader and the memory map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/stream.h"

constexpr std::size_t PCE_BANK_SIZE = 8192;
constexpr std::size_t PCE_BANK_ALLOC = PCE_BANK_SIZE + 4;  // 4 spare bytes for the 4-byte fetch
constexpr uint8_t PCE_BANK_RAM = 0xF8;
constexpr uint8_t PCE_BANK_IO = 0xFF;

extern uint8_t* pce_rom_banks[256];   // card banks in file order, then the zero bank
extern uint8_t* pce_bank_table[256];  // physical bank -> buffer
extern uint8_t* pce_ram;              // 8 KB work RAM (bank $F8), zero page and stack; in pce_code
extern uint8_t* pce_io_buffer;        // buffer behind bank $FF
extern uint8_t pce_mpr[8];
extern uint8_t* pce_page_ptr[8];
extern uint8_t pce_card_header[512];
extern int pce_card_banks;            // n, the number of card banks loaded
extern uint16_t pce_line;

// The code window: the 64 KB logical space as the MPRs map it, so that an instruction is
// fetched in one load at pc. Page 1 of it is the work RAM itself (pce_ram); every other
// page is a copy of its bank, made as the bank is mapped and kept up by read-modify-write
// stores into card banks. The 4 bytes after the end repeat the start of page 0, as pc
// wraps there.
constexpr std::size_t PCE_CODE_SIZE = 0x10000 + 4;
extern uint8_t pce_code[PCE_CODE_SIZE];
// Set while the window cannot stand for the mapping: the RAM is not at page 1, or it is
// at another page as well. The fetch then goes through the page pointers.
extern bool pce_code_paged;

int pce_open(const std::string& path);
void pce_run();
void pce_reset();
// The state file's blocks in file order: the head, CPU, memory, video, sound, pad; load
// and save walk them, each stopping at the first block that fails.
extern const StateBlock pce_state_blocks[];
inline constexpr auto pce_load_state = state_load_list<pce_state_blocks>;
inline constexpr auto pce_save_state = state_save_list<pce_state_blocks>;
void pce_close();

extern const struct MachineOps pce_machine;  // the operations above as one table

int pce_load_card(const std::string& path);
int pce_memory_load_state();
int pce_memory_save_state();
void pce_free_memory();
// Sets pce_mpr[page] = bank, its page pointer and its part of the code window (the TAM
// path, reset and state loading).
void pce_map_page(int page, uint8_t bank);
// Copies every mapped bank into the code window again, after a bank buffer was written
// from outside the CPU.
void pce_code_refresh();
// A read-modify-write result stored at offset of the card bank buffer: its copies in
// the code window follow.
void pce_code_store(const uint8_t* buffer, unsigned offset, uint8_t v);
