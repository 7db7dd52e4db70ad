// Instructions per second of a 65xx core, measured alike for the 6502 and the HuC6280,
// and the clock the CPU benchmarks time with.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

// Wall time and the thread's CPU time from one start. Where the cores are shared, the
// CPU time leaves out the time the thread waited for its core, so it is the steadier
// figure; on an idle core the two agree.
class BenchClock {
public:
    double wall() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0_).count(); }
    double cpu() const { return cpu_now() - cpu0_; }

private:
    static double cpu_now() {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
    std::chrono::steady_clock::time_point wall0_ = std::chrono::steady_clock::now();
    double cpu0_ = cpu_now();
};

struct CpuUnderTest {
    void (*reset)();
    void (*execute)();
    int32_t& cycles_left;
};

// A first pass counts the instructions in `budget` cycles, stepping one instruction at a
// time. Each timed pass runs the same instructions through the ordinary loop in slices of
// `slice` cycles with the overdraft carried, without slice ends; the fastest of `passes`
// by CPU time gives the rate.
inline void report_instruction_rate(const CpuUnderTest& cpu, int32_t budget, int32_t slice, int passes = 5) {
    cpu.reset();
    long long instructions = 0, spent = 0;
    while (spent < budget) {
        cpu.cycles_left = 0;
        cpu.execute();
        spent -= cpu.cycles_left;
        instructions++;
    }
    double best_cpu = 0, best_wall = 0;
    for (int p = 0; p < passes; p++) {
        cpu.reset();
        cpu.cycles_left = -1;
        const BenchClock clock;
        for (int32_t i = 0; i < budget / slice; i++) {
            cpu.cycles_left += slice;
            cpu.execute();
        }
        const double t = clock.cpu();
        if (p == 0 || t < best_cpu) {
            best_cpu = t;
            best_wall = clock.wall();
        }
    }
    std::printf("instructions: %lld in %.3f s CPU time (%.3f s wall), fastest of %d = %.1f million per second "
                "(%.2f cycles each)\n",
                instructions, best_cpu, best_wall, passes, double(instructions) / best_cpu / 1e6,
                double(spent) / double(instructions));
}

// The frames line of a whole-machine run timed by `clock`.
inline void report_frame_rate(const char* what, long frames, const BenchClock& clock) {
    const double t = clock.cpu(), wall = clock.wall();
    std::printf("frames%s: %ld in %.3f s CPU time (%.3f s wall) = %.0f per second (%.0fx real time at 60 Hz)\n",
                what, frames, t, wall, double(frames) / t, double(frames) / t / 60.0);
}
