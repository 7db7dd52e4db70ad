// FAMICOM test helpers: iNES images built in memory, the machine opened in this process
// without a host, and frames run slice by slice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/emu.h"
#include "nes/cpu.h"
#include "nes/nes.h"
#include "tests/support.h"

// An iNES image: 16-byte header, then `prg` 16 KB banks and `chr` 8 KB banks. Each PRG
// bank is filled with its own number, each CHR bank with 0x80 + its number; `edit` may
// change the bytes afterwards (offsets count from the start of the PRG data).
inline std::vector<uint8_t> nes_image(int prg, int chr, uint8_t flags6,
                                      const std::function<void(std::vector<uint8_t>&)>& edit = {}) {
    std::vector<uint8_t> rom;
    for (int b = 0; b < prg; b++) rom.insert(rom.end(), 16384, uint8_t(b));
    for (int b = 0; b < chr; b++) rom.insert(rom.end(), 8192, uint8_t(0x80 + b));
    if (edit) edit(rom);
    std::vector<uint8_t> img = {'N', 'E', 'S', 0x1A, uint8_t(prg), uint8_t(chr), flags6};
    img.resize(16, 0);
    img.insert(img.end(), rom.begin(), rom.end());
    return img;
}

// Sets the reset vector (at the end of the last PRG bank) of an image edit.
inline void nes_set_vector(std::vector<uint8_t>& rom, int prg, uint16_t at, uint16_t target) {
    const std::size_t base = std::size_t(prg) * 16384 - 0x10000 + at;
    rom[base] = uint8_t(target);
    rom[base + 1] = uint8_t(target >> 8);
}

// Opens the image as the current FAMICOM machine.
inline int nes_open_image(const TempDir& dir, const std::vector<uint8_t>& img, const std::string& name = "t.nes") {
    const std::string p = dir.file(name);
    if (!write_file(p, img)) return -1;
    machine_type = MACHINE_NES;
    return nes_open(p);
}

// Whole frames of 265 slices, as the run loop makes them.
inline void nes_run_frames(int frames) {
    nes_cpu.cycles_left = nes_cpu.cycles_per_line;
    for (int i = 0; i < frames * 265; i++) {
        nes_cpu_execute();
        nes_cpu_slice_end();
    }
}

// A CPU byte as the page map shows it (no I/O decode).
inline uint8_t nes_peek(uint16_t a) { return nes_pages[a >> 11][a & 0x7FF]; }

// The machine's state stream as bytes, and loading it back.
#include "control/state.h"
inline std::vector<uint8_t> nes_state_bytes() {
    state_stream = std::tmpfile();
    std::vector<uint8_t> out;
    if (!state_stream) return out;
    nes_save_state();
    const long n = std::ftell(state_stream);
    std::rewind(state_stream);
    out.resize(std::size_t(n));
    if (std::fread(out.data(), 1, out.size(), state_stream) != out.size()) out.clear();
    std::fclose(state_stream);
    state_stream = nullptr;
    return out;
}
inline int nes_load_state_bytes(const std::vector<uint8_t>& bytes) {
    state_stream = std::tmpfile();
    if (!state_stream) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), state_stream);
    std::rewind(state_stream);
    const int r = nes_load_state();
    std::fclose(state_stream);
    state_stream = nullptr;
    return r;
}
