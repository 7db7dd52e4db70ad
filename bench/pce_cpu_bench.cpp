// HuC6280 speed: emulated instructions per second on a mixed program (build/roms/
// cpu_mix.pce), and whole frames per second of the headless machine running it.
//
// The instruction count comes from a first pass that steps the same program one
// instruction at a time over the same cycle budget; the timed pass then runs the
// ordinary instruction loop on that budget.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/emu.h"
#include "host/host.h"
#include "pce/cpu.h"
#include "pce/pce.h"
#include "platform/headless/headless.h"

static double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main(int argc, char** argv) {
    const std::string program = std::string(TRIEMU_ROMS_DIR) + "/cpu_mix.pce";
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
    HeadlessOptions opts;
    opts.frames = frames;
    HeadlessPlatform hp(opts);
    platform_install(&hp);
    if (host_open() != 0 || pce_open(program) != 0) {
        std::fprintf(stderr, "cannot open %s\n", program.c_str());
        return 1;
    }

    // pass 1: count the instructions in BUDGET cycles
    constexpr int32_t BUDGET = 1'000'000'000;
    pce_cpu_reset();
    long long instructions = 0, spent = 0;
    while (spent < BUDGET) {
        pce_cpu.cycles_left = 0;
        pce_cpu_execute();
        spent -= pce_cpu.cycles_left;
        instructions++;
    }
    // pass 2: the same instructions through the ordinary loop, in slices of CHUNK cycles
    // with the overdraft carried, without slice ends
    constexpr int32_t CHUNK = 1000;
    pce_cpu_reset();
    pce_cpu.cycles_left = -1;
    auto t0 = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < BUDGET / CHUNK; i++) {
        pce_cpu.cycles_left += CHUNK;
        pce_cpu_execute();
    }
    const double t_exec = seconds_since(t0);
    std::printf("instructions: %lld in %.3f s = %.1f million per second (%.2f cycles each)\n",
                instructions, t_exec, double(instructions) / t_exec / 1e6, double(spent) / double(instructions));

    // whole machine: slices of 372 cycles, 321 per frame, stand-in or real devices
    pce_cpu_reset();
    cpu_cycles_per_line = 372;
    t0 = std::chrono::steady_clock::now();
    pce_cpu_run();
    const double t_run = seconds_since(t0);
    std::printf("frames: %ld in %.3f s = %.0f per second (%.0fx real time at 60 Hz)\n", hp.frame_count(),
                t_run, double(hp.frame_count()) / t_run, double(hp.frame_count()) / t_run / 60.0);
    pce_close();
    host_close();
    platform_install(nullptr);
    return 0;
}
