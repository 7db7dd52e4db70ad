// A fixture with a small PC-Engine card (tiny_pce_card) opened in-process on the headless
// platform, its open lines swallowed; closed again after the test.
#pragma once

#include <gtest/gtest.h>

#include "control/emu.h"
#include "host/host.h"
#include "pce/pce.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

struct PceCardFixture : testing::Test {
    TempDir dir;
    HeadlessPlatform hp{HeadlessOptions{}};
    void SetUp() override {
        platform_install(&hp);
        ASSERT_EQ(host_open(), 0);
        emu.rom_path = dir.file("card.pce");
        ASSERT_TRUE(write_file(emu.rom_path, tiny_pce_card()));
        pce_power_on();
        testing::internal::CaptureStdout();
        ASSERT_EQ(emu_open_file(), 0);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        emu_close();
        host_close();
        platform_install(nullptr);
    }
};
