// The libretro core through a small frontend of our own: the core is loaded with dlopen, as
// RetroArch loads it, and every picture and sample it hands over is compared with a headless
// run of the desktop program's controller loop on the same file and pad, frame by frame, each
// in a child process of its own (a machine keeps some of what the game before it left in its
// memories, on the desktop as in a frontend, so only fresh processes compare). The
// state bytes are those of the .sta file that the S key writes at the same frame, and the
// frames after a serialize, an unserialize, a reset or a refused state follow the headless
// run through the same save, reset or nothing. Battery RAM, core options and the log.
#include <gtest/gtest.h>
#include <libretro.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/emu.h"
#include "control/soundlog.h"
#include "control/state.h"
#include "host/host.h"
#include "platform/headless/headless.h"
#include "tests/libretro/libretro_programs.h"
#include "tests/support.h"

namespace {

using Picture = std::vector<uint32_t>;  // top-down 0x00RRGGBB, as both backends keep it

struct Frame {
    Picture picture;
    int width = 0, height = 0;
    bool operator==(const Frame&) const = default;
};

struct Played {
    std::vector<Frame> frames;
    std::vector<int16_t> samples;
};

// ---- the reference: the desktop's controller loop on the headless backend ----------------

struct Settings {
    int cpu_khz = 7160;
    int channels = 0x3F;
};

class Reference : public HeadlessPlatform {
public:
    using HeadlessPlatform::HeadlessPlatform;
    Played run;
    void blit(const uint8_t* pixels, int width, int height, int scale, const uint32_t* palette) override {
        HeadlessPlatform::blit(pixels, width, height, scale, palette);
        run.frames.push_back({picture(), picture_width(), picture_height()});
    }
    void frame_hook() override {
        settings.frame_skip_choice = 0;  // every frame shown, as the core shows them
        settings.frame_skip = 0;
        HeadlessPlatform::frame_hook();
    }
};

// `frames` frames of `image` with an input script ("frame padbits [keys]" lines), through the
// loop of emu_main with the settings applied before the first run.
Played reference(const std::string& image, long frames, const std::string& script = "", Settings s = {}) {
    TempDir dir;
    HeadlessOptions o;
    o.frames = frames;
    o.wav_path = dir.file("unused.wav");  // keeps the samples
    if (!script.empty()) {
        o.input_script_path = dir.file("input.txt");
        EXPECT_TRUE(write_file(o.input_script_path, script));
    }
    Reference hp(o);
    std::string error;
    EXPECT_TRUE(hp.load_script(error)) << error;
    platform_install(&hp);
    testing::internal::CaptureStdout();
    EXPECT_EQ(host_open(), 0);
    settings.cpu_cycles_per_line = s.cpu_khz * 1000 / 19200;
    for (int i = 0; i < 6; i++) settings.channel_enabled[i] = (s.channels >> i) & 1;
    emu.rom_path = image;
    EXPECT_EQ(emu_open_file(), 0);
    for (bool more = true; more;) {
        machine_run.running = -1;
        emu.command = CMD_NONE;
        emu_run();
        switch (emu.command) {
        case CMD_SAVE_STATE: EXPECT_EQ(emu_save_state(), 0); break;
        case CMD_RESET: emu_reset(); break;
        case CMD_RECORD: EXPECT_EQ(soundlog_start(), 0); break;
        case CMD_RECORD_END: soundlog_stop(); break;
        default: more = false; break;
        }
    }
    emu_close();
    host_close();
    testing::internal::GetCapturedStdout();
    platform_install(nullptr);
    hp.run.samples = hp.wav_samples();
    EXPECT_EQ(long(hp.run.frames.size()), frames);
    return hp.run;
}

// ---- the frontend --------------------------------------------------------------------------

struct Frontend {
    void* so = nullptr;
#define CORE_FN(name) decltype(&::name) name = nullptr
    CORE_FN(retro_api_version);
    CORE_FN(retro_set_environment);
    CORE_FN(retro_set_video_refresh);
    CORE_FN(retro_set_audio_sample_batch);
    CORE_FN(retro_set_input_poll);
    CORE_FN(retro_set_input_state);
    CORE_FN(retro_init);
    CORE_FN(retro_deinit);
    CORE_FN(retro_get_system_info);
    CORE_FN(retro_get_system_av_info);
    CORE_FN(retro_load_game);
    CORE_FN(retro_unload_game);
    CORE_FN(retro_run);
    CORE_FN(retro_reset);
    CORE_FN(retro_serialize_size);
    CORE_FN(retro_serialize);
    CORE_FN(retro_unserialize);
    CORE_FN(retro_get_memory_data);
    CORE_FN(retro_get_memory_size);
#undef CORE_FN

    // what the core handed over
    Played run;
    int geom_w = 0, geom_h = 0;
    bool frame_outside_geometry = false;
    std::string log;
    std::map<std::string, std::string> vars;  // options the test sets; the rest stay default
    std::map<std::string, std::string> declared;
    std::string pad_names;  // the input descriptors, "id=name " each
    bool vars_updated = false;
    int av = -1;  // the answer to GET_AUDIO_VIDEO_ENABLE; -1: not understood
    int pad = 0;  // PadBits for the next frames, turned into RetroPad buttons
    int pad2 = 0;  // the same on port 2
    long frame = 0;
    std::string script;  // as the reference's input script: pad bits from a frame on

    static Frontend* self;

    static bool environment(unsigned cmd, void* data) {
        Frontend& f = *self;
        switch (cmd) {
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback*>(data)->log = &Frontend::log_line;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            return *static_cast<retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
        case RETRO_ENVIRONMENT_GET_CAN_DUPE: *static_cast<bool*>(data) = true; return true;
        case RETRO_ENVIRONMENT_SET_GEOMETRY: {
            const auto* g = static_cast<const retro_game_geometry*>(data);
            f.geom_w = int(g->base_width);
            f.geom_h = int(g->base_height);
            return true;
        }
        case RETRO_ENVIRONMENT_SET_VARIABLES:
            for (const auto* v = static_cast<const retro_variable*>(data); v->key; v++) f.declared[v->key] = v->value;
            return true;
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* v = static_cast<retro_variable*>(data);
            const auto it = f.vars.find(v->key);
            v->value = it == f.vars.end() ? nullptr : it->second.c_str();
            return it != f.vars.end();
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool*>(data) = f.vars_updated;
            f.vars_updated = false;
            return true;
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
            f.pad_names.clear();
            for (const auto* d = static_cast<const retro_input_descriptor*>(data); d->description; d++)
                f.pad_names += (d->port ? std::to_string(d->port + 1) + ":" : "") + std::to_string(d->id) + "=" +
                               d->description + " ";
            return true;
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME: return true;
        case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
            if (f.av < 0) return false;
            *static_cast<int*>(data) = f.av;
            return true;
        default: return false;
        }
    }
    static void log_line(retro_log_level, const char* fmt, ...) {
        char text[2048];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        self->log += text;
    }
    static void video(const void* data, unsigned w, unsigned h, size_t pitch) {
        Frontend& f = *self;
        if (int(w) != f.geom_w || int(h) != f.geom_h) f.frame_outside_geometry = true;
        Frame fr;
        fr.width = int(w);
        fr.height = int(h);
        if (data)
            for (unsigned y = 0; y < h; y++) {
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(data) + y * pitch);
                fr.picture.insert(fr.picture.end(), row, row + w);
            }
        else if (!f.run.frames.empty())
            fr = f.run.frames.back();  // a repeated frame
        f.run.frames.push_back(fr);
    }
    static size_t audio(const int16_t* data, size_t pairs) {
        self->run.samples.insert(self->run.samples.end(), data, data + pairs * 2);
        return pairs;
    }
    static void poll() {}
    static int16_t input(unsigned port, unsigned device, unsigned, unsigned id) {
        if (port > 1 || device != RETRO_DEVICE_JOYPAD) return 0;
        static const int bits[16] = {0x02, 0, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01};  // B Y SEL START U D L R A
        return id < 16 && ((port ? self->pad2 : self->pad) & bits[id]) ? 1 : 0;
    }

    bool open(const std::string& path) {
        so = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!so) return false;
#define BIND(name) name = reinterpret_cast<decltype(name)>(dlsym(so, #name)); if (!name) return false
        BIND(retro_api_version); BIND(retro_set_environment); BIND(retro_set_video_refresh);
        BIND(retro_set_audio_sample_batch); BIND(retro_set_input_poll); BIND(retro_set_input_state);
        BIND(retro_init); BIND(retro_deinit); BIND(retro_get_system_info); BIND(retro_get_system_av_info);
        BIND(retro_load_game); BIND(retro_unload_game); BIND(retro_run); BIND(retro_reset);
        BIND(retro_serialize_size); BIND(retro_serialize); BIND(retro_unserialize);
        BIND(retro_get_memory_data); BIND(retro_get_memory_size);
#undef BIND
        self = this;
        retro_set_environment(&environment);
        retro_set_video_refresh(&video);
        retro_set_audio_sample_batch(&audio);
        retro_set_input_poll(&poll);
        retro_set_input_state(&input);
        retro_init();
        return true;
    }

    bool load(const std::string& path) {
        run = {};
        frame = 0;
        pad = 0;
        log.clear();
        frame_outside_geometry = false;
        retro_game_info game = {path.c_str(), nullptr, 0, nullptr};
        if (!retro_load_game(&game)) return false;
        retro_system_av_info av;
        retro_get_system_av_info(&av);
        geom_w = int(av.geometry.base_width);
        geom_h = int(av.geometry.base_height);
        return true;
    }

    // `n` frames, the pad following the script's lines as the reference's input does.
    void frames(int n) {
        for (int i = 0; i < n; i++) {
            frame++;
            std::istringstream lines(script);
            for (std::string line; std::getline(lines, line);) {
                long at = 0;
                int bits = 0;
                if (std::sscanf(line.c_str(), "%ld %i", &at, &bits) == 2 && at <= frame) pad = bits;
            }
            retro_run();
        }
    }

    std::vector<uint8_t> serialize() {
        std::vector<uint8_t> s(retro_serialize_size());
        EXPECT_TRUE(retro_serialize(s.data(), s.size()));
        return s;
    }
};
Frontend* Frontend::self = nullptr;

// ---- processes of their own ------------------------------------------------------------------

std::string encode(const Played& r) {
    std::string b;
    auto put = [&](const void* p, std::size_t n) { b.append(static_cast<const char*>(p), n); };
    const uint64_t frames = r.frames.size(), samples = r.samples.size();
    put(&frames, 8);
    for (const Frame& f : r.frames) {
        const uint64_t n = f.picture.size();
        put(&f.width, 4);
        put(&f.height, 4);
        put(&n, 8);
        put(f.picture.data(), n * 4);
    }
    put(&samples, 8);
    put(r.samples.data(), samples * 2);
    return b;
}

Played decode(const std::string& b) {
    Played r;
    std::size_t at = 0;
    auto get = [&](void* p, std::size_t n) {
        if (at + n <= b.size()) std::memcpy(p, b.data() + at, n);
        at += n;
    };
    uint64_t frames = 0, samples = 0;
    get(&frames, 8);
    r.frames.resize(frames);
    for (Frame& f : r.frames) {
        uint64_t n = 0;
        get(&f.width, 4);
        get(&f.height, 4);
        get(&n, 8);
        f.picture.resize(n);
        get(f.picture.data(), n * 4);
    }
    get(&samples, 8);
    r.samples.resize(samples);
    get(r.samples.data(), samples * 2);
    return r;
}

// Failed assertions so far in the running test (or outside any test).
int failures() {
    const testing::UnitTest* u = testing::UnitTest::GetInstance();
    const testing::TestResult* r = u->current_test_info() ? u->current_test_info()->result() : &u->ad_hoc_test_result();
    int n = 0;
    for (int i = 0; i < r->total_part_count(); i++) n += r->GetTestPartResult(i).failed();
    return n;
}

// Runs `body` in a child process, which starts from this process's state, and hands back what
// it returned. Nothing here runs a machine, so every child starts as a fresh program does.
std::vector<std::string> isolated(const std::function<std::vector<std::string>()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int failed_before = failures();
        std::string out;
        for (const std::string& blob : body()) {
            const uint64_t n = blob.size();
            out.append(reinterpret_cast<const char*>(&n), 8);
            out += blob;
        }
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t k = write(fds[1], out.data() + done, out.size() - done);
            if (k <= 0) _exit(1);
            done += std::size_t(k);
        }
        _exit(failures() > failed_before ? 1 : 0);
    }
    close(fds[1]);
    std::string in;
    char buf[65536];
    for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) in.append(buf, std::size_t(k));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process failed";
    std::vector<std::string> blobs;
    for (std::size_t at = 0; at + 8 <= in.size();) {
        uint64_t n = 0;
        std::memcpy(&n, in.data() + at, 8);
        blobs.push_back(in.substr(at + 8, n));
        at += 8 + n;
    }
    return blobs;
}

Played isolated_reference(const std::string& image, long frames, const std::string& script = "", Settings s = {}) {
    const auto blobs = isolated([&] { return std::vector<std::string>{encode(reference(image, frames, script, s))}; });
    return blobs.empty() ? Played{} : decode(blobs[0]);
}

std::vector<uint8_t> bytes(const std::string& blob) { return std::vector<uint8_t>(blob.begin(), blob.end()); }
std::string blob(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// ---- the programs ------------------------------------------------------------------------

struct Program {
    const char* name;
    std::string file;
};

class LibretroCore : public testing::Test {
protected:
    static Frontend fe;
    static TempDir* dir;
    static std::vector<Program> programs;

    static void SetUpTestSuite() {
        ASSERT_TRUE(fe.open(TRIEMU_LIBRETRO_CORE)) << dlerror();
        dir = new TempDir;
        const std::string nes = dir->file("tone.nes"), gb = dir->file("stripes.gb");
        ASSERT_TRUE(write_file(nes, libretro_test::nes_program()));
        ASSERT_TRUE(write_file(gb, libretro_test::gb_program()));
        const std::string demo = dir->file("demo.pce");
        ASSERT_TRUE(write_file(demo, read_file(std::string(TRIEMU_DEMOS_DIR) + "/demo.pce")));
        // a sound log of the demo, recorded from its frame 2 to 150
        isolated_reference(demo, 160, "2 0 O\n150 0 P\n");
        programs = {{"demo", demo}, {"famicom", nes}, {"gameboy", gb}, {"soundlog", dir->file("demo.snd")}};
    }
    static void TearDownTestSuite() {
        fe.retro_deinit();
        delete dir;
    }
    // Loads `file` in the core, in a child process, with the frontend's rand seeded its own
    // way, and hands back what `body` returns.
    static std::vector<std::string> session(const std::string& file, const std::function<std::vector<std::string>()>& body) {
        return isolated([&] {
            std::srand(4711);
            if (!fe.load(file)) {
                ADD_FAILURE() << "the core did not load " << file;
                return std::vector<std::string>{};
            }
            std::vector<std::string> r = body();
            fe.retro_unload_game();
            return r;
        });
    }
    // The frames of a run from `first` (1 = the first frame) on.
    static Played tail(const Played& r, std::size_t first, std::size_t count) {
        Played t;
        t.frames.assign(r.frames.begin() + long(first - 1), r.frames.begin() + long(first - 1 + count));
        t.samples.assign(r.samples.begin() + long((first - 1) * 736 * 2),
                         r.samples.begin() + long((first - 1 + count) * 736 * 2));
        return t;
    }
    static void expect_same(const Played& core, const Played& ref, const std::string& what) {
        ASSERT_EQ(core.frames.size(), ref.frames.size()) << what;
        for (std::size_t i = 0; i < core.frames.size(); i++)
            ASSERT_TRUE(core.frames[i] == ref.frames[i]) << what << ": frame " << i + 1 << " differs";
        ASSERT_EQ(core.samples.size(), ref.samples.size()) << what;
        for (std::size_t i = 0; i < core.samples.size(); i++)
            ASSERT_EQ(core.samples[i], ref.samples[i]) << what << ": sample pair " << i / 2 << " differs";
    }
};
Frontend LibretroCore::fe;
TempDir* LibretroCore::dir = nullptr;
std::vector<Program> LibretroCore::programs;

TEST_F(LibretroCore, TellsWhatItIs) {
    EXPECT_EQ(fe.retro_api_version(), unsigned(RETRO_API_VERSION));
    retro_system_info info;
    fe.retro_get_system_info(&info);
    EXPECT_STREQ(info.library_name, "triemu");
    EXPECT_STREQ(info.valid_extensions, "pce|nes|gb|gbc|cgb|snd");
    EXPECT_TRUE(info.need_fullpath);
    EXPECT_EQ(fe.declared.count("triemu_pce_cpu_speed"), 1u);
    EXPECT_EQ(fe.declared["triemu_channel_6"].substr(fe.declared["triemu_channel_6"].find(';')), "; on|off");
    const auto av = session(programs[0].file, [] {
        retro_system_av_info av;
        fe.retro_get_system_av_info(&av);
        return std::vector<std::string>{std::string(reinterpret_cast<const char*>(&av), sizeof av)};
    });
    ASSERT_EQ(av.size(), 1u);
    retro_system_av_info a;
    std::memcpy(&a, av[0].data(), sizeof a);
    EXPECT_DOUBLE_EQ(a.timing.fps, 44100.0 / 736);
    EXPECT_DOUBLE_EQ(a.timing.sample_rate, 44100.0);
    EXPECT_EQ(a.geometry.max_width, 1024u);
    EXPECT_EQ(a.geometry.max_height, 1024u);
}

// Every picture and every sample as the headless run gives them, the pad steering both, and
// the progress lines in the frontend's log, not on stdout.
TEST_F(LibretroCore, PicturesAndSoundAreThoseOfTheHeadlessRun) {
    const std::string script = "20 0x80\n60 0x01\n70 0x11\n100 0\n";
    for (const Program& p : programs) {
        const auto got = session(p.file, [&] {
            fe.script = script;
            testing::internal::CaptureStdout();
            fe.frames(130);
            const std::string out = testing::internal::GetCapturedStdout();
            return std::vector<std::string>{encode(fe.run), out, fe.log, fe.frame_outside_geometry ? "outside" : ""};
        });
        ASSERT_EQ(got.size(), 4u) << p.name;
        const Played core = decode(got[0]);
        EXPECT_EQ(got[1], "") << p.name;
        EXPECT_NE(got[2].find("Check ROM\n  Opening " + p.file + "\n"), std::string::npos) << p.name;
        EXPECT_EQ(got[3], "") << p.name << ": a frame of another size than the geometry told";
        expect_same(core, isolated_reference(p.file, 130, script), p.name);
        // the fixtures do show something: pictures change, and there is sound
        if (std::string(p.name) != "soundlog") {
            std::vector<Picture> seen;
            for (const Frame& f : core.frames)
                if (std::find(seen.begin(), seen.end(), f.picture) == seen.end()) seen.push_back(f.picture);
            EXPECT_GT(seen.size(), 10u) << p.name;
        }
        bool sound = false;
        for (int16_t s : core.samples) sound = sound || s != 0;
        EXPECT_TRUE(sound) << p.name;
    }
}

// The state is the .sta file the S key writes at that frame, its size stays put, and the
// frames after it are those after the desktop's save; an unserialize of it brings them back.
// Frames that the frontend runs out of sight (run-ahead) hand over no picture and no sound,
// and the frames after them are those of the run that showed them all.
TEST_F(LibretroCore, FramesRunOutOfSightGiveNoPictureOrSoundAndChangeNothingAfter) {
    const std::string script = "20 0x80\n45 0x01\n100 0\n";
    for (const Program& p : programs) {
        const auto got = session(p.file, [&] {
            fe.script = script;
            fe.av = 3;
            fe.frames(40);
            fe.av = 0;
            fe.frames(10);
            fe.av = 3;
            fe.frames(40);
            fe.av = -1;
            return std::vector<std::string>{encode(fe.run)};
        });
        ASSERT_EQ(got.size(), 1u) << p.name;
        const Played core = decode(got[0]), ref = isolated_reference(p.file, 90, script);
        ASSERT_EQ(core.frames.size(), 90u) << p.name;
        ASSERT_EQ(core.samples.size(), 80u * 736 * 2) << p.name;
        Played shown;  // the frames shown, and the sound of the frames shown
        shown.frames.assign(core.frames.begin(), core.frames.begin() + 40);
        shown.frames.insert(shown.frames.end(), core.frames.begin() + 50, core.frames.end());
        shown.samples = core.samples;
        Played want = tail(ref, 1, 40), after = tail(ref, 51, 40);
        want.frames.insert(want.frames.end(), after.frames.begin(), after.frames.end());
        want.samples.insert(want.samples.end(), after.samples.begin(), after.samples.end());
        expect_same(shown, want, p.name);
        for (int i = 40; i < 50; i++) EXPECT_TRUE(core.frames[i] == core.frames[39]) << p.name << ": frame " << i + 1;
    }
}

TEST_F(LibretroCore, StateIsTheStaFileAndRoundTrips) {
    for (const Program& p : programs) {
        if (std::string(p.name) == "soundlog") continue;
        const auto got = session(p.file, [] {
            const std::size_t size = fe.retro_serialize_size();
            fe.frames(60);
            const std::vector<uint8_t> state = fe.serialize();
            fe.frames(40);
            const Played first = fe.run;
            EXPECT_TRUE(fe.retro_unserialize(state.data(), state.size()));
            fe.run = {};
            fe.frames(40);
            const bool same_size = fe.retro_serialize_size() == size && state.size() == size;
            return std::vector<std::string>{encode(first), blob(state), encode(fe.run), same_size ? "" : "size"};
        });
        ASSERT_EQ(got.size(), 4u) << p.name;
        const std::string sta = emu_derive_path(p.file, ".sta");
        std::remove(sta.c_str());
        const Played first = decode(got[0]);
        expect_same(first, isolated_reference(p.file, 100, "60 0 S\n"), p.name);
        EXPECT_EQ(bytes(got[1]), read_file(sta)) << p.name;
        expect_same(decode(got[2]), tail(first, 61, 40), std::string(p.name) + " after unserialize");
        EXPECT_EQ(got[3], "") << p.name << ": the state's size changed";
    }
}

// A state that fails a tag part-way (another machine's, one cut short, or the bytes of the
// last serialize, the size unchanged, with a later block's tag spoilt by the frontend) is
// refused and leaves the game running exactly as it was.
TEST_F(LibretroCore, RefusedStateChangesNothing) {
    const auto famicom = session(programs[1].file, [] {
        fe.frames(5);
        return std::vector<std::string>{blob(fe.serialize())};
    });
    ASSERT_EQ(famicom.size(), 1u);
    const auto got = session(programs[0].file, [&] {
        fe.frames(30);
        std::vector<uint8_t> cut = fe.serialize();
        std::vector<uint8_t> spoilt = cut;
        const std::string sound = "PC-Engine Sound";
        const auto tag = std::search(spoilt.begin(), spoilt.end(), sound.begin(), sound.end());
        if (tag != spoilt.end()) *tag = 'Q';
        cut.resize(cut.size() - 100);
        fe.frames(10);
        const bool refused_other = !fe.retro_unserialize(famicom[0].data(), famicom[0].size());
        fe.frames(10);
        const bool refused_cut = !fe.retro_unserialize(cut.data(), cut.size());
        fe.frames(10);
        const bool refused_spoilt = tag != spoilt.end() && !fe.retro_unserialize(spoilt.data(), spoilt.size());
        fe.frames(20);
        return std::vector<std::string>{encode(fe.run), fe.log, refused_other ? "" : "other taken",
                                        refused_cut ? "" : "cut taken", refused_spoilt ? "" : "spoilt taken"};
    });
    ASSERT_EQ(got.size(), 5u);
    EXPECT_NE(got[1].find("  Tag Error PC-Engine state file\n"), std::string::npos);
    EXPECT_NE(got[1].find("  Tag Error PC-Engine Sound\n"), std::string::npos);
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(got[3], "");
    EXPECT_EQ(got[4], "");
    expect_same(decode(got[0]), isolated_reference(programs[0].file, 80, "30 0 S\n"), "demo");
}

// retro_reset is the R key: the same frames after it.
TEST_F(LibretroCore, ResetIsTheResetKey) {
    for (const Program& p : programs) {
        if (std::string(p.name) == "soundlog") continue;
        const auto got = session(p.file, [] {
            fe.frames(50);
            fe.retro_reset();
            fe.frames(40);
            return std::vector<std::string>{encode(fe.run)};
        });
        ASSERT_EQ(got.size(), 1u) << p.name;
        expect_same(decode(got[0]), isolated_reference(p.file, 90, "50 0 R\n"), p.name);
    }
}

// Battery RAM is the frontend's SAVE_RAM: what it puts there before the first frame is what
// the game finds; a .sav beside the image is read in at load, and none is written there.
TEST_F(LibretroCore, BatteryRamIsTheFrontendsSaveRam) {
    const auto pce = session(programs[0].file, [] {
        return std::vector<std::string>{std::to_string(fe.retro_get_memory_size(RETRO_MEMORY_SAVE_RAM)),
                                        std::to_string(fe.retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM))};
    });
    EXPECT_EQ(pce, (std::vector<std::string>{"0", "8192"}));

    TempDir d;
    const std::string game = d.file("battery.nes"), sav = d.file("battery.sav");
    ASSERT_TRUE(write_file(game, libretro_test::nes_program()));
    std::vector<uint8_t> beside(8192, 0);
    beside[0] = 50;
    ASSERT_TRUE(write_file(sav, beside));
    const auto got = session(game, [] {
        std::vector<std::string> r;
        r.push_back(std::to_string(fe.retro_get_memory_size(RETRO_MEMORY_SAVE_RAM)));
        auto* ram = static_cast<uint8_t*>(fe.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
        if (!ram) return r;
        r.push_back(std::to_string(ram[0]));
        ram[0] = 100;  // the frontend's .srm, loaded after the game
        fe.frames(20);
        r.push_back(std::to_string(ram[0]));
        fe.frames(5);
        r.push_back(std::to_string(ram[0]));
        r.push_back(fe.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM) == ram ? "" : "moved");
        return r;
    });
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "8192");
    EXPECT_EQ(got[1], "50");  // the .sav beside the image
    const int counted = std::stoi(got[2]) - 100;  // one NMI a frame, from the frame the program enables it
    EXPECT_GE(counted, 18);
    EXPECT_EQ(std::stoi(got[3]), 100 + counted + 5);
    EXPECT_EQ(got[4], "");
    EXPECT_EQ(read_file(sav), beside);  // not written at unload
}

// A GAMEBOY cartridge of four battery-backed RAM banks hands all 32 KB over, in the order of
// its .sav.
TEST_F(LibretroCore, BatteryRamHoldsEveryBank) {
    TempDir d;
    std::vector<uint8_t> rom = libretro_test::gb_program();
    rom[0x147] = 0x03;  // MBC1, RAM, battery
    rom[0x149] = 0x03;  // 32 KB of RAM
    const std::string game = d.file("banks.gb"), sav = d.file("banks.sav");
    ASSERT_TRUE(write_file(game, rom));
    std::vector<uint8_t> beside(32768, 0);
    for (int bank = 0; bank < 4; bank++) beside[std::size_t(bank) * 8192 + 8191] = uint8_t(bank + 1);
    ASSERT_TRUE(write_file(sav, beside));
    const auto got = session(game, [] {
        const auto* ram = static_cast<const uint8_t*>(fe.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
        const std::size_t n = fe.retro_get_memory_size(RETRO_MEMORY_SAVE_RAM);
        fe.frames(5);
        return std::vector<std::string>{ram ? std::string(reinterpret_cast<const char*>(ram), n) : ""};
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(beside.begin(), beside.end()));
    EXPECT_EQ(read_file(sav), beside);
}

// An MBC3 cartridge with its clock: the RAM is the save RAM, the clock's 48 bytes the RTC
// memory, which the frontend writes after the load; the clock counts on from them in
// emulated time alone.
TEST_F(LibretroCore, CartridgeClockIsTheRtcMemory) {
    TempDir d;
    std::vector<uint8_t> rom = libretro_test::gb_program();
    rom[0x147] = 0x10;  // MBC3, clock, RAM, battery
    rom[0x149] = 0x02;  // 8 KB of RAM
    const std::string game = d.file("clock.gb");
    ASSERT_TRUE(write_file(game, rom));
    const auto got = session(game, [] {
        std::vector<std::string> r{std::to_string(fe.retro_get_memory_size(RETRO_MEMORY_SAVE_RAM)),
                                   std::to_string(fe.retro_get_memory_size(RETRO_MEMORY_RTC))};
        auto* clock = static_cast<uint8_t*>(fe.retro_get_memory_data(RETRO_MEMORY_RTC));
        if (!clock) return r;
        clock[0] = 58;  // seconds, as the frontend's .rtc gives them
        clock[40] = 1;  // written long ago: no catch-up here
        fe.frames(130);  // 2.18 seconds
        r.push_back(std::to_string(clock[0]) + " " + std::to_string(clock[4]));
        return r;
    });
    EXPECT_EQ(got, (std::vector<std::string>{"8192", "48", "0 1"}));
}

// The pad is described with each console's button names; the sound-log player reads none.
TEST_F(LibretroCore, PadNamesAreTheConsoles) {
    const std::string expected[] = {
        "8=I 0=II 2=SELECT 3=RUN 4=Up 5=Down 6=Left 7=Right ",
        // the FAMICOM's second pad on port 2
        "8=A 0=B 2=Select 3=Start 4=Up 5=Down 6=Left 7=Right "
        "2:8=A 2:0=B 2:2=Select 2:3=Start 2:4=Up 2:5=Down 2:6=Left 2:7=Right ",
        "8=A 0=B 2=Select 3=Start 4=Up 5=Down 6=Left 7=Right ",
        "",
    };
    for (std::size_t i = 0; i < programs.size(); i++) {
        const auto got = session(programs[i].file, [] { return std::vector<std::string>{fe.pad_names}; });
        ASSERT_EQ(got.size(), 1u) << programs[i].name;
        EXPECT_EQ(got[0], expected[i]) << programs[i].name;
    }
}

// Port 2 is the FAMICOM's second pad: our two-pad program reads both ports' bits.
TEST_F(LibretroCore, PortTwoIsTheSecondPad) {
    const auto got = session(std::string(TRIEMU_ROMS_DIR) + "/nes/two_pads.nes", [] {
        fe.pad = 0x81;
        fe.pad2 = 0x42;
        fe.frames(4);
        fe.pad = fe.pad2 = 0;
        const auto* ram = static_cast<const uint8_t*>(fe.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
        std::string bits;
        for (int i = 0; i < 32 && ram; i++) bits += char('0' + ram[0x300 + i]);
        return std::vector<std::string>{bits};
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "10000001111111110100001011111111");
}

// The options act as the desktop's menu: the CPU speed and the channels from the first frame
// as if chosen before it, and a channel change from the next frame on.
TEST_F(LibretroCore, OptionsAreTheMenusSettings) {
    fe.vars = {{"triemu_pce_cpu_speed", "21.48 MHz"}, {"triemu_channel_1", "off"}, {"triemu_channel_3", "off"}};
    const auto fast = session(programs[0].file, [] {
        fe.frames(100);
        return std::vector<std::string>{encode(fe.run)};
    });
    fe.vars.clear();
    ASSERT_EQ(fast.size(), 1u);
    expect_same(decode(fast[0]), isolated_reference(programs[0].file, 100, "", {21480, 0x3A}),
                "21.48 MHz, channels 1 and 3 off");

    const auto muted = session(programs[0].file, [] {
        fe.frames(60);
        for (const char* key : {"triemu_channel_1", "triemu_channel_2", "triemu_channel_3", "triemu_channel_4",
                                "triemu_channel_5", "triemu_channel_6"})
            fe.vars[key] = "off";
        fe.vars_updated = true;
        fe.frames(40);
        return std::vector<std::string>{encode(fe.run)};
    });
    ASSERT_EQ(muted.size(), 1u);
    Played ref = isolated_reference(programs[0].file, 100);
    std::fill(ref.samples.begin() + 60 * 736 * 2, ref.samples.end(), 0);
    expect_same(decode(muted[0]), ref, "all channels off from frame 61");
}

// The volume scales what the frontend gets, as --volume scales the desktop's device: from the
// first frame when set before it, from the next frame when changed; the picture is untouched.
TEST_F(LibretroCore, VolumeScalesTheFrontendsSound) {
    EXPECT_EQ(fe.declared["triemu_volume"].substr(0, 13), "Volume; 100%|");
    fe.vars = {{"triemu_volume", "250%"}};
    const auto loud = session(programs[0].file, [] {
        fe.frames(60);
        fe.vars["triemu_volume"] = "0%";
        fe.vars_updated = true;
        fe.frames(40);
        return std::vector<std::string>{encode(fe.run)};
    });
    fe.vars.clear();
    ASSERT_EQ(loud.size(), 1u);
    Played ref = isolated_reference(programs[0].file, 100);
    ASSERT_NE(std::count(ref.samples.begin(), ref.samples.end(), int16_t(0)), std::ptrdiff_t(ref.samples.size()));
    const std::size_t cut = 60 * 736 * 2;
    host_scale_volume(ref.samples.data(), ref.samples.data(), cut, 250);
    std::fill(ref.samples.begin() + cut, ref.samples.end(), 0);
    expect_same(decode(loud[0]), ref, "250% for 60 frames, then 0%");
}

}  // namespace
