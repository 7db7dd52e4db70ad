// Picture workload: a full background and 64 sprites of 32 x 32 (tests/roms/video_bench.s)
// run headless, first with every frame drawn and presented, then with a frame skip that
// leaves every frame out (only the status and interrupt timeline runs). Reports frames
// per second of wall time for both.
//
//   pce_video_bench [frames [image]]     (default 3000 frames of build/roms/video_bench.pce)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "control/emu.h"
#include "host/host.h"
#include "platform/headless/headless.h"

namespace {

// Holds the frame skip where the run wants it, whatever the automatic pacing would choose.
class BenchPlatform : public HeadlessPlatform {
public:
    BenchPlatform(HeadlessOptions o, int skip) : HeadlessPlatform(std::move(o)), skip_(skip) {}
    void frame_hook() override {
        settings.frame_skip_choice = skip_;
        settings.frame_skip = skip_;
        HeadlessPlatform::frame_hook();
    }

private:
    int skip_;
};

struct Result {
    bool ok = false;
    long frames = 0, presented = 0;
    double seconds = 0;
};

Result run(const std::string& image, long frames, int skip) {
    HeadlessOptions options;
    options.frames = frames;
    BenchPlatform hp(options, skip);
    platform_install(&hp);
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);  // the machine's progress lines are not part of the report
    const auto start = std::chrono::steady_clock::now();
    const int status = emu_main(image);
    const auto stop = std::chrono::steady_clock::now();
    platform_install(nullptr);
    std::fflush(stdout);
    if (saved_stdout >= 0) {
        dup2(saved_stdout, 1);
        close(saved_stdout);
    }
    if (null_fd >= 0) close(null_fd);
    Result r;
    r.ok = status == 0 && hp.frame_count() >= frames;
    r.frames = hp.frame_count();
    r.presented = hp.presented();
    r.seconds = std::chrono::duration<double>(stop - start).count();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
    const std::string image = argc > 2 ? argv[2] : std::string(TRIEMU_ROMS_DIR) + "/video_bench.pce";
    if (frames <= 0) {
        std::fprintf(stderr, "usage: pce_video_bench [frames [image]]\n");
        return 2;
    }
    struct Mode { const char* name; int skip; };
    for (const Mode& m : {Mode{"every frame drawn", 0}, Mode{"frame skip, nothing drawn", 1 << 30}}) {
        const Result r = run(image, frames, m.skip);
        if (!r.ok) {
            std::printf("pce_video_bench: %s stopped after %ld of %ld frames\n", image.c_str(), r.frames, frames);
            return 1;
        }
        std::printf("pce_video_bench: %-26s %ld frames (%ld presented) in %.3f s: %.1f frames/s (%.1fx real time)\n",
                    m.name, r.frames, r.presented, r.seconds, frames / r.seconds, frames / r.seconds / 60.0);
    }
    return 0;
}
