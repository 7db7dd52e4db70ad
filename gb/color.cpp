// GAMEBOY COLOR registers: KEY1 and the speed switch, VBK, SVBK with work RAM banks 1-7,
// the palettes' index and data ports, HDMA, and the "GAMEBOY Color" state block.
//
// The registers a program reads back are kept in gb.mem.io_regs as it reads them, so the
// CPU's in-place reads need no decode. The 64 palette words (background 0-31, sprites
// 32-63, each 15-bit BGR) are the video block's colour words.
#include "gb/color.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/stream.h"
#include "gb/cpu.h"
#include "gb/cpu_internal.h"
#include "gb/gb.h"
#include "gb/lcd.h"

namespace {
constexpr std::size_t WRAM_BANK = 4096;

uint8_t& reg(uint32_t address) { return gb.mem.io_regs[address & 0x1FF]; }
unsigned wram_bank() { return (reg(0xFF70) & 7) ? reg(0xFF70) & 7 : 1; }
uint8_t* bank_store(unsigned n) { return gb.color.wram_banks + (n - 1) * WRAM_BANK; }

// The data port reads the word's byte that its index names.
void show_palette_data() {
    reg(0xFF69) = uint8_t(gb.lcd.color_words[reg(0xFF68) >> 1 & 31] >> ((reg(0xFF68) & 1) * 8));
    reg(0xFF6B) = uint8_t(gb.lcd.color_words[32 + (reg(0xFF6A) >> 1 & 31)] >> ((reg(0xFF6A) & 1) * 8));
}

void palette_write(uint32_t index_address, int first_word, uint8_t value) {
    uint8_t& index = reg(index_address);
    // the lines before this one keep the colours they were shown with
    gb_lcd_catch_up();
    uint16_t& w = gb.lcd.color_words[first_word + (index >> 1 & 31)];
    w = (index & 1) ? uint16_t((w & 0x00FF) | (value & 0x7F) << 8) : uint16_t((w & 0x7F00) | value);
    if (index & 0x80) index = uint8_t(0x80 | ((index + 1) & 0x3F));  // auto-increment
    gb.color.palettes_changed = true;
    show_palette_data();
}

// 16 bytes from the source through the CPU's read decode into the mapped video RAM bank;
// the CPU waits 8 microseconds for each (32 clocks, 64 in double speed).
void hdma_block() {
    for (unsigned i = 0; i < 16; i++)
        gb.mem.pages[4][(gb.color.hdma_dest + i) & 0x1FFF] = gb_core::read(uint16_t(gb.color.hdma_source + i));
    gb.color.hdma_source = uint16_t(gb.color.hdma_source + 16);
    gb.color.hdma_dest = uint16_t((gb.color.hdma_dest + 16) & 0x1FF0);
    gb.cpu.cycles_left -= gb.cpu.cycles_per_slice == GB_SLICE_CLOCKS ? 32 : 64;
}

void hdma_start(uint8_t value) {
    if (gb.color.hdma_hblank && !(value & 0x80)) {  // stops the H-blank transfer
        gb.color.hdma_hblank = false;
        reg(0xFF55) = uint8_t(0x80 | ((gb.color.hdma_blocks - 1) & 0x7F));
        return;
    }
    gb.color.hdma_source = uint16_t((reg(0xFF51) << 8 | reg(0xFF52)) & 0xFFF0);
    gb.color.hdma_dest = uint16_t((reg(0xFF53) << 8 | reg(0xFF54)) & 0x1FF0);
    const unsigned blocks = (value & 0x7F) + 1u;
    if (value & 0x80) {
        gb.color.hdma_hblank = true;
        gb.color.hdma_blocks = uint8_t(blocks);
        reg(0xFF55) = uint8_t(blocks - 1);
        return;
    }
    for (unsigned b = 0; b < blocks; b++) hdma_block();
    reg(0xFF55) = 0xFF;
}

void set_speed(bool fast) {
    reg(0xFF4D) = uint8_t((fast ? 0x80 : 0) | 0x7E | (reg(0xFF4D) & 1));
    gb.cpu.cycles_per_slice = fast ? 2 * GB_SLICE_CLOCKS : GB_SLICE_CLOCKS;
}
}  // namespace

void gb_hdma_line() {
    if (!(gb.lcd.regs[gb_lcd_index::LCDC] & 0x80) || gb.lcd.regs[gb_lcd_index::LY] >= 144) return;
    hdma_block();
    if (--gb.color.hdma_blocks == 0) {
        gb.color.hdma_hblank = false;
        reg(0xFF55) = 0xFF;
    } else {
        reg(0xFF55) = uint8_t(gb.color.hdma_blocks - 1);
    }
}

int gb_color_open() {
    std::free(gb.color.wram_banks);
    static_cast<GbColorOpen&>(gb.color) = GbColorOpen{};
    gb.color.on = !gb.color.force_mono && gb.mem.rom_banks[0] && (gb.mem.rom_banks[0][0x143] & 0x80);
    if (!gb.color.on) return 0;
    if (!(gb.color.wram_banks = static_cast<uint8_t*>(std::calloc(7, WRAM_BANK)))) return -1;
    gb_color_reset();
    return 0;
}

void gb_color_reset() {
    gb.color.hdma_hblank = false;
    gb.color.hdma_source = gb.color.hdma_dest = 0;
    gb.color.hdma_blocks = 0;
    if (!gb.color.on) return;
    // work RAM bank 1 back at $D000 (the banks keep their bytes)
    if (gb.color.wram_banks && gb.mem.wram && wram_bank() != 1) {
        std::memcpy(bank_store(wram_bank()), gb.mem.wram + WRAM_BANK, WRAM_BANK);
        std::memcpy(gb.mem.wram + WRAM_BANK, bank_store(1), WRAM_BANK);
    }
    reg(0xFF70) = 0xF9;
    reg(0xFF4F) = 0xFE;
    reg(0xFF4D) = 0x7E;
    reg(0xFF55) = 0xFF;
    reg(0xFF68) = reg(0xFF6A) = 0;
    if (gb.mem.vram) gb.mem.pages[4] = gb.mem.vram;
    set_speed(false);
    for (uint16_t& w : gb.lcd.color_words) w = 0x7FFF;  // white, as the console starts
    show_palette_data();
    gb.color.palettes_changed = true;
}

void gb_color_close() {
    std::free(gb.color.wram_banks);
    gb.color.wram_banks = nullptr;
    gb.color.on = false;
    gb.color.hdma_hblank = false;
}

void gb_color_write(uint32_t address, uint8_t value) {
    if (!gb.color.on) {
        reg(address) = value;  // plain storage, as ever
        return;
    }
    switch (address) {
    case 0xFF4D: reg(address) = uint8_t((reg(address) & 0x80) | 0x7E | (value & 1)); break;
    case 0xFF4F:
        reg(address) = uint8_t(0xFE | (value & 1));
        gb.mem.pages[4] = gb.mem.vram + (value & 1) * 0x2000;
        break;
    case 0xFF55: hdma_start(value); break;
    case 0xFF68: case 0xFF6A:
        reg(address) = uint8_t(value | 0x40);
        show_palette_data();
        break;
    case 0xFF69: palette_write(0xFF68, 0, value); break;
    case 0xFF6B: palette_write(0xFF6A, 32, value); break;
    case 0xFF70: {
        const unsigned from = wram_bank();
        reg(address) = uint8_t(0xF8 | (value & 7));
        const unsigned to = wram_bank();
        if (from != to) {
            std::memcpy(bank_store(from), gb.mem.wram + WRAM_BANK, WRAM_BANK);
            std::memcpy(gb.mem.wram + WRAM_BANK, bank_store(to), WRAM_BANK);
        }
        break;
    }
    default: reg(address) = value; break;  // HDMA1-4
    }
}

void gb_color_stop() {
    if (!gb.color.on || !(reg(0xFF4D) & 1)) return;
    gb_cpu_settle();
    const bool fast = !(reg(0xFF4D) & 0x80);
    reg(0xFF4D) &= 0xFE;
    // the rest of the slice in clocks of the new speed
    gb.cpu.cycles_left = fast ? gb.cpu.cycles_left * 2 : gb.cpu.cycles_left / 2;
    set_speed(fast);
}

// ---- state block ---------------------------------------------------------------------------

bool gb_color_in_state() { return gb.color.on; }

// Work RAM banks 1-7 as kept aside (the one at $D000 is in the memory block), the HDMA
// transfer; the registers themselves came with the head's I/O block, the palettes with the
// video block.
template <class S>
static int color_state() {
    if (S::tag("GAMEBOY Color") != 0) return -1;
    if (!S::loading) std::memcpy(bank_store(wram_bank()), gb.mem.wram + WRAM_BANK, WRAM_BANK);
    if (S::block(gb.color.wram_banks, 7 * WRAM_BANK) != 0 && S::loading) return -1;
    uint16_t source = gb.color.hdma_source, dest = gb.color.hdma_dest;
    uint8_t blocks = gb.color.hdma_blocks, hblank = gb.color.hdma_hblank;
    S::u16(source);
    S::u16(dest);
    S::u8(blocks);
    S::u8(hblank);
    if (S::loading) {
        if (hblank > 1 || (hblank && blocks == 0) || blocks > 128) {
            std::printf("  Bad field in %s\n", "GAMEBOY Color");
            return -1;
        }
        gb.color.hdma_source = source;
        gb.color.hdma_dest = uint16_t(dest & 0x1FF0);
        gb.color.hdma_blocks = blocks;
        gb.color.hdma_hblank = hblank != 0;
        const bool fast = reg(0xFF4D) & 0x80;
        gb.cpu.cycles_per_slice = fast ? 2 * GB_SLICE_CLOCKS : GB_SLICE_CLOCKS;
        gb.mem.pages[4] = gb.mem.vram + (reg(0xFF4F) & 1) * 0x2000;
        show_palette_data();
        gb.color.palettes_changed = true;
    }
    return 0;
}

int gb_color_load_state() { return color_state<StateLoad>(); }
int gb_color_save_state() { return color_state<StateSave>(); }
