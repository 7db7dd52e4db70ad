// FAMICOM test helpers: iNES images built in memory, the machine opened in this process
// without a host, and frames run slice by slice.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "control/emu.h"
#include "nes/cpu.h"
#include "nes/nes.h"
#include "nes/ppu.h"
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
    std::vector<uint8_t> img(16 + rom.size(), 0);
    const uint8_t head[] = {'N', 'E', 'S', 0x1A, uint8_t(prg), uint8_t(chr), flags6};
    std::copy(std::begin(head), std::end(head), img.begin());
    std::copy(rom.begin(), rom.end(), img.begin() + 16);
    return img;
}

// Sets the reset vector (at the end of the last PRG bank) of an image edit.
inline void nes_set_vector(std::vector<uint8_t>& rom, int prg, uint16_t at, uint16_t target) {
    const std::size_t base = std::size_t(prg) * 16384 - 0x10000 + at;
    rom[base] = uint8_t(target);
    rom[base + 1] = uint8_t(target >> 8);
}

// Opens the image as the current FAMICOM machine, fresh from power-on: nothing a test
// before left in the machine reaches it.
inline int nes_open_image(const TempDir& dir, const std::vector<uint8_t>& img, const std::string& name = "t.nes") {
    const std::string p = dir.file(name);
    if (!write_file(p, img)) return -1;
    emu.machine_type = MACHINE_NES;
    nes_power_on();
    return nes_open(p);
}

// Whole frames of 265 slices, as the run loop makes them.
inline void nes_run_frames(int frames) {
    nes.cpu.cycles_left = nes.cpu.cycles_per_line;
    for (int i = 0; i < frames * 265; i++) {
        nes_cpu_execute_board();
        nes_cpu_slice_end();
    }
}

// One of our own assembled FAMICOM programs, by name ("ppu_palette" ->
// <build>/roms/nes/ppu_palette.nes, from tests/roms/nes/ppu_palette.s).
inline std::string nes_test_program(const std::string& name) {
    return std::string(TRIEMU_ROMS_DIR) + "/nes/" + name + ".nes";
}

// A picture written by --screenshot, or a reference picture.
struct NesPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3]; }
    // Anything but black.
    bool lit(int x, int y) const {
        const uint8_t* p = at(x, y);
        return p[0] + p[1] + p[2] > 60;
    }
    // Shows FAMICOM colour c: the host's colour cube holds its levels in steps of 50.
    bool shows(int x, int y, int c) const {
        const uint8_t* p = at(x, y);
        return p[0] / 50 == nes_colors[c & 0x3F][0] && p[1] / 50 == nes_colors[c & 0x3F][1] &&
               p[2] / 50 == nes_colors[c & 0x3F][2];
    }
};

inline bool nes_load_png(const std::string& path, NesPicture& pic) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    pic.rgb.resize(PNG_IMAGE_SIZE(img));
    pic.width = int(img.width);
    pic.height = int(img.height);
    const bool ok = png_image_finish_read(&img, nullptr, pic.rgb.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

// Every pixel of a 256 x 240 picture against the FAMICOM colour `want` gives for it;
// the first few differences are reported.
inline void expect_nes_picture(const NesPicture& pic, const std::function<int(int x, int y)>& want) {
    ASSERT_EQ(pic.width, 256);
    ASSERT_EQ(pic.height, 240);
    int bad = 0;
    for (int y = 0; y < 240 && bad < 8; y++)
        for (int x = 0; x < 256 && bad < 8; x++)
            if (!pic.shows(x, y, want(x, y))) {
                const uint8_t* p = pic.at(x, y);
                ADD_FAILURE() << "pixel " << x << "," << y << " shows " << int(p[0]) << "," << int(p[1]) << ","
                              << int(p[2]) << ", want colour $" << std::hex << want(x, y);
                bad++;
            }
}

// Runs one of our programs headless for `frames` frames; its RAM and last picture.
inline void nes_run_program(const std::string& name, int frames, std::vector<uint8_t>& ram, NesPicture& pic) {
    TempDir dir;
    const std::string shot = dir.file("shot.png"), dump = dir.file("ram.bin");
    const ProgramRun r = run_triemu(
        {"--headless", "--frames", std::to_string(frames), "--screenshot", shot, "--dump-ram", dump, nes_test_program(name)});
    ASSERT_EQ(r.status, 0) << r.out;
    ram = read_file(dump);
    ASSERT_EQ(ram.size(), 2048u);
    EXPECT_EQ(ram[0x3FF], 0xA5) << "the program did not finish";
    ASSERT_TRUE(nes_load_png(shot, pic));
}

// A CPU byte as the page map shows it (no I/O decode).
inline uint8_t nes_peek(uint16_t a) { return nes.mem.pages[a >> 11][a & 0x7FF]; }

// The machine's state stream as bytes, and loading it back.
#include "control/state.h"
inline std::vector<uint8_t> nes_state_bytes() {
    state_stream.file = std::tmpfile();
    std::vector<uint8_t> out;
    if (!state_stream.file) return out;
    nes_save_state();
    const long n = std::ftell(state_stream.file);
    std::rewind(state_stream.file);
    out.resize(std::size_t(n));
    if (std::fread(out.data(), 1, out.size(), state_stream.file) != out.size()) out.clear();
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
    return out;
}
inline int nes_load_state_bytes(const std::vector<uint8_t>& bytes) {
    state_stream.file = std::tmpfile();
    if (!state_stream.file) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), state_stream.file);
    std::rewind(state_stream.file);
    const int r = nes_load_state();
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
    return r;
}
