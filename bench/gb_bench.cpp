// GAMEBOY speed, three figures:
//   - the CPU alone: instructions per second on our mixed program (build/roms/gb/gb_mix.gb)
//     in long slices without slice ends, counted and timed as for the 65xx cores
//     (bench/cpu_rate.h);
//   - the machine loop: instructions per second of a real program (default: the combined
//     CPU test program from the shared programs folder) run by gb_run in its 38-clock
//     slices, LCD, timer, frame ends and drawing included;
//   - whole headless frames per second of that program through the controller, every frame
//     drawn and mixed.
//
//   gb_bench [image [frames]]     (default 3600 frames, one minute of emulated time)
//
// The machine loop's instruction count comes from a first pass that steps the program one
// instruction at a time over the same slices; each timed pass runs gb_run on a freshly
// opened machine, the fastest of three by CPU time giving the rate. All end at the same
// frame end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

#include "base/machine.h"
#include "control/emu.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/pad.h"
#include "host/host.h"
#include "platform/headless/headless.h"

#include "bench/bench_platform.h"
#include "bench/cpu_rate.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string default_image() {
    const char* env = std::getenv("TRIEMU_TEST_ROMS");
    const std::string roms = env && *env ? std::string(env) : std::string(TRIEMU_ROMS_DIR) + "/../../../shared/roms";
    return roms + "/gb/blargg/cpu_instrs/cpu_instrs.gb";
}

// Ends the run at the chosen frame end, as a request from the host would.
class StopPlatform : public BenchPlatform {
public:
    StopPlatform(HeadlessOptions options, long frames) : BenchPlatform(std::move(options)), frames_(frames) {}
    void frame_hook() override {
        BenchPlatform::frame_hook();
        if (++seen_ == frames_) machine_run.running = 0;
    }
    void restart() { seen_ = 0; }

private:
    long frames_, seen_ = 0;
};

// Opens the image afresh with the machine's progress lines sent away.
bool reopen(const std::string& image) {
    std::fflush(stdout);
    const int saved = dup(1), null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
    gb_close();
    gb.timer.prescale = 0;
    const int r = gb_open(image);
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, 1);
    if (null_fd >= 0) close(null_fd);
    return r == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string image = argc > 1 ? argv[1] : default_image();
    const long frames = argc > 2 ? std::atol(argv[2]) : 3600;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: gb_bench [image [frames]]\n");
        return 2;
    }
    HeadlessOptions options;
    options.audio = false;
    StopPlatform hp(options, frames);
    platform_install(&hp);
    // the CPU alone
    const std::string mix = std::string(TRIEMU_ROMS_DIR) + "/gb/gb_mix.gb";
    if (host_open() != 0 || !reopen(mix)) {
        std::fprintf(stderr, "gb_bench: cannot open %s\n", mix.c_str());
        return 1;
    }
    std::printf("gb_bench: CPU alone, gb_mix.gb, no slice ends: ");
    report_instruction_rate({gb_cpu_reset, gb_cpu_execute, gb.cpu.cycles_left}, 500'000'000, 1000);

    // the machine loop
    if (!reopen(image)) {
        std::fprintf(stderr, "gb_bench: cannot open %s\n", image.c_str());
        return 1;
    }
    emu.machine_type = MACHINE_GB;
    settings.frame_skip_choice = settings.frame_skip = 0;

    // pass 1: count the instructions of `frames` frames of slices
    long long instructions = 0;
    machine_run.resume = 0;
    machine_run.running = -1;
    gb.cpu.cycles_left = gb.cpu.cycles_per_slice;
    while (machine_run.running != 0) {
        while (gb.cpu.cycles_left >= 0) {
            gb_cpu_step();
            instructions++;
        }
        gb_cpu_slice_end();
    }
    // timed passes: the same slices through the run loop, the fastest by CPU time
    constexpr int PASSES = 3;
    double t_exec = 0;
    for (int p = 0; p < PASSES; p++) {
        if (!reopen(image)) return 1;
        hp.restart();
        const BenchClock clock;
        gb_run();
        const double t = clock.cpu();
        if (p == 0 || t < t_exec) t_exec = t;
    }
    std::printf("gb_bench: machine loop, %lld instructions in %.3f s CPU time, fastest of %d = %.1f million per "
                "second, slice ends included\n",
                instructions, t_exec, PASSES, double(instructions) / t_exec / 1e6);
    gb_close();
    host_close();
    platform_install(nullptr);

    // whole frames through the controller: present, pad poll, sound mix and pacing
    HeadlessOptions run_options;
    run_options.frames = frames;
    BenchPlatform run(run_options);
    platform_install(&run);
    std::fflush(stdout);
    const int saved = dup(1), null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
    const auto t0 = std::chrono::steady_clock::now();
    const int result = emu_main(image);
    const double t_run = seconds_since(t0);
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, 1);
    platform_install(nullptr);
    if (result != 0 || run.frame_count() < frames) {
        std::printf("gb_bench: stopped after %ld of %ld frames\n", run.frame_count(), frames);
        return 1;
    }
    std::printf("gb_bench: whole frames, %ld (%ld presented) in %.3f s = %.1f frames/s (%.1fx real time)\n", frames,
                run.presented(), t_run, frames / t_run, frames / t_run / 60.0);
    return 0;
}
