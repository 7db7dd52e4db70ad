// GAMEBOY LCD: the line step and its status modes and coincidence interrupt, the frame end,
// background, window and sprite placement and priority, raster splits drawn by catch-up,
// frame skip, DMA, and the conversion through the palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/emu.h"
#include "control/state.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/lcd.h"
#include "host/host.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

namespace {

// Screen colours of the four shades.
constexpr uint32_t S0 = 0x96FA96, S1 = 0x649664, S2 = 0x326432, S3 = 0x000000;

struct GbVideo : testing::Test {
    TempDir dir;
    HeadlessPlatform hp{HeadlessOptions{}};

    void SetUp() override {
        gb_power_on();
        platform_install(&hp);
        ASSERT_EQ(host_open(), 0);
        settings.frame_skip_choice = settings.frame_skip = 0;
        std::vector<uint8_t> img(32768, 0);
        const std::string p = dir.file("video.gb");
        ASSERT_TRUE(write_file(p, img));
        testing::internal::CaptureStdout();
        const int r = gb_open(p);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(r, 0);
        emu.machine_type = MACHINE_GB;  // the host converts through gb_convert_frame
        // tile 1 colour 3, tile 2 colour 1, tile 3 colour 2 in its left half (unsigned area)
        for (int row = 0; row < 8; row++) {
            vram(0x8010 + 2 * row) = 0xFF, vram(0x8011 + 2 * row) = 0xFF;
            vram(0x8020 + 2 * row) = 0xFF;
            vram(0x8031 + 2 * row) = 0xF0;
        }
        reg(0xFF47, 0xE4);  // BGP: colour n is shade n
        reg(0xFF48, 0xE4);
        reg(0xFF49, 0x1B);  // OBP1 reversed
    }
    void TearDown() override {
        emu = Emu{};
        gb_close();
        host_close();
        platform_install(nullptr);
    }
    static uint8_t& vram(uint16_t a) { return gb.mem.vram[a - 0x8000]; }
    static void reg(uint16_t a, uint8_t v) { gb_io_write(a, v); }
    static void sprite(int e, int y, int x, int tile, int attr) {
        const uint8_t b[4] = {uint8_t(y), uint8_t(x), uint8_t(tile), uint8_t(attr)};
        for (int i = 0; i < 4; i++) gb_io_write(uint16_t(0xFE00 + 4 * e + i), b[i]);
    }
    // Slice ends until the next frame is shown (at most two frames' worth).
    void frame() {
        const long before = hp.presented();
        for (int i = 0; i < 2 * 154 * 12 && hp.presented() == before; i++) gb_cpu_slice_end();
        ASSERT_NE(hp.presented(), before);
    }
    // Slice ends until LY reads `line` at the start of that line.
    static void to_line(int line) {
        for (int i = 0; i < 2 * 154 * 12; i++) {
            gb_cpu_slice_end();
            if (gb.lcd.regs[4] == line && gb.lcd.subline == 0) return;
        }
    }
    uint32_t px(int x, int y) const { return hp.picture()[std::size_t(y) * 160 + std::size_t(x)]; }
};

// ---- timing ----------------------------------------------------------------------------------

TEST_F(GbVideo, LineStepModesAndCoincidence) {
    gb.cpu.int_disable = 1;
    to_line(10);
    EXPECT_EQ(gb_io_read(0xFF41) & 3, 2);
    const int modes[12] = {2, 2, 2, 2, 3, 3, 3, 0, 0, 0, 0, 0};
    for (int s = 1; s < 12; s++) {
        gb_cpu_slice_end();
        EXPECT_EQ(gb_io_read(0xFF41) & 3, modes[s]) << s;
    }
    // LYC is compared with the line after the current one, once at the line's start
    reg(0xFF45, 21);
    reg(0xFF41, 0x40);
    gb.cpu.int_flags = 0;
    to_line(20);
    EXPECT_EQ(gb_io_read(0xFF41) & 0x04, 0x04);
    EXPECT_EQ(gb.cpu.int_flags & 0x02, 0x02);
    gb.cpu.int_flags = 0;
    to_line(21);
    EXPECT_EQ(gb_io_read(0xFF41) & 0x04, 0);
    EXPECT_EQ(gb.cpu.int_flags & 0x02, 0);
    // line 153 is followed by 0: LYC 0 matches at line 153
    reg(0xFF45, 0);
    to_line(153);
    EXPECT_EQ(gb_io_read(0xFF41) & 0x04, 0x04);
    gb_cpu_slice_end();
    EXPECT_EQ(gb_io_read(0xFF44), 153);
    to_line(0);
    EXPECT_EQ(gb_io_read(0xFF41) & 0x04, 0);
}

TEST_F(GbVideo, FrameEndAtLine144RequestsVBlankOncePerFrame) {
    to_line(143);
    gb.cpu.int_flags = 0;
    const long before = hp.presented();
    int requests = 0, slices = 0;
    for (; slices < 154 * 12; slices++) {
        gb_cpu_slice_end();
        if (gb.cpu.int_flags & 1) {
            requests++;
            gb.cpu.int_flags = 0;
        }
    }
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(hp.presented(), before + 1);
    // a written LY moves the line counter
    reg(0xFF44, 100);
    EXPECT_EQ(gb_io_read(0xFF44), 100);
}

TEST_F(GbVideo, FrameSkipShowsOneFrameInThree) {
    settings.frame_skip_choice = settings.frame_skip = 2;
    gb.lcd.frame_count = 0;
    std::vector<long> shown;
    const long start = hp.presented();
    for (int f = 0; f < 9; f++) {
        to_line(145);
        if (hp.presented() != start + long(shown.size())) shown.push_back(f);
    }
    EXPECT_EQ(shown, (std::vector<long>{2, 5, 8}));
}

// ---- pictures --------------------------------------------------------------------------------

TEST_F(GbVideo, BackgroundScrollAndTileData) {
    reg(0xFF40, 0x91);     // display on, $8000 tile data, $9800 map, background on
    vram(0x9800) = 1;      // map (0,0)
    vram(0x9800 + 33) = 2; // map (1,1)
    reg(0xFF43, 4);        // SCX 4, SCY 4: tile (1,1) from screen (4,4)
    reg(0xFF42, 4);
    frame();
    EXPECT_EQ(px(3, 3), S3);   // last pixels of tile (0,0)
    EXPECT_EQ(px(4, 4), S1);
    EXPECT_EQ(px(11, 11), S1);
    EXPECT_EQ(px(12, 12), S0);
    // signed tile data at $9000: tile 1 there is empty, tile $81 is at $8810
    reg(0xFF40, 0x81);
    vram(0x9800 + 33) = 0x81;
    for (int i = 0; i < 16; i++) vram(uint16_t(0x8810 + i)) = 0xFF;
    frame();
    EXPECT_EQ(px(3, 3), S0);
    EXPECT_EQ(px(4, 4), S3);
    // background off: colour 0
    reg(0xFF40, 0x80);
    frame();
    EXPECT_EQ(px(4, 4), S0);
}

// The window's left edge is at WX - 7: WX = 7 puts it at the screen's left edge.
TEST_F(GbVideo, WindowLeftEdgeIsWxMinus7) {
    for (int i = 0; i < 32 * 32; i++) vram(uint16_t(0x9C00 + i)) = 1;
    reg(0xFF40, 0xF1);  // window on, window map $9C00
    for (int wx : {7, 8, 20, 166}) {
        SCOPED_TRACE(wx);
        reg(0xFF4B, uint8_t(wx));
        reg(0xFF4A, 10);
        frame();
        EXPECT_EQ(px(wx - 7, 10), S3);
        EXPECT_EQ(px(wx > 7 ? wx - 8 : 159, wx > 7 ? 10 : 9), S0);
        EXPECT_EQ(px(wx - 7, 9), S0);  // above WY
        EXPECT_EQ(px(159, 143), S3);
    }
}

TEST_F(GbVideo, SpritePlacementAndPriority) {
    reg(0xFF40, 0x93);
    sprite(0, 16, 8, 1, 0);         // screen (0-7, 0-7)
    sprite(1, 16, 0, 1, 0);         // off screen to the left
    sprite(2, 0, 40, 1, 0);         // off screen above
    sprite(5, 20, 12, 2, 0);        // under entry 0 where they overlap
    sprite(6, 40, 40, 3, 0x80);     // behind the background: shows over colour 0 only
    vram(0x9800 + 2 * 32 + 4) = 2;  // background colour 1 at (32-39, 16-23)
    sprite(7, 60, 60, 1, 0x10);     // palette 1: colour 3 is shade 0
    frame();
    EXPECT_EQ(px(0, 0), S3);
    EXPECT_EQ(px(7, 7), S3);
    EXPECT_EQ(px(8, 0), S0);
    EXPECT_EQ(px(5, 5), S3);        // entry 0 over entry 5
    EXPECT_EQ(px(10, 10), S1);      // entry 5 alone
    EXPECT_EQ(px(32, 24), S2);      // entry 6 over background colour 0
    EXPECT_EQ(px(33, 23), S1);      // background colour 1 wins
    EXPECT_EQ(px(36, 24), S0);      // the sprite's own colour 0 is never drawn
    EXPECT_EQ(px(52, 44), S0);      // OBP1
    for (int y = 0; y < 144; y++) EXPECT_EQ(px(32, y) == S3, false) << y;  // nothing from entries 1, 2
}

TEST_F(GbVideo, BehindSpriteStaysUnderSpritesDrawnBefore) {
    reg(0xFF40, 0x93);
    sprite(1, 16, 8, 3, 0x80);  // behind, drawn after entry 2
    sprite(2, 16, 8, 2, 0);     // entry 2 is drawn first (39 down to 0)
    frame();
    EXPECT_EQ(px(0, 0), S1);
}

TEST_F(GbVideo, TallSpritesAndFlips) {
    reg(0xFF40, 0x97);          // 8 x 16 sprites
    // tile 4: top row colour 3; tile 5: bottom row colour 1; each row's leftmost pixel only
    vram(0x8040) = 0x80, vram(0x8041) = 0x80;
    vram(0x805E) = 0x80;
    sprite(0, 16, 8, 5, 0);     // tile 5 & FE = 4 on top
    sprite(1, 16, 40, 4, 0x60); // Y and X flipped
    frame();
    EXPECT_EQ(px(0, 0), S3);
    EXPECT_EQ(px(0, 15), S1);
    EXPECT_EQ(px(39, 15), S3);
    EXPECT_EQ(px(39, 0), S1);
    EXPECT_EQ(px(32, 0), S0);
}

TEST_F(GbVideo, SpritesNeedLcdcBit1AtSomeSliceOfTheFrame) {
    reg(0xFF40, 0x91);
    sprite(0, 16, 8, 1, 0);
    frame();
    EXPECT_EQ(px(0, 0), S0);
    to_line(50);
    reg(0xFF40, 0x93);
    to_line(60);
    reg(0xFF40, 0x91);
    frame();
    EXPECT_EQ(px(0, 0), S3);
}

TEST_F(GbVideo, RegisterWritesSplitThePictureWhereTheyHappen) {
    for (int i = 0; i < 32; i++) vram(uint16_t(0x9800 + 32 * 9 + i)) = 3;  // map row 9: left halves colour 2
    reg(0xFF40, 0x91);
    reg(0xFF42, 0);
    frame();
    to_line(72);  // the write comes while the CPU is on line 72: lines 0-72 keep SCX 0
    reg(0xFF43, 4);
    frame();
    EXPECT_EQ(px(0, 71), S0);  // map row 8
    EXPECT_EQ(px(0, 72), S2);
    EXPECT_EQ(px(4, 72), S0);
    EXPECT_EQ(px(0, 73), S0);  // from line 73 on, SCX 4
    EXPECT_EQ(px(4, 73), S2);
    EXPECT_EQ(px(4, 79), S2);
    EXPECT_EQ(px(4, 80), S0);
    // BGP applies to the whole frame at conversion time
    reg(0xFF47, 0x1B);
    frame();
    EXPECT_EQ(px(0, 0), S3);
}

TEST_F(GbVideo, DmaCopiesAtOnceThroughTheReadDecode) {
    for (int i = 0; i < 160; i++) gb.mem.wram[i] = uint8_t(i ^ 0x5A);
    gb.mem.wram[160] = 0xEE;
    reg(0xFF46, 0xC0);
    for (int i = 0; i < 160; i++) EXPECT_EQ(gb_io_read(uint16_t(0xFE00 + i)), uint8_t(i ^ 0x5A)) << i;
    EXPECT_EQ(gb.lcd.oam[160], 0);
    EXPECT_EQ(gb_io_read(0xFF46), 0);  // not stored
}

TEST_F(GbVideo, ConversionCentresThePictureInALargerBuffer) {
    std::vector<uint8_t> dib(200 * 150, 0xEE);
    gb_frame_at(0, 0)[0] = 3;
    gb_frame_at(159, 143)[0] = 0x21;
    gb_convert_frame(dib.data(), 200, 150, 2);
    // rows bottom-up: screen row 0 is buffer row 3 + 143 = 146, from column 20
    EXPECT_EQ(dib[146 * 200 + 20], 10);     // shade 3
    EXPECT_EQ(dib[3 * 200 + 20 + 159], 102);  // OBP0 colour 1: shade 1
    EXPECT_EQ(dib[146 * 200 + 19], 0xEE);
    EXPECT_EQ(dib[2 * 200 + 100], 0xEE);
    // a buffer too small for the picture is left alone
    std::vector<uint8_t> small(100 * 100, 0xEE);
    gb_convert_frame(small.data(), 100, 100, 2);
    EXPECT_EQ(small, std::vector<uint8_t>(100 * 100, 0xEE));
}

// Where the frontend takes XRGB8888 pixels the converter writes them itself: they must be
// the indexed picture through its palette, on both consoles, each colour-console line
// through its own table, and every vector form must give the plain form's pixels.
TEST_F(GbVideo, PixelsStraightIntoTheFrontendsPictureAreTheIndexedOnes) {
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
    for (bool color : {false, true}) {
        SCOPED_TRACE(color);
        gb.color.on = color;
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++) gb_frame_at(x, y)[0] = next();
        if (color) {
            for (int t = 0; t < 3; t++)
                for (int i = 0; i < 64; i++) gb.lcd.line_tables[t][i] = next();
            for (uint32_t& c : gb.lcd.frame_colors) c = uint32_t(next()) << 16 | uint32_t(next()) << 8 | next();
            for (int y = 0; y < 144; y++) gb.lcd.line_table_of[y] = uint8_t(y < 50 ? 0 : y < 51 ? 2 : y < 100 ? 1 : 2);
        }
        std::vector<uint8_t> dib(160 * 144);
        gb_convert_frame(dib.data(), 160, 144, 2);
        const uint32_t* palette = color ? gb.lcd.frame_colors : display.screen_palette;
        std::vector<uint32_t> pixels(160 * 144, 0xDEADBEEF);
        HostRgbPicture rgb{pixels.data(), display.screen_palette, false};
        display.rgb_picture = &rgb;
        gb_convert_frame(dib.data(), 160, 144, 2);
        display.rgb_picture = nullptr;
        ASSERT_TRUE(rgb.filled);
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++)
                ASSERT_EQ(pixels[std::size_t(y) * 160 + std::size_t(x)], palette[dib[std::size_t(143 - y) * 160 + std::size_t(x)]])
                    << x << "," << y;
    }
    // a picture of another size keeps to the indexed buffer
    std::vector<uint32_t> pixels(200 * 150, 0);
    HostRgbPicture rgb{pixels.data(), display.screen_palette, false};
    display.rgb_picture = &rgb;
    std::vector<uint8_t> dib(200 * 150);
    gb_convert_frame(dib.data(), 200, 150, 2);
    display.rgb_picture = nullptr;
    EXPECT_FALSE(rgb.filled);
    uint32_t lut[64];
    for (uint32_t& c : lut) c = uint32_t(next()) << 24 | uint32_t(next()) << 8 | next();
    std::vector<uint8_t> in(200);
    for (uint8_t& b : in) b = next();
    for (GbRgbRow form : gb_rgb_row_forms())
        for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 33, 160, 199}) {
            std::vector<uint32_t> want(n + 1, 7), got(n + 1, 7);
            gb_rgb_row_plain(want.data(), in.data() + 1, n, lut);
            form(got.data(), in.data() + 1, n, lut);
            EXPECT_EQ(got, want) << n;
        }
}

// Every form of the background line's tile loop draws the plain form's 168 bytes and
// nothing past them, from every first column (the map row wraps) and tile row, with the
// tile data at $8000 and at $9000 (signed numbers).
TEST_F(GbVideo, BackgroundLineFormsAreThePlainOnes) {
    uint32_t seed = 777;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, uint16_t(seed >> 16); };
    std::vector<uint8_t> vram(0x4000);
    for (uint8_t& b : vram) b = uint8_t(next());
    const uint8_t* map_row = vram.data() + 0x1800 + 32 * 7;
    for (GbTilesRow form : gb_tiles_row_forms())
        for (unsigned high = 0; high < 2; high++)
            for (unsigned col0 = 0; col0 < 32; col0++)
                for (unsigned row = 0; row < 8; row++) {
                    std::vector<uint8_t> want(200, 0xEE), got(200, 0xEE);
                    gb_tiles_row_plain(want.data() + 8, map_row, vram.data(), 2 * row, col0, high);
                    form(got.data() + 8, map_row, vram.data(), 2 * row, col0, high);
                    ASSERT_EQ(got, want) << high << " " << col0 << " " << row;
                }
}

TEST_F(GbVideo, StateBlockRoundTrips) {
    sprite(3, 1, 2, 3, 4);
    reg(0xFF43, 0x77);
    to_line(5);
    const std::string p = dir.file("video.bin");
    state_stream.file = std::fopen(p.c_str(), "wb");
    ASSERT_EQ(gb_lcd_save_state(), 0);
    std::fclose(state_stream.file);
    const std::vector<uint8_t> bytes = read_file(p);
    ASSERT_EQ(bytes.size(), 13u + 8 + 256 + 64 + 128);
    EXPECT_EQ(bytes[13 + 8 + 256 + 0x03], 0x77);
    gb_lcd_reset();
    std::memset(gb.lcd.oam, 0, sizeof gb.lcd.oam);
    state_stream.file = std::fopen(p.c_str(), "rb");
    EXPECT_EQ(gb_lcd_load_state(), 0);
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
    EXPECT_EQ(gb_io_read(0xFF43), 0x77);
    EXPECT_EQ(gb_io_read(0xFF44), 5);
    EXPECT_EQ(gb_io_read(0xFE0F), 4);
    EXPECT_EQ(gb.lcd.color_words[5], 0x6318);
}

// A slice count outside 0-11 would hold the line counter (and every frame end) for up to
// 2^31 slices: such a block is refused.
TEST_F(GbVideo, StateBlockRefusesASliceCountOutsideTheLine) {
    const std::string p = dir.file("video.bin");
    state_stream.file = std::fopen(p.c_str(), "wb");
    ASSERT_EQ(gb_lcd_save_state(), 0);
    std::fclose(state_stream.file);
    const std::vector<uint8_t> good = read_file(p);
    for (const auto& [subline, result] : {std::pair{11u, 0}, {12u, -1}, {0x80000000u, -1}, {0xFFFFFFFFu, -1}}) {
        SCOPED_TRACE(subline);
        std::vector<uint8_t> bytes = good;
        for (int k = 0; k < 4; k++) bytes[13 + 4 + std::size_t(k)] = uint8_t(subline >> (8 * k));
        ASSERT_TRUE(write_file(p, bytes));
        gb.lcd.subline = 3;
        state_stream.file = std::fopen(p.c_str(), "rb");
        testing::internal::CaptureStdout();
        EXPECT_EQ(gb_lcd_load_state(), result);
        const std::string out = testing::internal::GetCapturedStdout();
        std::fclose(state_stream.file);
        state_stream.file = nullptr;
        EXPECT_EQ(gb.lcd.subline, result == 0 ? 11 : 3);
        EXPECT_EQ(out, result == 0 ? "" : "  Bad field in GAMEBOY Video\n");
    }
}

}  // namespace
