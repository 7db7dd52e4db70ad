// GAMEBOY programs run whole: test programs written by others (results read as screen
// text from the background map, pictures against their references, sound recorded and
// played back) and a small program of ours built in memory, through the controller.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/rand.h"
#include "control/emu.h"
#include "control/state.h"
#include "gb/color.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/lcd.h"
#include "gb/pad.h"
#include "gb/sound.h"
#include "host/host.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

namespace {

// Runs an image in-process for a number of frames, every frame drawn, with channels muted
// as asked; keeps the background map at $9800-$9BFF of the last frame as text (tile
// number = character code).
class TextPlatform : public HeadlessPlatform {
public:
    using HeadlessPlatform::HeadlessPlatform;
    std::string text;
    int muted = 0;  // bit n mutes channel n + 1
    void frame_hook() override {
        settings.frame_skip_choice = 0;
        settings.frame_skip = 0;
        for (int n = 0; n < 4; n++) settings.channel_enabled[n] = !(muted >> n & 1);
        HeadlessPlatform::frame_hook();
        if (!gb.mem.vram) return;
        text.clear();
        for (int row = 0; row < 32; row++) {
            std::string line;
            for (int col = 0; col < 32; col++) {
                const uint8_t t = gb.mem.vram[0x1800 + row * 32 + col];
                line += (t >= 0x20 && t < 0x7F) ? char(t) : ' ';
            }
            line.erase(line.find_last_not_of(' ') + 1);
            if (!line.empty()) text += line + "\n";
        }
    }
};

struct GbRun {
    std::string text;
    std::vector<uint32_t> picture;
    std::string out;
};

GbRun run_in_process(const std::string& image, HeadlessOptions options, int muted = 0) {
    TextPlatform hp(options);
    hp.muted = muted;
    std::string error;
    EXPECT_TRUE(hp.load_script(error)) << error;
    platform_install(&hp);
    emu_rand.seed(1);  // the noise table as a fresh process draws it
    testing::internal::CaptureStdout();
    emu_main(image);
    hp.finish();
    GbRun r{hp.text, hp.picture(), testing::internal::GetCapturedStdout()};
    platform_install(nullptr);
    for (int& c : settings.channel_enabled) c = 1;
    return r;
}

GbRun run_in_process(const std::string& image, long frames) {
    HeadlessOptions options;
    options.frames = frames;
    options.audio = false;
    return run_in_process(image, options);
}

// Expectations of the shared programs. A known failure records what the core does by
// design today, so that a regression and a fix both show.
struct ProgramCase {
    const char* program;
    long frames;
    const char* screen;        // the whole screen text at the end
    const char* known_failure; // why this is not "Passed", or null
    // The screen on the colour console, where it differs: these images ask for it ($143 is
    // $80), and the programs take another path where A is $11 at start.
    const char* color_screen = nullptr;
};

const ProgramCase PROGRAMS[] = {
    {"blargg/cpu_instrs/individual/01-special.gb", 300, "01-special\nPassed\n", nullptr},
    {"blargg/cpu_instrs/individual/02-interrupts.gb", 300, "02-interrupts\nEI\nFailed #2\n",
     "EI takes effect at once, interrupts come only at slice ends; HALT does nothing",
     "02-interrupts\nHALT\nFailed #5\n"},
    {"blargg/cpu_instrs/individual/03-op sp,hl.gb", 300, "03-op sp,hl\nPassed\n", nullptr},
    {"blargg/cpu_instrs/individual/04-op r,imm.gb", 300, "04-op r,imm\nPassed\n", nullptr},
    {"blargg/cpu_instrs/individual/05-op rp.gb", 400, "05-op rp\nPassed\n", nullptr},
    {"blargg/cpu_instrs/individual/06-ld r,r.gb", 300, "06-ld r,r\nPassed\n", nullptr},
    {"blargg/cpu_instrs/individual/07-jr,jp,call,ret,rst.gb", 300, "07-jr,jp,call,ret,rs\nt\nPassed\n", nullptr},
    {"blargg/cpu_instrs/individual/08-misc instrs.gb", 300, "08-misc instrs\nPassed\n", nullptr},
    {"blargg/cpu_instrs/individual/09-op r,r.gb", 800, "09-op r,r\nPassed\n", nullptr},
    {"blargg/cpu_instrs/individual/10-bit ops.gb", 1100, "10-bit ops\nPassed\n", nullptr},
    {"blargg/cpu_instrs/individual/11-op a,(hl).gb", 1300, "11-op a,(hl)\nPassed\n", nullptr},
    {"blargg/cpu_instrs/cpu_instrs.gb", 3600,
     "cpu_instrs\n01:ok  02:    03:ok\n04:ok  05:ok  06:ok\n07:ok  08:ok  09:ok\n10:ok  11:ok\nFailed 1 tests.\n",
     "group 02, as in its own program"},
    {"blargg/misc/instr_timing.gb", 200, "instr_timing\nFailed #255\n",
     "TIMA is brought up to date at slice ends only, too seldom to time one instruction",
     "instr_timing\nTimer doesn't  work\nproperly\nFailed #2\n"},
    {"blargg/misc/halt_bug.gb", 300,
     "halt bug\nIE IF IF DE\n01 10 11 0C04\n01 00 01 0C04\n01 01 01 0C04\n11 00 01 0C04\n11 10 11 0C04\n11 11 11 0C04\nE1 00 01 0C04\nE1 E0 E1 0C04\nE1 E1 E1 0C04\n3DB103C3\nFailed\n",
     "HALT does nothing, so neither the wait nor the halt bug exists"},
};

// Each test starts from a machine as at power on, as a fresh process finds it.
struct GbPrograms : testing::Test {
    void SetUp() override { gb_power_on(); }
};

TEST_F(GbPrograms, SharedTestProgramsShowTheirResults) {
    const std::string dir = shared_roms_dir();
    if (dir.empty()) GTEST_SKIP() << "the shared programs folder is missing";
    for (const ProgramCase& p : PROGRAMS) {
        SCOPED_TRACE(p.program);
        TempDir tmp;
        // copied to a name of our own: the battery file of a MBC1+RAM program goes there
        const std::string image = tmp.file("test.gb");
        std::filesystem::copy_file(dir + "/gb/" + p.program, image);
        for (const bool mono : {true, false}) {
            SCOPED_TRACE(mono ? "monochrome" : "colour");
            gb_power_on();
            gb.color.force_mono = mono;
            const GbRun r = run_in_process(image, p.frames);
            gb_power_on();
            EXPECT_EQ(r.text, !mono && p.color_screen ? p.color_screen : p.screen)
                << (p.known_failure ? "known failure: " : "") << (p.known_failure ? p.known_failure : "");
            EXPECT_EQ(r.out.find("Undefined Instruction"), std::string::npos);
        }
    }
}

// ---- pictures and sound ----------------------------------------------------------------------

std::vector<uint32_t> read_png(const std::string& path, int& width, int& height) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return {};
    width = int(img.width);
    height = int(img.height);
    std::vector<uint32_t> rgb;
    for (std::size_t i = 0; i + 2 < buf.size(); i += 3) rgb.push_back(uint32_t(buf[i] << 16 | buf[i + 1] << 8 | buf[i + 2]));
    return rgb;
}

TEST_F(GbPrograms, HelloWorldMatchesItsReferenceUpToThePalette) {
    const std::string dir = shared_roms_dir();
    if (dir.empty()) GTEST_SKIP() << "the shared programs folder is missing";
    const std::string base = dir + "/gb/homebrew/peterlemon/";
    TempDir tmp;
    const std::string image = tmp.file("HelloWorld.gb");
    std::filesystem::copy_file(base + "HelloWorld.gb", image);
    const GbRun r = run_in_process(image, 30);
    int w = 0, h = 0;
    const std::vector<uint32_t> ref = read_png(base + "HelloWorld.png", w, h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 144);
    ASSERT_EQ(r.picture.size(), ref.size());
    // one of our colours for each reference colour, and back: the same picture
    std::map<uint32_t, uint32_t> ours_of, ref_of;
    for (std::size_t i = 0; i < ref.size(); i++) {
        const auto [a, fresh_a] = ours_of.emplace(ref[i], r.picture[i]);
        const auto [b, fresh_b] = ref_of.emplace(r.picture[i], ref[i]);
        ASSERT_EQ(a->second, r.picture[i]) << "pixel " << i % 160 << "," << i / 160;
        ASSERT_EQ(b->second, ref[i]) << "pixel " << i % 160 << "," << i / 160;
    }
    ASSERT_EQ(ours_of.size(), 2u);
    // shade 0 (light green, level 3 5 3) and shade 3 (black) of the screen palette
    EXPECT_EQ(ours_of[0xE0F8D0], 0x96FA96u);
    EXPECT_EQ(ours_of[0x081820], 0x000000u);
}

using Bytes = std::vector<uint8_t>;
constexpr std::size_t FRAME = AUDIO_FRAME_PAIRS * 4;
constexpr std::size_t WAV_HEAD = 44;

Bytes frames_of(const Bytes& wav, std::size_t first, std::size_t count) {
    if (wav.size() < WAV_HEAD + (first + count) * FRAME) return {};
    const auto at = wav.begin() + std::ptrdiff_t(WAV_HEAD + first * FRAME);
    return Bytes(at, at + std::ptrdiff_t(count * FRAME));
}

// The four-channel tune sounds on every channel, and a sound log recorded from frame 10
// to 70 plays back to the same samples: game frames 11-70 are playback frames 1-60.
// Channel 3's wave RAM, which the sound state lacks, comes as the log's first events.
TEST_F(GbPrograms, FourChannelTuneSoundsAndItsSoundLogReplays) {
    const std::string dir = shared_roms_dir();
    if (dir.empty()) GTEST_SKIP() << "the shared programs folder is missing";
    TempDir tmp;
    const std::string image = tmp.file("tune.gb");
    std::filesystem::copy_file(dir + "/gb/homebrew/peterlemon/Twinkle4Channel.gb", image);
    ASSERT_TRUE(write_file(tmp.file("keys.txt"), std::string("10 0 O\n70 0 P\n")));
    HeadlessOptions options;
    options.frames = 90;
    options.input_script_path = tmp.file("keys.txt");
    options.wav_path = tmp.file("muted.wav");
    // every channel sounds: muting one changes the samples (each run records the log anew)
    std::vector<Bytes> muted;
    for (int n = 0; n < 4; n++) {
        run_in_process(image, options, 1 << n);
        muted.push_back(frames_of(read_file(tmp.file("muted.wav")), 10, 60));
    }
    options.wav_path = tmp.file("game.wav");
    const GbRun game = run_in_process(image, options);
    EXPECT_NE(game.out.find("Record Sound\n"), std::string::npos);
    const Bytes recorded = frames_of(read_file(tmp.file("game.wav")), 10, 60);
    ASSERT_FALSE(recorded.empty());
    for (int n = 0; n < 4; n++) EXPECT_NE(muted[std::size_t(n)], recorded) << "channel " << n + 1 << " is silent";

    const Bytes log = read_file(tmp.file("tune.snd"));
    ASSERT_GT(log.size(), 18u);
    EXPECT_EQ(std::string(log.begin(), log.begin() + 18), "KOVA Sound File GB");
    options.frames = 64;
    options.input_script_path.clear();
    options.wav_path = tmp.file("play.wav");
    const GbRun play = run_in_process(tmp.file("tune.snd"), options);
    EXPECT_NE(play.out.find("  File Type = GB(3)\n"), std::string::npos) << play.out;
    const Bytes played = read_file(tmp.file("play.wav"));
    EXPECT_TRUE(frames_of(played, 0, 60) == recorded) << "playback differs from the game";
    // once the log runs out the chip is silenced
    EXPECT_EQ(frames_of(played, 62, 1), Bytes(FRAME, 0));

    // the WAV export is playback without a window, frame steps included
    const ProgramRun full = run_triemu({"--headless", "--frames", "64", "--wav", tmp.file("full.wav"), tmp.file("tune.snd")});
    ASSERT_EQ(full.status, 0) << full.out;
    const ProgramRun exported = run_triemu({"--export-wav", tmp.file("export.wav"), tmp.file("tune.snd")});
    ASSERT_EQ(exported.status, 0) << exported.out;
    const Bytes wav = read_file(tmp.file("export.wav"));
    ASSERT_EQ(wav.size(), WAV_HEAD + 60 * FRAME);  // one frame per marker
    EXPECT_TRUE(frames_of(wav, 0, 60) == frames_of(read_file(tmp.file("full.wav")), 0, 60));
}

// A log of a falling envelope: the export steps the envelope frame by frame as playback does.
TEST_F(GbPrograms, ExportedLogStepsEnvelopesAsPlaybackDoes) {
    TempDir tmp;
    gb_sound_open();
    FILE* f = std::fopen(tmp.file("env.snd").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("KOVA Sound File GB", f);
    state_stream.file = f;
    ASSERT_EQ(gb_sound_save_state(), 0);
    state_stream.file = nullptr;
    auto rec = [&](uint16_t a, uint8_t v) {
        const uint8_t r[3] = {uint8_t(a), uint8_t(a >> 8), v};
        std::fwrite(r, 1, 3, f);
    };
    for (auto [a, v] : {std::pair{0xFF24, 0x77}, {0xFF25, 0x11}, {0xFF11, 0x80}, {0xFF12, 0xF2}, {0xFF13, 0x00},
                        {0xFF14, 0x87}})
        rec(uint16_t(a), uint8_t(v));
    for (int i = 0; i < 40; i++) rec(0xFFFF, 0xFF);
    std::fclose(f);
    const ProgramRun play = run_triemu({"--headless", "--frames", "40", "--wav", tmp.file("play.wav"), tmp.file("env.snd")});
    ASSERT_EQ(play.status, 0) << play.out;
    const ProgramRun exported = run_triemu({"--export-wav", tmp.file("export.wav"), tmp.file("env.snd")});
    ASSERT_EQ(exported.status, 0) << exported.out;
    const Bytes played = frames_of(read_file(tmp.file("play.wav")), 0, 40), wav = read_file(tmp.file("export.wav"));
    ASSERT_FALSE(played.empty());
    EXPECT_TRUE(frames_of(wav, 0, 40) == played);
    // the tone falls silent within the 40 frames (15 steps of 2/64 s)
    EXPECT_NE(frames_of(wav, 1, 1), Bytes(FRAME, 0));
    EXPECT_EQ(frames_of(wav, 39, 1), Bytes(FRAME, 0));
    // and as VGM: Game Boy DMG writes (command $B3, register = address - $FF10), its clock at $80
    const ProgramRun vgm = run_triemu({"--export-vgm", tmp.file("env.vgm"), tmp.file("env.snd")});
    ASSERT_EQ(vgm.status, 0) << vgm.out;
    const Bytes v = read_file(tmp.file("env.vgm"));
    ASSERT_GT(v.size(), 0x106u);
    EXPECT_EQ(uint32_t(v[0x80] | v[0x81] << 8 | v[0x82] << 16 | v[0x83] << 24), 4194304u);
    EXPECT_EQ(Bytes(v.begin() + 0x100, v.begin() + 0x106), (Bytes{0xB3, 0x14, 0x77, 0xB3, 0x15, 0x11}));
}

// ---- a program of ours -------------------------------------------------------------------------

// A 32 KB image with code at $0100: writes a pattern to work RAM and loops; its VBlank
// handler counts in $C010 and keeps the button group of P1 in $C011.
std::vector<uint8_t> counting_program() {
    std::vector<uint8_t> img(32768, 0);
    const std::vector<uint8_t> main = {
        0x31, 0xF0, 0xDF,        // LD SP,$DFF0
        0x21, 0x00, 0xC0,        // LD HL,$C000
        0x3E, 0x11, 0x22,        // LD A,$11; LD (HL+),A
        0x3E, 0x22, 0x22,        // LD A,$22; LD (HL+),A
        0x3E, 0x33, 0x22,        // LD A,$33; LD (HL+),A
        0x3E, 0x01, 0xE0, 0xFF,  // LD A,1; LDH ($FF),A: VBlank enabled
        0xFB,                    // EI
        0x18, 0xFE,              // JR -2
    };
    std::copy(main.begin(), main.end(), img.begin() + 0x100);
    const std::vector<uint8_t> vblank = {
        0xF5,                    // PUSH AF
        0xFA, 0x10, 0xC0,        // LD A,($C010)
        0x3C,                    // INC A
        0xEA, 0x10, 0xC0,        // LD ($C010),A
        0x3E, 0x10, 0xE0, 0x00,  // LD A,$10; LDH ($00),A: the button group
        0xF0, 0x00,              // LDH A,($00)
        0xEA, 0x11, 0xC0,        // LD ($C011),A
        0xF1,                    // POP AF
        0xD9,                    // RETI
    };
    std::copy(vblank.begin(), vblank.end(), img.begin() + 0x40);
    return img;
}

TEST_F(GbPrograms, OurProgramRunsThroughTheControllerAndItsStateReloads) {
    TempDir tmp;
    const std::string image = tmp.file("count.gb");
    ASSERT_TRUE(write_file(image, counting_program()));
    const ProgramRun r = run_triemu({"--headless", "--frames", "5", "--dump-ram", tmp.file("ram.bin"), image});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  Type = 3\n"), std::string::npos);
    EXPECT_NE(r.out.find("Mapping Memory ( Type 0 )\n"), std::string::npos);
    const Bytes ram = read_file(tmp.file("ram.bin"));
    ASSERT_EQ(ram.size(), 8192u);
    EXPECT_EQ(ram[0], 0x11);
    EXPECT_EQ(ram[1], 0x22);
    EXPECT_EQ(ram[2], 0x33);
    // one VBlank per frame; the dump is taken at the poll of frame 5, after its interrupt request
    // and before its entry
    EXPECT_EQ(ram[0x10], 4);
    EXPECT_EQ(ram[0x11], 0x2F);  // no button held

    // save at frame 3 (count 2, the third entry due), load at frame 8: the count goes on
    // from 2 over frames 8 and 9 instead of reaching 9
    // V and X held from frame 2: the A and START buttons
    ASSERT_TRUE(write_file(tmp.file("keys.txt"), std::string("2 0x09\n3 0x09 S\n8 0x09 L\n")));
    const ProgramRun s = run_triemu({"--headless", "--frames", "10", "--input", tmp.file("keys.txt"), "--dump-ram",
                                     tmp.file("ram2.bin"), image});
    ASSERT_EQ(s.status, 0) << s.out;
    EXPECT_NE(s.out.find("Save State\n  Opening " + tmp.file("count.sta") + "\n  Writing "), std::string::npos) << s.out;
    EXPECT_NE(s.out.find("Load State\n  Opening " + tmp.file("count.sta") + "\n  Reading "), std::string::npos);
    EXPECT_EQ(s.out.find("Failed"), std::string::npos) << s.out;
    const Bytes ram2 = read_file(tmp.file("ram2.bin"));
    ASSERT_EQ(ram2.size(), 8192u);
    EXPECT_EQ(ram2[0x10], 4);
    EXPECT_EQ(ram2[0x11], 0x26);
}

// Our program tests/roms/gb/gb_fidelity.s after 10 frames: what it keeps in work RAM of
// the flags, the nesting of interrupts, a frame's clocks and the timer's rates.
TEST_F(GbPrograms, OurProgramSeesTheHardwaresClocksFlagsAndInterrupts) {
    TempDir tmp;
    const std::string image = tmp.file("fidelity.gb");
    std::filesystem::copy_file(std::string(TRIEMU_ROMS_DIR) + "/gb/gb_fidelity.gb", image);
    const ProgramRun r = run_triemu({"--headless", "--frames", "10", "--dump-ram", tmp.file("ram.bin"), image});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes ram = read_file(tmp.file("ram.bin"));
    ASSERT_EQ(ram.size(), 8192u);
    EXPECT_EQ(ram[0], 0x00);  // XOR A / RRCA / PUSH AF: Z clear
    EXPECT_EQ(ram[1], 1);     // no handler entered inside another
    // 70224 clocks a frame, less the handlers', in turns of 20 clocks (66528 and 18 before)
    const int turns = ram[2] | ram[3] << 8;
    EXPECT_GE(turns, 3400);
    EXPECT_LE(turns, 70224 / 20);
    EXPECT_TRUE(ram[4] == 18 || ram[4] == 19) << int(ram[4]);  // DIV: 70224 / 256 a frame
    EXPECT_TRUE(ram[5] == 68 || ram[5] == 69) << int(ram[5]);  // TIMA at 4096 Hz: 70224 / 1024
    EXPECT_EQ(ram[6], 9);     // a VBlank a frame; the tenth is entered after the dump
}

// Our colour program tests/roms/gb/gb_color.s: what it reads back into work RAM, and its
// picture (see the program for the layout) in the 15-bit colours it wrote, each 5-bit
// component c shown as (c << 3) | (c >> 2); then the same image on the monochrome console.
uint32_t rgb555(unsigned w) {
    const auto level = [](unsigned c) { return (c << 3) | (c >> 2); };
    return level(w & 31) << 16 | level(w >> 5 & 31) << 8 | level(w >> 10 & 31);
}

TEST_F(GbPrograms, OurColourProgramShowsPalettesAttributesBanksHdmaAndDoubleSpeed) {
    TempDir tmp;
    const std::string image = tmp.file("color.gb");
    std::filesystem::copy_file(std::string(TRIEMU_ROMS_DIR) + "/gb/gb_color.gb", image);
    const ProgramRun r = run_triemu({"--headless", "--frames", "12", "--dump-ram", tmp.file("ram.bin"), "--screenshot",
                                     tmp.file("color.png"), image});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes ram = read_file(tmp.file("ram.bin"));
    ASSERT_EQ(ram.size(), 8192u);
    EXPECT_EQ(Bytes(ram.begin(), ram.begin() + 14),
              (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0, 0xFF, 0x01, 0xFF, 0xA5, 0xA5, 0}));
    EXPECT_TRUE(ram[0x10] == 68 || ram[0x10] == 69) << int(ram[0x10]);  // 70224 / 1024
    EXPECT_EQ(ram[0x11], 0xFE);                                           // KEY1: double speed
    EXPECT_GE(ram[0x12], 136);                                            // the timer twice as fast
    EXPECT_LE(ram[0x12], 138);
    EXPECT_EQ(ram[0x13], 0x11);  // A at start
    EXPECT_EQ(ram[0x1F], 0x55);
    const auto bg = [](unsigned k) { return k | (31 - k) << 5 | ((7 * k) & 31) << 10; };
    const auto obj = [](unsigned k) { return ((3 * k) & 31) | ((5 * k) & 31) << 5 | (31 - k) << 10; };
    for (unsigned k = 0; k < 32; k++) {
        EXPECT_EQ(ram[0x40 + 2 * k] | ram[0x41 + 2 * k] << 8, bg(k)) << k;
        EXPECT_EQ(ram[0x80 + 2 * k] | ram[0x81 + 2 * k] << 8, obj(k)) << k;
    }
    int w = 0, h = 0;
    const auto pic = read_png(tmp.file("color.png"), w, h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 144);
    const auto at = [&](int x, int y) { return pic[std::size_t(y * w + x)]; };
    for (unsigned row = 0; row < 8; row++) {
        SCOPED_TRACE(row);
        const int y = int(8 * row);
        for (unsigned c = 0; c < 4; c++) EXPECT_EQ(at(int(8 * c + 4), y + 4), rgb555(bg(4 * row + c))) << c;
        EXPECT_EQ(at(36, y + 4), rgb555(bg(4 * row + 2)));  // tile 6 of bank 1
        EXPECT_EQ(at(47, y), rgb555(bg(4 * row + 3)));      // X flip
        EXPECT_EQ(at(40, y), rgb555(bg(4 * row)));
        EXPECT_EQ(at(48, y + 7), rgb555(bg(4 * row + 3)));  // Y flip
        EXPECT_EQ(at(63, y + 7), rgb555(bg(4 * row + 3)));  // both
        EXPECT_EQ(at(66, y + 4), rgb555(bg(4 * row + 3)));  // the background's priority over a sprite
        for (unsigned c = 1; c < 4; c++)                    // over colour 0 the sprite shows
            EXPECT_EQ(at(int(72 + 2 * c - 2 + (c == 3)), y + 4), rgb555(obj(4 * row + c))) << c;
    }
    EXPECT_EQ(at(84, 4), rgb555(obj(2)));      // a sprite's tile from bank 1
    EXPECT_EQ(at(88, 4), rgb555(obj(4 + 1)));  // the lower entry on top
    EXPECT_EQ(at(93, 4), rgb555(obj(4 + 3)));

    // --gb-mono: the monochrome console, A = 0, no colour registers
    const ProgramRun m = run_triemu({"--headless", "--gb-mono", "--frames", "12", "--dump-ram", tmp.file("mono.bin"), image});
    ASSERT_EQ(m.status, 0) << m.out;
    const Bytes mono = read_file(tmp.file("mono.bin"));
    ASSERT_EQ(mono.size(), 8192u);
    EXPECT_EQ(mono[0x13], 0x00);
    EXPECT_EQ(mono[0x00], 0x77);  // one work RAM bank: the last write stays
}

// Our program tests/roms/gb/gb_mbc5.s, its two banks followed by banks 2-256, each with its
// number at $0200 of the bank: an 8 MB header over a file of 257 banks.
TEST_F(GbPrograms, OurMbc5ProgramSelectsBank0Bank256AndRamBank15) {
    TempDir tmp;
    Bytes img = read_file(std::string(TRIEMU_ROMS_DIR) + "/gb/gb_mbc5.gb");
    ASSERT_EQ(img.size(), 32768u);
    for (int b = 2; b <= 256; b++) {
        Bytes bank(16384, uint8_t(b));
        bank[0x200] = uint8_t(b);
        bank[0x201] = uint8_t(b >> 8);
        img.insert(img.end(), bank.begin(), bank.end());
    }
    const std::string image = tmp.file("mbc5.gb");
    ASSERT_TRUE(write_file(image, img));
    const ProgramRun r = run_triemu({"--headless", "--frames", "5", "--dump-ram", tmp.file("ram.bin"), image});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes ram = read_file(tmp.file("ram.bin"));
    ASSERT_EQ(ram.size(), 8192u);
    EXPECT_EQ(Bytes(ram.begin(), ram.begin() + 8), (Bytes{1, 0, 0, 0, 0, 1, 17, 0}));  // banks 1, 0, 256, 274 = 17
    for (int i = 0; i < 16; i++) EXPECT_EQ(ram[0x10 + std::size_t(i)], i ^ 0x5A) << "RAM bank " << i;
    EXPECT_EQ(ram[0x20], 0xFF);  // RAM disabled
    EXPECT_EQ(ram[0x21], 0x55);
}

// Our program tests/roms/gb/gb_mbc3.s: the clock's day carry, latch and halt over 540
// frames of emulated time; its battery file ends with the clock's 48 bytes, as they stood
// at the end of the run.
TEST_F(GbPrograms, OurMbc3ProgramSeesTheClocksLatchHaltAndDayCarry) {
    TempDir tmp;
    const std::string image = tmp.file("clock.gb");
    std::filesystem::copy_file(std::string(TRIEMU_ROMS_DIR) + "/gb/gb_mbc3.gb", image);
    const ProgramRun r = run_triemu({"--headless", "--frames", "560", "--dump-ram", tmp.file("ram.bin"), image});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes ram = read_file(tmp.file("ram.bin"));
    ASSERT_EQ(ram.size(), 8192u);
    EXPECT_EQ(Bytes(ram.begin(), ram.begin() + 16),
              (Bytes{0, 0, 0, 0, 0x80, 0, 0, 2, 2, 0xC0, 0x33, 0, 0, 0, 0, 0x55}));
    const Bytes sav = read_file(tmp.file("clock.sav"));
    ASSERT_EQ(sav.size(), 32768u + 48u);
    const uint8_t* clock = sav.data() + 32768;
    EXPECT_EQ(clock[0], 2);      // seconds, halted
    EXPECT_EQ(clock[16], 0xC0);  // day high: halt and carry
    EXPECT_EQ(clock[20 + 16], 0xC0);
    EXPECT_EQ(Bytes(clock + 40, clock + 48), Bytes(8, 0));  // no wall clock headless
}

// XOR A; LDH ($44),A; JR -4 at $0100: LY is written back to 0 before it ever reaches 144,
// so the LCD never ends a frame. The frame still ends once a frame's worth of slices has
// run without one: the host is polled (frames counted, keys seen), pictures are shown and
// the sound frames go out.
TEST_F(GbPrograms, AProgramThatHoldsLyStillEndsItsFrames) {
    TempDir tmp;
    std::vector<uint8_t> img(32768, 0);
    const uint8_t loop[] = {0xAF, 0xE0, 0x44, 0x18, 0xFC};
    std::copy(std::begin(loop), std::end(loop), img.begin() + 0x100);
    const std::string image = tmp.file("holdly.gb");
    ASSERT_TRUE(write_file(image, img));

    HeadlessPlatform hp{HeadlessOptions{}};
    platform_install(&hp);
    ASSERT_EQ(host_open(), 0);
    emu.rom_path = image;
    testing::internal::CaptureStdout();
    ASSERT_EQ(emu_open_file(), 0);
    settings.frame_skip_choice = settings.frame_skip = 0;
    gb.cpu.cycles_left = gb.cpu.cycles_per_slice;
    for (int i = 0; i < 10 * 154 * 12 + 10; i++) {
        gb_cpu_execute();
        gb_cpu_slice_end();
    }
    emu_close();
    testing::internal::GetCapturedStdout();
    host_close();
    platform_install(nullptr);
    ASSERT_EQ(hp.frame_count(), 10);
    EXPECT_EQ(hp.presented(), 10);

    // through the whole program: a scripted Esc quits, and the sound of every frame is written
    ASSERT_TRUE(write_file(tmp.file("keys.txt"), std::string("40 0 Esc\n")));
    const ProgramRun r = run_triemu({"--headless", "--input", tmp.file("keys.txt"), "--wav", tmp.file("out.wav"), image});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_GE(read_file(tmp.file("out.wav")).size(), 44u + 32u * AUDIO_FRAME_PAIRS * 4);
}

// A 32 KB image whose loop keeps writing what the slice ends look at, each write at a
// phase that moves with B: TAC (the timer off, or on at a step every 1024 or 16 clocks),
// IE off, a timer request in IF and IE on again (the request entered at the slice end after
// that write), LCDC's sprite bit; it reads STAT, LY and TIMA into a trace through work RAM.
// VBlank and the timer are counted in high RAM, the timer's handler ending with RETI from
// interrupts off.
std::vector<uint8_t> io_churn_program() {
    std::vector<uint8_t> img(32768, 0);
    const std::vector<uint8_t> main = {
        0xF3,                    // DI
        0x31, 0xFE, 0xDF,        // LD SP,$DFFE
        0x21, 0x00, 0xC0,        // LD HL,$C000
        0x3E, 0x91, 0xE0, 0x40,  // LD A,$91; LDH ($40),A
        0xFB,                    // EI
        // loop ($010C)
        0x04,                    // INC B
        0x78, 0xE6, 0x07,        // LD A,B; AND 7
        0x4F, 0x0C,              // LD C,A; INC C
        0x0D, 0x20, 0xFD,        // DEC C; JR NZ,-3
        0xF0, 0x41, 0x22,        // LDH A,($41); LD (HL+),A
        0xF0, 0x44, 0x22,        // LDH A,($44); LD (HL+),A
        0xCB, 0xAC,              // RES 5,H: the trace stays in $C000-$DFFF
        0x78, 0xE6, 0x05,        // LD A,B; AND 5
        0xE0, 0x07,              // LDH ($07),A: TAC
        0xAF, 0xE0, 0xFF,        // XOR A; LDH ($FF),A: IE off
        0x3E, 0x04, 0xE0, 0x0F,  // LD A,4; LDH ($0F),A: a timer request
        0x78, 0x0F, 0xE6, 0x03,  // LD A,B; RRCA; AND 3
        0x3C, 0x4F,              // INC A; LD C,A
        0x0D, 0x20, 0xFD,        // DEC C; JR NZ,-3
        0xF0, 0x05, 0x22,        // LDH A,($05); LD (HL+),A
        0x3E, 0x05, 0xE0, 0xFF,  // LD A,5; LDH ($FF),A: VBlank and timer on
        0x78, 0xE6, 0x02, 0xF6, 0x91,  // LD A,B; AND 2; OR $91
        0xE0, 0x40,              // LDH ($40),A: LCDC
        0x18, 0xCA,              // JR loop
    };
    std::copy(main.begin(), main.end(), img.begin() + 0x100);
    // VBlank: LDH ($81) + 1
    const std::vector<uint8_t> vblank = {0xF5, 0xF0, 0x81, 0x3C, 0xE0, 0x81, 0xF1, 0xD9};
    std::copy(vblank.begin(), vblank.end(), img.begin() + 0x40);
    // timer: the word at $FF82 + 1 with interrupts off, and at every other entry a timer
    // request again, so that RETI turns them on with one waiting
    const std::vector<uint8_t> timer = {
        0xF5, 0xF3,              // PUSH AF; DI
        0xF0, 0x82, 0x3C, 0xE0, 0x82,  // LDH A,($82); INC A; LDH ($82),A
        0x20, 0x05,              // JR NZ,+5
        0xF0, 0x83, 0x3C, 0xE0, 0x83,  // LDH A,($83); INC A; LDH ($83),A
        0xF0, 0x82,              // LDH A,($82)
        0xE6, 0x01, 0x28, 0x04,  // AND 1; JR Z,+4
        0x3E, 0x04, 0xE0, 0x0F,  // LD A,4; LDH ($0F),A
    };
    // then 12 NOPs, past a slice end, and POP AF; RETI
    std::vector<uint8_t> timer_end(12, 0x00);
    timer_end.insert(timer_end.end(), {0xF1, 0xD9});
    std::copy(timer.begin(), timer.end(), img.begin() + 0x50);
    std::copy(timer_end.begin(), timer_end.end(), img.begin() + 0x50 + long(timer.size()));
    return img;
}

// Stops the run at the chosen frame end, as a request from the host would.
class StopAtFrame : public HeadlessPlatform {
public:
    StopAtFrame(long frames) : HeadlessPlatform(options()), frames_(frames) {}
    void frame_hook() override {
        settings.frame_skip_choice = settings.frame_skip = 0;
        HeadlessPlatform::frame_hook();
        if (++seen_ == frames_) machine_run.running = 0;
    }

private:
    static HeadlessOptions options() {
        HeadlessOptions o;
        o.audio = false;
        return o;
    }
    long frames_, seen_ = 0;
};

// The machine after a run: the CPU, the counters of the slice ends, the registers and RAM.
struct GbMachineState {
    GbCpu cpu;
    int32_t subline, obj_seen, prescale, slices;
    std::vector<uint8_t> lcd, io, wram;
    bool operator==(const GbMachineState& o) const {
        return cpu.pc == o.cpu.pc && cpu.sp == o.cpu.sp && cpu.a == o.cpu.a && cpu.bc == o.cpu.bc &&
               cpu.de == o.cpu.de && cpu.hl == o.cpu.hl && cpu.int_flags == o.cpu.int_flags &&
               cpu.int_disable == o.cpu.int_disable && cpu.cycles_left == o.cpu.cycles_left &&
               subline == o.subline && obj_seen == o.obj_seen && prescale == o.prescale && slices == o.slices &&
               lcd == o.lcd && io == o.io && wram == o.wram;
    }
};

GbMachineState machine_state() {
    return {gb.cpu,
            gb.lcd.subline,
            gb.lcd.obj_seen,
            gb.timer.prescale,
            gb.slices_without_frame_end,
            std::vector<uint8_t>(gb.lcd.regs, gb.lcd.regs + sizeof gb.lcd.regs),
            std::vector<uint8_t>(gb.mem.io_regs, gb.mem.io_regs + sizeof gb.mem.io_regs),
            std::vector<uint8_t>(gb.mem.wram, gb.mem.wram + GB_WRAM_SIZE)};
}

// `frames` frames of an image, by the run loop or one instruction and one slice end at a
// time; the pictures shown and the machine at the end.
std::pair<std::vector<uint32_t>, GbMachineState> run_frames(const std::string& image, long frames, bool stepped) {
    StopAtFrame hp(frames);
    platform_install(&hp);
    EXPECT_EQ(host_open(), 0);
    testing::internal::CaptureStdout();
    gb_power_on();
    const int opened = gb_open(image);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(opened, 0);
    emu.machine_type = MACHINE_GB;
    machine_run.resume = 0;
    if (stepped) {
        machine_run.running = -1;
        gb.cpu.cycles_left = gb.cpu.cycles_per_slice;
        while (machine_run.running != 0) {
            while (gb.cpu.cycles_left >= 0) gb_cpu_step();
            gb_cpu_slice_end();
        }
    } else {
        gb_run();
    }
    auto r = std::pair{hp.picture(), machine_state()};
    gb_close();
    host_close();
    platform_install(nullptr);
    return r;
}

// The run loop's budgets that hold several quiet slice ends end wherever a program writes
// what a slice end looks at, so it runs exactly as one instruction and one slice end at a
// time does: our program that keeps writing such registers, and the combined CPU test
// program of the shared programs folder.
TEST_F(GbPrograms, TheRunLoopRunsAsSliceBySlice) {
    TempDir tmp;
    std::vector<std::string> images = {tmp.file("churn.gb")};
    ASSERT_TRUE(write_file(images[0], io_churn_program()));
    const std::string dir = shared_roms_dir();
    if (!dir.empty()) images.push_back(dir + "/gb/blargg/cpu_instrs/cpu_instrs.gb");
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        const auto run = run_frames(image, 120, false), stepped = run_frames(image, 120, true);
        EXPECT_TRUE(run.first == stepped.first);
        EXPECT_TRUE(run.second == stepped.second);
        if (image == images[0]) {
            EXPECT_GT(gb.mem.io_regs[0x181], 50);  // VBlank entries (some lost to the IF writes)
            EXPECT_GT(gb.mem.io_regs[0x182] | gb.mem.io_regs[0x183] << 8, 1000);  // timer entries
        }
    }
}

// Our mixed benchmark program (tests/roms/gb/gb_mix.s) stepped one instruction at a time
// and run by the threaded chain in slices of two sizes, over the same clocks: the same
// registers, work RAM and high RAM at the end, and the pass count has gone round.
TEST_F(GbPrograms, OurMixedProgramEndsAlikeSteppedAndThreaded) {
    testing::internal::CaptureStdout();
    const int opened = gb_open(std::string(TRIEMU_ROMS_DIR) + "/gb/gb_mix.gb");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(opened, 0);
    constexpr int32_t BUDGET = 3'000'000;
    struct End {
        GbCpu cpu;
        std::vector<uint8_t> wram, hram;
    };
    const auto end = [] {
        return End{gb.cpu, std::vector<uint8_t>(gb.mem.wram, gb.mem.wram + GB_WRAM_SIZE),
                   std::vector<uint8_t>(gb.mem.io_regs + 0x180, gb.mem.io_regs + 0x1FF)};
    };
    gb_cpu_reset();
    gb.cpu.cycles_left = BUDGET - 1;
    long steps = 0;
    while (gb.cpu.cycles_left >= 0) {
        gb_cpu_step();
        steps++;
    }
    const End stepped = end();
    EXPECT_GT(steps, BUDGET / 12);
    EXPECT_GE(stepped.hram[0] | stepped.hram[1] << 8, 350);  // about 7800 clocks a pass
    for (const int32_t slice : {1000, 37}) {
        SCOPED_TRACE(slice);
        gb_cpu_reset();
        gb.cpu.cycles_left = -1;
        for (int32_t spent = 0; spent < BUDGET; spent += slice) {
            gb.cpu.cycles_left += std::min(slice, BUDGET - spent);
            gb_cpu_execute();
        }
        const End threaded = end();
        const GbCpu &s = stepped.cpu, &t = threaded.cpu;
        EXPECT_EQ(t.pc, s.pc);
        EXPECT_EQ(t.sp, s.sp);
        EXPECT_EQ(t.a, s.a);
        EXPECT_EQ(t.bc, s.bc);
        EXPECT_EQ(t.de, s.de);
        EXPECT_EQ(t.hl, s.hl);
        EXPECT_EQ(gb_cpu_pack_f(), uint8_t((s.z_value == 0 ? 0x80 : 0) | (s.flag_n ? 0x40 : 0) |
                                           (s.flag_h ? 0x20 : 0) | (s.flag_c ? 0x10 : 0)));
        EXPECT_EQ(t.cycles_left, s.cycles_left);
        EXPECT_TRUE(threaded.wram == stepped.wram);
        EXPECT_TRUE(threaded.hram == stepped.hram);
    }
    gb_close();
}

}  // namespace
