// PC-Engine machine: the six machine operations, the HuCard loader and the memory map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t PCE_BANK_SIZE = 8192;
constexpr std::size_t PCE_BANK_ALLOC = PCE_BANK_SIZE + 4;  // 4 spare bytes for the 4-byte fetch
constexpr uint8_t PCE_BANK_RAM = 0xF8;
constexpr uint8_t PCE_BANK_IO = 0xFF;

extern uint8_t* pce_rom_banks[256];   // card banks in file order, then the zero bank
extern uint8_t* pce_bank_table[256];  // physical bank -> buffer
extern uint8_t* pce_ram;              // 8 KB work RAM (bank $F8), zero page and stack
extern uint8_t* pce_io_buffer;        // buffer behind bank $FF
extern uint8_t pce_mpr[8];
extern uint8_t* pce_page_ptr[8];
extern uint8_t pce_card_header[512];
extern int pce_card_banks;            // n, the number of card banks loaded
extern uint16_t pce_line;

int pce_open(const std::string& path);
void pce_run();
void pce_reset();
int pce_load_state();
int pce_save_state();
void pce_close();

extern const struct MachineOps pce_machine;  // the operations above as one table
// The state file's blocks in file order: the head, CPU, memory, video, sound, pad.
extern const struct StateBlock pce_state_blocks[];

int pce_load_card(const std::string& path);
int pce_memory_load_state();
int pce_memory_save_state();
void pce_free_memory();
// Sets pce_mpr[page] = bank and its page pointer (the TAM path and state loading).
inline void pce_map_page(int page, uint8_t bank) {
    pce_mpr[page] = bank;
    pce_page_ptr[page] = pce_bank_table[bank];
}
