// Our HuC6280 test programs (tests/roms/cpu_*.s) run headless; each leaves its results
// in RAM and $A5 at offset $FF when it has finished.
#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

struct Expect {
    std::size_t offset;
    std::vector<uint8_t> bytes;
};

struct ProgramCase {
    const char* name;
    int frames;
    std::vector<Expect> expect;
};

const ProgramCase PROGRAMS[] = {
    // TAM/TMA on four banks: bank bytes, zero bank, mirror of bank 0, dropped store,
    // read-modify-write into the card, RAM at $6000, TMA #0, remap
    {"cpu_bank", 2, {{0x80, {0xB1, 0xB3, 0x00, 0x03, 0x00, 0x78, 0x00, 0x01, 0x5C, 0x77, 0xB1}}}},
    // 3 frames = 962 slice ends: the timer (reload 2) fired 137 times, the VDC's vertical
    // blank 3 times; the disable register, the counter after start, the TIMER status bit
    {"cpu_irq", 3, {{0x80, {137, 0, 3}}, {0x84, {0x01, 0x02, 0x04}}}},
    // the 64 KB TIN alone costs 393233 cycles, over three frames
    {"cpu_block", 6, {
        {0x200, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},   // TII
        {0x210, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},   // TDD
        {0x220, {0x0F, 0x00, 0x0E, 0x0F, 0x00}},                           // TIN, TIA
        {0x230, {0, 1, 0, 1, 0, 1, 0, 1, 0}},                              // TAI
        {0x80, {0x00, 0x3C}}}},                                             // card, 64 KB TIN
    {"cpu_set", 2, {{0x80, {0xFF, 0x01, 0x3C, 0xF0, 0x20, 0x04, 0x35, 0x15, 0x10, 0x02, 0x09,
                            0x80, 0x12, 0xC2}}}},
};

TEST(CpuPrograms, LeaveTheirResultsInRam) {
    for (const ProgramCase& p : PROGRAMS) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        const std::string dump = dir.file("ram.bin");
        const ProgramRun r = run_triemu({"--headless", "--frames", std::to_string(p.frames), "--dump-ram",
                                         dump, test_program(p.name)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("Undefined Instruction"), std::string::npos);
        EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
        const std::vector<uint8_t> ram = read_file(dump);
        ASSERT_EQ(ram.size(), 8192u);
        EXPECT_EQ(ram[0xFF], 0xA5) << "did not finish";
        for (const Expect& e : p.expect)
            EXPECT_EQ(std::vector<uint8_t>(ram.begin() + long(e.offset), ram.begin() + long(e.offset + e.bytes.size())),
                      e.bytes) << "at " << std::hex << e.offset;
    }
}

// The VDC status read in the IRQ1 handler shows the vertical-blank bit.
TEST(CpuPrograms, Irq1ComesFromTheVdc) {
    TempDir dir;
    const std::string dump = dir.file("ram.bin");
    run_triemu({"--headless", "--frames", "2", "--dump-ram", dump, test_program("cpu_irq")});
    const std::vector<uint8_t> ram = read_file(dump);
    ASSERT_EQ(ram.size(), 8192u);
    EXPECT_EQ(ram[0x82], 2);
    EXPECT_EQ(ram[0x83] & 0x02, 0x02);
}

}  // namespace
