// The GAMEBOY as a script sees it: the CPU space through its pages and the I/O decode's
// stored values, the work RAM, VRAM, the sprite table, the three palette registers, the
// cartridge RAM and ROM, and the CPU's registers.
#include "base/debug.h"

#include <cstdio>

#include "gb/disasm.h"
#include "gb/cpu_internal.h"
#include "gb/gb.h"
#include "gb/lcd.h"

namespace {

// $FE00 and up give what the decode holds for a read, as of the last slice end.
uint8_t peek(uint16_t a) {
    if (a >= 0xFE00) return *gb_core::IO_READ_PLACES[a - 0xFE00];
    const uint8_t* p = gb.mem.pages[a >> 13];
    return p ? p[a & 0x1FFF] : 0xFF;
}

// VRAM, cartridge RAM where it is mapped, work RAM and its echo, and high RAM.
bool poke(uint16_t a, uint8_t v) {
    if (a >= 0xFF80 && a != 0xFFFF) gb.mem.io_regs[a & 0x1FF] = v;
    else if (a >= 0x8000 && a < 0xFE00 && gb.mem.pages[a >> 13]) gb.mem.pages[a >> 13][a & 0x1FFF] = v;
    else return false;
    return true;
}

// A memory of N bytes behind a pointer that the open sets: the pointer as a function, as
// clang does not take a member of an object as a template argument.
template <uint8_t*& (*M)(), std::size_t N>
struct Block {
    static std::size_t size() { return M() ? N : 0; }
    static int read(std::size_t a) { return a < size() ? M()[a] : -1; }
    static bool write(std::size_t a, uint8_t v) { return a < size() && (M()[a] = v, true); }
};
uint8_t*& wram() { return gb.mem.wram; }
uint8_t*& vram() { return gb.mem.vram; }

std::size_t oam_size() { return 160; }
int oam_read(std::size_t a) { return a < 160 ? gb.lcd.oam[a] : -1; }
bool oam_write(std::size_t a, uint8_t v) { return a < 160 && (gb.lcd.oam[a] = v, true); }

// BGP, OBP0, OBP1
std::size_t palette_size() { return 3; }
int palette_read(std::size_t a) { return a < 3 ? gb.lcd.regs[0x07 + a] : -1; }
bool palette_write(std::size_t a, uint8_t v) { return a < 3 && (gb.lcd.regs[0x07 + a] = v, true); }

std::size_t battery_size() { return gb.cart.has_battery && gb.mem.ram_banks[0] ? std::size_t(gb.cart.ram_bank_count) * GB_RAM_BANK_SIZE : 0; }
int battery_read(std::size_t a) { return a < battery_size() ? gb.mem.ram_banks[a / GB_RAM_BANK_SIZE][a % GB_RAM_BANK_SIZE] : -1; }
bool battery_write(std::size_t a, uint8_t v) {
    return a < battery_size() && (gb.mem.ram_banks[a / GB_RAM_BANK_SIZE][a % GB_RAM_BANK_SIZE] = v, true);
}

std::size_t rom_size() { return gb.mem.rom_banks[0] ? std::size_t(gb.cart.rom_bank_count) * 0x4000 : 0; }
int rom_read(std::size_t a) { return a < rom_size() ? gb.mem.rom_banks[a / 0x4000][a % 0x4000] : -1; }
bool read_only(std::size_t, uint8_t) { return false; }

constexpr DebugSpace SPACES[] = {
    {"ram", Block<wram, GB_WRAM_SIZE>::size, Block<wram, GB_WRAM_SIZE>::read, Block<wram, GB_WRAM_SIZE>::write},
    {"vram", Block<vram, 0x2000>::size, Block<vram, 0x2000>::read, Block<vram, 0x2000>::write},
    {"oam", oam_size, oam_read, oam_write},
    {"palette", palette_size, palette_read, palette_write},
    {"battery", battery_size, battery_read, battery_write},
    {"rom", rom_size, rom_read, read_only},
    {nullptr, nullptr, nullptr, nullptr},
};

template <uint16_t GbCpu::*R, int SHIFT>
constexpr DebugRegister half(const char* name) {
    return {name, [] { return unsigned((gb.cpu.*R >> SHIFT) & 0xFF); },
            [](unsigned v) { gb.cpu.*R = uint16_t((gb.cpu.*R & ~(0xFF << SHIFT)) | (v & 0xFF) << SHIFT); }};
}
template <uint16_t GbCpu::*R>
constexpr DebugRegister pair(const char* name) {
    return {name, [] { return unsigned(gb.cpu.*R); }, [](unsigned v) { gb.cpu.*R = uint16_t(v); }};
}

constexpr DebugRegister REGISTERS[] = {
    {"a", [] { return unsigned(gb.cpu.a); }, [](unsigned v) { gb.cpu.a = uint8_t(v); }},
    {"f", [] { return unsigned(gb_cpu_pack_f()); }, [](unsigned v) { gb_cpu_unpack_f(uint8_t(v)); }},
    half<&GbCpu::bc, 8>("b"), half<&GbCpu::bc, 0>("c"),
    half<&GbCpu::de, 8>("d"), half<&GbCpu::de, 0>("e"),
    half<&GbCpu::hl, 8>("h"), half<&GbCpu::hl, 0>("l"),
    {"af", [] { return unsigned(gb.cpu.a << 8 | gb_cpu_pack_f()); },
     [](unsigned v) { gb.cpu.a = uint8_t(v >> 8); gb_cpu_unpack_f(uint8_t(v)); }},
    pair<&GbCpu::bc>("bc"), pair<&GbCpu::de>("de"), pair<&GbCpu::hl>("hl"),
    pair<&GbCpu::sp>("sp"), pair<&GbCpu::pc>("pc"),
    {nullptr, nullptr, nullptr},
};

// ROM banks of 16 KB at $4000-$7FFF, RAM banks at $A000-$BFFF; bank 0 elsewhere, as RGBDS
// and GBDK number them.
int bank_at(uint16_t a) {
    if (a >= 0x4000 && a < 0x8000) {
        for (int b = 0; b < gb.cart.rom_bank_count; b++)
            if (gb.mem.pages[2] == gb.mem.rom_banks[b]) return b;
        return -1;
    }
    if (a >= 0xA000 && a < 0xC000) {
        for (int b = 0; b < gb.cart.ram_bank_count; b++)
            if (gb.mem.pages[5] == gb.mem.ram_banks[b]) return b;
        return -1;
    }
    return 0;
}

int bank_of_offset(int64_t offset) { return offset < 0 || offset >= int64_t(rom_size()) ? -1 : int(offset / 0x4000); }

int scanline() { return gb.lcd.regs[gb_lcd_index::LY]; }

int disassemble(uint16_t pc, const DisasmNames& names, char* out, std::size_t size) {
    const uint8_t b[3] = {peek(pc), peek(uint16_t(pc + 1)), peek(uint16_t(pc + 2))};
    return gb_disasm(b, pc, names, out, size);
}

void trace_registers(char* out, std::size_t size) {
    const GbCpu& c = gb.cpu;
    std::snprintf(out, size, "A:%02X F:%02X B:%02X C:%02X D:%02X E:%02X H:%02X L:%02X SP:%04X", c.a, gb_cpu_pack_f(),
                  c.bc >> 8, c.bc & 0xFF, c.de >> 8, c.de & 0xFF, c.hl >> 8, c.hl & 0xFF, c.sp);
}

void access(uint16_t pc, DebugAccess& out) {
    const uint8_t b[3] = {peek(pc), peek(uint16_t(pc + 1)), peek(uint16_t(pc + 2))};
    gb_access(b, gb.cpu.a, gb.cpu.bc, gb.cpu.de, gb.cpu.hl, out);
}

}  // namespace

extern const MachineDebug gb_debug = {peek,      poke,        SPACES,          REGISTERS, bank_at, bank_of_offset,
                                      scanline,  disassemble, trace_registers, access};
