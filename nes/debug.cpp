// The FAMICOM as a script sees it: the CPU space through its pages, the work RAM, the PPU's
// space as mapped now (pattern halves, name tables, palette), the sprite table, the
// palette, the cartridge RAM and PRG ROM, and the 6502's registers.
#include "base/debug.h"

#include <cstdio>

#include "cpu65/disasm.h"
#include "nes/cpu.h"
#include "nes/nes.h"
#include "nes/ppu.h"

namespace {

// $2000-$5FFF is the I/O decode, whose reads would act; RAM, cartridge RAM and PRG are
// read where the pages map them.
uint8_t peek(uint16_t a) {
    if (a >= 0x2000 && a < 0x6000) return 0xFF;
    const uint8_t* p = nes.mem.pages[a >> 11];
    return p ? p[a & 0x7FF] : 0xFF;
}

bool poke(uint16_t a, uint8_t v) {
    if (a < 0x2000 && nes.mem.ram) nes.mem.ram[a & 0x7FF] = v;
    else if (a >= 0x6000 && a < 0x8000 && nes.mem.pages[a >> 11]) nes.mem.pages[a >> 11][a & 0x7FF] = v;
    else return false;
    return true;
}

std::size_t ram_size() { return nes.mem.ram ? 2048 : 0; }
int ram_read(std::size_t a) { return a < ram_size() ? nes.mem.ram[a] : -1; }
bool ram_write(std::size_t a, uint8_t v) { return a < ram_size() && (nes.mem.ram[a] = v, true); }

std::size_t vram_size() { return nes.mem.chr_pages[0] ? 0x4000 : 0; }
int vram_read(std::size_t a) { return a < vram_size() ? nes_ppu_mem_read(uint16_t(a)) : -1; }
bool vram_write(std::size_t a, uint8_t v) {
    if (a >= vram_size()) return false;
    nes_ppu_mem_write(uint16_t(a), v);  // pattern ROM keeps its bytes, as for the CPU
    return true;
}

std::size_t oam_size() { return sizeof nes.ppu.oam; }
int oam_read(std::size_t a) { return a < oam_size() ? nes.ppu.oam[a] : -1; }
bool oam_write(std::size_t a, uint8_t v) { return a < oam_size() && (nes.ppu.oam[a] = v, true); }

std::size_t palette_size() { return 32; }
int palette_read(std::size_t a) { return a < 32 ? nes_ppu_mem_read(uint16_t(0x3F00 + a)) : -1; }
bool palette_write(std::size_t a, uint8_t v) { return a < 32 && (nes_ppu_mem_write(uint16_t(0x3F00 + a), v), true); }

std::size_t battery_size() { return nes.mem.has_battery && nes.mem.sram ? 8192 : 0; }
int battery_read(std::size_t a) { return a < battery_size() ? nes.mem.sram[a] : -1; }
bool battery_write(std::size_t a, uint8_t v) { return a < battery_size() && (nes.mem.sram[a] = v, true); }

std::size_t rom_size() { return std::size_t(nes.mem.prg_count) * NES_PRG_BANK; }
int rom_read(std::size_t a) { return a < rom_size() ? nes.mem.prg_banks[a / NES_PRG_BANK][a % NES_PRG_BANK] : -1; }
bool read_only(std::size_t, uint8_t) { return false; }

constexpr DebugSpace SPACES[] = {
    {"ram", ram_size, ram_read, ram_write},
    {"vram", vram_size, vram_read, vram_write},
    {"oam", oam_size, oam_read, oam_write},
    {"palette", palette_size, palette_read, palette_write},
    {"battery", battery_size, battery_read, battery_write},
    {"rom", rom_size, rom_read, read_only},
    {nullptr, nullptr, nullptr, nullptr},
};

template <uint8_t NesCpu::*R>
constexpr DebugRegister reg8(const char* name) {
    return {name, [] { return unsigned(nes.cpu.*R); }, [](unsigned v) { nes.cpu.*R = uint8_t(v); }};
}

constexpr DebugRegister REGISTERS[] = {
    reg8<&NesCpu::a>("a"),
    reg8<&NesCpu::x>("x"),
    reg8<&NesCpu::y>("y"),
    reg8<&NesCpu::s>("s"),
    {"p", [] { return unsigned(nes_cpu_pack_p() | 0x20); }, [](unsigned v) { nes_cpu_unpack_p(uint8_t(v)); }},
    {"pc", [] { return unsigned(nes.cpu.pc); }, [](unsigned v) { nes.cpu.pc = uint16_t(v); }},
    {nullptr, nullptr, nullptr},
};

// PRG ROM in 8 KB units of the file's PRG: where the page at $8000-$FFFF points into.
int bank_at(uint16_t a) {
    if (a < 0x8000) return -1;
    const uint8_t* p = nes.mem.pages[a >> 11];
    for (int b = 0; p && b < nes.mem.prg_count; b++)
        if (p >= nes.mem.prg_banks[b] && p < nes.mem.prg_banks[b] + NES_PRG_BANK)
            return b * 2 + int((p - nes.mem.prg_banks[b]) / 8192);
    return -1;
}

int bank_of_offset(int64_t offset) {
    const int64_t prg = 16 + (nes.mem.trainer ? 512 : 0);
    if (offset < prg || offset >= prg + int64_t(rom_size())) return -1;
    return int((offset - prg) / 8192);
}

int scanline() { return nes.line; }

int disassemble(uint16_t pc, const DisasmNames& names, char* out, std::size_t size) {
    uint8_t b[DISASM65_MAX_BYTES];
    for (int i = 0; i < DISASM65_MAX_BYTES; i++) b[i] = peek(uint16_t(pc + i));
    return disasm65(Cpu65::NMOS6502, b, pc, names, out, size);
}

// the nestest log's layout
void trace_registers(char* out, std::size_t size) {
    const NesCpu& c = nes.cpu;
    std::snprintf(out, size, "A:%02X X:%02X Y:%02X P:%02X SP:%02X", c.a, c.x, c.y, unsigned(nes_cpu_pack_p() | 0x20), c.s);
}

void access(uint16_t pc, DebugAccess& out) {
    uint8_t b[DISASM65_MAX_BYTES];
    for (int i = 0; i < 4; i++) b[i] = peek(uint16_t(pc + i));
    access65(Cpu65::NMOS6502, b, nes.cpu.a, nes.cpu.x, nes.cpu.y, peek, out);
}

}  // namespace

extern const MachineDebug nes_debug = {peek,      poke,        SPACES,          REGISTERS, bank_at, bank_of_offset,
                                       scanline,  disassemble, trace_registers, access};
