// FAMICOM machine: the six machine operations, the iNES loader, the memory blocks, the
// CPU page map and the I/O decode of $2000-$5FFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/stream.h"
#include "nes/apu.h"
#include "nes/cpu.h"
#include "nes/mapper.h"
#include "nes/pad.h"
#include "nes/ppu.h"

constexpr std::size_t NES_PRG_BANK = 16384;
constexpr std::size_t NES_CHR_BANK = 8192;
constexpr std::size_t NES_PAGE = 2048;
// Extra bank-list entries after the 256 file banks.
constexpr int NES_BANK_RAM = 256, NES_BANK_SRAM = 257, NES_BANK_TRAINER = 258, NES_BANK_OPEN_BUS = 259;
constexpr int NES_PRG_LIST = 260, NES_CHR_LIST = 257;
constexpr int NES_BANK_CHR_RAM = 256;
constexpr std::size_t NES_CHR_RAM_MAX = 32768;  // the pattern RAM block

// ---- memory map and cartridge (nes.mem) ------------------------------------------------
// Reset at open (nes_load_cartridge frees the blocks and assigns it whole). Saved in
// "FAMICOM Memory": the work RAM, the first 8 KB of pattern RAM, the cartridge RAM and the
// pages as numbers; in "FAMICOM Mapper" the pattern RAM beyond 8 KB.
struct NesMemory {
    uint8_t* ram = nullptr;         // 2 KB work RAM in an 8 KB block (a state may map its pages)
    uint8_t* pages[32] = {};        // 2 KB pages of the CPU space
    uint8_t* wpages[16] = {};       // where stores to $0000-$7FFF go: the same but for absent RAM
    uint8_t* chr_pages[2] = {};     // 4 KB halves of the pattern space
    uint8_t* chr_ram = nullptr;     // pattern RAM: NES_CHR_RAM_MAX bytes, chr_ram_size of them used
    uint8_t* sram = nullptr;        // 8 KB cartridge RAM at $6000, battery backed when flagged
    uint8_t* trainer = nullptr;     // 512-byte trainer at $7000, or null
    // not saved: the cartridge as loaded
    uint8_t* prg_banks[NES_PRG_LIST] = {};  // 16 KB banks, then RAM, SRAM, trainer, open bus
    uint8_t* chr_banks[NES_CHR_LIST] = {};  // 8 KB banks, then pattern RAM
    // $6000-$7FFF without RAM: reads give the address's high byte (what the bus last held
    // for an absolute read), writes go to a block nobody reads.
    uint8_t* open_bus = nullptr;
    uint8_t* write_sink = nullptr;
    int prg_count = 0, chr_count = 0;
    int four_screen = 0, has_battery = 0;
    int submapper = 0;              // NES 2.0 headers; 0 otherwise
    int has_wram = 1;               // RAM at $6000-$7FFF: always for iNES 1.0, as NES 2.0 asks
    std::size_t chr_ram_size = 8192;  // 8 KB, or up to 32 KB as NES 2.0 (or UNROM 512) asks
    std::string sav_path;
    bool loaded = false;            // the cartridge load completed: close may write the battery file
};

// ---- the machine -------------------------------------------------------------------------
// The whole FAMICOM, one object, its parts named after the chips. Each part's type shows
// its sections: what the state file saves, what opening a game resets (assigned whole by
// the part's open step), and what is carried over from game to game. One instance, `nes`,
// at a fixed address, so the CPU's hot paths load from it as from separate globals.
//
//   part     saved in the state file        reset at open                 carried over
//   cpu      registers, int_pending         registers (nes_cpu_reset)     cycles_left
//   mem      RAM, pattern RAM, SRAM, pages  all (nes_load_cartridge)      -
//   mapper   type, IRQ, regs, wram_off      NesMapperOpen (the same)      unrom512_one_screen
//   line     in the head                    yes (nes_open)                -
//   ppu      registers, name-table slots,   NesPpuOpen (nes_ppu_open)     oam, mem, mirror_mode
//            oam, mem, mirror_mode
//   render   -                              all (nes_ppu_open)            -
//   apu      NesApuOpen                     all (nes_apu_open)            -
//   pad      all                            all (nes_pad_open)            -
//   forms    -                              -                             all (chosen at start)
struct NesMachine {
    NesCpu cpu;          // 6502 registers and budget
    NesMemory mem;       // memory map, RAM and the cartridge's blocks
    NesMapper mapper;    // the board's registers
    int32_t line = -1;   // scanline counter, -1 to 263 (-2 between frames)
    NesPpu ppu;          // picture processor registers, name tables, palette, sprite table
    NesRender render;    // the frame and how far it is drawn
    NesApu apu;          // the five sound channels and their waveforms
    NesPad pad;          // the two pads
    NesForms forms = nes_forms();  // the row helpers' forms this processor runs
};
extern NesMachine nes;

int nes_open(const std::string& path);
void nes_run();
void nes_reset();
// The state file's blocks in file order: the head, CPU, memory, video, sound, pad; load
// and save walk them, each stopping at the first block that fails.
extern const StateBlock nes_state_blocks[];
inline constexpr auto nes_load_state = state_load_list<nes_state_blocks>;
inline constexpr auto nes_save_state = state_save_list<nes_state_blocks>;
void nes_close();
// The machine as the program starts it: closed, and every part, the carried-over sections
// too, at its first values, so that what one game left cannot reach the next. Tests start
// from it; the program needs it never, as its first open finds the machine so.
void nes_power_on();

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
