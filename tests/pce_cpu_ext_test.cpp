// The HuC6280's own instructions: MPR transfers, block transfers, SET and its T forms,
// BSR, swaps and clears.
#include "tests/pce_cpu_fixture.h"

#include "pce/video.h"

namespace {

using Cpu = CpuMachine;

TEST_F(Cpu, TamAndTmaUseTheLowestSetBit) {
    c.a = 0x02;
    code({0x53, 0x06,          // TAM #$06: page 1 only
          0x53, 0x00,          // TAM #0: nothing
          0xA9, 0x00, 0x43, 0x80,  // LDA #0; TMA #$80
          0x43, 0x00,          // TMA #0: A unchanged
          0x43, 0x06});        // TMA #$06: MPR1
    step();
    EXPECT_EQ(pce.mem.mpr[1], 0x02);
    EXPECT_EQ(pce.mem.mpr[2], 0x00);
    EXPECT_EQ(pce.mem.page_ptr[1], pce.mem.bank_table[2]);
    step();
    for (int i = 0; i < 8; i++) EXPECT_EQ(pce.mem.mpr[i], i == 0 ? 0xFF : i == 1 ? 0x02 : 0x00) << i;
    step();
    step();
    EXPECT_EQ(c.a, 0x00);  // MPR7 holds bank 0
    c.a = 0x77;
    step();
    EXPECT_EQ(c.a, 0x77);
    step();
    EXPECT_EQ(c.a, 0x02);
}

TEST_F(Cpu, SwapsAndClearsLeaveFlagsAlone) {
    c.a = 1;
    c.x = 2;
    c.y = 3;
    c.z_value = c.n_value = 0x80;
    code({0x02, 0x22, 0x42, 0x62, 0x82, 0xC2});  // SXY SAX SAY CLA CLX CLY
    step();
    EXPECT_EQ(c.x, 3);
    EXPECT_EQ(c.y, 2);
    step();
    EXPECT_EQ(c.a, 3);
    EXPECT_EQ(c.x, 1);
    step();
    EXPECT_EQ(c.a, 2);
    EXPECT_EQ(c.y, 3);
    step();
    step();
    step();
    EXPECT_EQ(c.a | c.x | c.y, 0);
    EXPECT_EQ(c.z_value, 0x80);
    EXPECT_EQ(c.n_value, 0x80);
}

TEST_F(Cpu, BsrPushesItsLastByte) {
    code({0x44, 0x10});
    code({0x60}, 0xE012);
    EXPECT_EQ(step(), 8);
    EXPECT_EQ(c.pc, 0xE012);
    EXPECT_EQ(pushed(2), 0xE0);
    EXPECT_EQ(pushed(1), 0x01);
    step();
    EXPECT_EQ(c.pc, 0xE002);
}

// ---- block transfers ----------------------------------------------------------------------

std::vector<uint8_t> block(uint8_t op, uint16_t src, uint16_t dst, uint16_t len) {
    return {op, uint8_t(src), uint8_t(src >> 8), uint8_t(dst), uint8_t(dst >> 8), uint8_t(len),
            uint8_t(len >> 8)};
}

TEST_F(Cpu, BlockTransferSteps) {
    struct Case {
        const char* name;
        uint8_t op;
        uint16_t src, dst, len;
        std::vector<int> dst_offsets;   // RAM offsets written, in order of the expected bytes
        std::vector<uint8_t> bytes;
    };
    // RAM $2000+i holds i+1 for i < $100 ($2000 is RAM offset 0)
    const Case cases[] = {
        {"TII", 0x73, 0x2000, 0x2400, 4, {0x400, 0x401, 0x402, 0x403}, {1, 2, 3, 4}},
        {"TDD", 0xC3, 0x2003, 0x2403, 3, {0x401, 0x402, 0x403}, {2, 3, 4}},
        {"TIN", 0xD3, 0x2000, 0x2400, 3, {0x400, 0x401}, {3, 0}},
        {"TIA", 0xE3, 0x2000, 0x2400, 5, {0x400, 0x401, 0x402}, {5, 4, 0}},
        {"TAI", 0xF3, 0x2000, 0x2400, 4, {0x400, 0x401, 0x402, 0x403, 0x404}, {1, 2, 1, 2, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pce_cpu_reset();
        for (int i = 0; i < 0x800; i++) pce.mem.ram[0x400 + i] = 0;
        for (int i = 0; i < 0x100; i++) pce.mem.ram[i] = uint8_t(i + 1);
        code(block(k.op, k.src, k.dst, k.len));
        EXPECT_EQ(step(), 17 + 6 * k.len);
        EXPECT_EQ(c.pc, 0xE007);
        for (std::size_t i = 0; i < k.bytes.size(); i++) EXPECT_EQ(pce.mem.ram[k.dst_offsets[i]], k.bytes[i]) << i;
    }
}

// TIA to the VDC's data ports (and their mirror) fills VRAM while VWR is selected and
// sets the selected register otherwise; into RAM it stays a RAM copy.
TEST_F(Cpu, TiaToTheVdcDataPorts) {
    struct Case {
        const char* name;
        uint16_t dst;
        uint8_t select;
        uint16_t mawr, vram_100, vram_101, ram_2;  // after: MAWR, VRAM $100 and $101, RAM offset 2
    };
    const Case cases[] = {
        {"VWR", 0x0002, VDC_VWR, 0x102, 0x2211, 0x4433, 0},
        {"VWR, mirror", 0x0006, VDC_VWR, 0x102, 0x2211, 0x4433, 0},
        {"MAWR", 0x0002, VDC_MAWR, 0x4433, 0, 0, 0},
        {"RAM", 0x2002, VDC_VWR, 0x100, 0, 0, 0x33},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fresh();
        pce.vdc.regs[VDC_MAWR] = 0x100;
        pce.vdc.select = k.select;
        for (int i = 0; i < 4; i++) pce.mem.ram[0x40 + i] = uint8_t(0x11 * (i + 1));
        code(block(0xE3, 0x2040, k.dst, 4));
        EXPECT_EQ(step(), 17 + 6 * 4);
        EXPECT_EQ(pce.vdc.regs[VDC_MAWR], k.mawr);
        EXPECT_EQ(pce.vdc.vram[0x100], k.vram_100);
        EXPECT_EQ(pce.vdc.vram[0x101], k.vram_101);
        EXPECT_EQ(pce.mem.ram[2], k.ram_2);
    }
}

TEST_F(Cpu, BlockTransferLengthZeroMoves64KAndCostsIt) {
    // TIN from $2001 to a fixed RAM byte: after 65536 reads the last one is $2000; the
    // cost is that of 65536 bytes, or a loop of them would hold a frame for seconds
    pce.mem.ram[0x0000] = 0xA5;
    pce.mem.ram[0x0001] = 0x11;
    code(block(0xD3, 0x2001, 0x2100, 0));
    EXPECT_EQ(step(), 17 + 6 * 65536);
    EXPECT_EQ(c.pc, 0xE007);
    EXPECT_EQ(pce.mem.ram[0x100], 0xA5);
    pce_cpu_reset();
    code(block(0x73, 0x2000, 0x2100, 1));
    EXPECT_EQ(step(), 23);
}

TEST_F(Cpu, BlockTransferIntoTheCardIsDropped) {
    pce.mem.ram[0] = 0xAA;
    const uint8_t before = card(0xE100);
    code(block(0xD3, 0x2000, 0xE100, 2));
    step();
    EXPECT_EQ(card(0xE100), before);
}

TEST_F(Cpu, TdDCopiesDownwardsWithinRam) {
    for (int i = 0; i < 0x1000; i++) pce.mem.ram[0x1000 + i] = uint8_t(i);
    code(block(0xC3, 0x3FFF, 0x3000, 0x100));
    step();
    for (int i = 0; i < 0x100; i++) EXPECT_EQ(pce.mem.ram[0x1000 - i], uint8_t(0xFFF - i)) << i;
}

// ---- SET --------------------------------------------------------------------------------

TEST_F(Cpu, SetMakesTheNextAluOpWorkOnZeroPageX) {
    c.x = 0x10;
    pce.mem.ram[0x10] = 0xF0;
    c.a = 0x01;
    code({0xF4, 0x09, 0x0F});  // SET; ORA #$0F
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(c.a, 0x01);
    EXPECT_EQ(pce.mem.ram[0x10], 0xFF);
    EXPECT_NE(c.n_value & 0x80, 0);
    EXPECT_NE(c.z_value, 0);
    EXPECT_EQ(c.pc, 0xE003);

    // T forms through other modes: AND abs, EOR (zp),Y, ADC zp in decimal mode
    struct T { std::vector<uint8_t> code; uint8_t at_x, other, d, expect; int cost; };
    const T cases[] = {
        {{0xF4, 0x2D, 0x40, 0x22}, 0xFF, 0x3C, 0, 0x3C, 7},        // AND $2240
        {{0xF4, 0x51, 0x30}, 0x0F, 0xFF, 0, 0xF0, 9},              // EOR ($30),Y
        {{0xF4, 0x65, 0x20}, 0x19, 0x01, 1, 0x20, 6},              // ADC $20, decimal
        {{0xF4, 0x7D, 0x40, 0x22}, 0x70, 0x10, 0, 0x80, 7},        // ADC $2240,X
    };
    for (const T& k : cases) {
        pce_cpu_reset();
        c.x = 0x08;
        c.a = 0x55;
        c.flag_d = k.d;
        pce.mem.ram[0x08] = k.at_x;
        pce.mem.ram[0x20] = k.other;
        pce.mem.ram[0x240] = k.other;
        pce.mem.ram[0x248] = k.other;
        pce.mem.ram[0x30] = 0x40;
        pce.mem.ram[0x31] = 0x22;
        c.y = 0;
        code(k.code);
        EXPECT_EQ(step(), k.cost) << std::hex << int(k.code[1]);
        EXPECT_EQ(pce.mem.ram[0x08], k.expect) << std::hex << int(k.code[1]);
        EXPECT_EQ(c.a, 0x55);
    }
    EXPECT_NE(c.flag_v, 0);  // ADC's T form sets V
}

TEST_F(Cpu, SetLeavesOtherInstructionsNormal) {
    c.x = 0x10;
    pce.mem.ram[0x10] = 0x50;
    c.a = 0x05;
    c.flag_c = 1;
    code({0xF4, 0xE9, 0x01, 0xF4, 0x08, 0x08});  // SET; SBC #1; SET; PHP; PHP
    // SBC makes the budget test after SET, so give SET's 2 cycles first
    c.cycles_left = 2;
    pce_cpu_execute();
    EXPECT_EQ(c.cycles_left, -2);
    EXPECT_EQ(c.a, 0x04);
    EXPECT_EQ(pce.mem.ram[0x10], 0x50);
    EXPECT_EQ(step(), 5);
    EXPECT_EQ(pce.mem.ram[0x1FF] & 0x20, 0x20);
    step();
    EXPECT_EQ(pce.mem.ram[0x1FE] & 0x20, 0);
}

TEST_F(Cpu, SetAtTheEndOfASlice) {
    // the T form after SET runs even when SET spends the budget
    c.x = 0x10;
    pce.mem.ram[0x10] = 0x01;
    code({0xF4, 0x09, 0x80, 0xF4, 0xE8});  // SET; ORA #$80; SET; INX
    c.cycles_left = 1;
    pce_cpu_execute();
    EXPECT_EQ(pce.mem.ram[0x10], 0x81);
    EXPECT_EQ(c.cycles_left, 1 - 4);
    // any other opcode makes the ordinary budget test: INX waits for the next slice
    c.cycles_left = 1;
    pce_cpu_execute();
    EXPECT_EQ(c.pc, 0xE004);
    EXPECT_EQ(c.x, 0x10);
    EXPECT_EQ(c.cycles_left, -1);
    c.cycles_left = 0;
    pce_cpu_execute();
    EXPECT_EQ(c.x, 0x11);
}

}  // namespace
