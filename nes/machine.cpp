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

#include "base/file_io.h"
#include "base/path.h"
#include "base/report.h"
#include "base/stream.h"
#include "nes/apu.h"
#include "nes/cpu.h"
#include "nes/mapper.h"
#include "nes/pad.h"
#include "nes/ppu.h"

uint8_t* nes_ram;
uint8_t* nes_chr_ram;
uint8_t* nes_sram;
uint8_t* nes_trainer;
uint8_t* nes_prg_banks[NES_PRG_LIST];
uint8_t* nes_chr_banks[NES_CHR_LIST];
uint8_t* nes_pages[32];
uint8_t* nes_wpages[16];
uint8_t* nes_chr_pages[2];
int nes_prg_count, nes_chr_count;
int nes_four_screen, nes_has_battery;
int nes_submapper, nes_has_wram = 1;
std::size_t nes_chr_ram_size = 8192;
int nes_wram_off;
uint16_t nes_mapper_from = 0x8000;
int32_t nes_mapper_type, nes_mapper_irq_enable, nes_mapper_irq_counter, nes_line = -1;
int32_t nes_mapper_regs[10];

static std::string nes_sav_path;
static bool nes_loaded;  // the cartridge load completed: close may write the battery file
// $6000-$7FFF without RAM: reads give the address's high byte (what the bus last held for
// an absolute read), writes go to a block nobody reads.
static uint8_t* nes_open_bus;
static uint8_t* nes_write_sink;

constexpr std::size_t BLOCK_SIZE = 8192;
// RAM, SRAM and trainer are 8 KB blocks whose four pages a state file may map anywhere in
// the CPU space; each has slack after its last page for the 4-byte fetch.
constexpr std::size_t BLOCK_ALLOC = BLOCK_SIZE + 4;

static uint8_t* alloc(std::size_t n) { return static_cast<uint8_t*>(std::calloc(1, n)); }

static void free_blocks() {
    for (auto& b : nes_prg_banks) {
        if (b != nes_ram && b != nes_sram && b != nes_trainer && b != nes_open_bus) std::free(b);
        b = nullptr;
    }
    for (auto& b : nes_chr_banks) {
        if (b != nes_chr_ram) std::free(b);
        b = nullptr;
    }
    for (uint8_t** p : {&nes_ram, &nes_chr_ram, &nes_sram, &nes_trainer, &nes_open_bus, &nes_write_sink}) {
        std::free(*p);
        *p = nullptr;
    }
    for (auto& p : nes_pages) p = nullptr;
    for (auto& p : nes_wpages) p = nullptr;
    nes_chr_pages[0] = nes_chr_pages[1] = nullptr;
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
    for (auto& r : nes_mapper_regs) r = 0;
    nes_has_battery = 0;
    nes_sav_path.clear();
    nes_loaded = false;
    nes_prg_count = nes_chr_count = 0;
    nes_submapper = 0;
    nes_has_wram = 1;
    nes_wram_off = 0;
    nes_chr_ram_size = BLOCK_SIZE;
    nes_mapper_from = 0x8000;

    std::printf("Allocating RAM Bank\n");
    if (!(nes_ram = alloc(BLOCK_ALLOC))) return -1;
    // pattern RAM for the largest board that banks it (UNROM 512); most use the first 8 KB
    std::printf("Allocating VRAM Bank\n");
    if (!(nes_chr_ram = alloc(NES_CHR_RAM_MAX))) return -1;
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
    nes_has_battery = (h[6] >> 1) & 1;
    nes_four_screen = (h[6] >> 3) & 1;
    nes_mapper_type = nes_header_mapper(h);
    long prg = h[4], chrs = h[5];
    if (nes_header_is_nes2(h)) {
        nes_submapper = h[8] >> 4;
        prg = rom_units(h[4], h[9] & 0x0F, long(NES_PRG_BANK));
        chrs = rom_units(h[5], h[9] >> 4, long(NES_CHR_BANK));
        if (prg < 0 || chrs < 0) {
            std::fclose(f);
            emu_report_error("%s: the header's ROM size is no whole number of 16 KB PRG or 8 KB CHR banks",
                             path.c_str());
            return -1;
        }
        // PRG RAM: byte 10, volatile in bits 0-3, battery backed in 4-7; CHR RAM: byte 11
        nes_has_wram = ram_bytes(h[10] & 0x0F) + ram_bytes(h[10] >> 4) > 0 || nes_has_battery;
        const std::size_t chr_ram = ram_bytes(h[11] & 0x0F) + ram_bytes(h[11] >> 4);
        if (chr_ram > BLOCK_SIZE) nes_chr_ram_size = std::min(chr_ram, NES_CHR_RAM_MAX);
    } else if (nes_mapper_type == 30 && chrs == 0) {
        nes_chr_ram_size = 4 * BLOCK_SIZE;  // UNROM 512 boards carry 32 KB
    }
    if (prg > 256 || chrs > 256) {
        std::fclose(f);
        emu_report_error("%s: the header asks for %ld PRG and %ld CHR banks; at most 256 of each", path.c_str(), prg,
                         chrs);
        return -1;
    }
    nes_prg_count = int(prg);
    nes_chr_count = int(chrs);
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
    if (!(nes_sram = alloc(BLOCK_ALLOC))) return fail_closing(f);
    if (!(nes_open_bus = alloc(BLOCK_ALLOC)) || !(nes_write_sink = alloc(BLOCK_ALLOC))) return fail_closing(f);
    for (std::size_t i = 0; i < BLOCK_ALLOC; i++) nes_open_bus[i] = uint8_t(0x60 + (i >> 8));
    if (h[6] & 4) {
        std::printf("  Reading 512-byte trainer\n");
        if (!(nes_trainer = alloc(BLOCK_ALLOC))) return fail_closing(f);
        if (std::fread(nes_trainer, 1, 512, f) != 512) return too_short();
    }
    nes_prg_banks[NES_BANK_RAM] = nes_ram;
    nes_prg_banks[NES_BANK_SRAM] = nes_sram;
    nes_prg_banks[NES_BANK_TRAINER] = nes_trainer;
    nes_prg_banks[NES_BANK_OPEN_BUS] = nes_open_bus;
    nes_chr_banks[NES_BANK_CHR_RAM] = nes_chr_ram;

    // Without a PRG bank there is nothing to map at $8000-$FFFF, not even a reset vector.
    if (nes_prg_count == 0) {
        std::printf("  The image has no PRG ROM\n");
        return fail_closing(f);
    }
    std::printf("  Allocate %d x 16k ROM Bank ", nes_prg_count);
    for (int i = 0; i < nes_prg_count; i++) {
        uint8_t* b = alloc(NES_PRG_BANK + 4);
        nes_prg_banks[i] = b;
        if (!b) return fail_closing(f);
        if (std::fread(b, 1, NES_PRG_BANK, f) != NES_PRG_BANK) return too_short();
        // the spare bytes of a bank hold the start of the next one (the 4-byte fetch)
        if (i > 0) std::memcpy(nes_prg_banks[i - 1] + NES_PRG_BANK, b, 4);
        std::printf(".");
    }
    std::printf(" Ok\n");
    std::printf("  Allocate %d x 8k VROM Bank ", nes_chr_count);
    for (int i = 0; i < nes_chr_count; i++) {
        uint8_t* b = alloc(NES_CHR_BANK);
        nes_chr_banks[i] = b;
        if (!b) return fail_closing(f);
        if (std::fread(b, 1, NES_CHR_BANK, f) != NES_CHR_BANK) return too_short();
        std::printf(".");
    }
    std::printf(" Ok\n");
    std::printf("  Closing %s\n", path.c_str());
    std::fclose(f);

    if (nes_has_battery) {
        nes_sav_path = emu_save_path(path, ".sav");
        uint8_t* const blocks[1] = {nes_sram};
        if (file_read_battery(nes_sav_path, blocks, 1, BLOCK_SIZE) != 0) return -1;
    }

    std::printf("Mapping Memory ( Type %d )\n", int(nes_mapper_type));
    for (int i = 0; i < 12; i++) nes_pages[i] = nes_ram;
    nes_map_wram();
    if (!mapper_supported(nes_mapper_type)) {
        std::printf("This mapper type is not supported\n");
        return -1;
    }
    nes_map_power_on();
    uint8_t* chr = nes_chr_banks[0] ? nes_chr_banks[0] : nes_chr_ram;
    nes_chr_pages[0] = chr;
    nes_chr_pages[1] = chr + 4096;
    if (nes_mapper_type == 30) nes_unrom512_header(h[6]);
    // the boards beyond mapper 4 start as their reset leaves them (latches, CHR RAM bank)
    if (nes_mapper_type > 4) nes_mapper_reset();
    nes_loaded = true;
    return 0;
}

int nes_open(const std::string& path) {
    nes_line = -1;
    nes_mapper_irq_enable = 0;
    nes_mapper_irq_counter = 0;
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
    if (nes_has_battery && nes_loaded && nes_sram) {
        const uint8_t* const blocks[1] = {nes_sram};
        file_write_battery(nes_sav_path, blocks, 1, BLOCK_SIZE);
    }
    nes_loaded = false;
    free_blocks();
}

// $6000-$7FFF: the cartridge RAM while it is there and enabled, else open bus; a trainer
// at $7000-$77FF in either case. The write pages follow the read pages.
void nes_map_wram() {
    const bool on = nes_has_wram && !nes_wram_off;
    for (int i = 0; i < 4; i++) nes_pages[12 + i] = (on ? nes_sram : nes_open_bus) + std::size_t(i) * NES_PAGE;
    if (nes_trainer) nes_pages[14] = nes_trainer;
    nes_sync_wpages();
}

void nes_sync_wpages() {
    for (int i = 0; i < 16; i++) {
        const bool open = uintptr_t(nes_pages[i]) - uintptr_t(nes_open_bus) < BLOCK_SIZE;
        nes_wpages[i] = open ? nes_write_sink : nes_pages[i];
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
    else if (address == 0x4014) nes_sprite_dma(nes_pages[value >> 3] + (value & 7) * 256);
    else if (address == 0x4016 || address == 0x4017) nes_pad_write(address, value);
}

// ---- state -------------------------------------------------------------------------------

// The head: its tag, the mapper's type and IRQ registers, and the line the frame stands at.
template <class S>
static int head_state() {
    if (S::tag("FAMICOM State File") != 0) return -1;
    S::u32(nes_mapper_type);
    S::u32(nes_mapper_irq_enable);
    S::u32(nes_mapper_irq_counter);
    S::u32(nes_line);
    // -2 stands between two frames (after line 263, before the pre-render line); anything
    // else outside the frame restarts it
    if (S::loading && (nes_line < -2 || nes_line > 263)) nes_line = -1;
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
    uint8_t* b = nes_prg_banks[n / 8];
    const uint32_t page = n % 8;
    if (!b || (n / 8 >= uint32_t(NES_BANK_RAM) && page >= 4)) return nullptr;
    return b + page * NES_PAGE;
}

// Pattern page number n = bank x 2 + half.
static uint8_t* chr_page_of(uint32_t n) {
    if (n >= uint32_t(NES_CHR_LIST) * 2) return nullptr;
    uint8_t* b = nes_chr_banks[n / 2];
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
    S::block(nes_ram, 2048);
    S::block(nes_chr_ram, BLOCK_SIZE);
    S::block(nes_sram, BLOCK_SIZE);
    for (uint8_t*& p : nes_pages) page_field<S, cpu_page_of, uint32_t(NES_PRG_LIST) * 8>(p);
    if (S::loading) nes_sync_wpages();
    for (uint8_t*& p : nes_chr_pages) page_field<S, chr_page_of, uint32_t(NES_CHR_LIST) * 2>(p);
    for (int32_t& r : nes_mapper_regs) S::u32(r);
    return 0;
}

int nes_memory_load_state() { return memory_state<StateLoad>(); }
int nes_memory_save_state() { return memory_state<StateSave>(); }
