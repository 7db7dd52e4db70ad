// The PC-Engine pad port: the groups a select value picks, the once-per-frame sample and
// the state block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "control/state.h"
#include "host/host.h"
#include "pce/pad.h"
#include "pce/pce.h"

namespace {

// No platform installed: host_poll_input returns the held keys' PadBits.
void hold(uint16_t pad_bits) {
    input.key_pad_bits = pad_bits;
    pce_pad_poll();
}

TEST(PcePad, PortReadsTheGroupTheSelectValuePicks) {
    pce_power_on();
    struct Case {
        uint16_t pressed;
        uint8_t select;
        uint8_t read;
    };
    const Case cases[] = {
        {0x00, 0x00, 0xFF}, {0x00, 0x01, 0xFF}, {0x00, 0xFF, 0xFF},  // nothing pressed
        {0x01, 0x00, 0xFE}, {0x02, 0x00, 0xFD}, {0x04, 0x00, 0xFB}, {0x08, 0x00, 0xF7},  // I II SEL RUN
        {0x10, 0x01, 0xFE}, {0x80, 0x01, 0xFD}, {0x20, 0x01, 0xFB}, {0x40, 0x01, 0xF7},  // U R D L
        {0x80, 0x00, 0xFF},  // a direction is not seen among the buttons
        {0x0F, 0x01, 0xFF},  // nor buttons among the directions
        {0x80, 0x03, 0xFD}, {0x80, 0x02, 0xFD}, {0x80, 0x80, 0xFD},  // any nonzero value: directions
        {0xC0, 0x01, 0xF5},  // left and right together
        {0xFF, 0x00, 0xF0}, {0xFF, 0x01, 0xF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pressed " << c.pressed << " select " << int(c.select));
        hold(c.pressed);
        pce_pad_write(c.select);
        EXPECT_EQ(pce_pad_read(), c.read);
    }
    hold(0);
}

TEST(PcePad, TheSampleChangesOnlyAtThePoll) {
    pce_power_on();
    hold(0);
    pce_pad_write(1);
    input.key_pad_bits = 0x80;  // pressed and released between two frame ends
    EXPECT_EQ(pce_pad_read(), 0xFF);
    input.key_pad_bits = 0;
    pce_pad_poll();
    EXPECT_EQ(pce_pad_read(), 0xFF);
    hold(0x80);
    EXPECT_EQ(pce_pad_read(), 0xFD);
    hold(0);
}

TEST(PcePad, StateBlockIsTheTagAloneAndKeepsTheSelectValue) {
    pce_power_on();
    FILE* f = std::tmpfile();
    state_stream.file = f;
    EXPECT_EQ(pce_pad_save_state(), 0);
    EXPECT_EQ(std::ftell(f), 13);
    std::rewind(f);
    char tag[14] = {};
    ASSERT_EQ(std::fread(tag, 1, 13, f), 13u);
    EXPECT_EQ(std::string(tag), "PC-Engine Pad");
    pce_pad_write(5);
    std::rewind(f);
    EXPECT_EQ(pce_pad_load_state(), 0);
    EXPECT_EQ(pce.pad.select, 5);
    std::fclose(f);
    state_stream.file = nullptr;
}

}  // namespace
