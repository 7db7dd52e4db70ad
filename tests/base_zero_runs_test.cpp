// The zero-run packing of the rewind ring in builds without zstd: what it packs comes back
// byte for byte, runs of zeros shrink, and packed bytes that do not give the size asked for
// are refused.
#include <gtest/gtest.h>

#include <vector>

#include "base/zero_runs.h"

namespace {

TEST(ZeroRuns, RoundTripsAndShrinksZeros) {
    std::vector<std::vector<uint8_t>> inputs = {{}, {0}, {7}, {0, 0}, {0, 5}, {5, 0}, {1, 0, 0, 2}};
    std::vector<uint8_t> mixed(5000, 0);
    for (std::size_t i = 0; i < mixed.size(); i += 37) mixed[i] = uint8_t(i);
    for (std::size_t i = 3000; i < 3400; i++) mixed[i] = uint8_t(i * 7 + 1);  // a long run of bytes
    inputs.push_back(mixed);
    inputs.push_back(std::vector<uint8_t>(1000, 0));
    inputs.push_back(std::vector<uint8_t>(300, 0xAA));
    for (const auto& in : inputs) {
        std::vector<uint8_t> packed(3, 0xEE);  // a buffer kept from before is written over
        const std::size_t n = zero_runs_pack(in.data(), in.size(), packed);
        EXPECT_LE(n, in.size() + in.size() / 128 + 1);
        std::vector<uint8_t> out(in.size(), 0x55);
        ASSERT_TRUE(zero_runs_unpack(packed.data(), n, out.data(), out.size())) << in.size();
        EXPECT_EQ(out, in);
    }
    std::vector<uint8_t> packed;
    EXPECT_EQ(zero_runs_pack(inputs[8].data(), 1000, packed), 8u);  // 1000 zeros in eight bytes
}

TEST(ZeroRuns, WrongSizesAreRefused) {
    const std::vector<uint8_t> in = {1, 2, 0, 0, 0, 3};
    std::vector<uint8_t> packed;
    const std::size_t n = zero_runs_pack(in.data(), in.size(), packed);
    uint8_t out[16];
    EXPECT_FALSE(zero_runs_unpack(packed.data(), n, out, in.size() - 1));  // more than asked
    EXPECT_FALSE(zero_runs_unpack(packed.data(), n, out, in.size() + 1));  // less than asked
    EXPECT_FALSE(zero_runs_unpack(packed.data(), n - 1, out, in.size()));  // cut inside a literal
    const uint8_t literal_past_end[] = {5, 1};
    EXPECT_FALSE(zero_runs_unpack(literal_past_end, 2, out, 6));
}

}  // namespace
