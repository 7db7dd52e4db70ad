// Writes the libretro tests' FAMICOM and GAMEBOY programs as files, for RetroArch to open.
#include <cstdio>
#include <string>

#include "libretro_programs.h"

static bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Binary mode matters: in text mode Windows would expand each 0x0A byte of the program to two.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first so it happens even after a short write, and it can itself fail while
    // flushing buffered bytes.
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // The folder must already exist; if the first file fails, the second is not attempted.
    return write(dir + "/tone.nes", libretro_test::nes_program()) &&
                   write(dir + "/stripes.gb", libretro_test::gb_program())
               ? 0
               : 1;
}
