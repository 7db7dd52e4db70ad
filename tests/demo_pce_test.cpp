// Our demo program run headless end to end: the picture after N frames against a golden
// image.
//
// The golden images in tests/golden/ were made by this test (TRIEMU_UPDATE_GOLDEN=1 writes
// them) and checked by eye at 3x: status bar with title and counters over an unscrolled
// split, the big tiled title, stars, hills and bricks in their palettes, 40 sprites (balls,
// rings, rockets, fish both ways, orbiting arrows and sparks, the player); in the steered
// run the player has moved up and to the right, faces right and is upside down (button I).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top-down, 3 bytes a pixel
};

bool read_png(const std::string& path, Picture& pic) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    pic.width = int(image.width);
    pic.height = int(image.height);
    pic.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    const bool ok = png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr);
    png_image_free(&image);
    return ok;
}

std::string demo_image() { return std::string(TRIEMU_DEMOS_DIR) + "/demo.pce"; }
std::string golden(const std::string& name) { return std::string(TRIEMU_SOURCE_DIR) + "/tests/golden/" + name; }

struct PictureCase {
    const char* name;
    int frames;
    const char* script;  // input script, empty for none
    const char* golden;
};

// Right from frame 10, right and up from 40, button I from 70.
const PictureCase PICTURE_CASES[] = {
    {"unattended", 60, "", "demo_60.png"},
    {"steered", 90, "10 0x80\n40 0x90\n70 0x01\n", "demo_steered_90.png"},
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class DemoPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(DemoPicture, MatchesGolden) {
    const PictureCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"--headless", "--frames", std::to_string(c.frames), "--screenshot",
                                     dir.file("shot.png")};
    if (*c.script) {
        ASSERT_TRUE(write_file(dir.file("input.txt"), std::string(c.script)));
        args.insert(args.end(), {"--input", dir.file("input.txt")});
    }
    args.push_back(demo_image());
    const ProgramRun run = run_triemu(args);
    ASSERT_EQ(run.status, 0) << run.out;

    Picture shot, want;
    ASSERT_TRUE(read_png(dir.file("shot.png"), shot));
    if (const char* update = std::getenv("TRIEMU_UPDATE_GOLDEN"); update && *update == '1') {
        ASSERT_TRUE(write_file(golden(c.golden), read_file(dir.file("shot.png"))));
        GTEST_SKIP() << "wrote " << golden(c.golden) << "; look at it before committing";
    }
    ASSERT_TRUE(read_png(golden(c.golden), want)) << "missing " << golden(c.golden);
    // The program sets up 256 x 224 (VDW 223); the picture is as tall as the machine says.
    EXPECT_EQ(shot.width, 256);
    ASSERT_EQ(shot.width, want.width);
    ASSERT_EQ(shot.height, want.height);
    long differing = 0;
    int first_x = -1, first_y = -1;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const std::size_t i = (std::size_t(y) * shot.width + x) * 3;
            if (shot.rgb[i] != want.rgb[i] || shot.rgb[i + 1] != want.rgb[i + 1] || shot.rgb[i + 2] != want.rgb[i + 2]) {
                if (differing++ == 0) first_x = x, first_y = y;
            }
        }
    }
    if (differing) {
        const std::string kept = testing::TempDir() + "demo_" + c.name + "_actual.png";
        write_file(kept, read_file(dir.file("shot.png")));
        ADD_FAILURE() << differing << " pixels differ, the first at (" << first_x << ", " << first_y
                      << "); this run's picture: " << kept;
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoPicture, testing::ValuesIn(PICTURE_CASES),
                         [](const testing::TestParamInfo<PictureCase>& i) { return std::string(i.param.name); });

}  // namespace
