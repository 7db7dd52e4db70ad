// HuC6280 speed: emulated instructions per second on a mixed program (build/roms/
// cpu_mix.pce), and whole frames per second of the headless machine running it.
//
// How the instructions are counted and timed: bench/cpu_rate.h.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/cpu_rate.h"
#include "control/emu.h"
#include "host/host.h"
#include "pce/cpu.h"
#include "pce/pce.h"
#include "platform/headless/headless.h"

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

    report_instruction_rate({pce_cpu_reset, pce_cpu_execute, pce.cpu.cycles_left}, 1'000'000'000, 1000);

    // whole machine: slices of 372 cycles, 321 per frame, stand-in or real devices
    pce_cpu_reset();
    settings.cpu_cycles_per_line = 372;
    const BenchClock clock;
    pce_cpu_run();
    report_frame_rate("", hp.frame_count(), clock);
    pce_close();
    host_close();
    platform_install(nullptr);
    return 0;
}
