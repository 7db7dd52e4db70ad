// GAMEBOY machine: the six machine operations, the cartridge loader (MBC1, MBC2, MBC3 with
// its clock, MBC5; battery RAM) and the memory map the CPU reads and writes through.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <string>

#include "base/stream.h"

constexpr std::size_t GB_ROM_BANK_SIZE = 16384;
constexpr std::size_t GB_ROM_BANK_ALLOC = GB_ROM_BANK_SIZE + 4;  // 4 spare bytes per bank
constexpr std::size_t GB_RAM_BANK_SIZE = 8192;
constexpr std::size_t GB_VRAM_SIZE = 16384;
constexpr std::size_t GB_WRAM_SIZE = 8192;
constexpr int GB_ROM_BANKS_MAX = 512;  // MBC5: 8 MB
constexpr int GB_RAM_BANKS_MAX = 16;   // MBC5: 128 KB
// 4 KB units: ROM banks 0-255, RAM, video RAM, work RAM (1542 numbers, as state files have
// always named them), then ROM banks 256-511.
constexpr int GB_BLOCK_NUMBERS_FIRST = 1542;
constexpr int GB_BLOCK_NUMBERS = GB_BLOCK_NUMBERS_FIRST + 4 * 256;

// ROM banks past the end of a file (MBC3, MBC5) mirror those it holds: their entries point
// at the same buffers.
extern uint8_t* gb_rom_banks[GB_ROM_BANKS_MAX];
extern uint8_t* gb_ram_banks[256];
extern uint8_t* gb_vram;
extern uint8_t* gb_wram;
extern uint8_t gb_io_regs[512];  // $FE00-$FFFF plain storage, index address AND $1FF
extern uint8_t* gb_pages[8];     // 8 KB pages of the CPU's address space

// What answers at $FE00 + i: plain storage (serial, unused, high RAM), the LCD (sprite
// table, $FF40-$FF4B), the pad, IF/IE, the sound registers, or the timer (DIV, TIMA, TMA,
// TAC: stored as plain storage is, but written through the decode, as the slice ends use
// them), or the colour console's registers (read as plain storage, written through the
// decode; plain storage on the monochrome console).
enum GbIoKind : uint8_t { GB_IO_PLAIN, GB_IO_LCD, GB_IO_PAD, GB_IO_INT, GB_IO_SOUND, GB_IO_TIMER, GB_IO_COLOR };
constexpr std::array<uint8_t, 512> gb_io_kinds() {
    std::array<uint8_t, 512> k{};
    for (unsigned i = 0; i < 512; i++) {
        const unsigned a = 0xFE00 + i;
        if (a < 0xFEA0 || (a >= 0xFF40 && a <= 0xFF4B)) k[i] = GB_IO_LCD;
        else if (a == 0xFF00) k[i] = GB_IO_PAD;
        else if (a == 0xFF0F || a == 0xFFFF) k[i] = GB_IO_INT;
        else if (a >= 0xFF10 && a <= 0xFF3F) k[i] = GB_IO_SOUND;
        else if (a >= 0xFF04 && a <= 0xFF07) k[i] = GB_IO_TIMER;
        else if (a == 0xFF4D || a == 0xFF4F || (a >= 0xFF51 && a <= 0xFF55) || (a >= 0xFF68 && a <= 0xFF6B) ||
                 a == 0xFF70)
            k[i] = GB_IO_COLOR;
        else k[i] = GB_IO_PLAIN;
    }
    return k;
}
inline constexpr std::array<uint8_t, 512> GB_IO_KIND = gb_io_kinds();

extern int gb_cart_type;       // header $147
extern int gb_rom_bank_count;  // 16 KB banks, a power of two from 2 to 512
extern int gb_rom_banks_read;  // the banks read from the file, 2 to gb_rom_bank_count
extern int gb_ram_bank_count;  // 8 KB banks, 1 to 16 (MBC1, MBC2: 1 or 4)
extern bool gb_has_battery;
extern std::size_t gb_battery_size;  // the RAM's bytes in the battery file
extern std::string gb_sav_path;
extern uint32_t mbc_mode, mbc_high, mbc_low;

int gb_open(const std::string& path);
void gb_run();
void gb_reset();
// The state file's blocks in file order: the head, CPU, memory, video, sound, pad; load
// and save walk them, each stopping at the first block that fails.
extern const StateBlock gb_state_blocks[];
inline constexpr auto gb_load_state = state_load_list<gb_state_blocks>;
inline constexpr auto gb_save_state = state_save_list<gb_state_blocks>;
void gb_close();

extern const struct MachineOps gb_machine;  // the operations above as one table

int gb_load_cartridge(const std::string& path);
void gb_memory_reset();
void gb_memory_close();
int gb_memory_load_state();
int gb_memory_save_state();
void gb_select_rom_bank(uint32_t n);
void gb_select_ram_bank(uint32_t n);

// $FE00-$FFFF decode and the cartridge's bank registers.
uint8_t gb_io_read(uint32_t address);
void gb_io_write(uint32_t address, uint8_t value);
void gb_mbc_write(uint32_t address, uint8_t value);
// CPU writes below this address go to gb_mbc_write: $8000, or $C000 while $A000-$BFFF
// shows disabled RAM or a clock register (page 5 then points at a buffer of their value).
extern uint32_t gb_mbc_write_limit;

// The cartridge's kind, by its type byte.
enum GbMbc : uint8_t { GB_MBC_NONE, GB_MBC1, GB_MBC2, GB_MBC3, GB_MBC5 };
extern uint8_t gb_mbc;
extern bool gb_cart_has_ram;  // MBC3, MBC5: the header gives RAM (else $A000-$BFFF reads $FF)
inline bool gb_has_clock() { return gb_cart_type == 0x0F || gb_cart_type == 0x10; }
// MBC3 and MBC5: the bank registers, RAM enable and the clock (gb/cart.cpp).
void gb_cart_reset();
void gb_cart_write(uint32_t address, uint8_t value);
void gb_cart_frame(int32_t slices);  // the clock counts a frame's slices
int gb_cart_load_state();
int gb_cart_save_state();
bool gb_cart_in_state();  // whether the state file holds the "GAMEBOY Cartridge" block

// Slices since the last frame end. Every frame ends 154 x 12 slices after the one before
// unless a program writes LY; one that keeps LY from reaching 144 would end no frame, and
// nothing would poll the host for input, sound, pictures or a quit. After a frame's worth
// of slices without one the frame ends anyway, without the VBlank request: the LCD never
// got there.
extern int32_t gb_slices_without_frame_end;
constexpr int32_t GB_SLICES_PER_FRAME = 154 * 12;
// A slice is 38 CPU clocks of 4.194304 MHz: a line of 12 is 456, a frame 70224.
constexpr int32_t GB_SLICE_CLOCKS = 38;
// The machine's part of a frame end, once the LCD has shown the frame at line 144 or
// (at_line_144 false) before the LCD is made to end it: the pad and one frame of sound.
void gb_frame_end(bool at_line_144);

// The block that a block number (4 KB units) names; null when it is not allocated.
uint8_t* gb_block_address(int number);
// The lowest number whose block address is p, 0 when none is.
int gb_block_number(const uint8_t* p);

// Host callbacks: the picture and one frame of sound.
void gb_convert_frame(uint8_t* dib, int width, int height, int format);
void gb_sound_mix(int16_t* out, int rate, int count);
