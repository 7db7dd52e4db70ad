// GAMEBOY COLOR: the colour console's registers for images whose header byte $143 has bit
// 7 set: double speed (KEY1 and STOP), the video RAM bank (VBK), the work RAM bank (SVBK),
// the palettes (BCPS/BCPD, OCPS/OCPD) and HDMA. Its lines are drawn by the LCD (gb/lcd.cpp).
#pragma once

#include <cstdint>

// The colour part of the GAMEBOY object (gb.color). The HDMA transfer and work RAM banks
// 1-7 are saved in "GAMEBOY Color", the registers in the head's I/O block.
// Reset at open (gb_color_open assigns it whole, sets on and the banks, and on the colour
// console sets the registers, gb_color_reset).
struct GbColorOpen {
    // The colour console runs: set at open from the header, unless force_mono.
    bool on = false;
    // An H-blank transfer is running: 16 bytes go at each line's mode 0.
    bool hdma_hblank = false;
    // The palettes' data changed since the line colours were last looked up.
    bool palettes_changed = false;
    uint8_t* wram_banks = nullptr;  // banks 1-7 while another is at $D000; the one there is in gb.mem.wram
    uint16_t hdma_source = 0, hdma_dest = 0;  // the next block's addresses: any, and in video RAM
    uint8_t hdma_blocks = 0;                  // blocks of 16 bytes left of an H-blank transfer
};
// Carried over from game to game.
struct GbColor : GbColorOpen {
    // --gb-mono and the libretro core's option: colour images run on the monochrome
    // console. A setting, not the game's.
    bool force_mono = false;
};

// After the cartridge is loaded: decides the console from the header, allocates work RAM
// banks 2-7 (1-7 kept aside while another is mapped). -1 when the allocation fails.
int gb_color_open();
void gb_color_reset();
void gb_color_close();
// Writes to KEY1, VBK, HDMA1-5, BCPS/BCPD, OCPS/OCPD and SVBK; plain storage on the
// monochrome console.
void gb_color_write(uint32_t address, uint8_t value);
// STOP: the speed switch when KEY1 asked for it.
void gb_color_stop();
// One H-blank block of 16 bytes.
void gb_hdma_line();
int gb_color_load_state();
int gb_color_save_state();
bool gb_color_in_state();
#include "gb/gb.h"  // the machine object, gb.color
