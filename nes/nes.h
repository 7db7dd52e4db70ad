// FAMICOM machine: the six machine operations, the iNES loader, the memory blocks, the
// CPU page map and the I/O decode of $2000-$5FFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/stream.h"

constexpr std::size_t NES_PRG_BANK = 16384;
constexpr std::size_t NES_CHR_BANK = 8192;
constexpr std::size_t NES_PAGE = 2048;
// Extra bank-list entries after the 256 file banks.
constexpr int NES_BANK_RAM = 256, NES_BANK_SRAM = 257, NES_BANK_TRAINER = 258, NES_BANK_OPEN_BUS = 259;
constexpr int NES_PRG_LIST = 260, NES_CHR_LIST = 257;
constexpr int NES_BANK_CHR_RAM = 256;
constexpr std::size_t NES_CHR_RAM_MAX = 32768;  // the pattern RAM block

extern uint8_t* nes_ram;        // 2 KB work RAM in an 8 KB block (a state may map its pages)
extern uint8_t* nes_chr_ram;    // pattern RAM: NES_CHR_RAM_MAX bytes, nes_chr_ram_size of them used
extern uint8_t* nes_sram;       // 8 KB cartridge RAM at $6000, battery backed when flagged
extern uint8_t* nes_trainer;    // 512-byte trainer at $7000, or null
extern uint8_t* nes_prg_banks[NES_PRG_LIST];  // 16 KB banks, then RAM, SRAM, trainer
extern uint8_t* nes_chr_banks[NES_CHR_LIST];  // 8 KB banks, then pattern RAM
extern uint8_t* nes_pages[32];      // 2 KB pages of the CPU space
extern uint8_t* nes_wpages[16];     // where stores to $0000-$7FFF go: the same but for absent RAM
extern uint8_t* nes_chr_pages[2];   // 4 KB halves of the pattern space
extern int nes_prg_count, nes_chr_count;
extern int nes_four_screen, nes_has_battery;
extern int nes_submapper;           // NES 2.0 headers; 0 otherwise
extern int nes_has_wram;            // RAM at $6000-$7FFF: always for iNES 1.0, as NES 2.0 asks
extern std::size_t nes_chr_ram_size;  // 8 KB, or up to 32 KB as NES 2.0 (or UNROM 512) asks
extern int nes_wram_off;            // the mapper has disabled the RAM at $6000 (MMC1)
extern uint16_t nes_mapper_from;    // stores from here up reach the mapper ($8000; $6000 on NINA-001),
                                    // taken at the start of each slice
extern int32_t nes_mapper_type, nes_mapper_irq_enable, nes_mapper_irq_counter, nes_line;
extern int32_t nes_mapper_regs[10];

int nes_open(const std::string& path);
void nes_run();
void nes_reset();
// The state file's blocks in file order: the head, CPU, memory, video, sound, pad; load
// and save walk them, each stopping at the first block that fails.
extern const StateBlock nes_state_blocks[];
inline constexpr auto nes_load_state = state_load_list<nes_state_blocks>;
inline constexpr auto nes_save_state = state_save_list<nes_state_blocks>;
void nes_close();

extern const struct MachineOps nes_machine;  // the operations above as one table

int nes_load_cartridge(const std::string& path);
// Header bytes 0-15: NES 2.0 (byte 7 bits 2-3 = 2), and the mapper number they give.
bool nes_header_is_nes2(const uint8_t* h);
int nes_header_mapper(const uint8_t* h);
// Pages 12-15 again from the RAM's presence, the mapper's enable and the trainer.
void nes_map_wram();
// The write pages from the read pages: the open-bus block's pages take no stores.
void nes_sync_wpages();
uint8_t nes_io_read(uint16_t address);
void nes_io_write(uint16_t address, uint8_t value);
int nes_memory_load_state();
int nes_memory_save_state();
