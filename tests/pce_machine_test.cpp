// The HuCard loader and the physical memory map.
#include <gtest/gtest.h>

#include "control/emu.h"
#include "host/host.h"
#include "pce/cpu.h"
#include "pce/pce.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

namespace {

// Every bank holds its own number in every byte, so one read names the bank behind a
// pointer; bank 0 also carries the reset vector.
std::vector<uint8_t> numbered_card(int banks, bool header) {
    std::vector<uint8_t> img;
    if (header) {
        // The header is 512 zero bytes with the bank count in byte 0. It pushes each bank back by
        // 512, which is why the vector offsets below start from base.
        img.assign(512, 0);
        img[0] = uint8_t(banks);
    }
    for (int b = 0; b < banks; b++) img.insert(img.end(), 8192, uint8_t(b));
    const std::size_t base = header ? 512 : 0;
    // The vector is 0xE000, low byte first. Byte 0x1FFF is the only card byte that differs from
    // its bank number, so tests that identify a bank must read another offset.
    img[base + 0x1FFE] = 0x00;
    img[base + 0x1FFF] = 0xE0;
    return img;
}

struct Card : testing::Test {
    TempDir dir;
    HeadlessPlatform hp{HeadlessOptions{}};
    void SetUp() override {
        // TearDown undoes these steps in reverse order, so the platform, a member of this fixture,
        // is uninstalled before it is destroyed.
        platform_install(&hp);
        ASSERT_EQ(host_open(), 0);
        pce_power_on();
    }
    void TearDown() override {
        pce_close();
        host_close();
        platform_install(nullptr);
    }
    // A failed ASSERT in here returns from this helper only: the failure is recorded, but the
    // calling test carries on.
    void open(const std::vector<uint8_t>& img) {
        const std::string p = dir.file("card.pce");
        ASSERT_TRUE(write_file(p, img));
        testing::internal::CaptureStdout();
        const int r = pce_open(p);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(r, 0);
    }
};

TEST_F(Card, BanksMirrorsAndTheZeroBank) {
    for (bool header : {false, true}) {
        open(numbered_card(32, header));
        EXPECT_EQ(pce.mem.card_banks, 32);
        for (int b = 1; b < 32; b++) EXPECT_EQ(pce.mem.bank_table[b][100], b) << b;
        EXPECT_EQ(pce.mem.bank_table[32][100], 0);   // the zero bank
        EXPECT_EQ(pce.mem.bank_table[32], pce.mem.rom_banks[32]);
        // Pointers are compared because values could not tell these apart: byte 100 is 0 both in
        // card bank 0 and in the zero bank.
        for (int b : {33, 0x80, 0xF7, 0xF9, 0xFE}) EXPECT_EQ(pce.mem.bank_table[b], pce.mem.rom_banks[0]) << b;
        EXPECT_EQ(pce.mem.bank_table[0xF8], pce.mem.ram);
        EXPECT_EQ(pce.mem.bank_table[0xFF], pce.mem.io_buffer);
        pce_close();
    }
}

TEST_F(Card, SpareBytesContinueIntoTheNextCardBank) {
    open(numbered_card(3, false));
    // Index 8192 is the first byte past an 8 KB bank, so a read that runs over the end of bank 0
    // finds the start of bank 1.
    EXPECT_EQ(pce.mem.rom_banks[0][8192], 1);
    EXPECT_EQ(pce.mem.rom_banks[0][8195], 1);
    EXPECT_EQ(pce.mem.rom_banks[1][8192], 2);
    EXPECT_EQ(pce.mem.rom_banks[2][8192], 0);  // the last bank runs into zeros
    EXPECT_EQ(pce.mem.rom_banks[2][8195], 0);
}

TEST_F(Card, ResetRestoresTheInitialMappingAndKeepsTheCard) {
    open(numbered_card(4, false));
    // Page 7 holds bank 0, so card offset 0x1FFE appears at address 0xFFFE and the CPU starts at
    // the 0xE000 stored there.
    const uint8_t want[8] = {0xFF, 0xF8, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(pce.mem.mpr[i], want[i]);
    EXPECT_EQ(pce.cpu.pc, 0xE000);
    pce_map_page(2, 3);
    pce.mem.ram[5] = 9;
    pce_reset();
    EXPECT_EQ(pce.mem.mpr[2], 0);
    EXPECT_EQ(pce.mem.page_ptr[2], pce.mem.bank_table[0]);
    EXPECT_EQ(pce.mem.ram[5], 9);
    EXPECT_EQ(pce.mem.rom_banks[3][0], 3);
}

TEST_F(Card, CloseIsSafeAfterAFailedOpen) {
    std::vector<uint8_t> img(512 + 8192, 0);
    // Eight banks would need 65536 bytes after the header, but only 8192 follow.
    img[0] = 8;  // names 8 banks, holds 1
    const std::string p = dir.file("bad.pce");
    ASSERT_TRUE(write_file(p, img));
    testing::internal::CaptureStdout();
    EXPECT_EQ(pce_open(p), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pce.mem.ram, nullptr);
    EXPECT_EQ(pce.mem.rom_banks[0], nullptr);
    // Runs with the pointers already null, and TearDown then closes once more.
    pce_close();
}

}  // namespace
