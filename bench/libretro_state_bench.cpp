// The libretro core's states as a frontend's rewind, run-ahead and netplay take them: the
// core is loaded with dlopen, a game runs some frames, and then retro_serialize and
// retro_unserialize (of the bytes just taken) are timed in turn, many times each. Prints
// the median CPU time of a call of each and their ratio, and the memory allocations the
// calls made (operator new and malloc in the core, counted here).
//
//   libretro_state_bench [core.so [image [calls]]]
//   (default build/triemu_libretro.so, ../shared/bench/roms/bench.pce, 2000 calls)
#include <libretro.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/cpu_rate.h"

namespace {

long allocations = 0;

void note(retro_log_level, const char*, ...) {}

bool environment(unsigned cmd, void* data) {
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: static_cast<retro_log_callback*>(data)->log = note; return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return true;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE: *static_cast<bool*>(data) = true; return true;
    default: return false;
    }
}
void video(const void*, unsigned, unsigned, size_t) {}
size_t audio(const int16_t*, size_t pairs) { return pairs; }
void poll() {}
int16_t input(unsigned, unsigned, unsigned, unsigned) { return 0; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Every allocation of the process, the core's included (it takes operator new from here).
void* operator new(std::size_t n) {
    allocations++;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    const std::string core = argc > 1 ? argv[1] : "build/triemu_libretro.so";
    const std::string image = argc > 2 ? argv[2] : "../shared/bench/roms/bench.pce";
    const long calls = argc > 3 ? std::atol(argv[3]) : 2000;
    void* so = dlopen(core.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!so || calls <= 0) {
        std::fprintf(stderr, "usage: libretro_state_bench [core.so [image [calls]]]%s%s\n", so ? "" : ": ",
                     so ? "" : dlerror());
        return 2;
    }
#define BIND(name) auto name = reinterpret_cast<decltype(&::name)>(dlsym(so, #name))
    BIND(retro_set_environment); BIND(retro_set_video_refresh); BIND(retro_set_audio_sample_batch);
    BIND(retro_set_input_poll); BIND(retro_set_input_state); BIND(retro_init); BIND(retro_load_game);
    BIND(retro_run); BIND(retro_serialize_size); BIND(retro_serialize); BIND(retro_unserialize);
    BIND(retro_unload_game); BIND(retro_deinit);
#undef BIND
    retro_set_environment(environment);
    retro_set_video_refresh(video);
    retro_set_audio_sample_batch(audio);
    retro_set_input_poll(poll);
    retro_set_input_state(input);
    retro_init();
    retro_game_info game = {image.c_str(), nullptr, 0, nullptr};
    if (!retro_load_game(&game)) {
        std::fprintf(stderr, "libretro_state_bench: the core refused %s\n", image.c_str());
        return 2;
    }
    for (int i = 0; i < 300; i++) retro_run();
    std::vector<uint8_t> state(retro_serialize_size());
    std::vector<double> save, load;
    save.reserve(std::size_t(calls));
    load.reserve(std::size_t(calls));
    long save_allocs = 0, load_allocs = 0;
    bool ok = true;
    for (long i = 0; i < calls; i++) {
        long before = allocations;
        BenchClock c;
        ok = retro_serialize(state.data(), state.size()) && ok;
        save.push_back(c.cpu());
        save_allocs += allocations - before;
        before = allocations;
        BenchClock d;
        ok = retro_unserialize(state.data(), state.size()) && ok;
        load.push_back(d.cpu());
        load_allocs += allocations - before;
    }
    const double s = median(save) * 1e6, l = median(load) * 1e6;
    std::printf("libretro_state_bench: %s, a state of %zu bytes, %ld calls each%s\n", image.c_str(), state.size(), calls,
                ok ? "" : " (some failed)");
    std::printf("  retro_serialize    %7.1f us a call (median), %ld allocations in all\n", s, save_allocs);
    std::printf("  retro_unserialize  %7.1f us a call (median), %ld allocations in all, %.2fx the serialize\n", l,
                load_allocs, l / s);
    retro_unload_game();
    retro_deinit();
    return ok ? 0 : 1;
}
