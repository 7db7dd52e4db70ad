// 6502 speed: emulated instructions per second on a mixed program built in memory, and
// headless frames per second of the whole machine (a shared homebrew program when
// TRIEMU_TEST_ROMS or ../shared/roms has one, else the same built program).
//
// How the instructions are counted and timed: bench/cpu_rate.h.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/cpu_rate.h"
#include "control/emu.h"
#include "host/host.h"
#include "nes/cpu.h"
#include "nes/nes.h"
#include "platform/headless/headless.h"

// A loop of loads, stores, arithmetic, shifts, a table walk through (zp),Y, a
// subroutine and branches; NMI on, so the machine runs its frames as a game does.
static std::vector<uint8_t> mixed_program() {
    const uint8_t code[] = {
        0xA9, 0x80, 0x8D, 0x00, 0x20,  // LDA #$80; STA $2000 (NMI on)
        0xA9, 0x00, 0x85, 0x10,        // LDA #$00; STA $10 (pointer to $0200)
        0xA9, 0x02, 0x85, 0x11,        // LDA #$02; STA $11
        0xA0, 0x00,                    // loop: LDY #0
        0xB1, 0x10,                    // LDA ($10),Y
        0x18, 0x69, 0x03,              // CLC; ADC #3
        0x91, 0x10,                    // STA ($10),Y
        0x0A, 0x4A,                    // ASL A; LSR A
        0xE6, 0x20,                    // INC $20
        0x8D, 0x00, 0x03,              // STA $0300
        0xBD, 0x00, 0x03,              // LDA $0300,X
        0xC8, 0xC0, 0x40,              // INY; CPY #$40
        0xD0, 0xEC,                    // BNE back to LDA ($10),Y
        0x20, 0x00, 0x90,              // JSR $9000
        0xE8,                          // INX
        0x4C, 0x0D, 0x80,              // JMP loop
    };
    std::vector<uint8_t> img = {'N', 'E', 'S', 0x1A, 1, 1, 0};
    img.resize(16, 0);
    std::vector<uint8_t> prg(16384, 0xEA);
    std::copy(std::begin(code), std::end(code), prg.begin());
    prg[0x1000] = 0x60;  // $9000: RTS
    const uint8_t nmi[] = {0x48, 0xAD, 0x02, 0x20, 0x68, 0x40};  // PHA; LDA $2002; PLA; RTI
    std::copy(std::begin(nmi), std::end(nmi), prg.begin() + 0x1800);
    auto vec = [&](int at, int target) {
        prg[std::size_t(at)] = uint8_t(target);
        prg[std::size_t(at) + 1] = uint8_t(target >> 8);
    };
    vec(0x3FFA, 0x9800);
    vec(0x3FFC, 0x8000);
    vec(0x3FFE, 0x9800);
    img.insert(img.end(), prg.begin(), prg.end());
    img.insert(img.end(), 8192, 0x55);
    return img;
}

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
    const std::string built = (std::filesystem::temp_directory_path() / "triemu_nes_bench.nes").string();
    {
        const std::vector<uint8_t> img = mixed_program();
        FILE* f = std::fopen(built.c_str(), "wb");
        if (!f || std::fwrite(img.data(), 1, img.size(), f) != img.size()) return 1;
        std::fclose(f);
    }
    HeadlessOptions opts;
    opts.frames = frames;
    opts.audio = true;
    HeadlessPlatform hp(opts);
    platform_install(&hp);
    emu.machine_type = MACHINE_NES;
    if (host_open() != 0 || nes_open(built) != 0) {
        std::fprintf(stderr, "cannot open %s\n", built.c_str());
        return 1;
    }

    report_instruction_rate({nes_cpu_reset, nes_cpu_execute, nes.cpu.cycles_left}, 500'000'000,
                            NES_CYCLES_PER_LINE);
    nes_close();

    // whole machine, headless, every frame drawn
    std::string program = built;
    const char* env = std::getenv("TRIEMU_TEST_ROMS");
    const std::string roms = env ? env : "../shared/roms";
    const std::string homebrew = roms + "/nes/homebrew/peterlemon/HelloWorld.nes";
    if (std::filesystem::exists(homebrew)) program = homebrew;
    if (nes_open(program) != 0) return 1;
    settings.frame_skip_choice = settings.frame_skip = 0;
    const BenchClock clock;
    nes_cpu_run();
    report_frame_rate((" (" + std::filesystem::path(program).filename().string() + ")").c_str(), hp.frame_count(),
                      clock);
    nes_close();
    host_close();
    platform_install(nullptr);
    std::remove(built.c_str());
    return 0;
}
