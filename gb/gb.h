// GAMEBOY machine: the six machine operations, the cartridge loader (MBC1, MBC2, MBC3 with
// its clock, MBC5; battery RAM) and the memory map the CPU reads and writes through.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <string>

#include "base/stream.h"
#include "gb/cart.h"
#include "gb/color.h"
#include "gb/cpu.h"
#include "gb/lcd.h"
#include "gb/pad.h"
#include "gb/sound.h"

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

// ---- memory map ----------------------------------------------------------------------------
// Reset at open (gb_load_cartridge assigns it whole).
// The fields the CPU's every access reads come first, near the start of the machine.
struct GbMemoryOpen {
    uint8_t* pages[8] = {};    // 8 KB pages of the CPU's address space; saved as block numbers
    // CPU writes below this address go to gb_mbc_write: $8000, or $C000 while $A000-$BFFF
    // shows disabled RAM or a clock register (page 5 then points at a buffer of their value).
    uint32_t mbc_write_limit = 0x8000;
    // The last offset in each page from which the fetch's four bytes stay in it (and, in
    // the last page, below $FE00), and none past $FFFF (where the threaded chain's pc, which
    // steps on unmasked, may stand): constants, kept beside the pages so that the threaded
    // fetch reaches both from one base.
    int32_t fetch_last[9] = {0x1FFC, 0x1FFC, 0x1FFC, 0x1FFC, 0x1FFC, 0x1FFC, 0x1FFC, 0x1DFC, -1};
    uint8_t* vram = nullptr;   // saved
    uint8_t* wram = nullptr;   // saved
    // ROM banks past the end of a file (MBC3, MBC5) mirror those it holds: their entries
    // point at the same buffers.
    uint8_t* rom_banks[GB_ROM_BANKS_MAX] = {};
    uint8_t* ram_banks[256] = {};
};
struct GbMemory : GbMemoryOpen {
    // $FE00-$FFFF plain storage, index address AND $1FF: saved in the head; cleared at open
    // by gb_open
    uint8_t io_regs[512] = {};
};

// ---- cartridge -----------------------------------------------------------------------------
// Reset at open (gb_load_cartridge assigns it whole, then reads the header into it).
struct GbCartOpen {
    int rom_bank_count = 0;   // 16 KB banks, a power of two from 2 to 512
    int rom_banks_read = 0;   // the banks read from the file, 2 to rom_bank_count
    int ram_bank_count = 0;   // 8 KB banks, 1 to 16 (MBC1, MBC2: 1 or 4)
    bool has_battery = false;
    std::size_t battery_size = 0;  // the RAM's bytes in the battery file
    uint32_t mbc_mode = 0, mbc_high = 0, mbc_low = 0;  // MBC1 registers, saved
    uint8_t mbc = 0;          // GbMbc, by the type byte
    bool has_ram = false;     // MBC3, MBC5: the header gives RAM (else $A000-$BFFF reads $FF)
};
struct GbCart : GbCartOpen {
    int type = 0;             // header $147, read at every open that reaches the header
    // carried over: the battery file of the last game that had one
    std::string sav_path;
    // MBC3 and MBC5 registers, saved in "GAMEBOY Cartridge"; set by gb_cart_reset
    GbCartRegs regs;
    uint8_t view[GB_RAM_BANK_SIZE] = {};  // what $A000-$BFFF reads while no RAM bank is there
    GbClock clock;            // MBC3 clock: saved; catch_up carried over
};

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


// ---- the machine -------------------------------------------------------------------------
// The whole GAMEBOY, one object, its parts named after the chips. Each part's type shows its
// sections: what the state file saves, what opening a game resets (each part's ...Open base,
// assigned whole by the part's open step, or the whole part), and what is carried over from
// game to game. One instance, `gb`, at a fixed address, so that the CPU's decode and
// IO_READ_PLACES load from it as from separate globals.
//
//   part     saved in the state file        reset at open                  carried over
//   cpu      registers, IF, IE              registers (gb_cpu_reset)       cycles_left, run loop
//   mem      RAM, video/work RAM, pages,    GbMemoryOpen; io_regs cleared  -
//            io_regs (in the head)
//   cart     MBC1 registers; MBC3/MBC5      GbCartOpen; regs (gb_cart_     sav_path, clock.catch_up;
//            registers and clock            reset)                         clock bytes (no clock)
//   lcd      registers, sprites, colours    GbLcdOpen (gb_lcd_open),       regs but LCDC-WX, oam,
//                                           LCDC-WX                        next_line, frame_count,
//                                                                          colour cache
//   color    HDMA, work RAM banks 1-7       GbColorOpen (gb_color_open)    force_mono
//   sound    channels, master levels        GbSoundOpen (gb_sound_open)    regs
//   pad      bits, select, reserved         all (gb_pad_reset)             -
//   timer    - (DIV..TAC are io_regs)       -                              prescale
//   forms    -                              -                              all (chosen at start)
struct GbMachine {
    GbCpu cpu;          // SM83 registers, IF, IE, the run loop's budget
    GbMemory mem;       // banks, pages, video and work RAM, $FE00-$FFFF storage
    GbCart cart;        // cartridge kind, bank registers, battery, MBC3 clock
    GbLcd lcd;          // LCD registers, sprite table, frame, colour words and lookup
    GbColor color;      // GAMEBOY COLOR registers: speed, work RAM banks, HDMA
    GbSound sound;      // the four voices and their tables
    GbPad pad;          // P1
    GbTimer timer;      // the divider
    // slices since the last frame end (see GB_SLICES_PER_FRAME): zeroed at open and by a
    // state load
    int32_t slices_without_frame_end = 0;
    GbForms forms = gb_forms();  // the row helpers' forms this processor runs
};
extern GbMachine gb;

inline bool gb_has_clock() { return gb.cart.type == 0x0F || gb.cart.type == 0x10; }

int gb_open(const std::string& path);
void gb_run();
void gb_reset();
// The state file's blocks in file order: the head, CPU, memory, video, sound, pad; load
// and save walk them, each stopping at the first block that fails.
extern const StateBlock gb_state_blocks[];
inline constexpr auto gb_load_state = state_load_list<gb_state_blocks>;
inline constexpr auto gb_save_state = state_save_list<gb_state_blocks>;
void gb_close();
// The machine as the program starts it: closed, and every part, the carried-over sections
// too, at its first values. Tests start from it; the program never needs it, as its first
// open finds the machine so.
void gb_power_on();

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

// The cartridge's kind, by its type byte.
enum GbMbc : uint8_t { GB_MBC_NONE, GB_MBC1, GB_MBC2, GB_MBC3, GB_MBC5 };
// MBC3 and MBC5: the bank registers, RAM enable and the clock (gb/cart.cpp).
void gb_cart_reset();
void gb_cart_write(uint32_t address, uint8_t value);
void gb_cart_frame(int32_t slices);  // the clock counts a frame's slices
int gb_cart_load_state();
int gb_cart_save_state();
bool gb_cart_in_state();  // whether the state file holds the "GAMEBOY Cartridge" block

// Every frame ends 154 x 12 slices after the one before unless a program writes LY; one
// that keeps LY from reaching 144 would end no frame, and nothing would poll the host for
// input, sound, pictures or a quit. After a frame's worth of slices without one the frame
// ends anyway, without the VBlank request: the LCD never got there.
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

// ---- LCD steps (gb/lcd.cpp) ------------------------------------------------------------------

// Frame byte of screen pixel (x, y); the margin takes x and y from -16 to 271.
inline uint8_t* gb_frame_at(int x, int y) {
    return gb.lcd.frame + (y + GB_FRAME_MARGIN) * GB_FRAME_STRIDE + (x + GB_FRAME_MARGIN);
}

// 12 slices a line, 154 lines; every line runs modes 2, 3, 0 and mode 1 is never shown.
// The coincidence is tested once per line, against the number of the line after it.
// Nonzero asks for the LCD status interrupt.
inline int gb_lcd_slice() {
    using namespace gb_lcd_index;
    uint8_t* r = gb.lcd.regs;
    if (++gb.lcd.subline >= 12) {
        r[LY] = uint8_t(r[LY] + 1);
        if (r[LY] >= 154) r[LY] = 0;
        gb.lcd.subline = 0;
    }
    gb.lcd.obj_seen |= r[LCDC] & 0x02;
    switch (gb.lcd.subline) {
    case 0:
        r[STAT] = uint8_t((r[STAT] & ~0x03) | 0x02);
        if (r[LY] == 0) gb.lcd.next_line = 0;
        if ((r[LY] + 1) % 154 == r[LYC]) {
            r[STAT] |= 0x04;
            return (r[STAT] & 0x40) ? -1 : 0;
        }
        r[STAT] &= uint8_t(~0x04);
        return 0;
    case 4: r[STAT] |= 0x03; return 0;
    case 7:
        r[STAT] &= uint8_t(~0x03);
        if (gb.color.hdma_hblank) gb_hdma_line();
        return 0;
    default: return 0;
    }
}

// At line 144 the frame is finished and shown: nonzero, the VBlank request.
inline int gb_lcd_frame_end() {
    if (gb.lcd.regs[gb_lcd_index::LY] != 144 || gb.lcd.subline != 0) return 0;
    gb_lcd_finish_frame();
    return -1;
}

// ---- timer (gb/pad.cpp) ---------------------------------------------------------------------

// The divider counts CPU clocks (4.194304 MHz), a slice's at each slice end. DIV steps as
// its bit 8 turns over (16384 Hz); while TAC bit 2 is set, TIMA steps as the bit that TAC
// AND 3 selects turns over: bit 9, 3, 5 or 7, every 1024, 16, 64 or 256 clocks (4096,
// 262144, 65536, 16384 Hz). A write to DIV clears it and the divider.
inline constexpr int GB_TIMER_SHIFT[4] = {10, 4, 6, 8};

// TIMA's steps as `clocks` more clocks turn the divider over from `from`.
inline uint32_t gb_timer_steps(uint32_t from, uint32_t clocks) {
    const int shift = GB_TIMER_SHIFT[gb.mem.io_regs[0x107] & 3];
    return (gb.mem.io_regs[0x107] & 4) ? ((from + clocks) >> shift) - (from >> shift) : 0;
}

// Nonzero when TIMA overflowed (reloaded from TMA): the timer interrupt request.
inline int gb_timer_advance(uint32_t clocks) {
    const uint32_t from = uint32_t(gb.timer.prescale), to = from + clocks;
    gb.timer.prescale = int32_t(to & 0xFFFF);
    gb.mem.io_regs[0x104] = uint8_t(gb.mem.io_regs[0x104] + ((to >> 8) - (from >> 8)));
    uint32_t v = gb.mem.io_regs[0x105] + gb_timer_steps(from, clocks);
    if (v < 256) {
        gb.mem.io_regs[0x105] = uint8_t(v);
        return 0;
    }
    const uint32_t tma = gb.mem.io_regs[0x106];
    while (v >= 256) v = tma + (v - 256);
    gb.mem.io_regs[0x105] = uint8_t(v);
    return -1;
}

inline int gb_timer_slice() { return gb_timer_advance(GB_SLICE_CLOCKS); }
