// Our video test programs (tests/roms/video_*.s) run headless on the HuC6280; every
// presented pixel is checked against what the program set up. The programs give colour
// entry e (e < 216) the screen palette index 10 + e, so a pixel names its frame-buffer
// value: palette * 16 + colour, or 0 where background colour 0 shows entry 0.
#include <gtest/gtest.h>
#include <png.h>

#include <functional>

#include "control/emu.h"
#include "host/host.h"
#include "pce/pce.h"
#include "pce/video.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // top-down 0xRRGGBB
    uint32_t at(int x, int y) const { return rgb[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    // The frame-buffer value behind a pixel, through the programs' colour table.
    int value(int x, int y) const {
        const uint32_t c = at(x, y);
        const int r = int((c >> 16) & 0xFF) / 50, g = int((c >> 8) & 0xFF) / 50, b = int(c & 0xFF) / 50;
        return r + 6 * g + 36 * b;
    }
};

// Runs a program for `frames` frames in this process; the RAM is kept in `ram`.
Picture run_program(const std::string& path, long frames, std::vector<uint8_t>* ram = nullptr) {
    HeadlessOptions opts;
    opts.frames = frames;
    HeadlessPlatform hp{opts};
    platform_install(&hp);
    Picture pic;
    EXPECT_EQ(host_open(), 0);
    pce_power_on();
    testing::internal::CaptureStdout();
    const int r = pce_open(path);
    if (r == 0) {
        emu.machine_type = MACHINE_PCE;
        pce_run();
        if (ram) ram->assign(pce.mem.ram, pce.mem.ram + PCE_BANK_SIZE);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    pce_close();
    host_close();
    platform_install(nullptr);
    emu = Emu{};
    pic.width = hp.picture_width();
    pic.height = hp.picture_height();
    pic.rgb = hp.picture();
    return pic;
}

// The programs' test map (tests/roms/video.inc): cell (tx, ty) is tile A or B by
// (tx + ty) AND 1 in palette (tx XOR ty) AND 7; A has colour c in pixel column c, B colour
// 8 + r in pixel row r. `tile` may replace either tile's colour function.
using TileFn = std::function<int(int tile, int c, int r)>;
int map_value(int X, int Y, const TileFn& tile = {}) {
    X &= 255;
    Y &= 255;
    const int tx = X / 8, ty = Y / 8, t = (tx + ty) & 1, c = X % 8, r = Y % 8;
    const int colour = tile ? tile(t, c, r) : (t == 0 ? c : 8 + r);
    return colour == 0 ? 0 : 16 * ((tx ^ ty) & 7) + colour;
}

// Compares every pixel with `want`, reporting the first few differences.
void expect_picture(const Picture& pic, const std::function<int(int, int)>& want) {
    int bad = 0;
    for (int y = 0; y < pic.height && bad < 8; y++)
        for (int x = 0; x < pic.width && bad < 8; x++)
            if (pic.value(x, y) != want(x, y)) {
                ADD_FAILURE() << "pixel " << x << "," << y << " shows " << pic.value(x, y) << ", want " << want(x, y);
                bad++;
            }
}

// The programs show 256 x 239 from frame row 65 (VPR low 2), so picture row y shows
// background line BYR + 2 + y.
constexpr int FIRST_LINE = 2;

TEST(VideoPrograms, BackgroundMapPalettesScrollAndColourReads) {
    std::vector<uint8_t> ram;
    const Picture pic = run_program(test_program("video_bg"), 3, &ram);
    ASSERT_EQ(pic.width, 256);
    ASSERT_EQ(pic.height, 239);
    // BXR = 3, BYR = $1FE: the 256-line map wraps, so line 0 meets picture row 0
    expect_picture(pic, [](int x, int y) { return map_value(3 + x, 0x1FE + FIRST_LINE + y); });
    // entries 0..31 read back as written: levels 0, 1, 2, 4, 5, 7 of red, green, blue
    constexpr int lv[6] = {0, 1, 2, 4, 5, 7};
    for (int e = 0; e < 32; e++) {
        const int want = lv[(e / 36) % 6] | (lv[e % 6] << 3) | (lv[(e / 6) % 6] << 6);
        EXPECT_EQ(ram[0x200 + 2 * e] | (ram[0x201 + 2 * e] << 8), want) << e;
    }
    // writes at $1FE, $1FF and (wrapped) 0 read back; a high byte keeps only bit 0
    const std::vector<uint8_t> wrap(ram.begin() + 0x240, ram.begin() + 0x246);
    EXPECT_EQ(wrap, (std::vector<uint8_t>{0xFF, 0x01, 0xDB, 0x00, 0x00, 0x00}));
}

// The sprite pattern cells of tests/roms/video.inc: cell c is colour 1 + c, its top-left
// pixel 15. A sprite naming pattern 7 starts at the first cell of its size's layout.
struct SpriteBox {
    int x, y, w, h, flips, palette, first_cell;
    bool priority;
    // sprite colour at picture (px, py), 0 outside
    int colour(int px, int py) const {
        int sx = px - x, sy = py - y;
        if (sx < 0 || sx >= w || sy < 0 || sy >= h) return 0;
        if (flips & 1) sx = w - 1 - sx;
        if (flips & 2) sy = h - 1 - sy;
        return sx % 16 == 0 && sy % 16 == 0 ? 15 : 1 + first_cell + sx / 16 + 2 * (sy / 16);
    }
};

TEST(VideoPrograms, EverySpriteSizeWithBothFlipsAndBothPriorities) {
    const Picture pic = run_program(test_program("video_sprites"), 3);
    ASSERT_EQ(pic.width, 640);
    struct Size { int w, h, first_cell; };
    const Size sizes[6] = {{16, 16, 7}, {32, 16, 6}, {16, 32, 5}, {32, 32, 4}, {16, 64, 1}, {32, 64, 0}};
    std::vector<SpriteBox> boxes;
    for (int n = 0; n < 48; n++) {
        const Size& s = sizes[n / 8];
        boxes.push_back({8 + 40 * (n % 16), 10 + 70 * (n / 16), s.w, s.h, n & 3, 6 + (n & 3), s.first_cell,
                         bool((n >> 2) & 1)});
    }
    // the test map under them, unscrolled; the boxes do not overlap
    expect_picture(pic, [&](int x, int y) {
        const int bg = map_value(x, FIRST_LINE + y);
        for (const SpriteBox& b : boxes) {
            const int c = b.colour(x, y);
            if (c && (b.priority || bg == 0)) return 16 * b.palette + c;
        }
        return bg;
    });
}

TEST(VideoPrograms, SixtyFourSpritesOnOneRow) {
    const Picture pic = run_program(test_program("video_sprites64"), 3);
    // sprite n at column 4 (63 - n): lower-numbered sprites cover higher-numbered ones
    expect_picture(pic, [](int x, int y) {
        for (int n = 0; n < 64; n++) {
            const SpriteBox b{4 * (63 - n), 100, 16, 16, 0, n % 13, 1, true};
            if (const int c = b.colour(x, y)) return 16 * b.palette + c;
        }
        return 0;
    });
}

TEST(VideoPrograms, RasterSplitChangesBxrAndByrFromTheNextRow) {
    const Picture pic = run_program(test_program("video_split"), 4);
    // the split follows line 163, frame row 163 = picture row 98; the handler's BYR = 40
    // makes frame row 164 show line 41
    expect_picture(pic, [](int x, int y) {
        if (y <= 98) return map_value(x, FIRST_LINE + y);
        return map_value(13 + x, 41 + (y - 99));
    });
}

// The vertical-blank handler arms RCR = $13F, past the last displayed row; its interrupt
// comes in the same blank and sets up the first window, whose own split sets the second.
TEST(VideoPrograms, RasterCountPastTheLastRowFiresInTheSameBlank) {
    std::vector<uint8_t> ram;
    const Picture pic = run_program(test_program("video_vblank_split"), 4, &ram);
    // the blank's raster interrupt, the vertical-blank bit already read (the sprite-table bit
    // of line 6 beside it)
    EXPECT_EQ(ram[0x200], 0x0C);
    expect_picture(pic, [](int x, int y) {
        if (y <= 98) return map_value(5 + x, FIRST_LINE + y);
        return map_value(13 + x, 41 + (y - 99));
    });
}

TEST(VideoPrograms, TheLowestNumberedSpriteWinsAPixelBeforeItsPriorityDecides) {
    const Picture pic = run_program(test_program("video_sprites_behind"), 3);
    // sprite n of tests/roms/video_sprites_behind.s: box, palette, cell, priority
    const SpriteBox boxes[4] = {{40, 50, 16, 16, 0, 8, 1, false},
                                {40, 50, 16, 16, 0, 9, 2, true},
                                {48, 50, 16, 16, 0, 10, 3, true},
                                {100, 80, 16, 16, 0, 11, 4, false}};
    expect_picture(pic, [&](int x, int y) {
        const int bg = map_value(x, FIRST_LINE + y);
        for (const SpriteBox& b : boxes)
            if (const int c = b.colour(x, y)) return b.priority || bg == 0 ? 16 * b.palette + c : bg;
        return bg;
    });
}

TEST(VideoPrograms, VramToVramTransfersInAllDirections) {
    std::vector<uint8_t> ram;
    const Picture pic = run_program(test_program("video_transfer"), 3, &ram);
    EXPECT_EQ(ram[0x200] & 0x10, 0x10);
    EXPECT_EQ(ram[0x201], 0);
    // tile B copied with its 16 words reversed: row r takes planes 2-3 of row 7 - r as its
    // planes 0-1 and planes 0-1 of row 7 - r as planes 2-3
    const TileFn copied = [](int t, int c, int r) {
        if (t == 0) return c;
        const int old = 8 + (7 - r);
        return (old >> 2) | ((old & 3) << 2);
    };
    expect_picture(pic, [&](int x, int y) {
        const int Y = FIRST_LINE + y, X = x;
        if ((Y & 255) / 8 == 1) {  // map row 1 is row 0 mirrored cell by cell
            const int tx = X / 8;
            return map_value((31 - tx) * 8 + X % 8, Y - 8, copied);
        }
        return map_value(X, Y, copied);
    });
}

TEST(VideoPrograms, BackgroundAndSpritesSwitchedOff) {
    const SpriteBox sprite{100, 50, 16, 16, 0, 6, 1, true};
    const int entry0 = 77;  // the program's colour entry 0
    struct Case { long frames; bool bg, sprites; };
    for (const Case& c : {Case{4, true, true}, {9, false, true}, {13, false, false}}) {
        SCOPED_TRACE(c.frames);
        const Picture pic = run_program(test_program("video_off"), c.frames);
        expect_picture(pic, [&](int x, int y) {
            if (c.sprites && sprite.colour(x, y)) return 16 * 6 + sprite.colour(x, y);
            const int bg = c.bg ? map_value(x, FIRST_LINE + y) : 0;
            return bg == 0 ? entry0 : bg;
        });
    }
}

// ---- programs written by others -----------------------------------------------------------

Picture read_png(const std::string& path) {
    Picture pic;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return pic;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) return pic;
    pic.width = int(img.width);
    pic.height = int(img.height);
    for (std::size_t i = 0; i + 2 < buf.size(); i += 3)
        pic.rgb.push_back(uint32_t(buf[i] << 16 | buf[i + 1] << 8 | buf[i + 2]));
    return pic;
}

// Per row that holds white, the number of white runs: a profile that survives the
// horizontal resampling of the reference pictures.
std::vector<int> run_profile(const Picture& p, int width) {
    std::vector<int> rows;
    for (int y = 0; y < p.height; y++) {
        int runs = 0;
        for (int x = 0; x < width; x++)
            if ((p.at(x, y) & 0x808080) && (x == 0 || !(p.at(x - 1, y) & 0x808080))) runs++;
        if (runs) rows.push_back(runs);
    }
    return rows;
}

TEST(VideoPrograms, SharedProgramsShowTheirTextAndTheirFill) {
    const std::string dir = shared_roms_dir();
    if (dir.empty()) GTEST_SKIP() << "the shared programs folder is missing";
    const std::string base = dir + "/pce/homebrew/peterlemon/";
    // They leave the display timing at its power-on values: 360 x 216 from frame row 64,
    // where the references are 256 x 242. The 256 columns both have are compared.
    const Picture hello = run_program(base + "HelloWorld.pce", 30), hello_ref = read_png(base + "HelloWorld.png");
    ASSERT_EQ(hello.width, 360);
    ASSERT_EQ(hello.height, 216);
    ASSERT_EQ(hello_ref.width, 256);
    // white text on black only
    for (uint32_t c : hello.rgb) EXPECT_TRUE(c == 0 || c == 0xFAFAFA) << std::hex << c;
    // the one text line: the same strokes row by row (the reference is 8/7 wider)
    EXPECT_EQ(run_profile(hello, 256), run_profile(hello_ref, 256));
    EXPECT_EQ(run_profile(hello, 256), (std::vector<int>{9, 10, 14, 17, 20, 15, 1}));
    // our line sits at rows 71-77, two rows above the reference's
    EXPECT_NE(hello.at(97, 71), 0u);

    const Picture green = run_program(base + "GreenSpace.pce", 30), green_ref = read_png(base + "GreenSpace.png");
    ASSERT_EQ(green.width, 360);
    for (uint32_t c : green.rgb) ASSERT_EQ(c, 0x00FA00u);  // green at level 5 of the palette
    ASSERT_EQ(green_ref.width, 256);
    for (int y = 1; y < 217; y++)
        for (int x = 0; x < 256; x++) ASSERT_EQ(green_ref.at(x, y), 0x00FF00u) << x << "," << y;
}

}  // namespace
