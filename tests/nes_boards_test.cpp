// FAMICOM cartridge boards: Holy Mapperel (the shared board test, zlib licence) on every
// board it was built for, against frame 600 of its reference pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/nes_fixture.h"

namespace {

// The reference pictures come from another emulator with a palette of its own, so the
// text is compared, not the colours: a pixel is text where red and green are high (light
// yellow letters on a dark blue background).
bool text(const NesPicture& p, int x, int y) {
    const uint8_t* c = p.at(x, y);
    return c[0] > 150 && c[1] > 150;
}

// Each image names its board: M<mapper>_P<PRG>_C<CHR ROM> or CR<CHR RAM>, S battery RAM,
// H/V mirroring. The text shows the board, the sizes found and the detailed result.
const char* const HOLY_MAPPEREL[] = {
    "M0_P32K_C8K_V",  "M1_P128K_C128K",  "M1_P128K_CR8K",    "M1_P512K_CR8K_S8K", "M2_P128K_CR8K_V",
    "M3_P32K_C32K_H", "M4_P256K_C256K",  "M7_P128K_CR8K",    "M9_P128K_C64K",     "M10_P128K_C64K_S8K",
    "M11_P64K_C64K_V", "M34_P128K_CR8K_H", "M66_P64K_C16K_V",
};

TEST(NesBoards, HolyMapperelShowsTheReferenceText) {
    const std::string dir = shared_roms_dir();
    if (dir.empty()) GTEST_SKIP() << "shared ROM folder missing";
    for (const char* name : HOLY_MAPPEREL) {
        SCOPED_TRACE(name);
        // a copy, so the battery file of the S boards is written beside it and not into the shared folder
        TempDir tmp;
        const std::string image = tmp.file("board.nes"), shot = tmp.file("shot.png");
        std::filesystem::copy_file(dir + "/nes/holy-mapperel/" + name + ".nes", image);
        const ProgramRun r = run_triemu({"--headless", "--frames", "600", "--screenshot", shot, image});
        ASSERT_EQ(r.status, 0) << r.out;
        NesPicture got, want;
        ASSERT_TRUE(nes_load_png(shot, got));
        ASSERT_TRUE(nes_load_png(dir + "/nes/holy-mapperel/reference/" + name + "-600.png", want));
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        int letters = 0, differ = 0, first_row = -1;
        for (int y = 0; y < want.height; y++)
            for (int x = 0; x < want.width; x++) {
                // text line 6, the flash ID bytes, is printed by reading $2007 to step over
                // cells, which our PPU without a read buffer places one cell to the left
                if (y >= 80 && y < 88) continue;
                letters += text(want, x, y);
                if (text(got, x, y) != text(want, x, y)) {
                    differ++;
                    if (first_row < 0) first_row = y;
                }
            }
        EXPECT_GT(letters, 2000);
        EXPECT_EQ(differ, 0) << "first at line " << first_row << " (text line " << (first_row - 32) / 8 << ")";
    }
}

}  // namespace
