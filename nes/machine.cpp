// FAMICOM machine operations, the iNES loader and the memory blocks.
//
// CPU space in 32 pages of 2 KB: $0000-$1FFF four mirrors of the 2 KB work RAM,
// $2000-$5FFF the I/O decode (its pages point at RAM for fetches and DMA), $6000-$7FFF
// cartridge RAM (a trainer at $7000-$77FF), $8000-$FFFF two 16 KB PRG slots.
#include "nes/nes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/file_io.h"
#include "base/path.h"
#include "base/report.h"
#include "base/stream.h"
#include "nes/apu.h"
#include "nes/cpu.h"
#include "nes/mapper.h"
#include "nes/pad.h"
#include "nes/ppu.h"

NesMachine nes;

constexpr std::size_t BLOCK_SIZE = 8192;
// RAM, SRAM and trainer are 8 KB blocks whose four pages a state file may map anywhere in
// the CPU space; each has slack after its last page for the 4-byte fetch.
constexpr std::size_t BLOCK_ALLOC = BLOCK_SIZE + 4;

static uint8_t* alloc(std::size_t n) { return static_cast<uint8_t*>(std::calloc(1, n)); }

static void free_blocks() {
    for (auto& b : nes.mem.prg_banks) {
        if (b != nes.mem.ram && b != nes.mem.sram && b != nes.mem.trainer && b != nes.mem.open_bus) std::free(b);
        b = nullptr;
    }
    for (auto& b : nes.mem.chr_banks) {
        if (b != nes.mem.chr_ram) std::free(b);
        b = nullptr;
    }
    NesMemory& m = nes.mem;
    for (uint8_t** p : {&m.ram, &m.chr_ram, &m.sram, &m.trainer, &m.open_bus, &m.write_sink}) {
        std::free(*p);
        *p = nullptr;
    }
    for (auto& p : nes.mem.pages) p = nullptr;
    for (auto& p : nes.mem.wpages) p = nullptr;
    nes.mem.chr_pages[0] = nes.mem.chr_pages[1] = nullptr;
}

static int fail_closing(FILE* f) {
    std::fclose(f);
    return -1;
}

// The NES 2.0 size fields: a 12-bit count of units, or with the top nibble $F the
// exponent form, 2^E x (2M + 1) bytes. -1 when the size is no whole number of units.
static long rom_units(unsigned low, unsigned high_nibble, long unit) {
    if (high_nibble != 0xF) return long(high_nibble << 8 | low);
    const unsigned e = low >> 2, m = low & 3;
    if (e > 30) return -1;
    const long bytes = (1L << e) * long(2 * m + 1);
    return bytes % unit == 0 ? bytes / unit : -1;
}

// A NES 2.0 RAM size nibble: 0 none, else 64 << n bytes.
static std::size_t ram_bytes(unsigned n) { return n ? std::size_t(64) << n : 0; }

bool nes_header_is_nes2(const uint8_t* h) { return (h[7] & 0x0C) == 0x08; }

int nes_header_mapper(const uint8_t* h) {
    int m = h[6] >> 4;
    if (nes_header_is_nes2(h)) return m | (h[7] & 0xF0) | (h[8] & 0x0F) << 8;
    // iNES 1.0: byte 7 holds the high four bits, unless old tools wrote text into 7-15
    if (h[12] == 0 && h[13] == 0 && h[14] == 0 && h[15] == 0) m |= h[7] & 0xF0;
    return m;
}

static bool mapper_supported(int m) {
    switch (m) {
    case 0: case 1: case 2: case 3: case 4: case 7: case 9: case 10: case 11: case 30: case 34: case 66: return true;
    default: return false;
    }
}

int nes_load_cartridge(const std::string& path) {
    free_blocks();
    nes.mem = NesMemory{};
    static_cast<NesMapperOpen&>(nes.mapper) = NesMapperOpen{};

    std::printf("Allocating RAM Bank\n");
    if (!(nes.mem.ram = alloc(BLOCK_ALLOC))) return -1;
    // pattern RAM for the largest board that banks it (UNROM 512); most use the first 8 KB
    std::printf("Allocating VRAM Bank\n");
    if (!(nes.mem.chr_ram = alloc(NES_CHR_RAM_MAX))) return -1;
    std::printf("  Opening %s\n", path.c_str());
    FILE* f = file_open_read(path);
    if (!f) {
        emu_report_error("cannot open %s: %s", path.c_str(), file_error());
        return -1;
    }
    std::printf("  Reading Header\n");
    uint8_t h[16];
    if (std::fread(h, 1, 16, f) != 16 || std::memcmp(h, "NES\x1A", 4) != 0) return fail_closing(f);
    // flags 6: bit 0 vertical arrangement, 1 battery, 2 trainer, 3 four screens, 4-7 mapper;
    // flags 7: bits 2-3 = 2 for NES 2.0, 4-7 mapper
    nes.mem.has_battery = (h[6] >> 1) & 1;
    nes.mem.four_screen = (h[6] >> 3) & 1;
    nes.mapper.type = nes_header_mapper(h);
    long prg = h[4], chrs = h[5];
    if (nes_header_is_nes2(h)) {
        nes.mem.submapper = h[8] >> 4;
        prg = rom_units(h[4], h[9] & 0x0F, long(NES_PRG_BANK));
        chrs = rom_units(h[5], h[9] >> 4, long(NES_CHR_BANK));
        if (prg < 0 || chrs < 0) {
            std::fclose(f);
            emu_report_error("%s: the header's ROM size is no whole number of 16 KB PRG or 8 KB CHR banks",
                             path.c_str());
            return -1;
        }
        // PRG RAM: byte 10, volatile in bits 0-3, battery backed in 4-7; CHR RAM: byte 11
        nes.mem.has_wram = ram_bytes(h[10] & 0x0F) + ram_bytes(h[10] >> 4) > 0 || nes.mem.has_battery;
        const std::size_t chr_ram = ram_bytes(h[11] & 0x0F) + ram_bytes(h[11] >> 4);
        if (chr_ram > BLOCK_SIZE) nes.mem.chr_ram_size = std::min(chr_ram, NES_CHR_RAM_MAX);
    } else if (nes.mapper.type == 30 && chrs == 0) {
        nes.mem.chr_ram_size = 4 * BLOCK_SIZE;  // UNROM 512 boards carry 32 KB
    }
    if (prg > 256 || chrs > 256) {
        std::fclose(f);
        emu_report_error("%s: the header asks for %ld PRG and %ld CHR banks; at most 256 of each", path.c_str(), prg,
                         chrs);
        return -1;
    }
    nes.mem.prg_count = int(prg);
    nes.mem.chr_count = int(chrs);
    // A file shorter than its header's sizes is refused where the reading stops, with the reason.
    long have = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) have = std::ftell(f);
    if (have < 0 || std::fseek(f, 16, SEEK_SET) != 0) return fail_closing(f);
    const long need = 16 + ((h[6] & 4) ? 512 : 0) + prg * long(NES_PRG_BANK) + chrs * long(NES_CHR_BANK);
    const auto too_short = [&] {
        std::fclose(f);
        emu_report_error("%s: the header asks for %ld bytes (%ld x 16 KB PRG, %ld x 8 KB CHR%s); the file has %ld",
                         path.c_str(), need, prg, chrs, (h[6] & 4) ? ", a trainer" : "", have);
        return -1;
    };
    nes_set_mirroring(h[6] & 1);
    if (!(nes.mem.sram = alloc(BLOCK_ALLOC))) return fail_closing(f);
    if (!(nes.mem.open_bus = alloc(BLOCK_ALLOC)) || !(nes.mem.write_sink = alloc(BLOCK_ALLOC))) return fail_closing(f);
    for (std::size_t i = 0; i < BLOCK_ALLOC; i++) nes.mem.open_bus[i] = uint8_t(0x60 + (i >> 8));
    if (h[6] & 4) {
        std::printf("  Reading 512-byte trainer\n");
        if (!(nes.mem.trainer = alloc(BLOCK_ALLOC))) return fail_closing(f);
        if (std::fread(nes.mem.trainer, 1, 512, f) != 512) return too_short();
    }
    nes.mem.prg_banks[NES_BANK_RAM] = nes.mem.ram;
    nes.mem.prg_banks[NES_BANK_SRAM] = nes.mem.sram;
    nes.mem.prg_banks[NES_BANK_TRAINER] = nes.mem.trainer;
    nes.mem.prg_banks[NES_BANK_OPEN_BUS] = nes.mem.open_bus;
    nes.mem.chr_banks[NES_BANK_CHR_RAM] = nes.mem.chr_ram;

    // Without a PRG bank there is nothing to map at $8000-$FFFF, not even a reset vector.
    if (nes.mem.prg_count == 0) {
        std::printf("  The image has no PRG ROM\n");
        return fail_closing(f);
    }
    std::printf("  Allocate %d x 16k ROM Bank ", nes.mem.prg_count);
    for (int i = 0; i < nes.mem.prg_count; i++) {
        uint8_t* b = alloc(NES_PRG_BANK + 4);
        nes.mem.prg_banks[i] = b;
        if (!b) return fail_closing(f);
        if (std::fread(b, 1, NES_PRG_BANK, f) != NES_PRG_BANK) return too_short();
        // the spare bytes of a bank hold the start of the next one (the 4-byte fetch)
        if (i > 0) std::memcpy(nes.mem.prg_banks[i - 1] + NES_PRG_BANK, b, 4);
        std::printf(".");
    }
    std::printf(" Ok\n");
    std::printf("  Allocate %d x 8k VROM Bank ", nes.mem.chr_count);
    for (int i = 0; i < nes.mem.chr_count; i++) {
        uint8_t* b = alloc(NES_CHR_BANK);
        nes.mem.chr_banks[i] = b;
        if (!b) return fail_closing(f);
        if (std::fread(b, 1, NES_CHR_BANK, f) != NES_CHR_BANK) return too_short();
        std::printf(".");
    }
    std::printf(" Ok\n");
    std::printf("  Closing %s\n", path.c_str());
    std::fclose(f);

    if (nes.mem.has_battery) {
        nes.mem.sav_path = emu_save_path(path, ".sav");
        uint8_t* const blocks[1] = {nes.mem.sram};
        if (file_read_battery(nes.mem.sav_path, blocks, 1, BLOCK_SIZE) != 0) return -1;
    }

    std::printf("Mapping Memory ( Type %d )\n", int(nes.mapper.type));
    for (int i = 0; i < 12; i++) nes.mem.pages[i] = nes.mem.ram;
    nes_map_wram();
    if (!mapper_supported(nes.mapper.type)) {
        std::printf("This mapper type is not supported\n");
        return -1;
    }
    nes_map_power_on();
    uint8_t* chr = nes.mem.chr_banks[0] ? nes.mem.chr_banks[0] : nes.mem.chr_ram;
    nes.mem.chr_pages[0] = chr;
    nes.mem.chr_pages[1] = chr + 4096;
    if (nes.mapper.type == 30) nes_unrom512_header(h[6]);
    // the boards beyond mapper 4 start as their reset leaves them (latches, CHR RAM bank)
    if (nes.mapper.type > 4) nes_mapper_reset();
    nes.mem.loaded = true;
    return 0;
}

int nes_open(const std::string& path) {
    nes.line = -1;
    if (nes_load_cartridge(path) != 0 || nes_ppu_open() != 0 || nes_apu_open() != 0 ||
        nes_pad_open() != 0) {
        nes_close();
        return -1;
    }
    nes_cpu_reset();
    return 0;
}

void nes_run() { nes_cpu_run(); }

void nes_reset() {
    nes_mapper_reset();
    nes_ppu_reset();
    nes_apu_reset();
    nes_pad_reset();
    nes_cpu_reset();
}

void nes_close() {
    nes_ppu_close();
    if (nes.mem.has_battery && nes.mem.loaded && nes.mem.sram) {
        const uint8_t* const blocks[1] = {nes.mem.sram};
        file_write_battery(nes.mem.sav_path, blocks, 1, BLOCK_SIZE);
    }
    nes.mem.loaded = false;
    free_blocks();
}

void nes_power_on() {
    nes_close();
    std::destroy_at(&nes);
    std::construct_at(&nes);
}

// $6000-$7FFF: the cartridge RAM while it is there and enabled, else open bus; a trainer
// at $7000-$77FF in either case. The write pages follow the read pages.
void nes_map_wram() {
    const bool on = nes.mem.has_wram && !nes.mapper.wram_off;
    for (int i = 0; i < 4; i++) nes.mem.pages[12 + i] = (on ? nes.mem.sram : nes.mem.open_bus) + std::size_t(i) * NES_PAGE;
    if (nes.mem.trainer) nes.mem.pages[14] = nes.mem.trainer;
    nes_sync_wpages();
}

void nes_sync_wpages() {
    for (int i = 0; i < 16; i++) {
        const bool open = uintptr_t(nes.mem.pages[i]) - uintptr_t(nes.mem.open_bus) < BLOCK_SIZE;
        nes.mem.wpages[i] = open ? nes.mem.write_sink : nes.mem.pages[i];
    }
}

// ---- I/O decode ----------------------------------------------------------------------------

// $2000-$2007 PPU (its mirrors read 0), $4000-$4013 and $4015 sound, $4016-$4017 pads.
uint8_t nes_io_read(uint16_t address) {
    if (address >= 0x2000 && address <= 0x2007) return nes_ppu_read(address);
    if (address <= 0x4013 && address >= 0x4000) return nes_apu_read(address);
    if (address == 0x4015) return nes_apu_read(address);
    if (address == 0x4016 || address == 0x4017) return nes_pad_read(address);
    return 0;
}

void nes_io_write(uint16_t address, uint8_t value) {
    if (address >= 0x2000 && address <= 0x2007) nes_ppu_write(address, value);
    else if ((address >= 0x4000 && address <= 0x4013) || address == 0x4015) nes_apu_write(address, value);
    else if (address == 0x4014) nes_sprite_dma(nes.mem.pages[value >> 3] + (value & 7) * 256);
    else if (address == 0x4016 || address == 0x4017) nes_pad_write(address, value);
}

// ---- state -------------------------------------------------------------------------------

// The head: its tag, the mapper's type and IRQ registers, and the line the frame stands at.
template <class S>
static int head_state() {
    if (S::tag("FAMICOM State File") != 0) return -1;
    S::u32(nes.mapper.type);
    S::u32(nes.mapper.irq_enable);
    S::u32(nes.mapper.irq_counter);
    S::u32(nes.line);
    // -2 stands between two frames (after line 263, before the pre-render line); anything
    // else outside the frame restarts it
    if (S::loading && (nes.line < -2 || nes.line > 263)) nes.line = -1;
    return 0;
}

const StateBlock nes_state_blocks[] = {
    {"FAMICOM State File", head_state<StateLoad>, head_state<StateSave>},
    {"FAMICOM CPU", nes_cpu_load_state, nes_cpu_save_state},
    {"FAMICOM Memory", nes_memory_load_state, nes_memory_save_state},
    {"FAMICOM Video", nes_ppu_load_state, nes_ppu_save_state},
    {"FAMICOM Sound", nes_apu_load_state, nes_apu_save_state},
    {"FAMICOM Pad", nes_pad_load_state, nes_pad_save_state},
    {"FAMICOM Mapper", nes_mapper_load_state, nes_mapper_save_state},
    {"FAMICOM Pad 2", nes_pad2_load_state, nes_pad2_save_state},
    {nullptr, nullptr, nullptr},
};

// CPU page number n = bank x 8 + page; RAM, SRAM and trainer are 8 KB blocks, so only
// their first four pages exist. Null for a number that names no memory.
static uint8_t* cpu_page_of(uint32_t n) {
    if (n >= uint32_t(NES_PRG_LIST) * 8) return nullptr;
    uint8_t* b = nes.mem.prg_banks[n / 8];
    const uint32_t page = n % 8;
    if (!b || (n / 8 >= uint32_t(NES_BANK_RAM) && page >= 4)) return nullptr;
    return b + page * NES_PAGE;
}

// Pattern page number n = bank x 2 + half.
static uint8_t* chr_page_of(uint32_t n) {
    if (n >= uint32_t(NES_CHR_LIST) * 2) return nullptr;
    uint8_t* b = nes.mem.chr_banks[n / 2];
    return b ? b + (n % 2) * 4096 : nullptr;
}

// A page pointer as its number: the first number of all `count` that names it (0 for
// none) when saving; when loading, a number that names no memory keeps the page as it is.
template <class S, uint8_t* (*PageOf)(uint32_t), uint32_t Count>
static void page_field(uint8_t*& page) {
    uint32_t n = 0;
    if (!S::loading)
        for (uint32_t k = 0; k < Count; k++)
            if (PageOf(k) == page) {
                n = k;
                break;
            }
    S::u32(n);
    if (S::loading)
        if (uint8_t* q = PageOf(n)) page = q;
}

template <class S>
static int memory_state() {
    if (S::tag("FAMICOM Memory") != 0) return -1;
    S::block(nes.mem.ram, 2048);
    S::block(nes.mem.chr_ram, BLOCK_SIZE);
    S::block(nes.mem.sram, BLOCK_SIZE);
    for (uint8_t*& p : nes.mem.pages) page_field<S, cpu_page_of, uint32_t(NES_PRG_LIST) * 8>(p);
    if (S::loading) nes_sync_wpages();
    for (uint8_t*& p : nes.mem.chr_pages) page_field<S, chr_page_of, uint32_t(NES_CHR_LIST) * 2>(p);
    for (int32_t& r : nes.mapper.regs) S::u32(r);
    return 0;
}

int nes_memory_load_state() { return memory_state<StateLoad>(); }
int nes_memory_save_state() { return memory_state<StateSave>(); }
