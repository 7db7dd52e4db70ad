// PPU registers, line timing, the renderer and frame conversion.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>

#include "host/host.h"
#include "nes/mapper.h"
#include "nes/ppu.h"
#include "tests/nes_fixture.h"

namespace {

class NesPpuTest : public testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        settings.reset();
        testing::internal::CaptureStdout();
        ASSERT_EQ(nes_open_image(dir, nes_image(1, 0, 0x01)), 0);  // pattern RAM, vertical
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        nes_close();
        settings.reset();
    }
    // Runs the scanline clock to the end of the slice of `line` (this frame or the next).
    static int run_to(int line) {
        int nmi = 0;
        do nmi |= nes_scanline();
        while (nes.line != line);
        return nmi;
    }
    static uint8_t* row(int y) { return nes.render.frame + y * NES_FRAME_PITCH + 16; }
};

TEST_F(NesPpuTest, VblankAndNmiComeAtLine243) {
    nes_ppu_write(0x2000, 0x80);
    EXPECT_EQ(run_to(242), 0);
    EXPECT_EQ(nes_ppu_read(0x2002) & 0x80, 0);
    EXPECT_NE(nes_scanline(), 0);  // line 243
    // reading does not acknowledge: set on every read until line -1
    EXPECT_NE(nes_ppu_read(0x2002) & 0x80, 0);
    EXPECT_NE(nes_ppu_read(0x2002) & 0x80, 0);
    EXPECT_EQ(run_to(-1), 0);
    EXPECT_EQ(nes_ppu_read(0x2002) & 0x80, 0);
    // a frame is 265 slices; NMI enabled late in VBlank raises none that frame
    nes_ppu_write(0x2000, 0x00);
    int slices = 0, nmis = 0;
    do {
        if (nes.line == 250) nes_ppu_write(0x2000, 0x80);
        nmis += nes_scanline() != 0;
        slices++;
    } while (nes.line != -1);
    EXPECT_EQ(slices, 265);
    EXPECT_EQ(nmis, 0);
    EXPECT_NE(run_to(243), 0);
}

TEST_F(NesPpuTest, SpriteZeroFlagFromTheLineBelowItsY) {
    nes.mem.chr_ram[16] = 0x80;  // tile 1, top row, one opaque pixel
    nes.ppu.oam[0] = 100;
    nes.ppu.oam[1] = 1;
    run_to(100);
    EXPECT_EQ(nes.ppu.status & 0x40, 0);
    run_to(101);
    EXPECT_NE(nes.ppu.status & 0x40, 0);
    run_to(260);
    EXPECT_NE(nes.ppu.status & 0x40, 0);
    run_to(-1);
    EXPECT_EQ(nes.ppu.status & 0x40, 0);
    // vertical flip takes the row from the bottom: not hit on line 101 any more
    nes.ppu.oam[2] = 0x80;
    run_to(101);
    EXPECT_EQ(nes.ppu.status & 0x40, 0);
    run_to(108);
    EXPECT_NE(nes.ppu.status & 0x40, 0);
}

TEST_F(NesPpuTest, AddressSpaceAndDataPort) {
    // palette: only $3F10 folds onto $3F00, in all eight copies up to $3FFF
    const struct { uint16_t a; uint8_t* target; } writes[] = {
        {0x3F10, nes.ppu.palette}, {0x3F14, nes.ppu.palette + 0x14}, {0x3F1F, nes.ppu.palette + 0x1F},
        {0x3F30, nes.ppu.palette}, {0x3FF0, nes.ppu.palette}, {0x3F24, nes.ppu.palette + 4}, {0x3FFF, nes.ppu.palette + 0x1F},
        {0x2C05, nes.ppu.mem + 1024 + 5}, {0x1005, nes.mem.chr_ram + 0x1005},
    };
    for (const auto& w : writes) {
        nes_ppu_write(0x2006, uint8_t(w.a >> 8));
        nes_ppu_write(0x2006, uint8_t(w.a));
        nes_ppu_write(0x2007, 0x2A);
        EXPECT_EQ(*w.target, 0x2A) << std::hex << w.a;
        *w.target = 0;
    }
    nes_ppu_mem_write(0x3000, 9);
    EXPECT_EQ(nes_ppu_mem_read(0x3000), 0);
    EXPECT_EQ(nes.ppu.palette[0x04], 0);
    // no read buffer: after an address the first byte comes twice
    nes.ppu.mem[0] = 0x11;
    nes.ppu.mem[1] = 0x22;
    nes_ppu_write(0x2006, 0x20);
    nes_ppu_write(0x2006, 0x00);
    EXPECT_EQ(nes_ppu_read(0x2007), 0x11);
    EXPECT_EQ(nes_ppu_read(0x2007), 0x11);
    EXPECT_EQ(nes_ppu_read(0x2007), 0x22);
    // a write after the address takes the place of that first read: reads step at once
    nes.ppu.mem[2] = 0x33;
    nes_ppu_write(0x2006, 0x20);
    nes_ppu_write(0x2006, 0x00);
    nes_ppu_write(0x2007, 0x11);
    EXPECT_EQ(nes_ppu_read(0x2007), 0x22);
    EXPECT_EQ(nes_ppu_read(0x2007), 0x33);
    // step 32
    nes_ppu_write(0x2000, 0x04);
    nes_ppu_write(0x2007, 0);
    EXPECT_EQ(nes.ppu.vram_addr, 0x2023);
    testing::internal::CaptureStdout();
    EXPECT_EQ(nes_ppu_read(0x2003), 0);
    EXPECT_EQ(nes_ppu_read(0x2006), 0);
    nes_ppu_write(0x2002, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PPU Error\nPPU Error\nPPU Error\n");
}

TEST_F(NesPpuTest, ScrollWritesOutsideVblank) {
    run_to(10);
    nes_ppu_write(0x2005, 7);
    nes_ppu_write(0x2005, 99);  // Y dropped outside VBlank, the latch still flips
    EXPECT_EQ(nes.ppu.scroll_x, 7);
    EXPECT_EQ(nes.ppu.scroll_y, 0);
    nes_ppu_write(0x2005, 5);
    EXPECT_EQ(nes.ppu.scroll_x, 5);
    // a mid-picture $2006 pair sets the tile row and zeroes the pixel row
    nes.ppu.bg_y = 0x07;
    nes_ppu_write(0x2006, 0x01);
    nes_ppu_write(0x2006, 0x40);  // tile row 10
    EXPECT_EQ(nes.ppu.bg_y, 0x50);
    run_to(245);
    nes_ppu_read(0x2002);  // resets the latch
    nes_ppu_write(0x2005, 0);
    nes_ppu_write(0x2005, 30);
    EXPECT_EQ(nes.ppu.scroll_y, 30);
}

// Tile t's row 0 gets the two plane bytes given.
void tile_row(int t, uint8_t lo, uint8_t hi) {
    nes.mem.chr_ram[t * 16] = lo;
    nes.mem.chr_ram[t * 16 + 8] = hi;
}

// A game opened after another, whose frames end in VBlank with the picture drawn, starts as
// the first game of the process does: outside VBlank, its first frame drawn from line 0.
TEST_F(NesPpuTest, AGameOpenedAfterAnotherStartsAsTheFirstDoes) {
    run_to(243);
    nes_ppu_write(0x2005, 0);
    nes_ppu_write(0x2005, 30);
    run_to(243);
    nes_close();
    testing::internal::CaptureStdout();
    ASSERT_EQ(nes_open_image(dir, nes_image(1, 0, 0x01)), 0);
    testing::internal::GetCapturedStdout();
    std::memset(nes.mem.chr_ram, 0xFF, 8);  // tile 0 colour 1 all over
    std::memset(nes.mem.chr_ram + 8, 0, 8);
    nes.ppu.mask = 0x08;
    run_to(10);
    nes_ppu_write(0x2005, 0);
    nes_ppu_write(0x2005, 99);  // dropped outside VBlank
    EXPECT_EQ(nes.ppu.scroll_y, 0);
    run_to(243);
    EXPECT_EQ(row(0)[0], 1);
    EXPECT_EQ(row(239)[255], 1);
}

TEST_F(NesPpuTest, BackgroundScrollsWholeTiles) {
    tile_row(1, 0xF0, 0x0F);  // colours 1 1 1 1 2 2 2 2
    for (int i = 0; i < 32; i++) nes.ppu.mem[i] = 1;
    nes.ppu.mem[0x3C0] = 0x02;  // palette 2 for the top-left 32 x 32
    nes.ppu.mem[1024] = 1;      // first tile of the table to the right
    nes.ppu.mask = 0x08;
    nes.ppu.scroll_x = 3;
    nes.ppu.bg_y = 0;
    nes_render_bg(0, 0);
    const uint8_t want[8] = {9, 10, 10, 10, 10, 9, 9, 9};
    EXPECT_EQ(std::memcmp(row(0), want, 8), 0);
    EXPECT_EQ(row(0)[255], 1);  // the 33rd tile, in the second table (palette 0), fills the edge
    EXPECT_EQ(nes.ppu.bg_y, 1);
    // a count of 250 (eleven rows down, then 239 lines on) is row 10 of the other table
    std::memset(nes.ppu.mem, 0, 2048);
    nes_set_mirroring(0);                // horizontal: the other vertical table is quarter B
    nes.mem.chr_ram[1 * 16 + 2] = 0xFF;      // tile 1, row 2
    nes.ppu.mem[1024 + 32] = 1;          // quarter B, tile row 1 (row 10 is its pixel row 2)
    nes.ppu.scroll_x = 0;
    nes.ppu.bg_y = 250;
    nes_render_bg(0, 0);
    EXPECT_EQ(row(0)[0], 1);
    EXPECT_EQ(row(0)[8], 0);
    // background off: zeros and no advance
    nes.ppu.mask = 0;
    nes_render_bg(1, 1);
    EXPECT_EQ(row(1)[0], 0);
    EXPECT_EQ(nes.ppu.bg_y, 251);
}

// A vertical scroll of 240-255 starts in tile rows 30 and 31 of the selected table (its
// attribute bytes, taken as tile numbers) and runs on into row 0 of the same table, never
// the other one; set in VBlank, or mid-picture by a $2006 pair naming tile row 30.
TEST_F(NesPpuTest, ScrollOf240To255ShowsTheAttributeRowsThenRowZero) {
    nes_set_mirroring(0);  // horizontal: the other vertical table is quarter B
    tile_row(1, 0xFF, 0x00);  // colour 1
    tile_row(2, 0x00, 0xFF);  // colour 2
    tile_row(3, 0xFF, 0xFF);  // colour 3, quarter B
    for (int i = 0; i < 32; i++) {
        nes.ppu.mem[0x3C0 + i] = 0;      // rows 30 and 31, palette 0
        nes.ppu.mem[0x3E0 + i] = 1;      // row 31: tile 1
        nes.ppu.mem[0x3C0 - 32 + i] = 2; // row 29: tile 2
        nes.ppu.mem[i] = 2;              // row 0: tile 2
    }
    for (int i = 0; i < 0x3C0; i++) nes.ppu.mem[1024 + i] = 3;
    nes.ppu.mask = 0x08;
    run_to(245);
    nes_ppu_read(0x2002);
    nes_ppu_write(0x2005, 0);
    nes_ppu_write(0x2005, 0xF8);  // row 31, pixel row 0
    run_to(243);                  // the frame drawn from it
    // lines 0-7 tile row 31 (the pixel row 0 of tile 1), line 8 on row 0 of the same table
    EXPECT_EQ(row(0)[0], 1);
    EXPECT_EQ(row(7)[0], 0);
    EXPECT_EQ(row(8)[0], 2);
    for (int y = 0; y < 240; y++) EXPECT_NE(row(y)[0], 3) << "the other table at line " << y;
    // scroll $FF ends the next frame's first line of row 31 (pixel row 7) and goes on at row 0
    nes_ppu_read(0x2002);
    nes_ppu_write(0x2005, 0);
    nes_ppu_write(0x2005, 0xFF);
    run_to(243);
    EXPECT_EQ(row(0)[0], 0);
    EXPECT_EQ(row(1)[0], 2);
    // mid-picture: $2006 $03, $C0 names tile row 30 (tile 0 there: colour 0), then row 31
    run_to(99);
    nes_ppu_write(0x2006, 0x03);
    nes_ppu_write(0x2006, 0xC0);
    run_to(243);
    EXPECT_EQ(row(100)[0], 0);
    EXPECT_EQ(row(108)[0], 1);
    EXPECT_EQ(row(116)[0], 2);
}

TEST_F(NesPpuTest, SpritesPriorityFlipAndEdges) {
    tile_row(2, 0x80, 0x00);  // leftmost pixel colour 1
    tile_row(3, 0x80, 0x80);  // leftmost pixel colour 3
    nes.ppu.mask = 0x10;
    std::memset(nes.render.frame, 0, std::size_t(NES_FRAME_LINES) * NES_FRAME_PITCH);
    auto sprite = [](int n, int y, int t, int a, int x) {
        uint8_t* s = nes.ppu.oam + 4 * n;
        s[0] = uint8_t(y), s[1] = uint8_t(t), s[2] = uint8_t(a), s[3] = uint8_t(x);
    };
    for (int n = 0; n < 64; n++) sprite(n, 240, 0, 0, 0);
    sprite(0, 9, 2, 0x01, 20);  // palette 1
    sprite(1, 9, 3, 0x02, 20);  // under sprite 0
    sprite(2, 9, 2, 0x40, 40);  // flipped: the pixel lands at x + 7
    sprite(3, 9, 2, 0x00, 252);  // hangs into the right margin
    sprite(4, 239, 2, 0x00, 60);  // first line would be 240
    nes_render_sprites(0, 239);
    EXPECT_EQ(row(10)[20], 16 + 4 + 1);
    EXPECT_EQ(row(10)[40], 0);
    EXPECT_EQ(row(10)[47], 16 + 1);
    EXPECT_EQ(row(10)[252], 16 + 1);
    EXPECT_EQ(row(9)[20], 0);  // covers y + 1 to y + 8
    EXPECT_EQ(row(17)[20], 0);
    for (int y = 0; y < 240; y++) EXPECT_EQ(row(y)[60], 0);
    // behind the background: only over background colour 0
    std::memset(nes.render.frame, 0, std::size_t(NES_FRAME_LINES) * NES_FRAME_PITCH);
    for (int n = 0; n < 5; n++) sprite(n, 240, 0, 0, 0);
    row(10)[30] = 4 + 2;  // an opaque background pixel
    row(10)[31] = 4;      // background colour 0 of palette 1
    sprite(0, 9, 2, 0x20, 30);
    sprite(1, 9, 2, 0x20, 31);
    nes_render_sprites(10, 10);
    EXPECT_EQ(row(10)[30], 6);
    EXPECT_EQ(row(10)[31], 17);
}

TEST_F(NesPpuTest, ConversionUsesTheBackdropForColourZero) {
    nes.ppu.palette[0] = 0x30;  // white 5 5 5
    nes.ppu.palette[4] = 0x16;  // never shown: colour 0 of palette 1 is the backdrop
    nes.ppu.palette[5] = 0x02;  // 0 0 3
    nes.ppu.palette[17] = 0x2A; // 0 4 0
    row(0)[0] = 4;
    row(0)[1] = 5;
    row(239)[255] = 17;
    std::vector<uint8_t> dib(256 * 240, 0xEE);
    EXPECT_EQ(nes_convert_frame(dib.data(), 256, 240, 2), 0);
    EXPECT_EQ(dib[239 * 256 + 0], 10 + 5 + 30 + 180);  // bottom-up: line 0 is the last row
    EXPECT_EQ(dib[239 * 256 + 1], 10 + 36 * 3);
    EXPECT_EQ(dib[255], 10 + 6 * 4);
}

// The background's forms draw the same frame from any name tables, attributes, patterns,
// scroll and batch of lines, and leave the count at the same line.
TEST_F(NesPpuTest, BackgroundFormsDrawTheSame) {
    std::mt19937 rng(28);
    for (int k = 0; k < 8192; k++) nes.mem.chr_ram[k] = uint8_t(rng());
    for (int k = 0; k < 4096; k++) nes.ppu.mem[k] = uint8_t(rng());
    nes.ppu.mask = 0x08;
    struct Case { uint8_t scroll_x; int bg_y, nt_select, table, first, last; };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 239},   {3, 5, 1, 1, 0, 239},  {255, 236, 2, 0, 10, 200}, {77, 478, 3, 1, 0, 30},
        {8, 485, 0, 0, 3, 3},   {129, 700, 1, 0, 100, 180},
    };
    for (const Case& c : cases) {
        nes.ppu.scroll_x = c.scroll_x;
        nes.ppu.nt_select = c.nt_select;
        nes.ppu.bg_table = c.table;
        std::vector<uint8_t> wide, portable;
        int wide_y = 0;
        for (int form = 0; form < 2; form++) {
            std::memset(nes.render.frame, 0xEE, std::size_t(NES_FRAME_LINES) * NES_FRAME_PITCH);
            nes.ppu.bg_y = c.bg_y;
            (form ? nes_render_bg_portable : nes_render_bg)(c.first, c.last);
            (form ? portable : wide).assign(nes.render.frame, nes.render.frame + NES_FRAME_LINES * NES_FRAME_PITCH);
            if (!form) wide_y = nes.ppu.bg_y;
        }
        EXPECT_EQ(wide, portable) << "scroll " << int(c.scroll_x) << " count " << c.bg_y;
        EXPECT_EQ(wide_y, nes.ppu.bg_y);
        EXPECT_EQ(nes.ppu.bg_y, c.bg_y + c.last - c.first + 1);
    }
}

// Into the frontend's XRGB8888 pixels, top-down, the same colours the indices stand for.
TEST_F(NesPpuTest, ConversionToPixelsGivesTheIndicesColours) {
    for (int i = 0; i < 32; i++) nes.ppu.palette[i] = uint8_t(i * 7 + 3);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++) row(y)[x] = uint8_t((x * 5 + y * 3) & 31);
    uint32_t palette[256];
    for (int i = 0; i < 256; i++) palette[i] = uint32_t(i) * 0x010307u;
    std::vector<uint8_t> dib(256 * 240, 0xEE);
    ASSERT_EQ(nes_convert_frame(dib.data(), 256, 240, 2), 0);
    std::vector<uint32_t> pixels(256 * 240 + 1, 7);
    HostRgbPicture rgb{pixels.data(), palette, false};
    display.rgb_picture = &rgb;
    EXPECT_EQ(nes_convert_frame(dib.data(), 256, 240, 2), 0);
    display.rgb_picture = nullptr;
    EXPECT_TRUE(rgb.filled);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            ASSERT_EQ(pixels[y * 256 + x], palette[dib[(239 - y) * 256 + x]]) << x << "," << y;
    EXPECT_EQ(pixels.back(), 7u);
    // a larger area keeps the indices, centred
    rgb.filled = false;
    display.rgb_picture = &rgb;
    std::vector<uint8_t> wide(320 * 240);
    EXPECT_EQ(nes_convert_frame(wide.data(), 320, 240, 2), 0);
    display.rgb_picture = nullptr;
    EXPECT_FALSE(rgb.filled);
    EXPECT_EQ(wide[239 * 320 + 32 + 1], dib[239 * 256 + 1]);
}

// Every form the processor runs gives the plain form's colours, at every length (vector
// steps and the tail), offset and row pitch, from the low five bits of any byte.
TEST(NesRgbRows, EveryFormMatchesTheTable) {
    std::vector<uint8_t> in(900);
    for (std::size_t i = 0; i < in.size(); i++) in[i] = uint8_t(i * 97 + 5);
    const std::vector<NesRgbRows> forms = nes_rgb_rows_forms();
    const std::size_t count = forms.size();
    ASSERT_GE(count, 1u);
    EXPECT_EQ(forms[count - 1], nes_rgb_rows_plain);
    // colours of three components (the byte-wise forms), then some with a top byte too
    for (const uint32_t top : {0u, 0x30000000u}) {
        uint32_t colours[32];
        for (int i = 0; i < 32; i++) colours[i] = (uint32_t(i) * 0x00050B11u ^ 0x00A05A0Fu) | (i % 3 ? top : 0);
        for (std::size_t k = 0; k < count; k++)
            for (std::size_t offset : {0, 3})
                for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 64, 256, 290}) {
                    const std::size_t pitch = 300, rows = 3;
                    std::vector<uint32_t> got(n * rows + 2, 7);
                    forms[k](got.data() + 1, in.data() + offset, pitch, n, rows, colours);
                    for (std::size_t y = 0; y < rows; y++)
                        for (std::size_t i = 0; i < n; i++)
                            ASSERT_EQ(got[1 + y * n + i], colours[in[offset + y * pitch + i] & 31])
                                << "form " << k << " n " << n << " row " << y << " at " << i;
                    EXPECT_EQ(got[0], 7u);
                    EXPECT_EQ(got[n * rows + 1], 7u);
                }
    }
}

TEST(NesIndexRow, EveryFormMatchesTheTable) {
    uint8_t lut[64];
    for (int i = 0; i < 64; i++) lut[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> in(300);
    for (std::size_t i = 0; i < in.size(); i++) in[i] = uint8_t(i * 97 + 5);  // every byte value
    const std::vector<NesIndexRow> forms = nes_index_row_forms();
    const std::size_t count = forms.size();
    ASSERT_GE(count, 1u);
    EXPECT_EQ(forms[count - 1], host_lut64_row);
    for (std::size_t k = 0; k < count; k++)
        for (std::size_t offset : {0, 3})
            for (std::size_t n : {0, 1, 63, 64, 65, 128, 256, 290}) {
                std::vector<uint8_t> got(n + 2, 0xEE);
                forms[k](got.data() + 1, in.data() + offset, n, lut);
                for (std::size_t i = 0; i < n; i++)
                    ASSERT_EQ(got[i + 1], lut[in[offset + i] & 63]) << "form " << k << " n " << n << " at " << i;
                EXPECT_EQ(got[0], 0xEE);
                EXPECT_EQ(got[n + 1], 0xEE);
            }
}

TEST_F(NesPpuTest, FrameSkipDrawsOneFrameInThree) {
    settings.frame_skip = 2;
    nes.render.skip_count = 0;
    tile_row(0, 0xFF, 0x00);
    nes.ppu.mask = 0x08;
    std::vector<bool> drawn;
    for (int f = 0; f < 6; f++) {
        std::memset(nes.render.frame, 0, std::size_t(NES_FRAME_LINES) * NES_FRAME_PITCH);
        nes_ppu_write(0x2000, 0x80);
        const int nmi = run_to(243);
        EXPECT_NE(nmi, 0) << "frame " << f;
        drawn.push_back(row(96)[0] != 0);  // pixel row 0 of tile row 12
        run_to(-1);
    }
    EXPECT_EQ(drawn, (std::vector<bool>{false, false, true, false, false, true}));
}

TEST_F(NesPpuTest, VideoStateRoundTripAndBadQuarterNumbers) {
    nes.ppu.mem[5] = 0x33;
    nes.ppu.oam[7] = 0x44;
    nes_ppu_write(0x2000, 0x9D);
    nes.ppu.scroll_x = 12;
    std::vector<uint8_t> state = nes_state_bytes();
    nes_ppu_reset();
    nes.ppu.mem[5] = 0;
    ASSERT_EQ(nes_load_state_bytes(state), 0);
    EXPECT_EQ(nes.ppu.mem[5], 0x33);
    EXPECT_EQ(nes.ppu.oam[7], 0x44);
    EXPECT_EQ(nes.ppu.ctrl, 0x9D);
    EXPECT_EQ(nes.ppu.vram_step, 32);
    EXPECT_EQ(nes.ppu.bg_table, 1);
    EXPECT_EQ(nes.ppu.scroll_x, 12);
    EXPECT_EQ(nes.ppu.nt_slots[1], nes.ppu.mem + 1024);  // vertical again
    // slots 4-7 hold quarter numbers that only a file could make bad
    const std::string tag = "FAMICOM Video";
    const std::size_t at = std::search(state.begin(), state.end(), tag.begin(), tag.end()) - state.begin();
    const std::size_t slot7 = at + tag.size() + 8192 + 256 + 7 * 4;
    state[slot7 + 3] = 0x7F;
    ASSERT_EQ(nes_load_state_bytes(state), 0);
    EXPECT_EQ(nes.ppu.nt_slots[7], nes.ppu.mem);
}

// tests/roms/nes/ppu_palette.s: the C library's palette upload (one read steps over each
// further palette's entry 0) and writes through the $3F20-$3FFF mirrors, read back
// through $3F20-$3F3F and shown as tile columns in the four background palettes and a row
// of sprites in the four sprite palettes.
TEST(NesPpuPrograms, PaletteUploadWithSkippingReadsAndMirroredWrites) {
    std::vector<uint8_t> ram;
    NesPicture pic;
    ASSERT_NO_FATAL_FAILURE(nes_run_program("ppu_palette", 10, ram, pic));
    // the uploaded table, then through the mirrors: the backdrop ($3F70, folding like
    // $3F10), entries 4 and $14 ($3F44, $3F94), $19-$1B ($3F39-$3F3B), $1D-$1F ($3FFD-$3FFF);
    // entries 8, $0C, $18 and $1C were stepped over and never written
    const std::vector<uint8_t> want = {
        0x2A, 0x01, 0x02, 0x03, 0x2B, 0x04, 0x05, 0x06, 0x00, 0x07, 0x08, 0x0A, 0x00, 0x0C, 0x10, 0x11,
        0x2A, 0x12, 0x13, 0x14, 0x2C, 0x15, 0x16, 0x17, 0x00, 0x22, 0x23, 0x24, 0x00, 0x25, 0x26, 0x27,
    };
    EXPECT_EQ(std::vector<uint8_t>(ram.begin() + 0x300, ram.begin() + 0x320), want);
    expect_nes_picture(pic, [&](int x, int y) {
        for (int n = 0; n < 12; n++) {
            const int sx = 16 + 20 * n;
            if (y >= 208 && y < 216 && x >= sx && x < sx + 8) return int(want[16 + 4 * (n / 3) + 1 + n % 3]);
        }
        const int tile = (x / 8) & 3;
        return int(want[tile ? 4 * ((y / 32) & 3) + tile : 0]);
    });
}

// The author's screenshot is black and white; our white is colour $20's level 4.
TEST(NesPpuPrograms, HelloWorldMatchesItsScreenshot) {
    const std::string roms = shared_roms_dir();
    if (roms.empty()) GTEST_SKIP() << "shared ROM folder missing";
    const std::string dir_ = roms + "/nes/homebrew/peterlemon/";
    TempDir dir;
    const std::string shot = dir.file("shot.png");
    const ProgramRun r = run_triemu({"--headless", "--frames", "30", "--screenshot", shot, dir_ + "HelloWorld.nes"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto load = [](const std::string& path, std::vector<uint8_t>& grey) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
        img.format = PNG_FORMAT_GRAY;
        grey.resize(PNG_IMAGE_SIZE(img));
        const bool ok = png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr) && img.width == 256 &&
                        img.height == 240;
        png_image_free(&img);
        return ok;
    };
    std::vector<uint8_t> got, want;
    ASSERT_TRUE(load(shot, got));
    ASSERT_TRUE(load(dir_ + "HelloWorld.png", want));
    int lit = 0, differ = 0;
    for (std::size_t i = 0; i < want.size(); i++) {
        lit += want[i] > 128;
        differ += (got[i] > 64) != (want[i] > 128);
    }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(differ, 0);
}

}  // namespace
