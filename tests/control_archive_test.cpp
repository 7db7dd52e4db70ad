// Images inside zip files: the first image member opens as the file itself, the files kept
// beside it are named after the zip, and zips that give no image (none in it, damaged, one
// that inflates past the bound) leave no machine, with the reason.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/report.h"
#include "control/archive.h"
#include "control/emu.h"
#include "control/machine.h"
#include "tests/support.h"

namespace {

struct Member {
    std::string name;
    std::vector<uint8_t> data;
};

// A zip of these members, deflated, in this order.
bool write_zip(const std::string& path, const std::vector<Member>& members) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    for (const Member& m : members) {
        zip_source_t* s = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
        if (!s || zip_file_add(z, m.name.c_str(), s, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(s);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;  // reads the buffers now
}

std::vector<uint8_t> nes_battery_image() {
    std::vector<uint8_t> img(16 + 16384, 0);
    const uint8_t head[] = {'N', 'E', 'S', 0x1A, 1, 0, 0x02};  // one PRG bank, battery RAM
    std::copy(std::begin(head), std::end(head), img.begin());
    return img;
}

std::vector<uint8_t> gb_image() {
    std::vector<uint8_t> img(2 * 16384, 0);
    img[0x147] = 3;  // MBC1 with battery
    return img;
}

std::string last_error;
void keep_error(int kind, const std::string& text) {
    if (kind == REPORT_ERROR) last_error = text;
}

class Archive : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        emu_report.sink = keep_error;
        last_error.clear();
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        emu_close();
        testing::internal::GetCapturedStdout();
        emu_report = Report{};
        emu = Emu{};
    }
    int open(const std::string& zip) {
        emu.rom_path = zip;
        return emu_open_file();
    }
};

TEST_F(Archive, TheFirstImageOpensAndTheFilesAreNamedAfterTheZip) {
    const std::string zip = dir.file("Cart.zip");
    ASSERT_TRUE(write_zip(zip, {{"readme.txt", std::vector<uint8_t>(40, 'x')}, {"roms/", {}},
                                {"roms/Game.NES", nes_battery_image()}, {"other.gb", gb_image()}}));
    ASSERT_TRUE(archive_is_zip(zip));
    ASSERT_EQ(open(zip), 0);
    EXPECT_EQ(emu.machine_type, MACHINE_NES);
    EXPECT_EQ(emu.state_path, dir.file("Cart.sta"));
    EXPECT_EQ(emu.soundlog_path, dir.file("Cart.snd"));
    emu_close();
    // the battery RAM is written at the close beside the zip, and the copy is gone
    EXPECT_TRUE(file_exists(dir.file("Cart.sav")));
    EXPECT_TRUE(file_io.save_paths.archive_member.empty());

    // .gbc and .cgb are GAMEBOY names too
    for (const char* name : {"game.gbc", "GAME.CGB", "game.gb"}) {
        const std::string gbz = dir.file("gb.zip");
        ASSERT_TRUE(write_zip(gbz, {{name, gb_image()}}));
        ASSERT_EQ(open(gbz), 0);
        EXPECT_EQ(emu.machine_type, MACHINE_GB) << name;
        emu_close();
    }
}

TEST_F(Archive, AZipThatGivesNoImageLeavesNoMachineWithItsReason) {
    const std::string none = dir.file("none.zip"), damaged = dir.file("damaged.zip"), big = dir.file("big.zip");
    ASSERT_TRUE(write_zip(none, {{"game.txt", nes_battery_image()}, {"game.pce/", {}}}));
    std::vector<uint8_t> junk = {'P', 'K', 3, 4};
    junk.resize(200, 0xA5);
    ASSERT_TRUE(write_file(damaged, junk));
    // one byte past the bound, all zeros: a zip of under a megabyte
    ASSERT_TRUE(write_zip(big, {{"huge.pce", std::vector<uint8_t>(ARCHIVE_MEMBER_MAX + 1, 0)}}));
    const struct {
        std::string zip;
        const char* reason;
    } cases[] = {
        {none, "no image in the zip"},
        {damaged, "not a readable zip"},
        {big, "huge.pce in the zip is larger than 64 MB"},
    };
    for (const auto& c : cases) {
        last_error.clear();
        EXPECT_EQ(open(c.zip), 0) << c.zip;
        EXPECT_EQ(emu.machine_type, MACHINE_NONE) << c.zip;
        EXPECT_NE(last_error.find(c.reason), std::string::npos) << c.zip << ": " << last_error;
        EXPECT_TRUE(file_io.save_paths.archive_member.empty());
        emu_close();
    }
}

}  // namespace
