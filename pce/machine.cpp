// PC-Engine machine operations and the HuCard loader.
//
// Physical space: 256 banks of 8 KB. $F8 is work RAM, $FF the hardware page; a card of
// n banks answers at 0..n-1, reads zeros at bank n, and shows bank 0 again everywhere
// else. There is no bank-switching hardware on the card.
#include "pce/pce.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/file_io.h"
#include "base/report.h"
#include "base/stream.h"
#include "pce/cpu.h"
#include "pce/pad.h"
#include "pce/psg.h"
#include "pce/vdc.h"

PceMachine pce;

static const uint8_t PCE_INITIAL_MPR[8] = {0xFF, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Zero fill matters: the bank after the card must read as zeros, and so must spare bytes that no
// later bank fills.
static uint8_t* alloc_bank() { return static_cast<uint8_t*>(std::calloc(1, PCE_BANK_ALLOC)); }

// The memory map's reset section first: no banks, a zeroed code window and RAM, no MPRs;
// a card header is read only when the image has one.
int pce_load_card(const std::string& path) {
    // copied from a constant: a temporary of the section would take 68 KB of stack
    static constexpr PceMemoryOpen AT_OPEN{};
    static_cast<PceMemoryOpen&>(pce.mem) = AT_OPEN;
    std::printf("Allocating IO Space\n");
    if (!(pce.mem.io_buffer = alloc_bank())) {
        std::printf("failed\n");
        return -1;
    }
    std::printf("Allocating RAM Space\n");
    // the RAM lives at page 1 of the code window; its spare bytes are the start of page 2
    pce.mem.ram = pce.mem.code + PCE_BANK_SIZE;
    std::printf("Allocating ROM Space\n");
    std::printf("  Opening %s\n", path.c_str());
    FILE* f = file_open_read(path);
    if (!f) {
        emu_report_error("cannot open %s: %s", path.c_str(), file_error());
        return -1;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return -1;
    }
    long n;
    if (size % long(PCE_BANK_SIZE) != 0) {
        std::printf("  Reading Header\n");
        if (std::fread(pce.mem.card_header, 1, 512, f) != 512) {
            std::fclose(f);
            return -1;
        }
        n = pce.mem.card_header[0];
    } else {
        n = size / long(PCE_BANK_SIZE);
    }
    // Bank n must still fit the table as the zero bank.
    if (n > 255) {
        std::printf("  Card image too large: %ld banks, at most 255\n", n);
        std::fclose(f);
        return -1;
    }
    std::printf("  Allocate %ld x 8k Bank Memory ", n);
    for (long i = 0; i < n; i++) {
        uint8_t* bank = alloc_bank();
        pce.mem.rom_banks[i] = bank;
        if (!bank || std::fread(bank, 1, PCE_BANK_SIZE, f) != PCE_BANK_SIZE) {
            std::fclose(f);
            return -1;
        }
        // the 4 spare bytes of a bank hold the start of the next one (the 4-byte fetch)
        if (i > 0) std::memcpy(pce.mem.rom_banks[i - 1] + PCE_BANK_SIZE, bank, 4);
        std::printf(".");
    }
    if (!(pce.mem.rom_banks[n] = alloc_bank())) {
        std::fclose(f);
        return -1;
    }
    if (n > 0) std::memset(pce.mem.rom_banks[n - 1] + PCE_BANK_SIZE, 0, 4);
    pce.mem.card_banks = int(n);
    std::printf(" Ok\n");
    std::printf("  Closing %s\n", path.c_str());
    std::fclose(f);

    std::printf("Mapping Memory\n");
    for (int b = 0; b < 256; b++) {
        if (b == PCE_BANK_RAM) pce.mem.bank_table[b] = pce.mem.ram;
        else if (b == PCE_BANK_IO) pce.mem.bank_table[b] = pce.mem.io_buffer;
        else if (pce.mem.rom_banks[b]) pce.mem.bank_table[b] = pce.mem.rom_banks[b];
        else pce.mem.bank_table[b] = pce.mem.rom_banks[0];
    }
    // An empty card (n = 0) has only the zero bank, which then stands everywhere.
    for (int i = 0; i < 8; i++) pce_map_page(i, PCE_INITIAL_MPR[i]);
    return 0;
}

void pce_free_memory() {
    std::free(pce.mem.io_buffer);
    pce.mem.io_buffer = nullptr;
    pce.mem.ram = nullptr;
    for (auto& b : pce.mem.rom_banks) {
        std::free(b);
        b = nullptr;
    }
    for (auto& p : pce.mem.bank_table) p = nullptr;
    for (auto& p : pce.mem.page_ptr) p = nullptr;
    pce.mem.card_banks = 0;
}

void pce_map_page(int page, uint8_t bank) {
    pce.mem.mpr[page] = bank;
    const uint8_t* p = pce.mem.page_ptr[page] = pce.mem.bank_table[bank];
    if (p && page != 1) {
        std::memcpy(pce.mem.code + page * PCE_BANK_SIZE, p, PCE_BANK_SIZE);
        if (page == 0) std::memcpy(pce.mem.code + 0x10000, p, 4);
    }
    int ram_pages = 0;
    for (uint8_t b : pce.mem.mpr) ram_pages += b == PCE_BANK_RAM;
    pce.mem.code_paged = pce.mem.mpr[1] != PCE_BANK_RAM || ram_pages != 1;
}

void pce_code_refresh() {
    for (int i = 0; i < 8; i++) pce_map_page(i, pce.mem.mpr[i]);
}

void pce_code_store(const uint8_t* buffer, unsigned offset, uint8_t v) {
    for (int i = 0; i < 8; i++) {
        if (i == 1 || pce.mem.page_ptr[i] != buffer) continue;
        pce.mem.code[i * PCE_BANK_SIZE + offset] = v;
        if (i == 0 && offset < 4) pce.mem.code[0x10000 + offset] = v;
    }
}

int pce_open(const std::string& path) {
    pce.line = 0;
    if (pce_load_card(path) != 0 || pce_video_init() != 0 || pce_psg_init() != 0) {
        pce_close();
        return -1;
    }
    pce_cpu_reset();
    return 0;
}

void pce_run() { pce_cpu_run(); }

void pce_reset() { pce_cpu_reset(); }

void pce_close() {
    pce_video_free();
    pce_free_memory();
}

// The object made again in place, so that no copy of it is built on the stack.
void pce_power_on() {
    pce_close();
    std::destroy_at(&pce);
    std::construct_at(&pce);
}

// The head: its tag and the line the frame stands at.
template <class S>
static int head_state() {
    if (S::tag("PC-Engine state file") != 0) return -1;
    S::u32(pce.line);
    return 0;
}

const StateBlock pce_state_blocks[] = {
    {"PC-Engine state file", head_state<StateLoad>, head_state<StateSave>},
    {"PC-Engine CPU", pce_cpu_load_state, pce_cpu_save_state},
    {"PC-Engine Memory", pce_memory_load_state, pce_memory_save_state},
    {"PC-Engine Video", pce_video_load_state, pce_video_save_state},
    {"PC-Engine Sound", pce_psg_load_state, pce_psg_save_state},
    {"PC-Engine Pad", pce_pad_load_state, pce_pad_save_state},
    {nullptr, nullptr, nullptr},
};

// RAM, the I/O buffer, then the MPRs as bank numbers, mapped again on load.
template <class S>
static int memory_state() {
    if (S::tag("PC-Engine Memory") != 0) return -1;
    S::block(pce.mem.ram, PCE_BANK_SIZE);
    S::block(pce.mem.io_buffer, PCE_BANK_SIZE);
    for (int i = 0; i < 8; i++) {
        uint8_t bank = pce.mem.mpr[i];
        S::u8(bank);
        if (S::loading) pce_map_page(i, bank);
    }
    return 0;
}

int pce_memory_load_state() { return memory_state<StateLoad>(); }
int pce_memory_save_state() { return memory_state<StateSave>(); }
