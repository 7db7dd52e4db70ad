// The "PC-Engine Sound" state block: its 499-byte layout and a faithful reload.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "control/state.h"
#include "host/host.h"
#include "pce/pce.h"
#include "pce/psg.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    // Each byte is widened to uint32_t before its shift; a plain int could overflow at the shift
    // by 24.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Every field of the chip given a value of its own.
void distinct_state() {
    pce_psg_init();
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 6; c++) pce.psg.regs[r][c] = uint8_t(r * 16 + c);
    for (int c = 0; c < 6; c++) {
        // c * 32 drops out of the remainder, so each channel gets the ramp -16 to 15. Sample 0 is
        // then set to the channel number, which tells the waveforms apart.
        for (int i = 0; i < 32; i++) pce.psg.wave[c][i] = int8_t((c * 32 + i) % 32 - 16);
        pce.psg.wave[c][0] = int8_t(c);
        pce.psg.phase[c] = 0x00ABCD00u + uint32_t(c);
        pce.psg.pos[c] = 3 + c;
        // Negative values here check that the sign survives the trip through four bytes.
        pce.psg.prev_left[c] = -100 * c;
        pce.psg.prev_right[c] = 200 * c;
    }
    pce.psg.wave_index = 7;
}

std::vector<uint8_t> save_block() {
    FILE* f = std::tmpfile();
    state_stream.file = f;
    EXPECT_EQ(pce_psg_save_state(), 0);
    // The temporary file starts empty, so the position after saving is the length of the block.
    std::vector<uint8_t> bytes(std::size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    state_stream.file = nullptr;
    return bytes;
}

int load_block(const std::vector<uint8_t>& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Besides going back to the tag, the rewind is required by C between writing and reading the
    // same stream.
    std::rewind(f);
    state_stream.file = f;
    const int r = pce_psg_load_state();
    std::fclose(f);
    state_stream.file = nullptr;
    return r;
}

TEST(PsgState, BlockIs499BytesLaidOutByChannel) {
    distinct_state();
    const std::vector<uint8_t> b = save_block();
    // 15 tag bytes, six records of 80, and 4 bytes of wave index. A record is 16 registers, 16
    // waveform bytes, four 32-bit values and 32 samples.
    ASSERT_EQ(b.size(), 499u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 15), "PC-Engine Sound");
    for (int c = 0; c < 6; c++) {
        SCOPED_TRACE(c);
        const std::size_t rec = 15 + std::size_t(c) * 80;
        for (int r = 0; r < 16; r++) EXPECT_EQ(b[rec + std::size_t(r)], r * 16 + c);
        // then the bytes of the waveform area at 96 + c + 6k: channel (c + 6k) / 32's samples
        for (int k = 0; k < 16; k++) {
            // p runs from 0 to 95, so these bytes come from channels 0 to 2 whichever record they
            // are in. For c = 2 and k = 5, p is 32, which is sample 0 of channel 1.
            const int p = c + 6 * k;
            EXPECT_EQ(int8_t(b[rec + 16 + std::size_t(k)]), pce.psg.wave[p / 32][p % 32]);
        }
        EXPECT_EQ(le32(b, rec + 32), pce.psg.phase[c]);
        EXPECT_EQ(le32(b, rec + 36), uint32_t(pce.psg.pos[c]));
        EXPECT_EQ(int32_t(le32(b, rec + 40)), pce.psg.prev_left[c]);
        EXPECT_EQ(int32_t(le32(b, rec + 44)), pce.psg.prev_right[c]);
        for (int i = 0; i < 32; i++) EXPECT_EQ(int8_t(b[rec + 48 + std::size_t(i)]), pce.psg.wave[c][i]);
    }
    EXPECT_EQ(le32(b, 495), 7u);
}

TEST(PsgState, ReloadPlaysOnExactlyAsBefore) {
    for (int& c : settings.channel_enabled) c = 1;
    distinct_state();
    for (int c = 0; c < 6; c++) pce.psg.regs[5][c] = 0xFF;  // make every channel heard
    // Saved before mixing, because the mixer moves the phases and positions that the block has to
    // capture.
    const std::vector<uint8_t> block = save_block();
    std::vector<int16_t> before(736 * 2), after(736 * 2);
    pce_psg_mix(before.data(), 44100, 736);

    // Init also redraws the noise table, which the block does not hold. The samples can still
    // match because register 7 is 0x70 + c, with the noise bit clear on every channel.
    pce_psg_init();
    ASSERT_EQ(load_block(block), 0);
    EXPECT_EQ(save_block(), block);
    pce_psg_mix(after.data(), 44100, 736);
    EXPECT_EQ(after, before);
}

TEST(PsgState, WrongTagFailsAndAWildWaveIndexStaysInRange) {
    distinct_state();
    std::vector<uint8_t> block = save_block();
    std::vector<uint8_t> bad = block;
    bad[0] = 'X';
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_block(bad), -1);
    testing::internal::GetCapturedStdout();

    // With the untouched zero bytes between them, these two make the stored index 0x80000045,
    // which is negative as a signed 32-bit value.
    block[495] = 0x45;  // index 0x45 from a damaged file
    block[498] = 0x80;
    ASSERT_EQ(load_block(block), 0);
    EXPECT_GE(pce.psg.wave_index, 0);
    EXPECT_LT(pce.psg.wave_index, 32);
    pce_psg_write(0, 1);
    pce_psg_write(6, 0x1F);
    // The low five bits of 0x45 are 5, so the write lands on sample 5, and 0x1F is stored as 31 -
    // 16 = 15.
    EXPECT_EQ(pce.psg.wave[1][5], 15);
}

}  // namespace
