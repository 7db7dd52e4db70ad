// GAMEBOY machine operations, the cartridge loader and the memory map.
//
// $0000-$3FFF ROM bank 0, $4000-$7FFF switchable ROM bank, $8000-$9FFF video RAM,
// $A000-$BFFF cartridge RAM bank, $C000-$DFFF work RAM, $E000-$FDFF its echo,
// $FE00-$FFFF sprite table, I/O registers and high RAM (decoded, never paged).
#include "gb/gb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_io.h"
#include "base/path.h"
#include "base/report.h"
#include "base/stream.h"
#include "gb/cpu.h"
#include "gb/lcd.h"
#include "gb/pad.h"
#include "gb/sound.h"

uint8_t* gb_rom_banks[256];
uint8_t* gb_ram_banks[256];
uint8_t* gb_vram;
uint8_t* gb_wram;
uint8_t gb_io_regs[512];
uint8_t* gb_pages[8];

int gb_cart_type;
int gb_rom_bank_count;
int gb_ram_bank_count;
bool gb_has_battery;
std::string gb_sav_path;
uint32_t mbc_mode, mbc_high, mbc_low;

static bool is_mbc1() { return gb_cart_type >= 1 && gb_cart_type <= 3; }
static bool is_mbc2() { return gb_cart_type == 5 || gb_cart_type == 6; }

// ---- block numbering ------------------------------------------------------------------------

uint8_t* gb_block_address(int n) {
    uint8_t* base = nullptr;
    std::size_t offset = 0;
    if (n < 0 || n >= GB_BLOCK_NUMBERS) return nullptr;
    if (n < 1024) {
        base = gb_rom_banks[n / 4];
        offset = std::size_t(n % 4) * 4096;
    } else if (n < 1536) {
        base = gb_ram_banks[(n - 1024) / 2];
        offset = std::size_t((n - 1024) % 2) * 4096;
    } else if (n < 1540) {
        base = gb_vram;
        offset = std::size_t(n - 1536) * 4096;
    } else {
        base = gb_wram;
        offset = std::size_t(n - 1540) * 4096;
    }
    return base ? base + offset : nullptr;
}

int gb_block_number(const uint8_t* p) {
    for (int n = 0; n < GB_BLOCK_NUMBERS; n++)
        if (p && gb_block_address(n) == p) return n;
    return 0;
}

// Whether a page entry may point at block n: the whole 8 KB page must lie in the buffer.
static bool page_fits(int n) {
    if (!gb_block_address(n)) return false;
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

int gb_load_cartridge(const std::string& path) {
    for (auto& b : gb_rom_banks) b = nullptr;
    for (auto& b : gb_ram_banks) b = nullptr;
    for (auto& p : gb_pages) p = nullptr;
    gb_vram = gb_wram = nullptr;
    mbc_mode = mbc_high = mbc_low = 0;
    gb_rom_bank_count = gb_ram_bank_count = 0;
    gb_has_battery = false;

    std::printf("  Opening %s\n", path.c_str());
    FILE* f = file_open_read(path);
    if (!f) {
        emu_report_error("cannot open %s: %s", path.c_str(), file_error());
        return -1;
    }
    std::printf("  Reading Header\n");
    if (!(gb_rom_banks[0] = alloc_zeroed(GB_ROM_BANK_ALLOC))) return load_fail(f);
    if (std::fread(gb_rom_banks[0], 1, GB_ROM_BANK_SIZE, f) != GB_ROM_BANK_SIZE) return load_fail(f);
    gb_cart_type = gb_rom_banks[0][0x147];
    const int rom_code = gb_rom_banks[0][0x148] & 0x1F;
    gb_ram_bank_count = (gb_rom_banks[0][0x149] & 3) == 3 ? 4 : 1;
    // Codes above 7 announce more than the 256 banks the bank table holds.
    if (rom_code > 7) {
        std::printf("  ROM size code %02X: more than 256 banks\n", unsigned(gb_rom_banks[0][0x148]));
        return load_fail(f);
    }
    gb_rom_bank_count = 2 << rom_code;

    if (!(gb_vram = alloc_zeroed(GB_VRAM_SIZE)) || !(gb_wram = alloc_zeroed(GB_WRAM_SIZE))) return load_fail(f);

    std::printf("  Allocate %d x 16k ROM Bank ", gb_rom_bank_count);
    for (int i = 1; i < gb_rom_bank_count; i++) {
        uint8_t* bank = alloc_zeroed(GB_ROM_BANK_ALLOC);
        gb_rom_banks[i] = bank;
        // a short image fails with the progress line as far as its dots got
        if (!bank || std::fread(bank, 1, GB_ROM_BANK_SIZE, f) != GB_ROM_BANK_SIZE) return load_fail(f);
        std::memcpy(gb_rom_banks[i - 1] + GB_ROM_BANK_SIZE, bank, 4);
        std::printf(".");
    }
    std::printf(" Ok\n");
    std::printf("  Allocate %d x 8k RAM Bank ", gb_ram_bank_count);
    // One block with the banks in order, as the battery file holds them.
    uint8_t* const ram = alloc_zeroed(GB_RAM_BANK_SIZE * std::size_t(gb_ram_bank_count));
    if (!ram) return load_fail(f);
    for (int i = 0; i < gb_ram_bank_count; i++) {
        gb_ram_banks[i] = ram + GB_RAM_BANK_SIZE * std::size_t(i);
        std::printf(".");
    }
    std::printf(" Ok\n");
    std::printf("  Closing %s\n", path.c_str());
    std::fclose(f);

    std::printf("Mapping Memory ( Type %d )\n", gb_cart_type);
    gb_memory_reset();
    switch (gb_cart_type) {
    case 0: case 1: case 2: case 5: case 8: return 0;
    case 3: case 6: case 9: break;
    default:
        std::printf("Undefined Mapper Type\n");
        return -1;
    }
    gb_has_battery = true;
    gb_sav_path = emu_save_path(path, ".sav");
    // Every RAM bank is kept, as other emulators store them: an 8 KB file fills bank 0,
    // a longer one as many whole banks as it holds.
    if (file_read_battery(gb_sav_path, gb_ram_banks, gb_ram_bank_count, GB_RAM_BANK_SIZE) != 0) {
        // a short file leaves no battery to write back over it at close
        gb_has_battery = false;
        return -1;
    }
    return 0;
}

void gb_memory_reset() {
    if (!gb_rom_banks[0] || !gb_rom_banks[1]) return;
    gb_pages[0] = gb_rom_banks[0];
    gb_pages[1] = gb_rom_banks[0] + 0x2000;
    gb_pages[2] = gb_rom_banks[1];
    gb_pages[3] = gb_rom_banks[1] + 0x2000;
    gb_pages[4] = gb_vram;
    gb_pages[5] = gb_ram_banks[0];
    gb_pages[6] = gb_wram;
    gb_pages[7] = gb_wram;
}

void gb_memory_close() {
    if (gb_has_battery && gb_ram_banks[0])
        file_write_battery(gb_sav_path, gb_ram_banks, gb_ram_bank_count, GB_RAM_BANK_SIZE);
    gb_has_battery = false;
    std::free(gb_vram);
    std::free(gb_wram);
    gb_vram = gb_wram = nullptr;
    for (auto& b : gb_rom_banks) {
        std::free(b);
        b = nullptr;
    }
    std::free(gb_ram_banks[0]);
    for (auto& b : gb_ram_banks) b = nullptr;
    for (auto& p : gb_pages) p = nullptr;
    gb_rom_bank_count = gb_ram_bank_count = 0;
}

// ---- banking ---------------------------------------------------------------------------------

// Only the whole value 0 becomes bank 1: $20, $40 and $60 select those banks.
void gb_select_rom_bank(uint32_t n) {
    if (n == 0) n = 1;
    n &= uint32_t(gb_rom_bank_count - 1);
    gb_pages[2] = gb_rom_banks[n];
    gb_pages[3] = gb_rom_banks[n] + 0x2000;
}

void gb_select_ram_bank(uint32_t n) {
    n &= uint32_t(gb_ram_bank_count - 1);
    gb_pages[5] = gb_ram_banks[n];
}

void gb_mbc_write(uint32_t address, uint8_t value) {
    const uint32_t region = address & 0xE000;
    if (is_mbc1()) {
        // $0000 RAM enable: not modelled, cartridge RAM is always there
        if (region == 0x2000) {
            mbc_low = value & 0x1F;
            if (mbc_mode == 1) mbc_high = 0;
            gb_select_rom_bank(mbc_low | mbc_high);
        } else if (region == 0x4000) {
            mbc_high = uint32_t(value & 3) << 5;
            if (mbc_mode == 1) gb_select_ram_bank(value & 3);
            else gb_select_rom_bank(mbc_low | mbc_high);
        } else if (region == 0x6000) {
            mbc_mode = value & 1;
        }
    } else if (is_mbc2()) {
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
    default: return gb_io_regs[address & 0x1FF];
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
    case GB_IO_TIMER:
        if (address == 0xFF04) {  // DIV: any write clears it and the divider
            gb_io_regs[0x104] = 0;
            gb_timer_prescale = 0;
        } else {
            gb_io_regs[address & 0x1FF] = value;
        }
        break;
    default: gb_io_regs[address & 0x1FF] = value;  // serial, high RAM: storage
    }
}

int32_t gb_slices_without_frame_end;

void gb_frame_end(bool at_line_144) {
    gb_slices_without_frame_end = 0;
    if (!at_line_144) gb_lcd_force_frame_end();
    gb_pad_update();
    gb_sound_frame();
}

// ---- machine operations ----------------------------------------------------------------------

int gb_open(const std::string& path) {
    std::memset(gb_io_regs, 0, sizeof gb_io_regs);
    gb_slices_without_frame_end = 0;
    if (gb_load_cartridge(path) != 0 || gb_lcd_open() != 0 || gb_sound_open() != 0 || gb_pad_open() != 0) {
        gb_close();
        return -1;
    }
    gb_cpu_reset();
    return 0;
}

void gb_reset() {
    gb_slices_without_frame_end = 0;
    gb_memory_reset();
    gb_lcd_reset();
    gb_sound_reset();
    gb_pad_reset();
    gb_cpu_reset();
}

void gb_close() {
    gb_pad_close();
    gb_sound_close();
    gb_lcd_close();
    gb_memory_close();
}

// The sound block holds no wave RAM. The I/O block does, in bytes the program never reaches
// (the sound chip decodes $FF10-$FF3F): the 16 bytes at their own addresses, and at those of
// $FF10-$FF11 which of them were written since open, low byte first.
constexpr std::size_t IO_WAVE_RAM = 0x130, IO_WAVE_WRITTEN = 0x110;

// The head: its tag and the I/O registers, with the wave RAM in them (see above).
template <class S>
static int head_state() {
    // a loaded line and slice reach line 144 within a frame's worth of slices
    if (S::loading) gb_slices_without_frame_end = 0;
    if (S::tag("GAMEBOY State File") != 0) return -1;
    if (!S::loading) {
        uint16_t written = 0;
        gb_sound_save_wave(gb_io_regs + IO_WAVE_RAM, written);
        gb_io_regs[IO_WAVE_WRITTEN] = uint8_t(written);
        gb_io_regs[IO_WAVE_WRITTEN + 1] = uint8_t(written >> 8);
    }
    const int r = S::block(gb_io_regs, sizeof gb_io_regs);
    return S::loading ? 0 : r;
}

// The sound block, then the wave RAM from the head's I/O block over the chip it set up.
static int sound_load() {
    if (gb_sound_load_state() != 0) return -1;
    gb_sound_load_wave(gb_io_regs + IO_WAVE_RAM,
                       uint16_t(gb_io_regs[IO_WAVE_WRITTEN] | gb_io_regs[IO_WAVE_WRITTEN + 1] << 8));
    return 0;
}

const StateBlock gb_state_blocks[] = {
    {"GAMEBOY State File", head_state<StateLoad>, head_state<StateSave>},
    {"GAMEBOY CPU", gb_cpu_load_state, gb_cpu_save_state},
    {"GAMEBOY Memory", gb_memory_load_state, gb_memory_save_state},
    {"GAMEBOY Video", gb_lcd_load_state, gb_lcd_save_state},
    {"GAMEBOY Sound", sound_load, gb_sound_save_state},
    {"GAMEBOY Pad", gb_pad_load_state, gb_pad_save_state},
    {nullptr, nullptr, nullptr},
};

// The RAM banks, video and work RAM, the eight pages as block numbers, the MBC registers.
template <class S>
static int memory_state() {
    if (S::tag("GAMEBOY Memory") != 0) return -1;
    for (int i = 0; i < gb_ram_bank_count; i++) S::block(gb_ram_banks[i], GB_RAM_BANK_SIZE);
    S::block(gb_vram, GB_VRAM_SIZE);
    S::block(gb_wram, GB_WRAM_SIZE);
    uint32_t numbers[8];
    for (int i = 0; i < 8; i++) numbers[i] = S::loading ? 0 : uint32_t(gb_block_number(gb_pages[i]));
    for (uint32_t& n : numbers) S::u32(n);
    uint32_t mode = mbc_mode, high = mbc_high, low = mbc_low;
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
        std::memcpy(gb_pages, pages, sizeof pages);
        mbc_mode = mode;
        mbc_high = high;
        mbc_low = low;
    }
    return 0;
}

int gb_memory_load_state() { return memory_state<StateLoad>(); }
int gb_memory_save_state() { return memory_state<StateSave>(); }
