// The picture's way out, per presented frame: each machine's frame converter (its frame
// buffers to screen palette indices in display.frame_dib), the headless blit, the whole
// host_present_frame, and the RGB picture a screenshot makes. Each program first runs headless
// for some frames so that its frame buffers hold a real picture, then the steps are timed on
// that picture.
//
//   present_bench [repeats [image...]]     (default 20000 of each step, the programs below)
//
// Programs: our demo and build/roms/video_bench.pce (a full background and 64 large sprites)
// for the PC-Engine; bench.nes and bench.gb from the shared benchmark programs
// (TRIEMU_TEST_ROMS/../bench/roms, default ../shared/bench/roms), skipped when missing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "control/emu.h"
#include "host/host.h"
#include "platform/headless/headless.h"

namespace {

constexpr long WARM_FRAMES = 120;
long repeats = 20000;
volatile uint32_t sink;

double ns_per(std::chrono::steady_clock::time_point t0, long n) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / double(n);
}

void convert() { emu_machine().convert_frame(display.frame_dib, display.width, display.height, 2); }

// Every frame drawn; at the last warm-up frame the steps are timed, then the run ends.
class TimingPlatform : public HeadlessPlatform {
public:
    explicit TimingPlatform(const std::string& name) : HeadlessPlatform(options()), name_(name) {}
    bool timed = false;

    void frame_hook() override {
        settings.frame_skip_choice = 0;
        settings.frame_skip = 0;
        HeadlessPlatform::frame_hook();
        if (frame_count() == WARM_FRAMES) time_steps();
    }

private:
    std::string name_;
    static HeadlessOptions options() {
        HeadlessOptions o;
        o.frames = WARM_FRAMES;
        return o;
    }
    void time_steps() {
        const int w = display.width, h = display.height;
        auto t = std::chrono::steady_clock::now();
        for (long i = 0; i < repeats; i++) convert();
        const double conv = ns_per(t, repeats);
        t = std::chrono::steady_clock::now();
        for (long i = 0; i < repeats; i++) blit(display.frame_dib, w, h, settings.screen_scale, display.screen_palette);
        const double bl = ns_per(t, repeats);
        t = std::chrono::steady_clock::now();
        for (long i = 0; i < repeats; i++) host_present_frame();
        const double present = ns_per(t, repeats);
        const long rgb_repeats = repeats / 10 + 1;
        t = std::chrono::steady_clock::now();
        for (long i = 0; i < rgb_repeats; i++) {
            blit(display.frame_dib, w, h, settings.screen_scale, display.screen_palette);
            sink = picture()[std::size_t(i) % picture().size()];
        }
        const double rgb = ns_per(t, rgb_repeats) - bl;
        std::fprintf(stderr, "present_bench: %-16s %4dx%-3d convert %7.1f us (%.2f ns/pixel), blit %6.1f us, "
                     "present %7.1f us, RGB picture %6.1f us\n",
                     name_.c_str(), w, h, conv / 1000, conv / (double(w) * h), bl / 1000, present / 1000, rgb / 1000);
        timed = true;
    }
};

bool run(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "present_bench: %-16s skipped: %s not found\n", name.c_str(), path.c_str());
        return true;
    }
    TimingPlatform hp(name);
    platform_install(&hp);
    // the machine's progress lines are not part of the report
    std::fflush(stdout);
    const int saved = dup(1), null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
    const int r = emu_main(path);
    std::fflush(stdout);
    if (saved >= 0) dup2(saved, 1);
    if (null_fd >= 0) close(null_fd);
    if (saved >= 0) close(saved);
    platform_install(nullptr);
    if (r != 0 || !hp.timed) {
        std::fprintf(stderr, "present_bench: %s stopped after %ld frames\n", path.c_str(), hp.frame_count());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) repeats = std::atol(argv[1]);
    if (repeats <= 0) {
        std::fprintf(stderr, "usage: present_bench [repeats [image...]]\n");
        return 2;
    }
    const char* env = std::getenv("TRIEMU_TEST_ROMS");
    const std::string roms = env && *env ? std::string(env) : std::string(TRIEMU_ROMS_DIR) + "/../../../shared/roms";
    const std::string bench = roms + "/../bench/roms";
    std::vector<std::string> images(argv + std::min(argc, 2), argv + argc);
    if (images.empty())
        images = {std::string(TRIEMU_DEMOS_DIR) + "/demo.pce", std::string(TRIEMU_ROMS_DIR) + "/video_bench.pce",
                  bench + "/bench.pce", bench + "/bench.nes", bench + "/bench.gb"};
    bool ok = true;
    for (const std::string& p : images) ok &= run(p);
    return ok ? 0 : 1;
}
