// The converters' row helpers: whatever form the processor chooses gives the plain form's
// bytes, at every length (vector steps and the tail), every offset and every byte value.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/host.h"

namespace {

// Keeps the low byte of each draw. The generator is taken by reference, so successive calls
// continue one sequence, and the fixed seeds in the tests make a failure repeat.
std::vector<uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
}

}  // namespace

TEST(HostRows, Lut64MatchesTheTableForEveryByteLengthAndOffset) {
    std::mt19937 rng(14);
    const std::vector<uint8_t> lut = random_bytes(rng, 64);
    std::vector<uint8_t> in(300);
    // 97 is odd, so any 256 consecutive steps hit all byte values. Values above 63 exercise the
    // mask: i = 1 gives 102, which must read lut[38].
    for (std::size_t i = 0; i < in.size(); i++) in[i] = uint8_t(i * 97 + 5);  // every byte value
    for (std::size_t offset : {0, 1, 3})
        for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 100, 160, 256, 296}) {
            // The row starts at index 1, leaving one 0xEE byte before it and seven after. With n =
            // 0 the whole buffer should stay 0xEE.
            std::vector<uint8_t> got(n + 8, 0xEE), plain(n + 8, 0xEE);
            host_lut64_row(got.data() + 1, in.data() + offset, n, lut.data());
            host_lut64_row_plain(plain.data() + 1, in.data() + offset, n, lut.data());
            for (std::size_t i = 0; i < n; i++) ASSERT_EQ(plain[i + 1], lut[in[offset + i] & 63]) << i;
            EXPECT_EQ(got, plain) << "n " << n << " offset " << offset;  // nothing written outside
        }
}

TEST(HostRows, LayersShowTheFrontWhereItIsSetElseTheBack) {
    std::mt19937 rng(6);
    std::vector<uint8_t> lut = random_bytes(rng, HOST_LAYERS_LUT_SIZE);
    const std::vector<uint8_t> back = random_bytes(rng, 300);
    // front pixels in runs, with whole clear stretches, every value 1-255 somewhere
    std::vector<uint8_t> front(300, 0);
    // Pixels 13-25, 52-64 and so on form set runs of 13, and multiples of 29 add lone pixels such
    // as 29 between them. The 1 + keeps a chosen pixel from being 0, which would count as clear.
    for (std::size_t i = 0; i < front.size(); i++)
        if ((i / 13) % 3 == 1 || i % 29 == 0) front[i] = uint8_t(1 + (i * 61) % 255);
    // Offset 5 moves the runs against the start of the row, so their edges fall elsewhere in a
    // multi-pixel step. The furthest read is 5 + 290, inside the 300 bytes.
    for (std::size_t offset : {0, 5})
        for (std::size_t n : {0, 1, 7, 8, 9, 24, 31, 63, 64, 65, 128, 256, 290}) {
            std::vector<uint8_t> got(n + 2, 0xEE), words(n + 2, 0xEE), plain(n + 2, 0xEE);
            host_layers_row(got.data() + 1, back.data() + offset, front.data() + offset, n, lut.data());
            host_layers_row_words(words.data() + 1, back.data() + offset, front.data() + offset, n, lut.data());
            host_layers_row_plain(plain.data() + 1, back.data() + offset, front.data() + offset, n, lut.data());
            for (std::size_t i = 0; i < n; i++) {
                const uint8_t f = front[offset + i];
                // The table has two halves: back values index it from 0, front values from 256.
                // The plain form is held to this rule first, then serves as the reference for the
                // other two.
                ASSERT_EQ(plain[i + 1], f ? lut[256 + f] : lut[back[offset + i]]) << i;
            }
            EXPECT_EQ(got, plain) << "n " << n << " offset " << offset;
            EXPECT_EQ(words, plain) << "n " << n << " offset " << offset;
        }
}

TEST(HostRows, LayersStraightToColoursMatchTheTable) {
    std::mt19937 rng(9);
    const std::vector<uint8_t> lut = random_bytes(rng, HOST_LAYERS_LUT_SIZE);
    const std::vector<uint8_t> back = random_bytes(rng, 300);
    std::vector<uint8_t> front(300, 0);
    for (std::size_t i = 0; i < front.size(); i++)
        if ((i / 11) % 3 == 1 || i % 23 == 0) front[i] = uint8_t(1 + (i * 61) % 255);
    // colours of three bytes (the byte-wise forms), then some with a top byte too
    for (const uint32_t top : {0u, 0xFF000000u}) {
        uint32_t palette[256];
        // In the second pass only every seventh colour gets the top byte, so colours with and
        // without one mix in the same row.
        for (int i = 0; i < 256; i++) palette[i] = (rng() & 0xFFFFFF) | (i % 7 == 0 ? top : 0);
        // Being static, t carries the first pass's contents into the second, so building the
        // tables again must replace them, the bytes flag included.
        static HostLayersRgb t;
        host_layers_rgb_tables(t, lut.data(), palette);
        EXPECT_EQ(t.bytes, top == 0);
        for (std::size_t offset : {0, 3})
            for (std::size_t n : {0, 1, 7, 8, 9, 16, 17, 31, 63, 64, 65, 100, 256, 290}) {
                std::vector<uint32_t> got(n + 2, 7), words(n + 2, 7), plain(n + 2, 7);
                host_layers_row_rgb(got.data() + 1, back.data() + offset, front.data() + offset, n, t);
                host_layers_row_rgb_words(words.data() + 1, back.data() + offset, front.data() + offset, n, t.colour);
                host_layers_row_rgb_plain(plain.data() + 1, back.data() + offset, front.data() + offset, n, t.colour);
                for (std::size_t i = 0; i < n; i++) {
                    const uint8_t f = front[offset + i];
                    // Looks the colour up in two steps, lut then palette, which also checks that
                    // t.colour was built as their combination.
                    ASSERT_EQ(plain[i + 1], palette[f ? lut[256 + f] : lut[back[offset + i]]]) << i;
                }
                EXPECT_EQ(got, plain) << "n " << n << " offset " << offset << " top " << top;
                EXPECT_EQ(words, plain) << "n " << n << " offset " << offset;
            }
    }
}

TEST(HostRows, PaletteRowGivesEachIndexItsColourWithAlpha) {
    uint32_t palette[256];
    // Each index gets a different colour, so a wrong lookup shows: index 2 holds 0x020406 and must
    // come out as 0xFF020406.
    for (int i = 0; i < 256; i++) palette[i] = uint32_t(i) * 0x010203u;
    // 259 is all 256 indices plus three, an odd length that leaves a tail after steps of two or
    // more. The values run down from 255 and wrap to 255 again at i = 256.
    std::vector<uint8_t> in(259);
    for (std::size_t i = 0; i < in.size(); i++) in[i] = uint8_t(255 - i);
    std::vector<uint32_t> out(in.size() + 1, 7);
    host_palette_row(out.data(), in.data(), in.size(), palette, 0xFF000000u);
    for (std::size_t i = 0; i < in.size(); i++) ASSERT_EQ(out[i], 0xFF000000u | palette[in[i]]) << i;
    // The extra last element must keep its 7, showing that the row stopped at its length.
    EXPECT_EQ(out.back(), 7u);
}
