// A small PC-Engine machine for HuC6280 tests: a card of four banks opened through the
// headless host, code placed at $E000 (bank 0, MPR7 after reset), and helpers that run
// one instruction or whole slices.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "control/state.h"
#include "host/host.h"
#include "pce/cpu.h"
#include "pce/pce.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

struct CpuMachine : testing::Test {
    static constexpr int BANKS = 4;
    TempDir dir;
    HeadlessPlatform hp{HeadlessOptions{}};
    PceCpu& c = pce.cpu;

    void SetUp() override {
        platform_install(&hp);
        ASSERT_EQ(host_open(), 0);
        settings.cpu_cycles_per_line = 372;
        // every bank holds its own number + 0x40 in every byte (0x40 is RTI)
        std::vector<uint8_t> img;
        for (int b = 0; b < BANKS; b++) img.insert(img.end(), 8192, uint8_t(0x40 + b));
        const std::string p = dir.file("card.pce");
        ASSERT_TRUE(write_file(p, img));
        pce_power_on();
        testing::internal::CaptureStdout();
        const int r = pce_open(p);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(r, 0);
        set_vector(0xFFFE, 0xE000);
        pce_cpu_reset();
    }
    void TearDown() override {
        pce_close();
        host_close();
        platform_install(nullptr);
    }
    // A fresh machine within a test, for each case of a table.
    void fresh() {
        TearDown();
        SetUp();
    }

    // Card bank 0 byte behind logical $E000-$FFFF.
    static uint8_t& card(uint16_t logical) { return pce.mem.rom_banks[0][logical & 0x1FFF]; }
    static void code(std::vector<uint8_t> bytes, uint16_t at = 0xE000) {
        for (uint8_t b : bytes) card(at++) = b;
        pce_code_refresh();
    }
    static void set_vector(uint16_t at, uint16_t target) {
        card(at) = uint8_t(target);
        card(uint16_t(at + 1)) = uint8_t(target >> 8);
        pce_code_refresh();
    }
    // Runs exactly one instruction (SET with the one after it) and returns its cost. The
    // code window is copied again first, as tests write the card image directly.
    int step() {
        pce_code_refresh();
        c.cycles_left = 0;
        pce_cpu_execute();
        return -c.cycles_left;
    }
    // Runs instructions for n slices of the current setting, each followed by its slice end.
    void run_slices(int n) {
        pce_code_refresh();
        for (int i = 0; i < n; i++) {
            pce_cpu_execute();
            pce_cpu_slice_end();
        }
    }
    uint8_t pushed(int depth) const { return pce.mem.ram[0x100 + uint8_t(c.s + depth)]; }
};
