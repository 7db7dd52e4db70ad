// The rewind ring on a real workload: a program run headless with a snapshot every
// REWIND_INTERVAL frames, as the window takes them. Reports the ring's memory after the
// given seconds of play, the cost of one snapshot and what that is of one core at real-time
// speed, and the cost of one rewind step (restoring a snapshot and rebuilding the one
// before it), taken back over the whole ring.
//
//   rewind_bench [seconds [image]]     (default 60 s of build/demos/demo.pce)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "bench/bench_platform.h"
#include "control/emu.h"
#include "control/rewind.h"
#include "host/host.h"

namespace {

// Ends each run at the frame where a snapshot is due, so that it is taken between runs.
class SnapshotPlatform : public BenchPlatform {
public:
    using BenchPlatform::BenchPlatform;
    void frame_hook() override {
        BenchPlatform::frame_hook();
        if (frame_count() % REWIND_INTERVAL == 0) emu_running = 0;
    }
};

using Clock = std::chrono::steady_clock;
double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const std::string image = argc > 2 ? argv[2] : std::string(TRIEMU_DEMOS_DIR) + "/demo.pce";
    const long frames = long(seconds * 60);
    if (frames < REWIND_INTERVAL) {
        std::fprintf(stderr, "usage: rewind_bench [seconds [image]]\n");
        return 2;
    }
    SnapshotPlatform hp{HeadlessOptions{}};
    platform_install(&hp);
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);  // the machine's progress lines are not the report
    bool ok = host_open() == 0 && rewind_open() == 0;
    rom_path = image;
    ok = ok && emu_open_file() == 0 && !emu_idle();
    std::vector<double> push_us;
    Clock::duration run_time{};
    while (ok && hp.frame_count() < frames) {
        emu_resume = hp.frame_count() > 0;  // the same slices as a run without stops
        emu_running = -1;
        emu_command = CMD_NONE;
        const auto t0 = Clock::now();
        emu_run();
        const auto t1 = Clock::now();
        ok = emu_command == CMD_NONE && rewind_push() == 0;
        push_us.push_back(us(Clock::now() - t1));
        run_time += t1 - t0;
    }
    const std::size_t count = rewind_count(), memory = rewind_memory();
    std::vector<double> step_us;
    while (ok && rewind_count() > 0) {
        const auto t0 = Clock::now();
        ok = rewind_step() == 0;
        step_us.push_back(us(Clock::now() - t0));
    }
    emu_close();
    host_close();
    rewind_close();
    platform_install(nullptr);
    std::fflush(stdout);
    if (saved_stdout >= 0) dup2(saved_stdout, 1);
    if (!ok || push_us.empty() || step_us.empty()) {
        std::printf("rewind_bench: %s failed after %ld frames\n", image.c_str(), hp.frame_count());
        return 1;
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return s / double(v.size());
    };
    auto worst = [](std::vector<double> v) { return *std::max_element(v.begin(), v.end()); };
    const double held_s = double(count) * REWIND_INTERVAL / 60.0;
    std::printf("rewind_bench: %s, %.0f s of play, a snapshot every %d frames\n", image.c_str(), seconds,
                REWIND_INTERVAL);
    std::printf("rewind_bench: ring %zu snapshots (%.1f s back), %.2f MB of %.0f MB\n", count, held_s,
                double(memory) / 1048576.0, double(REWIND_BUDGET) / 1048576.0);
    std::printf("rewind_bench: snapshot %.1f us mean, %.1f us worst; %.3f%% of a core at 60 frames/s\n",
                mean(push_us), worst(push_us), mean(push_us) * (60.0 / REWIND_INTERVAL) / 1e4);
    std::printf("rewind_bench: rewind step %.1f us mean, %.1f us worst\n", mean(step_us), worst(step_us));
    std::printf("rewind_bench: emulation %.1f frames/s\n", double(hp.frame_count()) / (us(run_time) / 1e6));
    return 0;
}
