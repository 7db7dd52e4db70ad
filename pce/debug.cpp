// The PC-Engine as a script sees it: the logical space through the MPRs, the work RAM, the
// VDC's VRAM and its sprite table (at SATB), the colour table and the card, and the
// HuC6280's registers.
#include "base/debug.h"

#include <cstdio>

#include "cpu65/disasm.h"
#include "cpu65/core.h"
#include "pce/cpu.h"
#include "pce/pce.h"
#include "pce/video.h"

namespace {

// Gives a debugger or script byte-wise access to the machine through plain functions, gathered at
// the end into one table of pointers. The CPU's view goes through the MPRs and page pointers,
// while the named memories are reached directly by offset. Their size functions double as bounds
// and presence checks, so a memory that is not allocated has size 0 and refuses access.
// Disassembly and operand tracing read through the same side-effect-free peek.
constexpr std::size_t VRAM_BYTES = 65536 * 2;  // 64 K words

uint8_t peek(uint16_t a) {
    const int page = a >> 13;
    if (pce.mem.mpr[page] == PCE_BANK_IO || !pce.mem.page_ptr[page]) return 0xFF;  // the I/O page reads would act
    return pce.mem.page_ptr[page][a & 0x1FFF];
}

// Writes only where the RAM is mapped. The code window needs no update: RAM at page 1 alone is the
// window itself, and any other RAM mapping sets code_paged, so the core reads through the page
// pointers.
bool poke(uint16_t a, uint8_t v) {
    const int page = a >> 13;
    if (pce.mem.mpr[page] != PCE_BANK_RAM || !pce.mem.page_ptr[page]) return false;
    pce.mem.page_ptr[page][a & 0x1FFF] = v;
    return true;
}

std::size_t ram_size() { return pce.mem.ram ? PCE_BANK_SIZE : 0; }
// -1 lies outside the byte range, so a failed read differs from a stored $FF.
int ram_read(std::size_t a) { return a < ram_size() ? pce.mem.ram[a] : -1; }
bool ram_write(std::size_t a, uint8_t v) {
    if (a >= ram_size()) return false;
    pce.mem.ram[a] = v;
    return true;
}

// 16-bit memories byte by byte, low byte first
int word_byte(const uint16_t* m, std::size_t a) { return (m[a >> 1] >> ((a & 1) * 8)) & 0xFF; }
// The other half of the word is kept: writing $AB at offset 3 turns word 1 from $1234 into $AB34.
void set_word_byte(uint16_t* m, std::size_t a, uint8_t v) {
    const int shift = (a & 1) * 8;
    m[a >> 1] = uint16_t((m[a >> 1] & ~(0xFF << shift)) | v << shift);
}

std::size_t vram_size() { return pce.vdc.vram ? VRAM_BYTES : 0; }
int vram_read(std::size_t a) { return a < vram_size() ? word_byte(pce.vdc.vram, a) : -1; }
bool vram_write(std::size_t a, uint8_t v) {
    if (a >= vram_size()) return false;
    set_word_byte(pce.vdc.vram, a, v);
    // The indexes are word addresses in groups of 16 and 64: byte $1234 is word $91A, so tile
    // entry $91 and sprite entry $24 are cleared.
    pce.render.tile_stale[(a >> 1) >> 4] = 0;
    pce.render.sprite_stale[(a >> 1) >> 6] = 0;
    return true;
}

// The sprite table: 64 sprites of 4 words in VRAM at SATB, where the renderer reads them.
std::size_t oam_size() { return pce.vdc.vram ? 512 : 0; }
// SATB is a word address, hence the doubling. The table wraps at the end of VRAM: with SATB $FF80,
// offset $100 lands on byte 0.
std::size_t oam_at(std::size_t a) { return (std::size_t(pce.vdc.regs[VDC_SATB]) * 2 + a) % VRAM_BYTES; }
int oam_read(std::size_t a) { return a < oam_size() ? word_byte(pce.vdc.vram, oam_at(a)) : -1; }
// Goes through vram_write so that the tile and sprite entries over the table are cleared too.
bool oam_write(std::size_t a, uint8_t v) { return a < oam_size() && vram_write(oam_at(a), v); }

std::size_t palette_size() { return sizeof pce.vce.colors; }
int palette_read(std::size_t a) { return a < palette_size() ? word_byte(pce.vce.colors, a) : -1; }
bool palette_write(std::size_t a, uint8_t v) {
    if (a >= palette_size()) return false;
    set_word_byte(pce.vce.colors, a, v);
    return true;
}

// Counts the card's own banks only, without the file header or the zero bank after them.
std::size_t rom_size() { return std::size_t(pce.mem.card_banks) * PCE_BANK_SIZE; }
int rom_read(std::size_t a) {
    return a < rom_size() ? pce.mem.rom_banks[a / PCE_BANK_SIZE][a % PCE_BANK_SIZE] : -1;
}
bool read_only(std::size_t, uint8_t) { return false; }

constexpr DebugSpace SPACES[] = {
    {"ram", ram_size, ram_read, ram_write},
    {"vram", vram_size, vram_read, vram_write},
    {"oam", oam_size, oam_read, oam_write},
    {"palette", palette_size, palette_read, palette_write},
    {"rom", rom_size, rom_read, read_only},
    {nullptr, nullptr, nullptr, nullptr},
};

// With the member as a template argument the lambdas capture nothing, so they can convert to plain
// function pointers.
template <uint8_t PceCpu::*R>
constexpr DebugRegister reg8(const char* name) {
    return {name, [] { return unsigned(pce.cpu.*R); }, [](unsigned v) { pce.cpu.*R = uint8_t(v); }};
}

constexpr DebugRegister REGISTERS[] = {
    reg8<&PceCpu::a>("a"),
    reg8<&PceCpu::x>("x"),
    reg8<&PceCpu::y>("y"),
    reg8<&PceCpu::s>("s"),
    {"p", [] { return unsigned(cpu65::pack_p(pce.cpu, 0x20)); }, [](unsigned v) { cpu65::unpack_p(pce.cpu, uint8_t(v)); }},
    {"pc", [] { return unsigned(pce.cpu.pc); }, [](unsigned v) { pce.cpu.pc = uint16_t(v); }},
    {nullptr, nullptr, nullptr},
};

int bank_at(uint16_t a) { return pce.mem.mpr[a >> 13]; }

// Card banks in file order, after a 512-byte header when the image has one.
int bank_of_offset(int64_t offset) {
    if (offset < 0) return -1;
    // The loader takes the bank count from this byte, so it is nonzero for a headed card with
    // banks. Offset 8704 then gives (8704 - 512) / 8192 = bank 1.
    const int64_t header = pce.mem.card_header[0] ? 512 : 0;
    if (offset < header) return -1;
    return int((offset - header) / int64_t(PCE_BANK_SIZE));
}

int scanline() { return pce.line; }

int disassemble(uint16_t pc, const DisasmNames& names, char* out, std::size_t size) {
    uint8_t b[DISASM65_MAX_BYTES];
    // The cast wraps the address from $FFFF to $0000.
    for (int i = 0; i < DISASM65_MAX_BYTES; i++) b[i] = peek(uint16_t(pc + i));
    return disasm65(Cpu65::HUC6280, b, pc, names, out, size);
}

void trace_registers(char* out, std::size_t size) {
    const PceCpu& c = pce.cpu;
    std::snprintf(out, size, "A:%02X X:%02X Y:%02X P:%02X SP:%02X", c.a, c.x, c.y, cpu65::pack_p(c, 0x20), c.s);
}

void access(uint16_t pc, DebugAccess& out) {
    uint8_t b[DISASM65_MAX_BYTES];
    for (int i = 0; i < 4; i++) b[i] = peek(uint16_t(pc + i));
    access65(Cpu65::HUC6280, b, pce.cpu.a, pce.cpu.x, pce.cpu.y, peek, out);
}

}  // namespace

// Without extern, a const object at namespace scope would have internal linkage unless already
// declared extern.
extern const MachineDebug pce_debug = {peek,      poke,        SPACES,          REGISTERS, bank_at, bank_of_offset,
                                       scanline,  disassemble, trace_registers, access};
