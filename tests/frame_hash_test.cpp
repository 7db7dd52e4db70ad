// Long headless runs of each machine's programs with every frame drawn and presented: a
// hash of every presented picture (its size and its pixels, in order) and of the whole WAV,
// against the values pinned in tests/frame_hashes.txt. Speed work must leave all of them
// unchanged; a change that alters a picture or the sound on purpose regenerates them and
// says why in its commit message:
//
//   TRIEMU_UPDATE_HASHES=1 build/frame_hash_test     (one process, rewrites the file)
//
// TRIEMU_HASH_TRACE=1 prints each picture's own hash on stderr, to find the first frame that
// changed. Each run has a process of its own: a machine opened after another one can show
// what the other left in the frame buffer for its first frames.
//
// Programs written by others (TRIEMU_TEST_ROMS) and the shared benchmark programs (bench/roms
// beside that folder) are skipped, saying so, when missing.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "base/rand.h"
#include "control/emu.h"
#include "host/host.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

namespace fs = std::filesystem;

namespace {

// FNV-1a over 32-bit words, 64-bit state.
struct Hash {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(uint32_t w) { h = (h ^ w) * 0x100000001B3ull; }
};

// Holds the frame skip at 0 and hashes each picture as it is presented.
class HashPlatform : public HeadlessPlatform {
public:
    using HeadlessPlatform::HeadlessPlatform;
    Hash pictures;
    long hashed = 0;
    bool trace = false;  // each picture's own hash on stderr
    void frame_hook() override {
        settings.frame_skip_choice = 0;
        settings.frame_skip = 0;
        take();
        HeadlessPlatform::frame_hook();
    }
    // The picture presented since the last call, if any.
    void take() {
        if (presented() == hashed) return;
        hashed = presented();
        pictures.add(uint32_t(picture_width()));
        pictures.add(uint32_t(picture_height()));
        for (const uint32_t p : picture()) pictures.add(p);
        if (trace) {
            Hash one;
            for (const uint32_t p : picture()) one.add(p);
            std::fprintf(stderr, "frame %ld %dx%d %016" PRIx64 "\n", hashed, picture_width(), picture_height(), one.h);
        }
    }
};

enum Where { OURS, DEMO, BENCH, SHARED };

struct HashCase {
    const char* name;   // key in the hash file
    Where where;
    const char* path;   // relative to its folder
    long frames;
    const char* script; // input script, empty for none
};

// The demo steered around: right, right and up, button I, left and down, button II, run.
const char* const DEMO_SCRIPT = "10 0x80\n40 0x90\n70 0x01\n200 0x60\n400 0x02\n600 0x08\n610 0\n900 0xA1\n1500 0\n";

const HashCase CASES[] = {
    {"pce_demo", DEMO, "demo.pce", 3000, DEMO_SCRIPT},
    {"pce_video_bench", OURS, "video_bench.pce", 600, ""},
    {"pce_video_bg", OURS, "video_bg.pce", 300, ""},
    {"pce_video_split", OURS, "video_split.pce", 300, ""},
    {"pce_video_sprites", OURS, "video_sprites.pce", 300, ""},
    {"pce_video_sprites64", OURS, "video_sprites64.pce", 300, ""},
    {"pce_video_transfer", OURS, "video_transfer.pce", 300, ""},
    {"pce_video_off", OURS, "video_off.pce", 120, ""},
    {"pce_soundlog_tune", OURS, "soundlog_tune.pce", 600, ""},
    {"pce_bench", BENCH, "bench.pce", 1200, ""},
    {"pce_greenspace", SHARED, "pce/homebrew/peterlemon/GreenSpace.pce", 600, ""},
    {"pce_helloworld", SHARED, "pce/homebrew/peterlemon/HelloWorld.pce", 300, ""},
    {"pce_playsample", SHARED, "pce/homebrew/peterlemon/PlaySample.pce", 600, ""},
    {"pce_beep", SHARED, "pce/sound/beep.pce", 600, ""},
    {"nes_bench", BENCH, "bench.nes", 1200, ""},
    {"nes_nestest", SHARED, "nes/cpu/nestest.nes", 300, ""},
    {"nes_hello_mmc1", SHARED, "nes/homebrew/nesdoug/hello_mmc1.nes", 600, ""},
    {"nes_hello_mmc3", SHARED, "nes/homebrew/nesdoug/hello_mmc3.nes", 600, ""},
    {"nes_helloworld", SHARED, "nes/homebrew/peterlemon/HelloWorld.nes", 300, ""},
    {"nes_twinkle", SHARED, "nes/homebrew/peterlemon/Twinkle.nes", 900, ""},
    {"nes_volumes", SHARED, "nes/homebrew/volumes.nes", 1200, ""},
    {"nes_mmc3_clocking", SHARED, "nes/mapper/mmc3_test_2/1-clocking.nes", 300, ""},
    {"nes_oam_stress", SHARED, "nes/ppu/oam/oam_stress.nes", 600, ""},
    {"nes_ppu_read_buffer", SHARED, "nes/ppu/test_ppu_read_buffer.nes", 600, ""},
    {"nes_vbl_basics", SHARED, "nes/ppu/ppu_vbl_nmi/01-vbl_basics.nes", 300, ""},
    {"gb_bench", BENCH, "bench.gb", 1200, ""},
    {"gb_cpu_instrs", SHARED, "gb/blargg/cpu_instrs/cpu_instrs.gb", 3000, ""},
    {"gb_instr_timing", SHARED, "gb/blargg/misc/instr_timing.gb", 300, ""},
    {"gb_halt_bug", SHARED, "gb/blargg/misc/halt_bug.gb", 300, ""},
    {"gb_helloworld", SHARED, "gb/homebrew/peterlemon/HelloWorld.gb", 300, ""},
    {"gb_twinkle", SHARED, "gb/homebrew/peterlemon/Twinkle4Channel.gb", 1200, ""},
};

void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }

std::string hash_file() { return std::string(TRIEMU_SOURCE_DIR) + "/tests/frame_hashes.txt"; }

bool updating() {
    const char* v = std::getenv("TRIEMU_UPDATE_HASHES");
    return v && *v == '1';
}

// The shared benchmark programs: bench/roms beside the shared programs folder.
std::string bench_roms_dir() {
    const char* env = std::getenv("TRIEMU_TEST_ROMS");
    const std::string roms = env && *env ? std::string(env) : std::string(TRIEMU_SOURCE_DIR) + "/../shared/roms";
    const std::string dir = roms + "/../bench/roms";
    return fs::is_directory(dir) ? dir : std::string();
}

// One line a run: name frames presented picture-hash wav-pairs wav-hash.
struct Pinned {
    long frames = 0, presented = 0, wav_pairs = 0;
    uint64_t pictures = 0, wav = 0;
};

std::string format_line(const std::string& name, const Pinned& p) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %ld %ld %016" PRIx64 " %ld %016" PRIx64, name.c_str(), p.frames, p.presented,
                  p.pictures, p.wav_pairs, p.wav);
    return buf;
}

std::map<std::string, Pinned> read_pinned() {
    std::map<std::string, Pinned> out;
    std::ifstream in(hash_file());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string name;
        Pinned p;
        s >> name >> p.frames >> p.presented >> std::hex >> p.pictures >> std::dec >> p.wav_pairs >> std::hex >> p.wav;
        if (s) out[name] = p;
    }
    return out;
}

void write_pinned(const std::map<std::string, Pinned>& pinned) {
    std::ofstream out(hash_file());
    out << "# name frames presented picture-hash wav-pairs wav-hash (frame_hash_test; TRIEMU_UPDATE_HASHES=1 rewrites)\n";
    for (const auto& [name, p] : pinned) out << format_line(name, p) << "\n";
}

// Runs the program with every frame drawn; the hashes in `got`.
bool run_case(const std::string& image, const HashCase& c, Pinned& got, std::string& error) {
    TempDir dir;
    HeadlessOptions options;
    options.frames = c.frames;
    options.wav_path = dir.file("sound.wav");  // the samples are kept only when a WAV is asked for
    if (*c.script) {
        if (!write_file(dir.file("input.txt"), std::string(c.script))) {
            error = "cannot write the input script";
            return false;
        }
        options.input_script_path = dir.file("input.txt");
    }
    HashPlatform hp(options);
    const char* trace = std::getenv("TRIEMU_HASH_TRACE");
    hp.trace = trace && *trace == '1';
    if (!hp.load_script(error)) return false;
    emu_rand.seed(1);  // the noise tables as a fresh process draws them
    platform_install(&hp);
    testing::internal::CaptureStdout();
    emu_main(image);
    testing::internal::GetCapturedStdout();
    hp.take();
    platform_install(nullptr);

    got.frames = hp.frame_count();
    got.presented = hp.presented();
    got.pictures = hp.pictures.h;
    Hash wav;
    for (const int16_t s : hp.wav_samples()) wav.add(uint16_t(s));
    got.wav_pairs = long(hp.wav_samples().size() / 2);
    got.wav = wav.h;
    return true;
}

// Each run in a process of its own, so that each starts from the state of a fresh program
// whatever ran before it in this one.
bool run_in_child(const std::string& image, const HashCase& c, Pinned& got, std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = "pipe failed";
        return false;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        std::string why;
        const bool ok = run_case(image, c, got, why);
        const std::string msg = ok ? format_line(c.name, got) : "! " + why;
        const ssize_t n = write(fds[1], msg.data(), msg.size());
        _exit(n == ssize_t(msg.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string msg;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) msg.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || msg.empty()) {
        error = "the run of " + image + " ended abnormally";
        return false;
    }
    if (msg[0] == '!') {
        error = msg.substr(2);
        return false;
    }
    std::istringstream s(msg);
    std::string name;
    s >> name >> got.frames >> got.presented >> std::hex >> got.pictures >> std::dec >> got.wav_pairs >> std::hex >>
        got.wav;
    return bool(s);
}

class FrameHash : public testing::TestWithParam<HashCase> {};

TEST_P(FrameHash, EveryPresentedFrameAndTheSoundAsPinned) {
    const HashCase& c = GetParam();
    std::string image;
    switch (c.where) {
    case OURS: image = std::string(TRIEMU_ROMS_DIR) + "/" + c.path; break;
    case DEMO: image = std::string(TRIEMU_DEMOS_DIR) + "/" + c.path; break;
    case BENCH:
        if (bench_roms_dir().empty()) GTEST_SKIP() << "no shared benchmark programs beside TRIEMU_TEST_ROMS";
        image = bench_roms_dir() + "/" + c.path;
        break;
    case SHARED:
        if (shared_roms_dir().empty()) GTEST_SKIP() << "no shared programs (TRIEMU_TEST_ROMS)";
        image = shared_roms_dir() + "/" + c.path;
        break;
    }
    if (!file_exists(image)) GTEST_SKIP() << image << " is missing";

    Pinned got;
    std::string error;
    ASSERT_TRUE(run_in_child(image, c, got, error)) << error;
    EXPECT_EQ(got.frames, c.frames);

    std::map<std::string, Pinned> pinned = read_pinned();
    if (updating()) {
        pinned[c.name] = got;
        write_pinned(pinned);
        GTEST_SKIP() << "pinned " << format_line(c.name, got);
    }
    const auto it = pinned.find(c.name);
    ASSERT_NE(it, pinned.end()) << "no pinned hashes for " << c.name
                                << "; TRIEMU_UPDATE_HASHES=1 build/frame_hash_test pins them";
    EXPECT_EQ(format_line(c.name, got), format_line(c.name, it->second))
        << "the pictures or the sound changed (fields: name frames presented picture-hash wav-pairs wav-hash)";
}

INSTANTIATE_TEST_SUITE_P(Runs, FrameHash, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<HashCase>& i) { return std::string(i.param.name); });

}  // namespace
