// --volume: the level of what the sound device gets, clipped at the 16-bit range, and the
// option's accepted values.
#include <gtest/gtest.h>

#include <vector>

#include "app/options.h"
#include "host/host.h"

namespace {

// Checks the percent scaling of 16-bit samples and the parsing of the option that sets it. The
// first test runs one set of samples through a table of percentages, once into a separate buffer
// and once over the source. The second builds an argument list per row and expects either the
// parsed value or a refusal that names the option.
TEST(HostVolume, ScalesAndClipsNeverWraps) {
    const std::vector<int16_t> in = {0, 1, -1, 1000, -1000, 8191, -8192, 16384, -16385, 32767, -32768};
    struct Case {
        int percent;
        std::vector<int16_t> out;
    };
    // Halves drop toward zero: at 50%, -1 gives 0 and -16385 gives -8192. At 200%, 16384 would be
    // 32768, one past the top, so it stays at 32767.
    const Case cases[] = {
        {100, in},
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {50, {0, 0, 0, 500, -500, 4095, -4096, 8192, -8192, 16383, -16384}},
        {200, {0, 2, -2, 2000, -2000, 16382, -16384, 32767, -32768, 32767, -32768}},
        {400, {0, 4, -4, 4000, -4000, 32764, -32768, 32767, -32768, 32767, -32768}},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> out(in.size());
        host_scale_volume(out.data(), in.data(), in.size(), c.percent);
        EXPECT_EQ(out, c.out) << c.percent << "%";
        std::vector<int16_t> same = in;  // in place
        host_scale_volume(same.data(), same.data(), same.size(), c.percent);
        EXPECT_EQ(same, c.out) << c.percent << "% in place";
    }
}

TEST(HostVolume, OptionTakesZeroToFourHundred) {
    // 4294967396 is 2^32 + 100, so a parser that narrowed it to 32 bits would accept it as 100.
    const struct {
        std::vector<const char*> args;
        int volume;  // -1: refused
    } cases[] = {
        {{"triemu", "game.pce"}, 100},
        {{"triemu", "--volume", "0", "game.pce"}, 0},
        {{"triemu", "--volume", "250", "game.pce"}, 250},
        {{"triemu", "--volume", "400", "game.pce"}, 400},
        {{"triemu", "--volume", "401", "game.pce"}, -1},
        {{"triemu", "--volume", "-1", "game.pce"}, -1},
        {{"triemu", "--volume", "50%", "game.pce"}, -1},
        {{"triemu", "--volume", "", "game.pce"}, -1},
        {{"triemu", "--volume", "4294967396", "game.pce"}, -1},
        {{"triemu", "--volume"}, -1},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        // No null pointer ends this list, so the parser has to stop at the count, notably when
        // --volume comes last.
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        AppOptions o;
        std::string error;
        const bool ok = app_parse_options(int(argv.size()), argv.data(), o, error);
        const std::string what = c.args.size() > 2 ? c.args[2] : "(none)";
        if (c.volume < 0) {
            EXPECT_FALSE(ok) << what;
            EXPECT_NE(error.find("--volume"), std::string::npos) << error;
        } else {
            ASSERT_TRUE(ok) << what << ": " << error;
            EXPECT_EQ(o.volume, c.volume) << what;
            EXPECT_EQ(o.path_tail, "game.pce");
        }
    }
}

}  // namespace
