// FAMICOM machine: iNES loading, the memory map, the battery file, the I/O decode and
// the memory state block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "nes/mapper.h"
#include "nes/ppu.h"
#include "tests/nes_fixture.h"

namespace {

std::string capture_open(const TempDir& dir, const std::vector<uint8_t>& img, int* result,
                         const std::string& name = "t.nes") {
    testing::internal::CaptureStdout();
    *result = nes_open_image(dir, img, name);
    return testing::internal::GetCapturedStdout();
}

TEST(NesMachine, LoadingPrintsItsProgressAndMapsThePowerOnBanks) {
    TempDir dir;
    int r;
    const std::string out = capture_open(dir, nes_image(2, 1, 0x00), &r);
    ASSERT_EQ(r, 0);
    const std::string p = dir.file("t.nes");
    EXPECT_EQ(out, "Allocating RAM Bank\nAllocating VRAM Bank\n  Opening " + p +
                       "\n  Reading Header\n  Allocate 2 x 16k ROM Bank .. Ok\n  Allocate 1 x 8k VROM Bank . Ok\n"
                       "  Closing " + p + "\nMapping Memory ( Type 0 )\n");
    EXPECT_EQ(nes_peek(0x8000), 0);
    EXPECT_EQ(nes_peek(0xC000), 1);
    EXPECT_EQ(nes.mem.chr_pages[0][0], 0x80);
    // the fetch slack of bank 0 holds the first bytes of bank 1
    EXPECT_EQ(nes.mem.prg_banks[0][16384], 1);
    nes_close();

    // one 16 KB bank shows at both slots; no CHR ROM means pattern RAM
    ASSERT_EQ(nes_open_image(dir, nes_image(1, 0, 0x00)), 0);
    EXPECT_EQ(nes.mem.pages[16], nes.mem.pages[24]);
    EXPECT_EQ(nes.mem.chr_pages[0], nes.mem.chr_ram);
    // mappers 1, 2 and 4 put the last bank at $C000
    nes_close();
    ASSERT_EQ(nes_open_image(dir, nes_image(4, 0, 0x20)), 0);
    EXPECT_EQ(nes_peek(0xC000), 3);
    nes_close();
}

// Opening a game resets each part's reset-at-open section and keeps what is carried over
// (the name tables and palette, the sprite table); power-on clears both.
TEST(NesMachine, OpenResetsItsSectionsAndPowerOnClearsTheCarriedOver) {
    TempDir dir;
    testing::internal::CaptureStdout();
    ASSERT_EQ(nes_open_image(dir, nes_image(2, 0, 0x10)), 0);  // MMC1
    nes_ppu_write(0x2000, 0x84);
    nes_ppu_write(0x2005, 7);
    nes.ppu.mem[0x123] = 0x5A;
    nes.ppu.oam[9] = 0xA5;
    nes_mapper_write(0x8000, 1);
    nes.pad.bits = 0xFF;
    nes.line = 100;
    nes_close();
    const std::string second = dir.file("second.nes");
    ASSERT_TRUE(write_file(second, nes_image(1, 1, 0x00)));
    ASSERT_EQ(nes_open(second), 0);
    EXPECT_EQ(nes.ppu.ctrl, 0);
    EXPECT_EQ(nes.ppu.vram_step, 1);
    EXPECT_EQ(nes.ppu.scroll_x, 0);
    EXPECT_EQ(nes.ppu.scroll_latch, -1);
    EXPECT_EQ(nes.mapper.type, 0);
    EXPECT_EQ(nes.mapper.regs[MMC1_SHIFT], 0);
    EXPECT_EQ(nes.mapper.regs[MMC1_COUNT], 0);
    EXPECT_EQ(nes.pad.bits, 0);
    EXPECT_EQ(nes.line, -1);
    EXPECT_EQ(nes.ppu.mem[0x123], 0x5A);
    EXPECT_EQ(nes.ppu.oam[9], 0xA5);
    nes_power_on();
    EXPECT_EQ(nes.mem.ram, nullptr);
    EXPECT_EQ(nes.ppu.mem[0x123], 0);
    EXPECT_EQ(nes.ppu.oam[9], 0);
    EXPECT_EQ(nes.ppu.palette, nes.ppu.mem + 0x1F00);
    testing::internal::GetCapturedStdout();
}

TEST(NesMachine, BrokenImagesAreRefused) {
    TempDir dir;
    auto cut = [](std::vector<uint8_t> v, std::size_t n) {
        v.resize(v.size() - n);
        return v;
    };
    std::vector<uint8_t> not_ines = nes_image(1, 0, 0);
    not_ines[3] = 0x1B;
    const struct {
        const char* name;
        std::vector<uint8_t> img;
        const char* says;  // the output ends with this
    } cases[] = {
        {"not iNES", not_ines, "  Reading Header\n"},
        // a short bank fails silently: the progress line stays as far as it got
        {"short PRG", cut(nes_image(2, 0, 0), 1), "  Allocate 2 x 16k ROM Bank ."},
        {"short CHR", cut(nes_image(1, 2, 0), 1), "  Allocate 2 x 8k VROM Bank ."},
        {"short trainer", cut(nes_image(0, 0, 0x04), 0), "  Reading 512-byte trainer\n"},
        {"mapper 5", nes_image(1, 0, 0x50), "This mapper type is not supported\n"},
        {"no PRG bank", nes_image(0, 1, 0), "  The image has no PRG ROM\n"},
    };
    for (const auto& c : cases) {
        int r;
        const std::string out = capture_open(dir, c.img, &r);
        EXPECT_EQ(r, -1) << c.name;
        const std::string tail(c.says);
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), tail.size())), tail) << c.name << out;
        EXPECT_EQ(nes.mem.ram, nullptr) << c.name << ": a failed open closes the machine";
    }
}

TEST(NesMachine, TrainerTakesTheThirdSramPage) {
    TempDir dir;
    std::vector<uint8_t> img = nes_image(1, 0, 0x04);
    std::vector<uint8_t> trainer(512);
    for (int i = 0; i < 512; i++) trainer[std::size_t(i)] = uint8_t(i | 1);
    img.insert(img.begin() + 16, trainer.begin(), trainer.end());
    ASSERT_EQ(nes_open_image(dir, img), 0);
    EXPECT_EQ(nes_peek(0x7000), 1);
    EXPECT_EQ(nes_peek(0x71FF), 0xFF);
    EXPECT_EQ(nes_peek(0x7200), 0);
    nes.mem.sram[4096] = 0x55;
    EXPECT_EQ(nes_peek(0x7000), 1);
    EXPECT_EQ(nes_peek(0x7800), 0);  // fourth SRAM page as ever
    nes_close();
}

TEST(NesMachine, BatteryRamIsReadAtOpenAndWrittenAtClose) {
    TempDir dir;
    const std::vector<uint8_t> img = nes_image(1, 0, 0x02);
    const std::string sav = dir.file("game.sav");
    int r;
    capture_open(dir, img, &r, "game.nes");
    ASSERT_EQ(r, 0);
    EXPECT_EQ(nes.mem.sram[0], 0);  // no .sav yet: zeroed
    nes.mem.sram[0] = 0x12;
    nes.mem.sram[8191] = 0x34;
    testing::internal::CaptureStdout();
    nes_close();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Writing " + sav + "\n");
    std::vector<uint8_t> saved = read_file(sav);
    ASSERT_EQ(saved.size(), 8192u);
    EXPECT_EQ(saved[0], 0x12);
    const std::string out = capture_open(dir, img, &r, "game.nes");
    ASSERT_EQ(r, 0);
    EXPECT_NE(out.find("  Reading " + sav + "\n"), std::string::npos);
    EXPECT_EQ(nes_peek(0x6000), 0x12);
    EXPECT_EQ(nes_peek(0x7FFF), 0x34);
    nes_close();
    // a short battery file fails the open, and a failed open writes none
    saved.resize(100);
    ASSERT_TRUE(write_file(sav, saved));
    capture_open(dir, img, &r, "game.nes");
    EXPECT_EQ(r, -1);
    EXPECT_EQ(read_file(sav).size(), 100u);
}

TEST(NesMachine, IoDecodeAnswersOnlyTheChipRegisters) {
    TempDir dir;
    ASSERT_EQ(nes_open_image(dir, nes_image(1, 0, 0)), 0);
    nes_io_write(0x2006, 0x21);
    nes_io_write(0x2006, 0x00);
    nes_io_write(0x2007, 0x77);
    EXPECT_EQ(nes.ppu.mem[0x100], 0x77);
    // $2008-$3FFF are no mirrors here
    nes_io_write(0x2008, 0x80);
    nes_io_write(0x3FFF, 0x80);
    EXPECT_EQ(nes.ppu.ctrl, 0);
    EXPECT_EQ(nes_io_read(0x2008), 0);
    EXPECT_EQ(nes_io_read(0x3FFF), 0);
    EXPECT_EQ(nes_io_read(0x4015), 0xFF);
    EXPECT_EQ(nes_io_read(0x4017), 0x80);
    EXPECT_EQ(nes_io_read(0x4018), 0);
    EXPECT_EQ(nes_io_read(0x5FFF), 0);
    // sprite DMA from page $03: work RAM $0300-$03FF
    for (int i = 0; i < 256; i++) nes.mem.ram[0x300 + i] = uint8_t(255 - i);
    nes_io_write(0x4014, 0x03);
    EXPECT_EQ(nes.ppu.oam[0], 255);
    EXPECT_EQ(nes.ppu.oam[255], 0);
    nes_close();
}

TEST(NesMachine, StateRestoresEveryPageAndSavesTheSameBytesTwice) {
    TempDir dir;
    std::vector<uint8_t> img = nes_image(8, 4, 0x44);  // mapper 4 with a trainer
    img.insert(img.begin() + 16, 512, 0xAB);
    ASSERT_EQ(nes_open_image(dir, img), 0);
    nes_mapper_write(0x8000, 0x06);
    nes_mapper_write(0x8001, 0x05);  // 8 KB bank 5 at $8000
    nes_mapper_write(0x8000, 0x02);
    nes_mapper_write(0x8001, 0x09);  // CHR 1 KB page 9 copied into pattern RAM
    nes.mem.ram[0x10] = 0x99;
    uint8_t* before[32];
    std::memcpy(before, nes.mem.pages, sizeof before);
    uint8_t* chr_before[2] = {nes.mem.chr_pages[0], nes.mem.chr_pages[1]};
    const std::vector<uint8_t> state = nes_state_bytes();
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(nes_state_bytes(), state);

    nes_reset();
    nes.mem.ram[0x10] = 0;
    ASSERT_EQ(nes_load_state_bytes(state), 0);
    for (int i = 0; i < 32; i++) EXPECT_EQ(nes.mem.pages[i], before[i]) << "page " << i;
    EXPECT_EQ(nes.mem.chr_pages[0], chr_before[0]);
    EXPECT_EQ(nes.mem.chr_pages[1], chr_before[1]);
    EXPECT_EQ(nes.mem.ram[0x10], 0x99);
    EXPECT_EQ(nes_peek(0x8000), 2);  // bank 5 = the second half of 16 KB bank 2
    EXPECT_EQ(nes_peek(0x7000), 0xAB);
    nes_close();
}

// The page numbers of the memory block stand after its tag and three 2 KB / 8 KB blocks.
TEST(NesMachine, StatePageNumbersThatNameNoMemoryKeepThePage) {
    TempDir dir;
    ASSERT_EQ(nes_open_image(dir, nes_image(2, 1, 0)), 0);
    std::vector<uint8_t> state = nes_state_bytes();
    const std::string tag = "FAMICOM Memory";
    const std::size_t at = std::search(state.begin(), state.end(), tag.begin(), tag.end()) - state.begin();
    ASSERT_LT(at, state.size());
    const std::size_t pages = at + tag.size() + 2048 + 8192 + 8192;
    auto put = [&](int index, uint32_t n) {
        for (int b = 0; b < 4; b++) state[pages + std::size_t(index) * 4 + std::size_t(b)] = uint8_t(n >> (8 * b));
    };
    put(0, 2052);       // RAM page 4: past the end of the 8 KB RAM block
    put(16, 5 * 8);     // PRG bank 5 does not exist
    put(24, 0xFFFFFFFF);
    put(32, 600);       // pattern page past the list
    put(12, 2057);      // a real SRAM page, taken
    uint8_t* before[32];
    std::memcpy(before, nes.mem.pages, sizeof before);
    uint8_t* chr0 = nes.mem.chr_pages[0];
    ASSERT_EQ(nes_load_state_bytes(state), 0);
    EXPECT_EQ(nes.mem.pages[0], before[0]);
    EXPECT_EQ(nes.mem.pages[16], before[16]);
    EXPECT_EQ(nes.mem.pages[24], before[24]);
    EXPECT_EQ(nes.mem.chr_pages[0], chr0);
    EXPECT_EQ(nes.mem.pages[12], nes.mem.sram + 2048);
    nes_close();
}

// A state may map the last page of the RAM or trainer block (numbers 2051 and 2067)
// anywhere: an instruction at its last byte is fetched 4 bytes at once, inside the
// block's slack (AddressSanitizer catches a read past it). The line number -2, between
// two frames, loads as itself.
TEST(NesMachine, StateMayMapTheLastPageOfTheRamAndTrainerBlocks) {
    TempDir dir;
    std::vector<uint8_t> img = nes_image(2, 1, 0x04);
    img.insert(img.begin() + 16, 512, 0);  // the trainer
    ASSERT_EQ(nes_open_image(dir, img), 0);
    ASSERT_NE(nes.mem.trainer, nullptr);
    std::vector<uint8_t> state = nes_state_bytes();
    const std::string tag = "FAMICOM Memory";
    const std::size_t at = std::search(state.begin(), state.end(), tag.begin(), tag.end()) - state.begin();
    ASSERT_LT(at, state.size());
    const std::size_t pages = at + tag.size() + 2048 + 8192 + 8192;
    auto put = [&](std::size_t offset, uint32_t n) {
        for (int b = 0; b < 4; b++) state[offset + std::size_t(b)] = uint8_t(n >> (8 * b));
    };
    put(pages + 13 * 4, 2051);  // $6800: RAM page 3
    put(pages + 15 * 4, 2067);  // $7800: trainer page 3
    put(18 + 12, uint32_t(-2));  // nes.line, the fourth word after the head tag
    ASSERT_EQ(nes_load_state_bytes(state), 0);
    EXPECT_EQ(nes.line, -2);
    EXPECT_EQ(nes.mem.pages[13], nes.mem.ram + 3 * 2048);
    EXPECT_EQ(nes.mem.pages[15], nes.mem.trainer + 3 * 2048);
    for (uint16_t pc : {uint16_t(0x6FFF), uint16_t(0x7FFF)}) {
        nes.cpu.pc = pc;
        nes.cpu.cycles_left = 0;
        nes_cpu_execute();  // BRK in the zeroed block
        EXPECT_EQ(nes.cpu.pc, nes_peek(0xFFFE) | nes_peek(0xFFFF) << 8);
    }
    nes_close();
}

TEST(NesMachine, StateTagsAreChecked) {
    TempDir dir;
    ASSERT_EQ(nes_open_image(dir, nes_image(1, 0, 0)), 0);
    std::vector<uint8_t> state = nes_state_bytes();
    state[0] = 'X';
    testing::internal::CaptureStdout();
    EXPECT_EQ(nes_load_state_bytes(state), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Tag Error FAMICOM State File\n");
    nes_close();
}

// The whole program headless: detection, open, frames, and the 2 KB work RAM dump.
TEST(NesMachine, RunsHeadlessAndDumpsItsWorkRam) {
    TempDir dir;
    // $8000: INC $0300 (absolute, through the page map); JMP $8000
    const std::vector<uint8_t> img = nes_image(1, 0, 0x00, [](std::vector<uint8_t>& rom) {
        const uint8_t code[] = {0xEE, 0x00, 0x03, 0x4C, 0x00, 0x80};
        std::copy(code, code + 6, rom.begin());
        nes_set_vector(rom, 1, 0xFFFC, 0x8000);
    });
    ASSERT_TRUE(write_file(dir.file("loop.nes"), img));
    const ProgramRun r = run_triemu({"--headless", "--frames", "2", "--dump-ram", dir.file("ram.bin"),
                                     dir.file("loop.nes")});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  Type = 2\n"), std::string::npos) << r.out;
    const std::vector<uint8_t> ram = read_file(dir.file("ram.bin"));
    ASSERT_EQ(ram.size(), 2048u);
    EXPECT_NE(ram[0x300], 0);
}

}  // namespace

namespace {

// Header bytes 7-15 on top of an image of `prg` 16 KB banks and `chr` 8 KB banks.
std::vector<uint8_t> with_header(std::vector<uint8_t> img, std::initializer_list<std::pair<int, uint8_t>> bytes) {
    for (const auto& [at, v] : bytes) img[std::size_t(at)] = v;
    return img;
}

// Byte 7's high nibble is the mapper's, unless bytes 12-15 are not zero (an old tool's
// text); NES 2.0 (byte 7 bits 2-3 = 2) adds bits 8-11 and the submapper in byte 8, size
// high nibbles in byte 9 (the exponent form with $F) and the RAM sizes in bytes 10-11.
TEST(NesMachine, HeaderMapperNumberAndNes2Sizes) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        int mapper, submapper, prg, chr, wram;  // wram: RAM at $6000
        std::size_t chr_ram;
    };
    const Case cases[] = {
        {"iNES: byte 7 gives mapper 34", with_header(nes_image(2, 0, 0x20), {{7, 0x20}}), 34, 0, 2, 0, 1, 8192},
        {"iNES: text in 7-15 leaves byte 6 alone",
         with_header(nes_image(2, 0, 0x20), {{7, 'D'}, {8, 'i'}, {12, 'D'}, {13, 'u'}, {14, 'd'}, {15, 'e'}}), 2, 0, 2,
         0, 1, 8192},
        {"iNES: mapper 30 gets 32 KB of pattern RAM", with_header(nes_image(2, 0, 0xE0), {{7, 0x10}}), 30, 0, 2, 0, 1,
         32768},
        {"NES 2.0: submapper, no RAM", with_header(nes_image(2, 0, 0x70), {{7, 0x08}, {8, 0x20}}), 7, 2, 2, 0, 0, 8192},
        {"NES 2.0: 8 KB of RAM, 32 KB CHR RAM",
         with_header(nes_image(2, 0, 0xE0), {{7, 0x18}, {10, 0x07}, {11, 0x09}}), 30, 0, 2, 0, 1, 32768},
        {"NES 2.0: battery RAM", with_header(nes_image(2, 0, 0x12), {{7, 0x08}, {10, 0x70}}), 1, 0, 2, 0, 1, 8192},
        {"NES 2.0: exponent form, 2^15 bytes of PRG", with_header(nes_image(2, 1, 0x00), {{4, 15 << 2}, {7, 0x08}, {9, 0x0F}}),
         0, 0, 2, 1, 0, 8192},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        int r;
        capture_open(dir, k.img, &r);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(nes.mapper.type, k.mapper);
        EXPECT_EQ(nes.mem.submapper, k.submapper);
        EXPECT_EQ(nes.mem.prg_count, k.prg);
        EXPECT_EQ(nes.mem.chr_count, k.chr);
        EXPECT_EQ(nes.mem.chr_ram_size, k.chr_ram);
        // RAM keeps a store; without it $6000 reads its high byte and the store is lost
        nes.cpu.a = 0x5A;
        nes.cpu.pc = 0x0300;
        const uint8_t sta[] = {0x8D, 0x00, 0x60, 0xAD, 0x00, 0x60};  // STA $6000; LDA $6000
        std::copy(std::begin(sta), std::end(sta), nes.mem.ram + 0x300);
        nes.cpu.cycles_left = 5;
        nes_cpu_execute();
        EXPECT_EQ(nes.cpu.a, k.wram ? 0x5A : 0x60);
        nes_close();
    }
}

// What does not fit: sizes longer than the file (the reason on stderr, the progress lines
// as before), a size that is no whole number of banks, an unknown mapper number.
TEST(NesMachine, HeadersThatDoNotFitAreRefusedWithTheReason) {
    TempDir dir;
    const struct {
        const char* name;
        std::vector<uint8_t> img;
        const char* says;  // on stderr; empty: the unsupported mapper line on stdout
    } cases[] = {
        {"a bank short", with_header(nes_image(2, 0, 0x00), {{4, 3}}), "the header asks for 49168 bytes"},
        {"NES 2.0 size high nibble", with_header(nes_image(2, 0, 0x00), {{7, 0x08}, {9, 0x01}}),
         "asks for 258 PRG and 0 CHR banks; at most 256"},
        {"NES 2.0 exponent of 8 KB PRG", with_header(nes_image(2, 0, 0x00), {{4, 13 << 2}, {7, 0x08}, {9, 0x0F}}),
         "no whole number"},
        {"NES 2.0 mapper 256", with_header(nes_image(2, 0, 0x00), {{7, 0x08}, {8, 0x01}}), ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        int r;
        testing::internal::CaptureStderr();
        const std::string out = capture_open(dir, k.img, &r);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, -1);
        if (*k.says) {
            EXPECT_NE(err.find(k.says), std::string::npos) << err;
        } else {
            EXPECT_NE(out.find("Mapping Memory ( Type 256 )\nThis mapper type is not supported"), std::string::npos)
                << out;
        }
    }
}

}  // namespace
