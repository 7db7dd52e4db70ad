// The rewind ring on a real workload: a program run headless with a snapshot every
// REWIND_INTERVAL frames, as the window takes them. Reports the ring's memory after the
// given seconds of play, the cost of one snapshot and what that is of one core at real-time
// speed, and the cost of one rewind step (restoring a snapshot and rebuilding the one
// before it), taken back over the whole ring. Costs are the thread's CPU time, so that other
// work on a loaded machine does not count; the wall time is shown beside them.
//
//   rewind_bench [seconds [image [input-script]]]   (default 60 s of build/demos/demo.pce)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "bench/bench_platform.h"
#include "control/emu.h"
#include "control/rewind.h"
#include "host/host.h"
#include "host/player.h"

namespace {

// Ends each run at the frame where a snapshot is due, so that it is taken between runs.
class SnapshotPlatform : public BenchPlatform {
public:
    using BenchPlatform::BenchPlatform;
    void frame_hook() override {
        BenchPlatform::frame_hook();
        if (frame_count() % REWIND_INTERVAL == 0) machine_run.running = 0;
    }
};

using Clock = std::chrono::steady_clock;
double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct Costs {
    std::vector<double> cpu, wall;
    void add(double c, double w) { cpu.push_back(c), wall.push_back(w); }
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const std::string image = argc > 2 ? argv[2] : std::string(TRIEMU_DEMOS_DIR) + "/demo.pce";
    const long frames = long(seconds * 60);
    if (frames < REWIND_INTERVAL) {
        std::fprintf(stderr, "usage: rewind_bench [seconds [image [input-script]]]\n");
        return 2;
    }
    HeadlessOptions options;
    if (argc > 3) options.input_script_path = argv[3];
    SnapshotPlatform hp{options};
    std::string error;
    if (!hp.load_script(error)) {
        std::fprintf(stderr, "rewind_bench: %s\n", error.c_str());
        return 2;
    }
    player.rewind_enabled = 0;  // the bench takes the snapshots itself
    platform_install(&hp);
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);  // the machine's progress lines are not the report
    bool ok = host_open() == 0 && rewind_open() == 0;
    emu.rom_path = image;
    ok = ok && emu_open_file() == 0 && !emu_idle();
    Costs push;
    Clock::duration run_time{};
    while (ok && hp.frame_count() < frames) {
        machine_run.resume = hp.frame_count() > 0;  // the same slices as a run without stops
        machine_run.running = -1;
        emu.command = CMD_NONE;
        const auto t0 = Clock::now();
        emu_run();
        const auto t1 = Clock::now();
        const double c1 = cpu_us();
        ok = emu.command == CMD_NONE && rewind_push() == 0;
        push.add(cpu_us() - c1, us(Clock::now() - t1));
        run_time += t1 - t0;
    }
    const std::size_t count = rewind_count(), memory = rewind_memory();
    Costs step;
    while (ok && rewind_count() > 0) {
        const auto t0 = Clock::now();
        const double c0 = cpu_us();
        ok = rewind_step() == 0;
        step.add(cpu_us() - c0, us(Clock::now() - t0));
    }
    emu_close();
    host_close();
    rewind_close();
    platform_install(nullptr);
    std::fflush(stdout);
    if (saved_stdout >= 0) dup2(saved_stdout, 1);
    if (!ok || push.cpu.empty() || step.cpu.empty()) {
        std::printf("rewind_bench: %s failed after %ld frames\n", image.c_str(), hp.frame_count());
        return 1;
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return s / double(v.size());
    };
    auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double held_s = double(count) * REWIND_INTERVAL / 60.0;
    std::printf("rewind_bench: %s, %.0f s of play, a snapshot every %d frames\n", image.c_str(), seconds,
                REWIND_INTERVAL);
    std::printf("rewind_bench: ring %zu snapshots (%.1f s back), %.2f MB of %.0f MB\n", count, held_s,
                double(memory) / 1048576.0, double(REWIND_BUDGET) / 1048576.0);
    auto costs = [&](const char* what, const Costs& c) {
        std::printf("rewind_bench: %s CPU %.1f us mean, %.1f us median, %.1f us worst (wall %.1f us mean)\n",
                    what, mean(c.cpu), median(c.cpu), worst(c.cpu), mean(c.wall));
    };
    costs("snapshot", push);
    std::printf("rewind_bench: snapshots take %.3f%% of a core at 60 frames/s\n",
                mean(push.cpu) * (60.0 / REWIND_INTERVAL) / 1e4);
    costs("rewind step", step);
    std::printf("rewind_bench: emulation %.1f frames/s\n", double(hp.frame_count()) / (us(run_time) / 1e6));
    return 0;
}
