// The rewind ring: snapshots taken between runs come back in reverse order, each exactly as
// it was, a restored snapshot runs on as the machine did the first time, and the ring keeps
// to its memory budget by dropping the oldest.
#include <gtest/gtest.h>

#include <malloc.h>

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#define TRIEMU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRIEMU_ASAN 1
#endif
#endif
#ifdef TRIEMU_ASAN
// from the sanitizer runtime (g++ ships no header for it)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "control/emu.h"
#include "control/rewind.h"
#include "host/host.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

namespace {

// Stops every run at the end of each frame, so the test acts between runs.
struct FramePlatform : HeadlessPlatform {
    FramePlatform() : HeadlessPlatform(HeadlessOptions{}) {}
    void frame_hook() override {
        HeadlessPlatform::frame_hook();
        machine_run.running = 0;
    }
};

// Bytes of heap in use; AddressSanitizer's allocator keeps its own count.
std::size_t heap_in_use() {
#ifdef TRIEMU_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

std::vector<uint8_t> ram() {
    std::size_t n = 0;
    const uint8_t* p = emu_work_ram(&n);
    return std::vector<uint8_t>(p, p + n);
}

class Rewind : public ::testing::Test {
protected:
    FramePlatform hp;
    void open(const std::string& image) {
        platform_install(&hp);
        ASSERT_EQ(host_open(), 0);
        ASSERT_EQ(rewind_open(), 0);
        emu.rom_path = image;
        testing::internal::CaptureStdout();
        ASSERT_EQ(emu_open_file(), 0);
        testing::internal::GetCapturedStdout();
        ASSERT_GT(emu.machine_type, 0);
        machine_run.resume = 0;
    }
    // One frame; every run after the first carries on the slice, as after a snapshot.
    void frame() {
        machine_run.running = -1;
        emu.command = CMD_NONE;
        emu_run();
        machine_run.resume = 1;
    }
    void TearDown() override {
        machine_run.resume = 0;
        emu_close();
        rewind_close();
        host_close();
        platform_install(nullptr);
    }
};

// The demo and FAMICOM and GAMEBOY instruction tests (their RAM changes every
// frame): snapshots every few frames, stepped back over all, then run on.
TEST_F(Rewind, StepsBackThroughEverySnapshotAndRunsOnIdentically) {
    std::vector<std::string> images = {std::string(TRIEMU_DEMOS_DIR) + "/demo.pce"};
    const std::string roms = shared_roms_dir();
    if (!roms.empty()) {
        images.push_back(roms + "/nes/cpu/instr_test-v5/official_only.nes");
        images.push_back(roms + "/gb/blargg/cpu_instrs/cpu_instrs.gb");
    } else {
        std::printf("shared test programs missing: the PC-Engine demo only\n");
    }
    for (const std::string& image : images) {
        SCOPED_TRACE(image);
        TempDir dir;  // a copy, so no battery file lands beside the original
        const std::string copy = dir.file(std::filesystem::path(image).filename().string());
        std::filesystem::copy_file(image, copy);
        open(copy);
        constexpr int FRAMES = 240;
        std::vector<std::vector<uint8_t>> seen;  // RAM after each frame
        std::vector<int> pushed_at;
        for (int f = 1; f <= FRAMES; f++) {
            frame();
            seen.push_back(ram());
            if (f % REWIND_INTERVAL == 0) {
                ASSERT_EQ(rewind_push(), 0);
                pushed_at.push_back(f);
            }
        }
        ASSERT_EQ(rewind_count(), pushed_at.size());
        EXPECT_NE(seen.front(), seen.back());
        // back through half of them, each exactly the RAM of its frame
        for (std::size_t k = 0; k < pushed_at.size() / 2; k++) {
            ASSERT_EQ(rewind_step(), 0);
            ASSERT_EQ(ram(), seen[std::size_t(pushed_at[pushed_at.size() - 1 - k] - 1)]) << "step " << k;
        }
        // from there on, the same frames as the first time
        const int from = pushed_at[pushed_at.size() - pushed_at.size() / 2];
        for (int f = from + 1; f <= FRAMES; f++) {
            frame();
            ASSERT_EQ(ram(), seen[std::size_t(f - 1)]) << "frame " << f;
        }
        // and on to the oldest; then the ring is empty
        while (rewind_count() > 0) ASSERT_EQ(rewind_step(), 0);
        EXPECT_EQ(ram(), seen[std::size_t(pushed_at.front() - 1)]);
        EXPECT_EQ(rewind_step(), -1);
        emu_close();
        rewind_close();
        host_close();
        platform_install(nullptr);
    }
}

TEST_F(Rewind, KeepsToItsBudgetByDroppingTheOldest) {
    open(std::string(TRIEMU_DEMOS_DIR) + "/demo.pce");
    for (int f = 0; f < 16; f++) frame();
    ASSERT_EQ(rewind_push(), 0);
    const std::size_t one = rewind_memory();  // the newest, held as it is
    rewind_close();
    ASSERT_EQ(rewind_open(one + 4096), 0);
    for (int i = 0; i < 100; i++) {
        for (int f = 0; f < REWIND_INTERVAL; f++) frame();
        ASSERT_EQ(rewind_push(), 0);
        ASSERT_LE(rewind_memory(), one + 4096);
    }
    EXPECT_GE(rewind_count(), 2u);
    EXPECT_LT(rewind_count(), 100u);
    // what is left still steps back to the end
    const std::size_t n = rewind_count();
    for (std::size_t i = 0; i < n; i++) ASSERT_EQ(rewind_step(), 0);
    EXPECT_EQ(rewind_step(), -1);
    rewind_clear();
    EXPECT_EQ(rewind_count(), 0u);
    EXPECT_EQ(rewind_memory(), 0u);
}

TEST_F(Rewind, BudgetCoversTheHeapOfTinySnapshots) {
    // Snapshots of a machine that changes little pack to a few dozen bytes, as much as the
    // entry and allocation that hold each: the heap the ring takes keeps to the budget all
    // the same (it took five times its budget).
    open(std::string(TRIEMU_ROMS_DIR) + "/nes/ppu_palette.nes");
    frame();
    rewind_close();
    constexpr std::size_t BUDGET = 256 * 1024;
    ASSERT_EQ(rewind_open(BUDGET), 0);
    ASSERT_EQ(rewind_push(), 0);
    ASSERT_EQ(rewind_push(), 0);  // the buffers kept between pushes are had
    const std::size_t before = heap_in_use();
    for (int i = 0; i < 15000; i++) ASSERT_EQ(rewind_push(), 0);
    const std::size_t heap = heap_in_use() - before;
    EXPECT_LE(heap, BUDGET + BUDGET / 10);
    EXPECT_LE(rewind_memory(), BUDGET);
    EXPECT_GT(rewind_count(), 1000u);
}

}  // namespace
