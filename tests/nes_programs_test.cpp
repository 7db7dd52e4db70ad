// The FAMICOM against programs written by others: the nestest trace, the blargg
// suites that report through $6000 (status at $6000, $DE $B0 $61 at $6001, text at
// $6004) and example programs against reference pictures. Our core pushes the status
// byte with bit 5 clear, keeps decimal mode, clears D on BRK and takes a (zp,X)
// pointer's high byte from $0100 at $FF; the PPU keeps VBlank set until line -1, has no
// $2007 read buffer, reads 0 from $3000-$3EFF, and the MMC3 counter counts lines.
// Programs that check those are known failures, listed with the result they give, so a
// change either way shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/nes_fixture.h"

namespace {

std::string shared_nes(const std::string& rel) {
    const std::string dir = shared_roms_dir();
    return dir.empty() ? "" : dir + "/nes/" + rel;
}

bool open_quietly(const std::string& path) {
    emu.machine_type = MACHINE_NES;
    testing::internal::CaptureStdout();
    nes_power_on();
    const int r = nes_open(path);
    testing::internal::GetCapturedStdout();
    return r == 0;
}

// nestest in automation mode: PC = $C000, A X Y 0, P $24, S $FD; lines 1-5003 use the
// documented opcodes only. P is compared with bit 5 set and B ignored, as the log shows
// them. Known: at line 73 the log expects PLA to see bit 5 of the byte PHP pushed.
TEST(NesPrograms, NestestTraceMatchesUpToTheKnownDivergence) {
    constexpr int FIRST_DIFFERENT_LINE = 73;
    const std::string rom = shared_nes("cpu/nestest.nes");
    if (rom.empty()) GTEST_SKIP() << "shared ROM folder missing";
    std::ifstream log(shared_nes("cpu/nestest.log"));
    ASSERT_TRUE(log.good());
    ASSERT_TRUE(open_quietly(rom));
    nes.cpu.pc = 0xC000;
    nes.cpu.s = 0xFD;
    nes.cpu.flag_b = 0;
    std::string line;
    int first_diff = 0;
    for (int n = 1; n <= 5003 && std::getline(log, line); n++) {
        const std::size_t r = line.find("A:");
        ASSERT_NE(r, std::string::npos);
        const std::string want = line.substr(0, 4) + " " + line.substr(r, 25);
        char got[64];
        std::snprintf(got, sizeof got, "%04X A:%02X X:%02X Y:%02X P:%02X SP:%02X", nes.cpu.pc, nes.cpu.a,
                      nes.cpu.x, nes.cpu.y, (nes_cpu_pack_p() | 0x20) & 0xEF, nes.cpu.s);
        if (want != got) {
            first_diff = n;
            break;
        }
        nes.cpu.cycles_left = 0;  // exactly one instruction
        nes_cpu_execute();
    }
    EXPECT_EQ(first_diff, FIRST_DIFFERENT_LINE);
    nes_close();
}

struct BlarggCase {
    const char* program;
    int frames;         // enough for the final status
    int status;         // $6000 at the end: 0 passed
    const char* text;   // expected in the report at $6004
    const char* known;  // why a known failure fails; null for a pass
};

const BlarggCase BLARGG[] = {
    {"cpu/instr_misc/01-abs_x_wrap.nes", 60, 0, "Passed", nullptr},
    {"cpu/instr_misc/02-branch_wrap.nes", 60, 0, "Passed", nullptr},
    {"cpu/instr_test-v5/official_only.nes", 200, 1, "PHP should set bits 4 and 5 on stack", "pushed bit 5"},
    {"cpu/instr_test-v5/rom_singles/01-basics.nes", 200, 3, "PHP should set bits 4 and 5", "pushed bit 5"},
    {"cpu/instr_test-v5/rom_singles/03-immediate.nes", 400, 1, "69 ADC #n", "decimal mode, bit 5"},
    {"cpu/instr_test-v5/rom_singles/08-ind_x.nes", 400, 1, "A1 LDA (z,X)", "pointer at $FF, bit 5"},
    {"cpu/instr_test-v5/rom_singles/15-brk.nes", 200, 1, "00 BRK", "BRK clears D, bit 5"},
    {"cpu/cpu_reset/ram_after_reset.nes", 300, 0, "Passed", nullptr},
    {"cpu/cpu_reset/registers.nes", 300, 2, "At power A,X,Y=0 P=$34 S=$FD", "reset sets S = $FF, bit 5"},
    {"ppu/oam/oam_read.nes", 100, 0, "Passed", nullptr},
    {"ppu/oam/oam_stress.nes", 100, 1, "Failed", "sprite memory as plain 256 bytes"},
    {"ppu/ppu_vbl_nmi/01-vbl_basics.nes", 100, 3, "Reading VBL flag should clear it", "VBlank stays until line -1"},
    // the counter is ticked once per line, not by the pattern address line
    {"mapper/mmc3_test_2/1-clocking.nes", 100, 3, "Should decrement when A12 is toggled via PPUADDR", "line counter"},
    {"mapper/mmc3_test_2/2-details.nes", 100, 2, "Counter isn't working when reloaded with 255", "line counter"},
    {"mapper/mmc3_test_2/5-MMC3.nes", 100, 2, "Should reload and set IRQ every clock when reload is 0", "line counter"},
};

TEST(NesPrograms, BlarggSuitesReportThroughSram) {
    if (shared_roms_dir().empty()) GTEST_SKIP() << "shared ROM folder missing";
    for (const BlarggCase& c : BLARGG) {
        SCOPED_TRACE(c.program);
        ASSERT_TRUE(open_quietly(shared_nes(c.program)));
        int f = 0, reset_at = -1;
        for (; f < c.frames; f++) {
            nes_run_frames(1);
            if (nes.mem.sram[1] != 0xDE || nes.mem.sram[2] != 0xB0 || nes.mem.sram[3] != 0x61) continue;
            if (nes.mem.sram[0] < 0x80) break;
            // $81 asks for the reset button, at least 100 ms later
            if (nes.mem.sram[0] == 0x81 && reset_at < 0) reset_at = f + 6;
            if (f == reset_at) {
                nes_reset();
                reset_at = -1;
            }
        }
        const std::string text(reinterpret_cast<const char*>(nes.mem.sram) + 4);
        EXPECT_LT(f, c.frames) << "no final status";
        EXPECT_EQ(nes.mem.sram[0], c.status) << (c.known ? c.known : "") << "\n" << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        nes_close();
    }
}

// The $2007 read-buffer suite never reports. Its zero page keeps the test in progress at
// $5E, a mark per test at $0A + n (1 ran, 2 failed) and the failure count at $0B. Test
// $36 (reads of $3000-$3EFF mirror $2000-$2EFF) fails, then test $38 expects a palette
// read to leave the name-table byte under it in the buffer; without a buffer the next
// read returns the pattern byte at $0000. Its failure branch reuses test $36's exit,
// which waits for X = $2E while test $38 runs with X = $2F, so it restarts test $38 for
// ever. It reaches that loop by frame 27. Of the tests before it, 13 fail; those of the
// palette mirrors at $3F20-$3FFF and of CHR ROM ignoring writes pass.
TEST(NesPrograms, ReadBufferSuiteRetriesItsFailingTestForever) {
    const std::string rom = shared_nes("ppu/test_ppu_read_buffer.nes");
    if (rom.empty()) GTEST_SKIP() << "shared ROM folder missing";
    ASSERT_TRUE(open_quietly(rom));
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        testing::internal::CaptureStdout();  // its register probes print "PPU Error"
        nes_run_frames(60);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(nes.mem.sram) + 1, 3), "\xDE\xB0\x61");
        EXPECT_EQ(nes.mem.sram[0], 0x80) << "still running";
        const std::string text(reinterpret_cast<const char*>(nes.mem.sram) + 4);
        EXPECT_NE(text.find("Testing basic PPU memory I/O.\n"), std::string::npos) << text;
        EXPECT_EQ(nes.mem.ram[0x0A + 0x36], 2) << "mirror of $2000-$2EFF";
        EXPECT_EQ(nes.mem.ram[0x0A + 0x38], 2) << "buffer under the palette";
        EXPECT_EQ(nes.mem.ram[0x0B], 13) << "failures counted";
        EXPECT_EQ(nes.mem.ram[0x0A + 0x08], 1) << "palette mirror";
        EXPECT_EQ(nes.mem.ram[0x0A + 0x33], 1) << "palette mirror";
        EXPECT_TRUE(nes.mem.ram[0x5E] == 0x37 || nes.mem.ram[0x5E] == 0x38) << int(nes.mem.ram[0x5E]);
    }
    nes_close();
}

// Example programs of the common C library's MMC1 and MMC3 templates against the
// pictures another emulator showed at frame 600 (256 x 224: 8 lines cut at top and
// bottom). Compared: which pixels are lit, palette aside, left of `columns`.
struct PictureCase {
    const char* program;
    const char* input;  // headless input script
    int columns;
    const char* note;
};

const PictureCase PICTURES[] = {
    // the font shown is CHR page 2, which the program selects after two presses of Start
    {"homebrew/nesdoug/hello_mmc1", "200 8\n210 0\n300 8\n310 0\n", 256, "text rows and the face"},
    // the stars and boxes at the right are animated: the reference shows them as our
    // frame 596 does
    {"homebrew/nesdoug/hello_mmc3", "", 160, "text rows, bars and the round sprite"},
};

TEST(NesPrograms, TemplateExamplesShowTheirReferencePictures) {
    if (shared_roms_dir().empty()) GTEST_SKIP() << "shared ROM folder missing";
    for (const PictureCase& c : PICTURES) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        const std::string shot = dir.file("shot.png"), script = dir.file("input.txt");
        ASSERT_TRUE(write_file(script, std::string(c.input)));
        const ProgramRun r = run_triemu({"--headless", "--frames", "600", "--input", script, "--screenshot", shot,
                                         shared_nes(std::string(c.program) + ".nes")});
        ASSERT_EQ(r.status, 0) << r.out;
        NesPicture got, want;
        ASSERT_TRUE(nes_load_png(shot, got));
        ASSERT_TRUE(nes_load_png(shared_nes(std::string(c.program) + ".ref600.png"), want));
        ASSERT_EQ(got.width, 256);
        ASSERT_EQ(got.height, 240);
        ASSERT_EQ(want.width, 256);
        ASSERT_EQ(want.height, 224);
        int lit = 0, differ = 0;
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < c.columns; x++) {
                lit += want.lit(x, y);
                differ += got.lit(x, y + 8) != want.lit(x, y);
            }
        EXPECT_GT(lit, 1000) << c.note;
        EXPECT_EQ(differ, 0) << c.note;
    }
}

}  // namespace
