// VDC, renderer and VCE driven through their ports and the scanline step, without a CPU:
// each test plays the part of the program (and of its interrupt handler).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "control/emu.h"
#include "control/state.h"
#include "host/host.h"
#include "pce/cpu.h"
#include "pce/pce.h"
#include "pce/vce.h"
#include "pce/vdc.h"
#include "pce/video.h"
#include "platform/headless/headless.h"
#include "tests/support.h"

namespace {

// Colour table entry e (e < 216) gets the colour whose screen palette index is 10 + e, so
// a picture byte minus 10 is the frame-buffer value that produced it.
constexpr uint16_t cube_color(int e) {
    constexpr int lv[6] = {0, 1, 2, 4, 5, 7};  // one 3-bit value per palette level
    return uint16_t(lv[(e / 36) % 6] | (lv[e % 6] << 3) | (lv[(e / 6) % 6] << 6));
}

struct Video : testing::Test {
    TempDir dir;
    HeadlessPlatform hp{HeadlessOptions{}};
    std::function<void()> irq_handler;

    void SetUp() override {
        platform_install(&hp);
        ASSERT_EQ(host_open(), 0);
        settings.frame_skip_choice = settings.frame_skip = 0;
        std::vector<uint8_t> card(8192, 0xEA);
        card[0x1FFE] = 0x00;
        card[0x1FFF] = 0xE0;
        const std::string p = dir.file("card.pce");
        ASSERT_TRUE(write_file(p, card));
        pce_power_on();
        testing::internal::CaptureStdout();
        const int r = pce_open(p);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(r, 0);
        emu.machine_type = MACHINE_PCE;
    }
    void TearDown() override {
        pce_close();
        host_close();
        platform_install(nullptr);
        emu.machine_type = 0;
        settings.reset();
    }

    static void reg(int r, uint16_t v) {
        pce_vdc_write(0, uint8_t(r));
        pce_vdc_write(2, uint8_t(v));
        pce_vdc_write(3, uint8_t(v >> 8));
    }
    static void poke(uint16_t addr, std::initializer_list<uint16_t> words) {
        reg(VDC_MAWR, addr);
        pce_vdc_write(0, VDC_VWR);
        for (uint16_t w : words) {
            pce_vdc_write(2, uint8_t(w));
            pce_vdc_write(3, uint8_t(w >> 8));
        }
    }
    static void color(int e, uint16_t c) {
        pce_vce_write(2, uint8_t(e));
        pce_vce_write(3, uint8_t(e >> 8));
        pce_vce_write(4, uint8_t(c));
        pce_vce_write(5, uint8_t(c >> 8));
    }
    static void cube_colors() {
        for (int e = 0; e < 216; e++) {
            color(e, cube_color(e));
            color(256 + e, cube_color(e));
        }
    }
    // 8 x 8 background tile from pixel values.
    static void put_tile(int t, const std::function<int(int, int)>& px) {
        for (int r = 0; r < 8; r++) {
            uint16_t w01 = 0, w23 = 0;
            for (int c = 0; c < 8; c++) {
                const int v = px(c, r), b = 7 - c;
                w01 = uint16_t(w01 | ((v & 1) << b) | (((v >> 1) & 1) << (b + 8)));
                w23 = uint16_t(w23 | (((v >> 2) & 1) << b) | (((v >> 3) & 1) << (b + 8)));
            }
            poke(uint16_t(t * 16 + r), {w01});
            poke(uint16_t(t * 16 + r + 8), {w23});
        }
    }
    // 16 x 16 sprite cell at a word address from pixel values.
    static void put_cell(uint16_t addr, const std::function<int(int, int)>& px) {
        for (int l = 0; l < 16; l++)
            for (int k = 0; k < 4; k++) {
                uint16_t w = 0;
                for (int i = 0; i < 16; i++) w = uint16_t(w | (((px(i, l) >> k) & 1) << (15 - i)));
                poke(uint16_t(addr + l + 16 * k), {w});
            }
    }
    static void sprite(uint16_t satb, int n, int y, int x, uint16_t pattern_addr, uint16_t attr) {
        poke(uint16_t(satb + 4 * n), {uint16_t(y), uint16_t(x), uint16_t(pattern_addr / 32), attr});
    }
    // Runs whole frames through the scanline step; IRQ1 goes to irq_handler.
    void frames(int n) {
        for (int i = 0; i < n * 321; i++)
            if (pce_scanline() && irq_handler) irq_handler();
    }
    static int at(int x, int y) { return display.frame_dib[std::size_t(display.height - 1 - y) * std::size_t(display.width) + std::size_t(x)]; }
    static int value_at(int x, int y) { return at(x, y) - 10; }
};

// ---- registers, ports, status --------------------------------------------------------------

TEST_F(Video, MapWidthAndHeightFromMwr) {
    struct Case { uint8_t mwr; int w, h; };
    for (const Case& c : {Case{0x00, 32, 256}, {0x10, 64, 256}, {0x50, 64, 512}, {0x20, 128, 256},
                          {0x30, 128, 256}, {0x70, 128, 512}}) {
        reg(VDC_MWR, c.mwr);
        EXPECT_EQ(pce.vdc.map_width, c.w) << int(c.mwr);
        EXPECT_EQ(pce.vdc.map_height, c.h) << int(c.mwr);
    }
}

TEST_F(Video, DisplaySizeReachesTheHostOnHdrAndOnTheVdwHighByte) {
    EXPECT_EQ(display.width, 360);
    EXPECT_EQ(display.height, 216);
    reg(VDC_HDR, 0x1F);
    EXPECT_EQ(pce.vdc.display_width, 256);
    EXPECT_EQ(hp.client_width(), 256);
    pce_vdc_write(0, VDC_VDW);
    pce_vdc_write(2, 0xEF);
    EXPECT_EQ(pce.vdc.display_height, 239);
    EXPECT_EQ(display.height, 216);  // not told before the high byte
    pce_vdc_write(3, 0x00);
    EXPECT_EQ(display.height, 239);
    EXPECT_EQ(hp.client_height(), 239);
    reg(VDC_VPR, 0x0F17);
    EXPECT_EQ(pce.vdc.display_y, 0x16);
    EXPECT_EQ(pce.vdc.vpr_high, 0x0F);
}

TEST_F(Video, AddressStepFromCrAppliesToWritesAndReads) {
    struct Case { uint8_t cr_high; int step; };
    for (const Case& c : {Case{0x00, 1}, {0x08, 32}, {0x10, 64}, {0x18, 128}}) {
        pce_vdc_write(0, VDC_CR);
        pce_vdc_write(3, c.cr_high);
        poke(0x1000, {0x1111, 0x2222});
        EXPECT_EQ(pce.vdc.regs[VDC_MAWR], 0x1000 + 2 * c.step);
        EXPECT_EQ(pce.vdc.vram[0x1000], 0x1111);
        EXPECT_EQ(pce.vdc.vram[0x1000 + c.step], 0x2222);
        reg(VDC_MARR, 0x1000);
        pce_vdc_write(0, VDC_VWR);
        EXPECT_EQ(pce_vdc_read(2), 0x11);
        EXPECT_EQ(pce_vdc_read(3), 0x11);
        EXPECT_EQ(pce_vdc_read(2), 0x22);  // no read latch: the next word at once
        EXPECT_EQ(pce_vdc_read(3), 0x22);
        EXPECT_EQ(pce.vdc.regs[VDC_MARR], 0x1000 + 2 * c.step);
        poke(0x1000 + c.step, {0});
    }
    reg(VDC_CR, 0);
    poke(0xFFFF, {0xABCD, 0x1234});  // the address wraps at 16 bits
    EXPECT_EQ(pce.vdc.vram[0xFFFF], 0xABCD);
    EXPECT_EQ(pce.vdc.vram[0x0000], 0x1234);
}

TEST_F(Video, WrongPortsPrintTheirErrorsAndChangeNothing) {
    testing::internal::CaptureStdout();
    pce_vdc_write(1, 0x55);
    pce_vdc_write(0, VDC_CR);
    EXPECT_EQ(pce_vdc_read(2), 0);
    EXPECT_EQ(pce_vdc_read(3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "HuC6270 Error\nHuC6270 Error\nHuC6270 Error\n");
    testing::internal::CaptureStdout();
    for (int off : {1, 6, 7}) pce_vce_write(uint32_t(off), 0xFF);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "HuC6260 : Write Error\nHuC6260 : Write Error\nHuC6260 : Write Error\n");
    testing::internal::CaptureStdout();
    for (int off : {0, 1, 2, 3, 6, 7}) EXPECT_EQ(pce_vce_read(uint32_t(off)), 0);
    std::string want;
    for (int i = 0; i < 6; i++) want += "HuC6260 : Read Error\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
    EXPECT_EQ(pce.vce.address, 0);
}

TEST_F(Video, StatusBitsTheirInterruptsAndClearing) {
    reg(VDC_CR, 0x0E);   // line-260, raster and vertical-blank interrupts
    reg(VDC_DCR, 0x01);  // sprite-table interrupt
    reg(VDC_RCR, 0x40 + 100);
    std::vector<std::pair<int, int>> seen;  // (line, status) at each IRQ1
    for (int line = 1; line <= 319; line++)
        if (pce_vdc_line(line)) seen.push_back({line, pce_vdc_read(0)});
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{6, 0x08}, {163, 0x04}, {260, 0x02}}));
    EXPECT_EQ(pce_vdc_read(0), 0);  // the read cleared it
    EXPECT_NE(pce_frame_end(), 0);
    EXPECT_EQ(pce.vdc.status, 0x20);
    pce_vdc_line(6);
    reg(VDC_SATB, 0x7F00);  // the high-byte write clears the sprite-table bit
    EXPECT_EQ(pce.vdc.status & 0x08, 0);
    pce_vdc_line(6);
    EXPECT_EQ(pce_frame_end(), 0x08);
    EXPECT_EQ(pce.vdc.status & 0x08, 0);
    // interrupts disabled: the bits are set, nothing is requested
    reg(VDC_CR, 0);
    reg(VDC_DCR, 0);
    for (int line : {6, 163, 260}) EXPECT_EQ(pce_vdc_line(line), 0) << line;
    EXPECT_EQ(pce_frame_end(), 0);
    EXPECT_EQ(pce_vdc_read(1), 0);
    EXPECT_EQ(pce.vdc.status, 0);
}

// Up to the last displayed row a count splits before that row; past it the counter runs on
// through the blank from the frame end (line 320), then the quiet line 0 and lines 1 to 62.
TEST_F(Video, RasterCompareInTheDisplayAndThroughTheBlank) {
    reg(VDC_CR, 0x04);
    struct Case { uint16_t vpr, vdw, rcr; int line; };  // line -1: never
    const Case cases[] = {
        // first shown row 65, 239 rows: the last is 303
        {0x02, 0xEF, 0, -1}, {0x02, 0xEF, 1, -1}, {0x02, 0xEF, 2, 1}, {0x02, 0xEF, 0x40 + 100, 163},
        {0x02, 0xEF, 303, 302}, {0x02, 0xEF, 304, 320}, {0x02, 0xEF, 305, 0}, {0x02, 0xEF, 0x13F, 14},
        {0x02, 0xEF, 303 + 64, 62}, {0x02, 0xEF, 303 + 65, -1}, {0x02, 0xEF, 0x400 + 0x40 + 100, 163},
        // 216 rows from row 64: the last is 279
        {0x01, 0xD8, 0x13F, 38}, {0x01, 0xD8, 280, 320},
        // a display reaching past the frame's rows: the last is 319
        {0x02, 0x1FF, 319, 318}, {0x02, 0x1FF, 320, 320}, {0x02, 0x1FF, 321, 0}, {0x02, 0x1FF, 322, 1},
    };
    for (const Case& c : cases) {
        reg(VDC_VPR, c.vpr);
        reg(VDC_VDW, c.vdw);
        reg(VDC_RCR, c.rcr);
        std::vector<int> hits;  // two frames: lines 1..320, then the quiet line 0
        for (int f = 0; f < 2; f++) {
            for (int line = 1; line <= 320; line++)
                if (pce_vdc_line(line)) hits.push_back(line);
            if (pce_vdc_quiet_line()) hits.push_back(0);
        }
        const std::vector<int> want = c.line < 0 ? std::vector<int>{} : std::vector<int>{c.line, c.line};
        EXPECT_EQ(hits, want) << "VPR " << c.vpr << " VDW " << c.vdw << " RCR " << c.rcr;
    }
    // the status shows the match in its slice only
    reg(VDC_VPR, 0x02);
    reg(VDC_VDW, 0xEF);
    reg(VDC_RCR, 305);
    EXPECT_EQ(pce_vdc_quiet_line(), 1);
    EXPECT_EQ(pce.vdc.status & 0x04, 0x04);
    pce_vdc_line(1);
    EXPECT_EQ(pce.vdc.status & 0x04, 0);
}

TEST_F(Video, VramToVramTransfer) {
    struct Case { uint16_t dcr, src, dst, len; std::vector<uint16_t> want_at_dst; };  // dst stepping like the copy
    poke(0x2000, {1, 2, 3, 4, 5});
    for (const Case& c : {Case{0x00, 0x2000, 0x3000, 0, {1, 0}},
                          Case{0x00, 0x2000, 0x3100, 4, {1, 2, 3, 4, 5, 0}},
                          Case{0x04, 0x2004, 0x3200, 4, {5, 4, 3, 2, 1, 0}},
                          Case{0x08, 0x2000, 0x3304, 4, {1, 2, 3, 4, 5, 0}}}) {
        reg(VDC_DCR, c.dcr);
        reg(VDC_SOUR, c.src);
        reg(VDC_DESR, c.dst);
        pce_vdc_read(0);
        reg(VDC_LENR, c.len);
        for (std::size_t i = 0; i < c.want_at_dst.size(); i++) {
            const uint16_t d = uint16_t((c.dcr & 8) ? c.dst - i : c.dst + i);
            EXPECT_EQ(pce.vdc.vram[d], c.want_at_dst[i]) << std::hex << c.dst << " " << i;
        }
        EXPECT_EQ(pce.vdc.status, 0x10);
        EXPECT_EQ(pce.vdc.regs[VDC_SOUR], c.src);  // the registers keep their values
        EXPECT_EQ(pce.vdc.regs[VDC_DESR], c.dst);
        EXPECT_EQ(pce.vdc.regs[VDC_LENR], c.len);
    }
    // a full-length copy wraps around VRAM without leaving it
    reg(VDC_DCR, 0);
    reg(VDC_SOUR, 0);
    reg(VDC_DESR, 0x8000);
    reg(VDC_LENR, 0xFFFF);
    EXPECT_EQ(pce.vdc.vram[0xA000], 1);
}

TEST_F(Video, TransfersStopForTheFrameOnceAllOfVramHasMoved) {
    // 64K words in one frame, then one more word: skipped until the frame's line 320 (a
    // loop of LENR writes held a frame for seconds)
    reg(VDC_DCR, 0);
    reg(VDC_SOUR, 0);
    reg(VDC_DESR, 0x8000);
    reg(VDC_LENR, 0xFFFF);
    poke(0x1000, {7});
    reg(VDC_SOUR, 0x1000);
    reg(VDC_DESR, 0x2000);
    pce_vdc_read(0);
    reg(VDC_LENR, 0);
    EXPECT_EQ(pce.vdc.vram[0x2000], 0);
    EXPECT_EQ(pce.vdc.status, 0x10);
    pce_vdc_line(320);
    reg(VDC_LENR, 0);
    EXPECT_EQ(pce.vdc.vram[0x2000], 7);
}

TEST_F(Video, ColourPortsStepTheAddressAndKeepNineBits) {
    pce_vce_write(2, 0xF0);
    pce_vce_write(3, 0x01);
    for (int i = 0; i < 32; i++) {
        pce_vce_write(4, uint8_t(i * 7));
        pce_vce_write(5, 0xFF);  // only bit 0 counts
    }
    EXPECT_EQ(pce.vce.address, (0x1F0 + 32) & 0x1FF);
    for (int i = 0; i < 32; i++) EXPECT_EQ(pce.vce.colors[(0x1F0 + i) & 0x1FF], 0x100 | ((i * 7) & 0xFF)) << i;
    pce_vce_write(2, 0xF0);
    pce_vce_write(3, 0xFF);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(pce_vce_read(4), (i * 7) & 0xFF);
        EXPECT_EQ(pce_vce_read(5), 1);
    }
    EXPECT_EQ(pce.vce.address, 0x10);
    pce_vce_write(0, 0x87);
    EXPECT_EQ(pce.vce.control, 0x87);
}

// ---- pictures -------------------------------------------------------------------------------

// Background pixel (X, Y) of the test map: tile (tx, ty) is tile TILE + (tx + 3ty) % 8 in palette
// tx % 12, and tile j's pixel (cx, cy) has colour 1 + (cx + 2cy + j) % 15.
int map_value(int X, int Y) {
    const int tx = X / 8, ty = Y / 8, j = (tx + 3 * ty) % 8;
    return 16 * (tx % 12) + 1 + ((X % 8) + 2 * (Y % 8) + j) % 15;
}

// The map uses up to 8192 words from VRAM 0, so the tiles sit above it.
constexpr int TILE = 0x200;

struct Background : Video {
    void build(uint8_t mwr) {
        cube_colors();
        for (int j = 0; j < 8; j++) put_tile(TILE + j, [j](int c, int r) { return 1 + (c + 2 * r + j) % 15; });
        reg(VDC_MWR, mwr);
        for (int ty = 0; ty < pce.vdc.map_height / 8; ty++)
            for (int tx = 0; tx < pce.vdc.map_width; tx++)
                poke(uint16_t(ty * pce.vdc.map_width + tx), {uint16_t((TILE + (tx + 3 * ty) % 8) | ((tx % 12) << 12))});
        reg(VDC_HDR, 0x1F);
        reg(VDC_VDW, 0xE0);
        reg(VDC_CR, 0x80);
    }
    // Every picture pixel against the map, with the scroll of each picture row.
    void expect_rows(int from, int to, const std::function<std::pair<int, int>(int)>& scroll) {
        int bad = 0;
        for (int y = from; y < to && bad < 5; y++) {
            const auto [X0, Y] = scroll(y);
            for (int x = 0; x < 256 && bad < 5; x++) {
                const int want = map_value((X0 + x) % (pce.vdc.map_width * 8), Y % pce.vdc.map_height);
                if (value_at(x, y) != want) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << value_at(x, y) << ", want " << want;
                    bad++;
                }
            }
        }
    }
};

TEST_F(Background, ScrollAndMapSizes) {
    struct Case { uint8_t mwr; uint16_t bxr, byr; };
    // row 64 of the frame (picture row 0) shows background line BYR + 1
    for (const Case& c : {Case{0x00, 0, 255}, {0x00, 3, 255}, {0x00, 0, 0}, {0x10, 0x3F8, 100},
                          {0x50, 0x123, 0x1F0}, {0x20, 0x3FF, 0xFFFF}, {0x30, 5, 7}}) {
        build(c.mwr);
        reg(VDC_BXR, c.bxr);
        reg(VDC_BYR, c.byr);
        frames(1);
        SCOPED_TRACE(testing::Message() << "mwr " << int(c.mwr) << " bxr " << c.bxr << " byr " << c.byr);
        expect_rows(0, 224, [&](int y) { return std::pair{c.bxr & 0x3FF, c.byr + 1 + y}; });
        EXPECT_EQ(pce.vdc.regs[VDC_BYR], c.byr);  // moved back at the frame's end
    }
}

TEST_F(Background, RasterSplitChangesScrollFromTheNextRow) {
    build(0x00);
    reg(VDC_BXR, 0);
    reg(VDC_BYR, 255);
    reg(VDC_RCR, 0x40 + 100);
    reg(VDC_CR, 0x84);
    // the handler runs after line 163 (picture row 99) and sets the scroll for row 100 on
    irq_handler = [] {
        if (pce_vdc_read(0) & 0x04) {
            reg(VDC_BXR, 13);
            reg(VDC_BYR, 40);
        }
    };
    frames(1);
    expect_rows(0, 100, [](int y) { return std::pair{0, y}; });
    expect_rows(100, 224, [](int y) { return std::pair{13, 41 + (y - 100)}; });
    // the program leaves BYR alone in the next frame: rows carry on from its last value
    irq_handler = nullptr;
    reg(VDC_CR, 0x80);
    frames(1);
    // BYR was moved back by the first band's 100 rows at the end of the frame, so row 0 now
    // shows what the split rows would have shown above row 100
    expect_rows(0, 224, [](int y) { return std::pair{13, 256 + 41 + y - 100}; });
}

TEST_F(Background, TilesRewrittenThroughThePortOrATransferShowInTheNextFrame) {
    build(0x00);
    reg(VDC_BYR, 255);
    frames(1);
    EXPECT_EQ(value_at(0, 0), map_value(0, 0));
    put_tile(TILE, [](int, int) { return 9; });  // the tile of map cell (0, 0)
    frames(1);
    EXPECT_EQ(value_at(0, 0), 9);
    // copy tile TILE + 2 over it (16 words)
    reg(VDC_DCR, 0);
    reg(VDC_SOUR, (TILE + 2) * 16);
    reg(VDC_DESR, TILE * 16);
    reg(VDC_LENR, 15);
    frames(1);
    EXPECT_EQ(value_at(3, 2), 1 + (3 + 4 + 2) % 15);
}

TEST_F(Background, LayersOffAndTheColourZeroRule) {
    build(0x00);
    reg(VDC_BYR, 255);
    color(0, cube_color(77));
    put_tile(TILE + 1, [](int c, int) { return c < 4 ? 0 : 5; });  // map cell (1, 0): palette 1
    color(16, cube_color(150));  // colour 0 of palette 1 is never shown itself
    frames(1);
    EXPECT_EQ(value_at(8, 0), 77);
    EXPECT_EQ(value_at(12, 0), 16 + 5);
    reg(VDC_CR, 0x00);
    frames(1);
    for (int x : {0, 100, 255}) EXPECT_EQ(value_at(x, 50), 77) << x;
}

// ---- sprites ----------------------------------------------------------------------------------

// Sprite cells 0..7 at $4000: cell c is solid colour 1 + c, its top-left pixel 15.
struct Sprites : Video {
    static constexpr uint16_t SATB = 0x7F00, PATTERNS = 0x4000;
    void SetUp() override {
        Video::SetUp();
        cube_colors();
        for (int c = 0; c < 8; c++)
            put_cell(uint16_t(PATTERNS + c * 64), [=](int i, int l) { return i == 0 && l == 0 ? 15 : 1 + c; });
        for (int n = 0; n < 64; n++) sprite(SATB, n, 0, 0, 0, 0);  // Y = 0: never shown
        reg(VDC_SATB, SATB);
        reg(VDC_HDR, 0x3F);  // 512 wide
        reg(VDC_VDW, 0xE0);
        reg(VDC_CR, 0x40);
    }
};

TEST_F(Sprites, EverySizeWithBothFlips) {
    // cell c + 2j + k is drawn at cell row j, column k; pattern 7 is rounded down to the
    // first cell of the layout
    struct Size { int w, h; uint16_t bits; int first_cell; };
    for (const Size& s : {Size{16, 16, 0x0000, 7}, {32, 16, 0x0100, 6}, {16, 32, 0x1000, 5},
                          {32, 32, 0x1100, 4}, {16, 64, 0x2000, 1}, {32, 64, 0x3100, 0}}) {
        // four sprites side by side: none, x-flip, y-flip, both; palettes 6..9
        for (int f = 0; f < 4; f++) {
            const uint16_t flips = uint16_t(((f & 1) ? 0x0800 : 0) | ((f & 2) ? 0x8000 : 0));
            sprite(SATB, f, 64 + 10, 32 + 20 + 60 * f, PATTERNS + 7 * 64, uint16_t(s.bits | flips | (6 + f)));
        }
        frames(2);  // lists are built at the end of the frame before
        int bad = 0;
        for (int f = 0; f < 4 && bad < 5; f++)
            for (int y = 8; y < 9 + s.h + 1 && bad < 5; y++)
                for (int x = 19 + 60 * f; x < 20 + 60 * f + s.w + 1 && bad < 5; x++) {
                    int sx = x - (20 + 60 * f), sy = y - 9, want = 0;
                    if (sx >= 0 && sx < s.w && sy >= 0 && sy < s.h) {
                        if (f & 1) sx = s.w - 1 - sx;
                        if (f & 2) sy = s.h - 1 - sy;
                        want = 16 * (6 + f) + (sx % 16 == 0 && sy % 16 == 0 ? 15 : 1 + s.first_cell + sx / 16 + 2 * (sy / 16));
                    }
                    if (value_at(x, y) != want) {
                        ADD_FAILURE() << s.w << "x" << s.h << " flip " << f << " at " << x << "," << y
                                      << ": " << value_at(x, y) << ", want " << want;
                        bad++;
                    }
                }
    }
}

TEST_F(Sprites, PriorityAgainstTheBackgroundAndBetweenSprites) {
    // background: the left 64 columns opaque (colour 3 of palette 5), the rest colour 0
    put_tile(TILE, [](int, int) { return 3; });
    reg(VDC_MWR, 0x00);
    for (int ty = 0; ty < 32; ty++)
        for (int tx = 0; tx < 32; tx++) poke(uint16_t(ty * 32 + tx), {uint16_t(tx < 8 ? 0x5000 | TILE : TILE + 1)});
    reg(VDC_CR, 0xC0);
    const uint16_t solid = PATTERNS + 64;  // cell 1: colour 2
    sprite(SATB, 10, 65, 32 + 56, solid, 0x0006);  // no priority, across the edge
    sprite(SATB, 11, 85, 32 + 56, solid, 0x0087);  // priority
    // sprite 0 lacks priority and lies on sprite 1, which has it
    sprite(SATB, 0, 105, 32 + 56, solid, 0x0008);
    sprite(SATB, 1, 105, 32 + 56, solid, 0x0089);
    frames(2);
    const int opaque = 0x50 + 3;
    EXPECT_EQ(value_at(60, 5), opaque);
    EXPECT_EQ(value_at(66, 5), 16 * 6 + 2);
    EXPECT_EQ(value_at(60, 25), 16 * 7 + 2);
    EXPECT_EQ(value_at(66, 25), 16 * 7 + 2);
    EXPECT_EQ(value_at(60, 45), opaque);      // sprite 0 wins the pixel and stays behind the background
    EXPECT_EQ(value_at(66, 45), 16 * 8 + 2);  // elsewhere sprite 0 shows
    // sprite 1 alone beside sprite 0 shows over the opaque background
    sprite(SATB, 1, 105, 32 + 48, solid, 0x0089);
    frames(2);
    EXPECT_EQ(value_at(50, 45), 16 * 9 + 2);
    EXPECT_EQ(value_at(60, 45), opaque);
    EXPECT_EQ(value_at(66, 45), 16 * 8 + 2);
}

TEST_F(Sprites, SixtyFourSlicesPerRowAndTheLowestNumberedAreDropped) {
    // 1024 wide; X has 10 bits, so sprites reach screen column 991 at most and the 64
    // overlap by one column, each lower-numbered one on top
    reg(VDC_HDR, 0x7F);
    for (int n = 0; n < 64; n++) sprite(SATB, n, 64 + 1, 32 + 15 * n, PATTERNS + 64, uint16_t(n % 13));
    frames(2);
    EXPECT_EQ(display.width, 1024);
    for (int n = 0; n < 64; n++) EXPECT_EQ(value_at(15 * n + 8, 4), 16 * (n % 13) + 2) << n;
    // 33 wide sprites on rows 0-15: sprites 32..1 fill the 64 slices and sprite 0 is dropped
    // where it shares those rows; below them it shows
    for (int n = 1; n <= 32; n++) sprite(SATB, n, 64 + 1, 32 + 30 * (n - 1), PATTERNS + 128, 0x0100 | 1);
    sprite(SATB, 0, 64 + 9, 32, PATTERNS + 128, 0x0100 | 2);
    for (int n = 33; n < 64; n++) sprite(SATB, n, 0, 0, 0, 0);
    frames(2);
    EXPECT_EQ(pce.render.sprite_count[64 + 8], 64u);
    EXPECT_EQ(value_at(8, 10), 16 + 3);      // sprite 1
    EXPECT_EQ(value_at(8, 20), 32 + 3);      // sprite 0, rows 16-23
    EXPECT_EQ(value_at(950, 10), 16 + 4);    // sprite 32's right cell
}

// Sprite lines come from a cache of decoded cells: a cell rewritten through the port or a
// transfer, or loaded with a state, is decoded again before its next use.
TEST_F(Sprites, CellsRewrittenThroughThePortATransferOrAStateShowInTheNextFrame) {
    sprite(SATB, 0, 64 + 1, 32, PATTERNS + 64, 0x0806);  // cell 1 (colour 2), x-flipped
    frames(2);
    EXPECT_EQ(value_at(4, 4), 16 * 6 + 2);
    put_cell(PATTERNS + 64, [](int i, int) { return i < 8 ? 11 : 12; });
    frames(1);
    EXPECT_EQ(value_at(4, 4), 16 * 6 + 12);  // flipped: the right half shows on the left
    EXPECT_EQ(value_at(12, 4), 16 * 6 + 11);
    reg(VDC_DCR, 0);
    reg(VDC_SOUR, PATTERNS + 3 * 64);  // cell 3: colour 4
    reg(VDC_DESR, PATTERNS + 64);
    reg(VDC_LENR, 63);
    frames(1);
    EXPECT_EQ(value_at(4, 4), 16 * 6 + 4);

    pce.vdc.vram[PATTERNS + 64 + 3] = 0xFFFF;  // behind the port's back: line 3's plane 0 all set
    frames(1);
    EXPECT_EQ(value_at(4, 3), 16 * 6 + 4);  // the cached cell stays in use
    const std::string path = dir.file("sprites.sta");
    state_stream.file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(state_stream.file, nullptr);
    EXPECT_EQ(pce_video_save_state(), 0);
    std::fclose(state_stream.file);
    state_stream.file = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(pce_video_load_state(), 0);
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
    frames(1);
    EXPECT_EQ(value_at(4, 3), 16 * 6 + 5);  // decoded again from the loaded VRAM
    EXPECT_EQ(value_at(4, 4), 16 * 6 + 4);
}

// A cell with pixels on a few lines only: those lines show, in place or y-flipped, and
// the blank ones leave the background, also once the cell is rewritten.
TEST_F(Sprites, ACellsBlankLinesShowNothingAndItsOthersShow) {
    constexpr uint16_t CELL = PATTERNS + 8 * 64;
    sprite(SATB, 0, 64 + 1, 32, CELL, 0x0006);
    sprite(SATB, 1, 64 + 1, 32 + 40, CELL, 0x8006);  // y-flipped
    for (const auto& on : {std::vector<int>{0, 1, 2, 13}, std::vector<int>{5, 15}}) {
        put_cell(CELL, [&](int i, int l) { return std::find(on.begin(), on.end(), l) != on.end() ? 3 + i % 2 : 0; });
        frames(2);
        for (int l = 0; l < 16; l++) {
            const bool shown = std::find(on.begin(), on.end(), l) != on.end();
            EXPECT_EQ(value_at(0, l), shown ? 16 * 6 + 3 : 0) << l;
            EXPECT_EQ(value_at(40, 15 - l), shown ? 16 * 6 + 3 : 0) << l;
        }
    }
}

// A sprite stored past the right edge of the display, then gone: once the display
// widens over its columns, they show the background, not the sprite left behind.
TEST_F(Sprites, ColumnsAWiderDisplayTakesInAreClear) {
    reg(VDC_HDR, 0x1F);  // 256 wide
    sprite(SATB, 0, 64 + 1, 32 + 300, PATTERNS + 64, 0x0006);
    frames(2);
    sprite(SATB, 0, 0, 0, 0, 0);
    frames(2);
    reg(VDC_HDR, 0x3F);  // 512 wide
    frames(1);
    EXPECT_EQ(value_at(304, 4), 0);
    sprite(SATB, 0, 64 + 1, 32 + 300, PATTERNS + 64, 0x0006);
    frames(2);
    EXPECT_EQ(value_at(304, 4), 16 * 6 + 2);
}

TEST_F(Sprites, SpritesOffClearsTheirRows) {
    sprite(SATB, 0, 64 + 1, 32, PATTERNS + 64, 0x0006);
    frames(2);
    EXPECT_EQ(value_at(4, 4), 16 * 6 + 2);
    reg(VDC_CR, 0x00);
    frames(1);
    EXPECT_EQ(value_at(4, 4), 0);
}

// ---- frame end, frame skip, conversion -------------------------------------------------------

TEST_F(Video, FrameSkipDrawsAndPresentsOneFrameInThree) {
    settings.frame_skip_choice = settings.frame_skip = 2;
    reg(VDC_CR, 0x08);
    int vblanks = 0;
    irq_handler = [&] {
        if (pce_vdc_read(0) & 0x20) vblanks++;
    };
    cube_colors();
    color(0, cube_color(33));
    const long before = hp.presented();
    frames(9);
    EXPECT_EQ(vblanks, 9);
    EXPECT_EQ(hp.presented() - before, 3);
    // skipped frames draw nothing
    poke(0, {TILE});
    put_tile(TILE, [](int, int) { return 4; });
    reg(VDC_CR, 0x80);
    frames(2);
    EXPECT_EQ(pce.render.bg_frame[64 * FRAME_PITCH + pce.vdc.display_x], 0);
    frames(1);
    EXPECT_EQ(value_at(0, 0), 4);
}

TEST_F(Video, ScreenPaletteIndexesOfColours) {
    struct Case { uint16_t color; int index; };
    for (const Case& c : {Case{0x1FF, 225}, {0x000, 10}, {0x0DB, 96}, {0x007, 190}, {0x038, 15}, {0x1C0, 40}}) {
        color(0, c.color);
        frames(1);
        EXPECT_EQ(at(0, 0), c.index) << std::hex << c.color;
    }
}

// The frontend's pixels follow each change of the colour table and of the screen palette
// between frames, and a frame with neither changed shows the same colours again.
TEST_F(Video, FrontendPixelsFollowTheColourTableAndThePalette) {
    reg(VDC_HDR, 0x1F);
    reg(VDC_VDW, 239);
    std::vector<uint32_t> pixels(256 * 239), palette(256);
    for (int i = 0; i < 256; i++) palette[std::size_t(i)] = uint32_t(i) * 0x010101u;
    HostRgbPicture picture{pixels.data(), palette.data(), false};
    display.rgb_picture = &picture;
    const auto convert = [&] {
        std::fill(pixels.begin(), pixels.end(), 0xEEEEEEEEu);
        picture.filled = false;
        pce_convert_frame(display.frame_dib, 256, 239, 2);
        EXPECT_TRUE(picture.filled);
        return pixels[0];
    };
    struct Step { uint16_t color; uint32_t palette_15; uint32_t pixel; };
    for (const Step& s : {Step{cube_color(5), 15 * 0x010101u, 15 * 0x010101u}, {cube_color(5), 15 * 0x010101u, 15 * 0x010101u},
                          {cube_color(6), 15 * 0x010101u, 16 * 0x010101u}, {cube_color(5), 15 * 0x010101u, 15 * 0x010101u},
                          {cube_color(5), 0x123456u, 0x123456u}}) {
        color(0, s.color);
        palette[15] = s.palette_15;
        EXPECT_EQ(convert(), s.pixel) << std::hex << s.color << " " << s.palette_15;
    }
    display.rgb_picture = nullptr;
}

TEST_F(Video, PictureIsCentredBottomUpInALargerArea) {
    color(0, cube_color(5));
    reg(VDC_HDR, 0x1F);
    reg(VDC_VDW, 239);
    std::memset(display.frame_dib, 0xEE, FRAME_DIB_SIZE);
    pce_convert_frame(display.frame_dib, 260, 240, 2);
    // margin (240 - 239) / 2 = 0: output rows 0..238 written, row 239 (the top line) not
    for (int row = 0; row < 240; row++) {
        EXPECT_EQ(display.frame_dib[row * 260 + 1], 0xEE) << row;
        EXPECT_EQ(display.frame_dib[row * 260 + 2], row < 239 ? 15 : 0xEE) << row;
        EXPECT_EQ(display.frame_dib[row * 260 + 257], row < 239 ? 15 : 0xEE) << row;
        EXPECT_EQ(display.frame_dib[row * 260 + 258], 0xEE) << row;
    }
}

// ---- bounds: register values that ask for more than the buffers hold ------------------------

TEST_F(Video, ExtremeDisplayRegistersStayInsideEveryBuffer) {
    cube_colors();
    color(0, cube_color(21));
    put_tile(TILE, [](int c, int) { return c + 1; });
    reg(VDC_MWR, 0x00);
    for (int i = 0; i < 32 * 32; i++) poke(uint16_t(i), {TILE});
    // 32 x 64 sprites running off the right edge of the frame columns
    for (int n = 0; n < 64; n++) sprite(0x7F00, n, 64 + 4 * n, 0x3FF - 8 * n, 0x4000, 0x3180);
    reg(VDC_SATB, 0x7F00);
    reg(VDC_BXR, 0x3FF);
    struct Case { uint16_t hdr, vdw, vpr; int w, h; };
    for (const Case& c : {Case{0x7F, 0xFFFF, 0xFF, 1024, 200}, {0x7F, 0x01FF, 0x00, 1024, 200},
                          {0x00, 0xFFFF, 0x00, 8, 25600}, {0x1F, 0x0300, 0x80, 256, 768},
                          {0x2C, 0x0000, 0x10, 360, 0}}) {
        reg(VDC_HDR, c.hdr);
        reg(VDC_VPR, c.vpr);
        reg(VDC_VDW, c.vdw);
        reg(VDC_CR, 0xC0);
        reg(VDC_RCR, 0x140);  // a split at line 319
        frames(2);
        EXPECT_EQ(display.width, c.w) << c.hdr;
        EXPECT_EQ(display.height, c.h) << c.vdw;
        EXPECT_LE(std::size_t(display.width) * std::size_t(display.height), FRAME_DIB_SIZE);
        if (c.h == 0) continue;
        // the top picture row is frame row VPR + 63; picture rows past frame row 399 show entry 0
        const int last_frame_row = 399 - (c.vpr + 63);
        if (last_frame_row + 1 < c.h) {
            EXPECT_EQ(value_at(c.w - 1, last_frame_row + 1), 21);
        }
        EXPECT_EQ(value_at(0, c.vpr == 0 ? 1 : 0), 8);  // BXR AND 7 = 7: column 7 of the first tile
    }
}

// ---- state block ----------------------------------------------------------------------------------

TEST_F(Video, StateBlockRoundTripAndEveryTileDecodedAgain) {
    cube_colors();
    put_tile(TILE, [](int, int) { return 6; });
    poke(0, {TILE});
    reg(VDC_BYR, 0xFFFF);
    reg(VDC_CR, 0xC0);
    reg(VDC_HDR, 0x1F);
    reg(VDC_VDW, 0x00E0);
    reg(VDC_MWR, 0x50);
    sprite(0x7F00, 3, 70, 40, 0x4000, 0x0002);
    reg(VDC_SATB, 0x7F00);
    frames(2);
    EXPECT_EQ(value_at(0, 0), 6);
    pce.vdc.vram[TILE * 16] |= 0x00FF;  // behind the port's back: the cached tile stays in use
    frames(1);
    EXPECT_EQ(value_at(0, 0), 6);

    const std::string path = dir.file("video.sta");
    state_stream.file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(state_stream.file, nullptr);
    EXPECT_EQ(pce_video_save_state(), 0);
    std::fclose(state_stream.file);
    const std::vector<uint8_t> saved = read_file(path);
    EXPECT_EQ(saved.size(), 15 + 8 * 4 + 131072 + 400 * (64 * 7 + 4) + 1024 + 3 + 2 + 64);

    reg(VDC_HDR, 0x3F);
    reg(VDC_MWR, 0x00);
    color(5, 0x1FF);
    state_stream.file = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(pce_video_load_state(), 0);
    std::fclose(state_stream.file);
    EXPECT_EQ(pce.vdc.display_width, 256);
    EXPECT_EQ(display.width, 256);
    EXPECT_EQ(pce.vdc.map_width, 64);
    EXPECT_EQ(pce.vdc.map_height, 512);
    EXPECT_EQ(pce.vce.colors[5], cube_color(5));
    EXPECT_EQ(pce.render.sprite_count[69], 1u);
    frames(1);
    EXPECT_EQ(value_at(0, 0), 6 | 1);  // the tile decoded again from the loaded VRAM
    state_stream.file = std::fopen(path.c_str(), "wb");
    EXPECT_EQ(pce_video_save_state(), 0);
    std::fclose(state_stream.file);
    EXPECT_EQ(read_file(path), saved);

    // a wrong tag fails; a damaged block cannot push the renderer out of its buffers
    write_file(path, std::string("PC-Engine Audio"));
    state_stream.file = std::fopen(path.c_str(), "rb");
    testing::internal::CaptureStdout();
    EXPECT_EQ(pce_video_load_state(), -1);
    testing::internal::GetCapturedStdout();
    std::fclose(state_stream.file);
    std::vector<uint8_t> bad = saved;
    for (int i = 15; i < 15 + 32; i++) bad[std::size_t(i)] = 0xFF;  // every size field -1
    for (std::size_t i = 15 + 32 + 131072; i < 15 + 32 + 131072 + 400 * 452; i++) bad[i] = 0xFF;
    write_file(path, bad);
    state_stream.file = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(pce_video_load_state(), 0);
    std::fclose(state_stream.file);
    frames(2);
    EXPECT_LE(std::size_t(display.width) * std::size_t(display.height), FRAME_DIB_SIZE);
    state_stream.file = nullptr;
}

}  // namespace
