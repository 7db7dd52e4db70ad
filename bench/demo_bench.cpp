// The standard workload: our demo program run headless for a fixed number of frames, every
// frame drawn and presented and its sound mixed; reports frames per second of wall time and
// the peak resident memory of the process.
//
//   demo_bench [frames [image]]     (default 3000 frames of build/demos/demo.pce)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "control/emu.h"
#include "host/host.h"
#include "platform/headless/headless.h"

#include "bench/bench_platform.h"

namespace {

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
    const std::string image = argc > 2 ? argv[2] : std::string(TRIEMU_DEMOS_DIR) + "/demo.pce";
    if (frames <= 0) {
        std::fprintf(stderr, "usage: demo_bench [frames [image]]\n");
        return 2;
    }
    HeadlessOptions options;
    options.frames = frames;
    BenchPlatform hp(options);
    platform_install(&hp);
    // The machine's progress lines are not part of the report.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
    const auto start = std::chrono::steady_clock::now();
    const int result = emu_main(image);
    const auto stop = std::chrono::steady_clock::now();
    platform_install(nullptr);
    std::fflush(stdout);
    if (saved_stdout >= 0) dup2(saved_stdout, 1);

    const double seconds = std::chrono::duration<double>(stop - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::FILE* out = stdout;
    if (result != 0 || hp.frame_count() < frames) {
        std::fprintf(out, "demo_bench: %s stopped after %ld of %ld frames\n", image.c_str(), hp.frame_count(),
                     frames);
        return 1;
    }
    std::fprintf(out, "demo_bench: %ld frames (%ld presented) in %.3f s\n", hp.frame_count(), hp.presented(),
                 seconds);
    std::fprintf(out, "demo_bench: %.1f frames/s (%.1fx real time), peak memory %ld KB\n", frames / seconds,
                 frames / seconds / 60.0, usage.ru_maxrss);
    return 0;
}
