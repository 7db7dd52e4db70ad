// GAMEBOY machine operations, the cartridge loader and the memory map.
//
// $0000-$3FFF ROM bank 0, $4000-$7FFF switchable ROM bank, $8000-$9FFF video RAM,
// $A000-$BFFF cartridge RAM bank, $C000-$DFFF work RAM, $E000-$FDFF its echo,
// $FE00-$FFFF sprite table, I/O registers and high RAM (decoded, never paged).
#include "gb/gb.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/file_io.h"
#include "base/path.h"
#include "base/report.h"
#include "base/stream.h"
#include "gb/cart.h"
#include "gb/color.h"
#include "gb/cpu.h"
#include "gb/lcd.h"
#include "gb/pad.h"
#include "gb/sound.h"

GbMachine gb;

namespace {
// What each cartridge type is: its bank controller, whether it keeps a battery, and (for
// MBC3 and MBC5) the largest ROM and RAM size codes it takes. Types not listed are refused.
struct CartKind {
    bool known;
    uint8_t mbc;
    bool battery;
    uint8_t rom_code_max, ram_code_max;
};
constexpr std::array<CartKind, 256> cart_kinds() {
    std::array<CartKind, 256> k{};
    k[0] = k[8] = {true, GB_MBC_NONE, false, 7, 0};
    k[9] = {true, GB_MBC_NONE, true, 7, 0};
    k[1] = k[2] = {true, GB_MBC1, false, 7, 0};
    k[3] = {true, GB_MBC1, true, 7, 0};
    k[5] = {true, GB_MBC2, false, 7, 0};
    k[6] = {true, GB_MBC2, true, 7, 0};
    // MBC3: 2 MB of ROM, 32 KB of RAM; $0F and $10 with the clock
    for (int t = 0x0F; t <= 0x13; t++) k[t] = {true, GB_MBC3, t != 0x11 && t != 0x12, 6, 3};
    // MBC5: 8 MB of ROM, 128 KB of RAM; $1C-$1E with a rumble motor
    for (int t = 0x19; t <= 0x1E; t++) k[t] = {true, GB_MBC5, t == 0x1B || t == 0x1E, 8, 4};
    return k;
}
constexpr std::array<CartKind, 256> CART_KINDS = cart_kinds();

// RAM size codes 0-5: none, 2 KB, 8 KB, 32 KB, 128 KB, 64 KB.
constexpr std::size_t RAM_CODE_BYTES[6] = {0, 2048, 8192, 32768, 131072, 65536};
}  // namespace

static bool new_mbc() { return gb.cart.mbc == GB_MBC3 || gb.cart.mbc == GB_MBC5; }

// ---- block numbering ------------------------------------------------------------------------

uint8_t* gb_block_address(int n) {
    uint8_t* base = nullptr;
    std::size_t offset = 0;
    if (n < 0 || n >= GB_BLOCK_NUMBERS) return nullptr;
    if (n >= GB_BLOCK_NUMBERS_FIRST) {
        base = gb.mem.rom_banks[256 + (n - GB_BLOCK_NUMBERS_FIRST) / 4];
        offset = std::size_t((n - GB_BLOCK_NUMBERS_FIRST) % 4) * 4096;
    } else if (n < 1024) {
        base = gb.mem.rom_banks[n / 4];
        offset = std::size_t(n % 4) * 4096;
    } else if (n < 1536) {
        base = gb.mem.ram_banks[(n - 1024) / 2];
        offset = std::size_t((n - 1024) % 2) * 4096;
    } else if (n < 1540) {
        base = gb.mem.vram;
        offset = std::size_t(n - 1536) * 4096;
    } else {
        base = gb.mem.wram;
        offset = std::size_t(n - 1540) * 4096;
    }
    return base ? base + offset : nullptr;
}

// The lowest number, found by the buffer that holds p: a ROM bank mirrored past the end of
// its file shares the buffer of a lower bank.
int gb_block_number(const uint8_t* p) {
    if (!p) return 0;
    const auto at = [p](const uint8_t* base, std::size_t size) -> long {
        const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base);
        if (!base || a < b || a >= b + size || (a - b) % 4096 != 0) return -1;
        return long((a - b) / 4096);
    };
    for (int b = 0; b < GB_ROM_BANKS_MAX; b++)
        if (const long q = at(gb.mem.rom_banks[b], GB_ROM_BANK_SIZE); q >= 0)
            return b < 256 ? 4 * b + int(q) : GB_BLOCK_NUMBERS_FIRST + 4 * (b - 256) + int(q);
    for (int r = 0; r < 256; r++)
        if (const long q = at(gb.mem.ram_banks[r], GB_RAM_BANK_SIZE); q >= 0) return 1024 + 2 * r + int(q);
    if (const long q = at(gb.mem.vram, GB_VRAM_SIZE); q >= 0) return 1536 + int(q);
    if (const long q = at(gb.mem.wram, GB_WRAM_SIZE); q >= 0) return 1540 + int(q);
    return 0;
}

// Whether a page entry may point at block n: the whole 8 KB page must lie in the buffer.
static bool page_fits(int n) {
    if (!gb_block_address(n)) return false;
    if (n >= GB_BLOCK_NUMBERS_FIRST) return (n - GB_BLOCK_NUMBERS_FIRST) % 4 <= 2;
    if (n < 1024) return n % 4 <= 2;
    if (n < 1536) return (n - 1024) % 2 == 0;
    if (n < 1540) return n - 1536 <= 2;
    return n == 1540;
}

// ---- loading ---------------------------------------------------------------------------------

static uint8_t* alloc_zeroed(std::size_t size) { return static_cast<uint8_t*>(std::calloc(1, size)); }

static int load_fail(FILE* f) {
    std::fclose(f);
    return -1;
}

// A refusal with its reason on stderr.
static int refuse(FILE* f, const std::string& path, const char* what, unsigned code) {
    emu_report_error("cannot open %s: %s %02X", path.c_str(), what, code);
    return f ? load_fail(f) : -1;
}

int gb_load_cartridge(const std::string& path) {
    static_cast<GbMemoryOpen&>(gb.mem) = GbMemoryOpen{};
    static_cast<GbCartOpen&>(gb.cart) = GbCartOpen{};

    std::printf("  Opening %s\n", path.c_str());
    FILE* f = file_open_read(path);
    if (!f) {
        emu_report_error("cannot open %s: %s", path.c_str(), file_error());
        return -1;
    }
    std::printf("  Reading Header\n");
    if (!(gb.mem.rom_banks[0] = alloc_zeroed(GB_ROM_BANK_ALLOC))) return load_fail(f);
    if (std::fread(gb.mem.rom_banks[0], 1, GB_ROM_BANK_SIZE, f) != GB_ROM_BANK_SIZE) return load_fail(f);
    gb.cart.type = gb.mem.rom_banks[0][0x147];
    const CartKind kind = CART_KINDS[unsigned(gb.cart.type)];
    gb.cart.mbc = kind.mbc;
    const unsigned rom_byte = gb.mem.rom_banks[0][0x148], ram_byte = gb.mem.rom_banks[0][0x149];
    // MBC3 and MBC5 take the header's sizes as they are; a file shorter than its ROM size
    // mirrors the banks it holds, as on the peers that run these cartridges. Older types
    // keep their rule: the size code's low 5 bits, the whole ROM in the file, and one 8 KB
    // RAM bank, or four with code 3.
    const bool sized = new_mbc();
    int rom_code = int(rom_byte & 0x1F);
    if (sized) {
        if (rom_byte > kind.rom_code_max) return refuse(f, path, "ROM size code too large for its type:", rom_byte);
        if (ram_byte > 5 || (ram_byte > kind.ram_code_max && ram_byte != 5) ||
            (ram_byte == 5 && gb.cart.mbc != GB_MBC5))
            return refuse(f, path, "RAM size code too large for its type:", ram_byte);
        rom_code = int(rom_byte);
        const std::size_t ram = RAM_CODE_BYTES[ram_byte];
        gb.cart.has_ram = ram != 0;
        gb.cart.ram_bank_count = ram > GB_RAM_BANK_SIZE ? int(ram / GB_RAM_BANK_SIZE) : 1;
        if (kind.battery) gb.cart.battery_size = ram;
    } else {
        gb.cart.ram_bank_count = (ram_byte & 3) == 3 ? 4 : 1;
        // Codes above 7 announce more than the 256 banks the bank table holds.
        if (rom_code > 7) {
            std::printf("  ROM size code %02X: more than 256 banks\n", rom_byte);
            return load_fail(f);
        }
        gb.cart.battery_size = GB_RAM_BANK_SIZE * std::size_t(gb.cart.ram_bank_count);
    }
    gb.cart.rom_bank_count = 2 << rom_code;

    if (!(gb.mem.vram = alloc_zeroed(GB_VRAM_SIZE)) || !(gb.mem.wram = alloc_zeroed(GB_WRAM_SIZE))) return load_fail(f);

    std::printf("  Allocate %d x 16k ROM Bank ", gb.cart.rom_bank_count);
    gb.cart.rom_banks_read = gb.cart.rom_bank_count;
    for (int i = 1; i < gb.cart.rom_bank_count; i++) {
        uint8_t* bank = alloc_zeroed(GB_ROM_BANK_ALLOC);
        if (!bank) return load_fail(f);
        const std::size_t got = std::fread(bank, 1, GB_ROM_BANK_SIZE, f);
        if (got != GB_ROM_BANK_SIZE && (!sized || std::ferror(f) || got == 0)) {
            std::free(bank);
            if (!sized || std::ferror(f)) return load_fail(f);  // the dots as far as they got
            gb.cart.rom_banks_read = i;
            break;
        }
        if (got != GB_ROM_BANK_SIZE) std::memset(bank + got, 0xFF, GB_ROM_BANK_SIZE - got);  // a part bank
        gb.mem.rom_banks[i] = bank;
        std::memcpy(gb.mem.rom_banks[i - 1] + GB_ROM_BANK_SIZE, bank, 4);
        std::printf(".");
    }
    // bank i past the file's end is bank i modulo the banks it holds
    for (int i = gb.cart.rom_banks_read; i < gb.cart.rom_bank_count; i++) gb.mem.rom_banks[i] = gb.mem.rom_banks[i % gb.cart.rom_banks_read];
    std::printf(" Ok\n");
    std::printf("  Allocate %d x 8k RAM Bank ", gb.cart.ram_bank_count);
    // One block with the banks in order, as the battery file holds them.
    uint8_t* const ram = alloc_zeroed(GB_RAM_BANK_SIZE * std::size_t(gb.cart.ram_bank_count));
    if (!ram) return load_fail(f);
    for (int i = 0; i < gb.cart.ram_bank_count; i++) {
        gb.mem.ram_banks[i] = ram + GB_RAM_BANK_SIZE * std::size_t(i);
        std::printf(".");
    }
    std::printf(" Ok\n");
    std::printf("  Closing %s\n", path.c_str());
    std::fclose(f);

    std::printf("Mapping Memory ( Type %d )\n", gb.cart.type);
    if (gb_has_clock()) std::memset(gb.cart.clock.bytes, 0, sizeof gb.cart.clock.bytes);
    gb_memory_reset();
    if (!kind.known) {
        std::printf("Undefined Mapper Type\n");
        return refuse(nullptr, path, "cartridge type not supported:", unsigned(gb.cart.type));
    }
    if (!kind.battery || (gb.cart.battery_size == 0 && !gb_has_clock())) return 0;
    gb.cart.has_battery = true;
    gb.cart.sav_path = emu_save_path(path, ".sav");
    // Every RAM bank is kept, as other emulators store them: an 8 KB file fills bank 0,
    // a longer one as many whole banks as it holds; the clock's bytes follow the RAM.
    const std::size_t unit = std::min(gb.cart.battery_size, GB_RAM_BANK_SIZE);
    const int units = unit ? int(gb.cart.battery_size / unit) : 0;
    bool clock_read = false;
    if (file_read_battery(gb.cart.sav_path, gb.mem.ram_banks, units, unit, gb_has_clock() ? gb.cart.clock.bytes : nullptr,
                          GB_CLOCK_BYTES, &clock_read) != 0) {
        // a short file leaves no battery to write back over it at close
        gb.cart.has_battery = false;
        return -1;
    }
    if (gb_has_clock()) gb_clock_loaded(clock_read);
    return 0;
}

void gb_memory_reset() {
    if (!gb.mem.rom_banks[0] || !gb.mem.rom_banks[1]) return;
    gb.mem.pages[0] = gb.mem.rom_banks[0];
    gb.mem.pages[1] = gb.mem.rom_banks[0] + 0x2000;
    gb.mem.pages[2] = gb.mem.rom_banks[1];
    gb.mem.pages[3] = gb.mem.rom_banks[1] + 0x2000;
    gb.mem.pages[4] = gb.mem.vram;
    gb.mem.pages[5] = gb.mem.ram_banks[0];
    gb.mem.pages[6] = gb.mem.wram;
    gb.mem.pages[7] = gb.mem.wram;
    gb.mem.mbc_write_limit = 0x8000;
    if (new_mbc()) gb_cart_reset();  // the bank registers as at power on; the clock runs on
}

void gb_memory_close() {
    if (gb.cart.has_battery && gb.mem.ram_banks[0]) {
        const std::size_t unit = std::min(gb.cart.battery_size, GB_RAM_BANK_SIZE);
        if (gb_has_clock()) gb_clock_saving();
        file_write_battery(gb.cart.sav_path, gb.mem.ram_banks, unit ? int(gb.cart.battery_size / unit) : 0, unit,
                           gb_has_clock() ? gb.cart.clock.bytes : nullptr, gb_has_clock() ? GB_CLOCK_BYTES : 0);
    }
    gb.cart.has_battery = false;
    std::free(gb.mem.vram);
    std::free(gb.mem.wram);
    gb.mem.vram = gb.mem.wram = nullptr;
    // entries past the banks read mirror those before them
    const int real = gb.cart.rom_banks_read ? gb.cart.rom_banks_read : GB_ROM_BANKS_MAX;
    for (int i = 0; i < GB_ROM_BANKS_MAX; i++) {
        if (i < real) std::free(gb.mem.rom_banks[i]);
        gb.mem.rom_banks[i] = nullptr;
    }
    std::free(gb.mem.ram_banks[0]);
    for (auto& b : gb.mem.ram_banks) b = nullptr;
    for (auto& p : gb.mem.pages) p = nullptr;
    gb.cart.rom_bank_count = gb.cart.rom_banks_read = gb.cart.ram_bank_count = 0;
    gb.mem.mbc_write_limit = 0x8000;
}

// ---- banking ---------------------------------------------------------------------------------

// Only the whole value 0 becomes bank 1: $20, $40 and $60 select those banks.
void gb_select_rom_bank(uint32_t n) {
    if (n == 0) n = 1;
    n &= uint32_t(gb.cart.rom_bank_count - 1);
    gb.mem.pages[2] = gb.mem.rom_banks[n];
    gb.mem.pages[3] = gb.mem.rom_banks[n] + 0x2000;
}

void gb_select_ram_bank(uint32_t n) {
    n &= uint32_t(gb.cart.ram_bank_count - 1);
    gb.mem.pages[5] = gb.mem.ram_banks[n];
}

void gb_mbc_write(uint32_t address, uint8_t value) {
    if (address >= 0x8000) {  // below gb.mem.mbc_write_limit: video RAM, or the view at $A000
        if (address < 0xA000) gb.mem.pages[4][address & 0x1FFF] = value;
        else gb_cart_write(address, value);
        return;
    }
    const uint32_t region = address & 0xE000;
    if (new_mbc()) {
        gb_cart_write(address, value);
    } else if (gb.cart.mbc == GB_MBC1) {
        // $0000 RAM enable: not modelled, cartridge RAM is always there
        if (region == 0x2000) {
            gb.cart.mbc_low = value & 0x1F;
            if (gb.cart.mbc_mode == 1) gb.cart.mbc_high = 0;
            gb_select_rom_bank(gb.cart.mbc_low | gb.cart.mbc_high);
        } else if (region == 0x4000) {
            gb.cart.mbc_high = uint32_t(value & 3) << 5;
            if (gb.cart.mbc_mode == 1) gb_select_ram_bank(value & 3);
            else gb_select_rom_bank(gb.cart.mbc_low | gb.cart.mbc_high);
        } else if (region == 0x6000) {
            gb.cart.mbc_mode = value & 1;
        }
    } else if (gb.cart.mbc == GB_MBC2) {
        if (region == 0x2000) gb_select_rom_bank(value & 0x0F);
    }
}

// ---- I/O decode ------------------------------------------------------------------------------

uint8_t gb_io_read(uint32_t address) {
    if (address < 0xFE00 || address > 0xFFFF) return 0;
    switch (GB_IO_KIND[address - 0xFE00]) {
    case GB_IO_LCD: return gb_lcd_read(address);
    case GB_IO_PAD: return gb_pad_read(address);
    case GB_IO_INT: return gb_int_read(address);
    case GB_IO_SOUND: return gb_sound_read(address);
    default: return gb.mem.io_regs[address & 0x1FF];
    }
}

void gb_io_write(uint32_t address, uint8_t value) {
    if (address < 0xFE00 || address > 0xFFFF) return;
    gb_cpu_settle();
    switch (GB_IO_KIND[address - 0xFE00]) {
    case GB_IO_LCD: gb_lcd_write(address, value); break;
    case GB_IO_PAD: gb_pad_write(address, value); break;
    case GB_IO_INT: gb_int_write(address, value); break;
    case GB_IO_SOUND: gb_sound_write(address, value); break;
    case GB_IO_COLOR: gb_color_write(address, value); break;
    case GB_IO_TIMER:
        if (address == 0xFF04) {  // DIV: any write clears it and the divider
            gb.mem.io_regs[0x104] = 0;
            gb.timer.prescale = 0;
        } else {
            gb.mem.io_regs[address & 0x1FF] = value;
        }
        break;
    default: gb.mem.io_regs[address & 0x1FF] = value;  // serial, high RAM: storage
    }
}

void gb_frame_end(bool at_line_144) {
    // the slice ends since the last frame end: the one now is not counted at line 144
    gb_cart_frame(gb.slices_without_frame_end + (at_line_144 ? 1 : 0));
    gb.slices_without_frame_end = 0;
    if (!at_line_144) gb_lcd_force_frame_end();
    gb_pad_update();
    gb_sound_frame();
}

// ---- machine operations ----------------------------------------------------------------------

int gb_open(const std::string& path) {
    std::memset(gb.mem.io_regs, 0, sizeof gb.mem.io_regs);
    gb.slices_without_frame_end = 0;
    if (gb_load_cartridge(path) != 0 || gb_lcd_open() != 0 || gb_color_open() != 0 || gb_sound_open() != 0 ||
        gb_pad_open() != 0) {
        gb_close();
        return -1;
    }
    gb_cpu_reset();
    return 0;
}

void gb_reset() {
    gb.slices_without_frame_end = 0;
    gb_memory_reset();
    gb_lcd_reset();
    gb_color_reset();
    gb_sound_reset();
    gb_pad_reset();
    gb_cpu_reset();
}

void gb_close() {
    gb_pad_close();
    gb_sound_close();
    gb_lcd_close();
    gb_color_close();
    gb_memory_close();
}

void gb_power_on() {
    gb_close();
    std::destroy_at(&gb);
    std::construct_at(&gb);
}

// The sound block holds no wave RAM. The I/O block does, in bytes the program never reaches
// (the sound chip decodes $FF10-$FF3F): the 16 bytes at their own addresses, and at those of
// $FF10-$FF11 which of them were written since open, low byte first.
constexpr std::size_t IO_WAVE_RAM = 0x130, IO_WAVE_WRITTEN = 0x110;

// The head: its tag and the I/O registers, with the wave RAM in them (see above).
template <class S>
static int head_state() {
    // a loaded line and slice reach line 144 within a frame's worth of slices
    if (S::loading) gb.slices_without_frame_end = 0;
    if (S::tag("GAMEBOY State File") != 0) return -1;
    if (!S::loading) {
        uint16_t written = 0;
        gb_sound_save_wave(gb.mem.io_regs + IO_WAVE_RAM, written);
        gb.mem.io_regs[IO_WAVE_WRITTEN] = uint8_t(written);
        gb.mem.io_regs[IO_WAVE_WRITTEN + 1] = uint8_t(written >> 8);
    }
    const int r = S::block(gb.mem.io_regs, sizeof gb.mem.io_regs);
    return S::loading ? 0 : r;
}

// The sound block, then the wave RAM from the head's I/O block over the chip it set up.
static int sound_load() {
    if (gb_sound_load_state() != 0) return -1;
    gb_sound_load_wave(gb.mem.io_regs + IO_WAVE_RAM,
                       uint16_t(gb.mem.io_regs[IO_WAVE_WRITTEN] | gb.mem.io_regs[IO_WAVE_WRITTEN + 1] << 8));
    return 0;
}

const StateBlock gb_state_blocks[] = {
    {"GAMEBOY State File", head_state<StateLoad>, head_state<StateSave>},
    {"GAMEBOY CPU", gb_cpu_load_state, gb_cpu_save_state},
    {"GAMEBOY Memory", gb_memory_load_state, gb_memory_save_state},
    {"GAMEBOY Video", gb_lcd_load_state, gb_lcd_save_state},
    {"GAMEBOY Sound", sound_load, gb_sound_save_state},
    {"GAMEBOY Pad", gb_pad_load_state, gb_pad_save_state},
    // MBC3 and MBC5 alone: the other cartridges' files end with the pad, as they always have
    {"GAMEBOY Cartridge", gb_cart_load_state, gb_cart_save_state, gb_cart_in_state},
    // the colour console alone
    {"GAMEBOY Color", gb_color_load_state, gb_color_save_state, gb_color_in_state},
    {nullptr, nullptr, nullptr},
};

// The RAM banks, video and work RAM, the eight pages as block numbers, the MBC registers.
template <class S>
static int memory_state() {
    if (S::tag("GAMEBOY Memory") != 0) return -1;
    for (int i = 0; i < gb.cart.ram_bank_count; i++) S::block(gb.mem.ram_banks[i], GB_RAM_BANK_SIZE);
    S::block(gb.mem.vram, GB_VRAM_SIZE);
    S::block(gb.mem.wram, GB_WRAM_SIZE);
    uint32_t numbers[8];
    for (int i = 0; i < 8; i++) numbers[i] = S::loading ? 0 : uint32_t(gb_block_number(gb.mem.pages[i]));
    for (uint32_t& n : numbers) S::u32(n);
    uint32_t mode = gb.cart.mbc_mode, high = gb.cart.mbc_high, low = gb.cart.mbc_low;
    S::u32(mode);
    S::u32(high);
    S::u32(low);
    if (S::loading) {
        // Page numbers come from the file: each must name an allocated block that holds a
        // whole page, or the load fails and the pages stay as they were.
        uint8_t* pages[8];
        for (int i = 0; i < 8; i++) {
            if (numbers[i] >= uint32_t(GB_BLOCK_NUMBERS) || !page_fits(int(numbers[i]))) {
                std::printf("  Bad page number in %s\n", "GAMEBOY Memory");
                return -1;
            }
            pages[i] = gb_block_address(int(numbers[i]));
        }
        std::memcpy(gb.mem.pages, pages, sizeof pages);
        gb.cart.mbc_mode = mode;
        gb.cart.mbc_high = high;
        gb.cart.mbc_low = low;
    }
    return 0;
}

int gb_memory_load_state() { return memory_state<StateLoad>(); }
int gb_memory_save_state() { return memory_state<StateSave>(); }
