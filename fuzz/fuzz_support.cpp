#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <unistd.h>

#include "control/emu.h"
#include "host/host.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

const char FUZZ_SOUNDLOG_TAG[17] = "KOVA Sound File ";

static std::string fuzz_root, fuzz_dir;

static void remove_root() {
    std::error_code ec;
    if (!fuzz_root.empty()) fs::remove_all(fuzz_root, ec);
}

void fuzz_init() {
    if (!fuzz_root.empty()) return;
    // in memory where there is a tmpfs: thousands of files are made and removed a second
    std::error_code ec;
    const fs::path tmp = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                                          : fs::temp_directory_path();
    std::string base = (tmp / "triemu-fuzz-XXXXXX").string();
    if (!mkdtemp(base.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    fuzz_root = base;
    fuzz_dir = fuzz_root + "/run";
    std::atexit(remove_root);
    // progress lines would cost more than the parsing they describe
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

const std::string& fuzz_fresh_dir() {
    fuzz_init();
    std::error_code ec;
    fs::remove_all(fuzz_dir, ec);
    fs::create_directory(fuzz_dir, ec);
    return fuzz_dir;
}

std::string fuzz_write(const std::string& name, const uint8_t* data, std::size_t size) {
    const std::string path = fuzz_dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

std::string fuzz_write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return fuzz_write(name, bytes.data(), bytes.size());
}

int fuzz_run(const std::string& path, long frames, const std::string& script) {
    HeadlessOptions o;
    o.frames = frames;
    o.input_script_path = script;
    HeadlessPlatform hp(o);
    std::string error;
    if (!hp.load_script(error)) return -1;
    platform_install(&hp);
    // as in a fresh process: the pacing's memory of the last platform's clock would
    // otherwise make it wait out the difference, one virtual millisecond at a time
    audio.reset();
    const int r = emu_main(path);
    platform_install(nullptr);
    return r;
}

std::vector<uint8_t> fuzz_split_sav(const uint8_t* data, std::size_t size, const std::string& sav_name) {
    if (size < 2) return std::vector<uint8_t>(data, data + size);
    const std::size_t n = std::size_t(data[0] | data[1] << 8);
    if (n) {
        std::vector<uint8_t> sav(n);
        for (std::size_t i = 0; i < n; i++) sav[i] = uint8_t(i * 7 + data[0]);
        fuzz_write(sav_name, sav);
    }
    return std::vector<uint8_t>(data + 2, data + size);
}
