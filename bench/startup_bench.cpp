// Start-up cost of a headless run: the whole process of `triemu --headless --frames 1 IMAGE`
// from fork to exit, run N times; reports the median and the range of the wall time and of
// the peak resident memory (as the kernel counts it for the child).
//
//   startup_bench [runs [image [program]]]   (default 21 runs of build/roms/video_bench.pce
//                                             with the triemu built beside this program)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run {
    double ms = 0;
    long rss_kb = 0;
};

bool run_once(const std::string& program, const std::string& image, Run& r) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execl(program.c_str(), program.c_str(), "--headless", "--frames", "1", image.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.rss_kb = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
    const std::string image = argc > 2 ? argv[2] : std::string(TRIEMU_ROMS_DIR) + "/video_bench.pce";
    std::string program = argc > 3 ? argv[3] : std::string();
    if (program.empty()) {
        // the triemu beside this program
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir = n > 0 ? std::string(self, std::size_t(n)) : std::string("./x");
        program = dir.substr(0, dir.rfind('/') + 1) + "triemu";
    }
    if (runs <= 0) {
        std::fprintf(stderr, "usage: startup_bench [runs [image [program]]]\n");
        return 2;
    }
    std::vector<double> ms;
    std::vector<long> rss;
    for (int i = 0; i < runs; i++) {
        Run r;
        if (!run_once(program, image, r)) {
            std::fprintf(stderr, "startup_bench: %s --headless --frames 1 %s failed\n", program.c_str(), image.c_str());
            return 1;
        }
        ms.push_back(r.ms);
        rss.push_back(r.rss_kb);
    }
    std::printf("startup_bench: %d runs of %s --headless --frames 1 %s\n", runs, program.c_str(), image.c_str());
    std::printf("startup_bench: wall median %.2f ms (%.2f-%.2f), peak memory median %ld KB (%ld-%ld)\n", median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), median(rss),
                *std::min_element(rss.begin(), rss.end()), *std::max_element(rss.begin(), rss.end()));
    return 0;
}
