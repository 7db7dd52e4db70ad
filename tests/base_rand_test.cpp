// The noise tables' generator: the GNU C library's rand() sequence on every platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "base/rand.h"
#include "gb/sound.h"
#include "pce/pce.h"
#include "pce/psg.h"

namespace {

int8_t noise_sample(int32_t r) { return int8_t((r & 0x7FFF) / 1023 - 16); }

// The first values after srand(1) with the GNU C library, pinned so that the sequence is
// checked on any host.
TEST(EmuRand, SeedOneGivesTheKnownFirstValues) {
    EmuRand r(1);
    for (const int32_t want : {1804289383, 846930886, 1681692777, 1714636915, 1957747793, 424238335})
        EXPECT_EQ(r.next(), want);
    EmuRand zero(0);  // as srand(0)
    EXPECT_EQ(zero.next(), 1804289383);
}

// Seeds small and large (those of 2^31 and above start the generator from a negative word).
TEST(EmuRand, GivesTheHostRandSequenceForEverySeed) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the host's rand() is not the GNU C library's";
#else
    for (const uint32_t seed : {0u, 1u, 2u, 4711u, 123456789u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        std::srand(seed);
        EmuRand r(1);
        r.seed(seed);
        for (int i = 0; i < 20000; i++) ASSERT_EQ(r.next(), std::rand()) << "seed " << seed << ", value " << i;
    }
#endif
}

// The tables are drawn from one stream in the order the machines open, as they were from
// rand(), and the host's own rand() is left alone.
TEST(EmuRand, NoiseTablesAreDrawnInOrderFromTheOneStream) {
    EmuRand want(1);
    std::srand(99);
    const int host_first = std::rand();
    std::srand(99);
    emu_rand.seed(1);
    pce_psg_init();
    for (int i = 0; i < PSG_NOISE_SIZE; i++) ASSERT_EQ(pce.psg.noise[i], noise_sample(want.next())) << i;
    gb_sound_open();
    for (int i = 0; i < GB_NOISE_SIZE; i++) ASSERT_EQ(gb.sound.noise_table[i], noise_sample(want.next())) << i;
    pce_psg_init();  // a second open draws on
    for (int i = 0; i < PSG_NOISE_SIZE; i++) ASSERT_EQ(pce.psg.noise[i], noise_sample(want.next())) << i;
    EXPECT_EQ(std::rand(), host_first);
    emu_rand.seed(1);
}

}  // namespace
