// HuC6280 65C02-level instructions: flags and decimal mode, costs and lengths, memory
// access rules, addressing corner cases, stack and control flow.
#include <cstdio>

#include "tests/pce_cpu_fixture.h"

namespace {

using Cpu = CpuMachine;

// ---- flags and decimal mode ----------------------------------------------------------------

// One instruction at $E000; its zero-page operand, where it has one, is RAM $10 = m.
struct FlagCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, x, m, c, d, v;           // inputs (x is also Y)
    uint8_t out_a, out_m, out_c, out_z, out_n, out_v;
};

const FlagCase FLAG_CASES[] = {
    // name              code          a     x     m     c  d  v    a     m     C  Z  N  V
    {"ADC overflow+",    {0x69, 0x50}, 0x50, 0,    0,    0, 0, 0,   0xA0, 0,    0, 0, 1, 1},
    {"ADC carry, zero",  {0x69, 0x01}, 0xFF, 0,    0,    0, 0, 1,   0x00, 0,    1, 1, 0, 0},
    {"ADC carry in",     {0x69, 0x00}, 0x7F, 0,    0,    1, 0, 0,   0x80, 0,    0, 0, 1, 1},
    {"ADC overflow-",    {0x69, 0x80}, 0x80, 0,    0,    0, 0, 0,   0x00, 0,    1, 1, 0, 1},
    {"SBC no borrow",    {0xE9, 0xF0}, 0x50, 0,    0,    1, 0, 0,   0x60, 0,    0, 0, 0, 0},
    {"SBC overflow",     {0xE9, 0xB0}, 0x50, 0,    0,    1, 0, 0,   0xA0, 0,    0, 0, 1, 1},
    {"SBC borrow in",    {0xE9, 0x10}, 0x10, 0,    0,    0, 0, 0,   0xFF, 0,    0, 0, 1, 0},
    {"SBC equal",        {0xE9, 0x10}, 0x10, 0,    0,    1, 0, 1,   0x00, 0,    1, 1, 0, 0},
    {"ADC dec 09+01",    {0x69, 0x01}, 0x09, 0,    0,    0, 1, 1,   0x10, 0,    0, 0, 0, 1},
    {"ADC dec 99+01",    {0x69, 0x01}, 0x99, 0,    0,    0, 1, 0,   0x00, 0,    1, 1, 0, 0},
    {"ADC dec 58+46+1",  {0x69, 0x46}, 0x58, 0,    0,    1, 1, 0,   0x05, 0,    1, 0, 0, 0},
    {"ADC dec zp",       {0x65, 0x10}, 0x12, 0,    0x34, 0, 1, 0,   0x46, 0x34, 0, 0, 0, 0},
    {"SBC dec 10-01",    {0xE9, 0x01}, 0x10, 0,    0,    1, 1, 0,   0x09, 0,    1, 0, 0, 0},
    {"SBC dec 00-01",    {0xE9, 0x01}, 0x00, 0,    0,    1, 1, 1,   0x99, 0,    0, 0, 1, 1},
    {"SBC dec 40-13-1",  {0xE9, 0x13}, 0x40, 0,    0,    0, 1, 0,   0x26, 0,    1, 0, 0, 0},
    {"SBC dec 46-12",    {0xE9, 0x12}, 0x46, 0,    0,    1, 1, 0,   0x34, 0,    1, 0, 0, 0},
    {"BIT #C0, A=0",     {0x89, 0xC0}, 0x00, 0,    0,    0, 0, 0,   0x00, 0,    0, 1, 1, 1},
    {"BIT zp",           {0x24, 0x10}, 0x41, 0,    0x40, 0, 0, 1,   0x41, 0x40, 0, 0, 0, 1},
    {"BIT zp clears V",  {0x24, 0x10}, 0x80, 0,    0x80, 0, 0, 1,   0x80, 0x80, 0, 0, 1, 0},
    {"TSB zp",           {0x04, 0x10}, 0xF0, 0,    0x0F, 0, 0, 1,   0xF0, 0xFF, 0, 0, 0, 0},
    {"TSB zp old NV",    {0x04, 0x10}, 0x00, 0,    0xC0, 0, 0, 0,   0x00, 0xC0, 0, 0, 1, 1},
    {"TRB zp",           {0x14, 0x10}, 0x0F, 0,    0xFF, 0, 0, 0,   0x0F, 0xF0, 0, 0, 1, 1},
    {"TRB zp to zero",   {0x14, 0x10}, 0x0F, 0,    0x0F, 1, 0, 0,   0x0F, 0x00, 1, 1, 0, 0},
    {"TST #01,zp",       {0x83, 0x01, 0x10}, 0xFF, 0, 0xC0, 0, 0, 0, 0xFF, 0xC0, 0, 1, 1, 1},
    {"TST #41,zp,X",     {0xA3, 0x41, 0x0F}, 0x00, 1, 0x01, 0, 0, 1, 0x00, 0x01, 0, 0, 0, 0},
    {"CMP equal",        {0xC9, 0x40}, 0x40, 0,    0,    0, 0, 0,   0x40, 0,    1, 1, 0, 0},
    {"CMP less",         {0xC9, 0x41}, 0x40, 0,    0,    1, 0, 0,   0x40, 0,    0, 0, 1, 0},
    {"CMP greater",      {0xC5, 0x10}, 0x41, 0,    0x40, 0, 0, 0,   0x41, 0x40, 1, 0, 0, 0},
    {"CMP unsigned",     {0xC9, 0x01}, 0x80, 0,    0,    0, 0, 0,   0x80, 0,    1, 0, 0, 0},
    {"CPX less",         {0xE0, 0x90}, 0,    0x10, 0,    1, 0, 0,   0,    0,    0, 0, 1, 0},
    {"CPY equal zp",     {0xC4, 0x10}, 0,    0x22, 0x22, 0, 0, 0,   0,    0x22, 1, 1, 0, 0},
    {"ASL A",            {0x0A},       0x81, 0,    0,    0, 0, 0,   0x02, 0,    1, 0, 0, 0},
    {"LSR A",            {0x4A},       0x01, 0,    0,    0, 0, 0,   0x00, 0,    1, 1, 0, 0},
    {"ROL A",            {0x2A},       0x80, 0,    0,    1, 0, 0,   0x01, 0,    1, 0, 0, 0},
    {"ROR A",            {0x6A},       0x01, 0,    0,    1, 0, 0,   0x80, 0,    1, 0, 1, 0},
    {"ROL zp",           {0x26, 0x10}, 0,    0,    0x40, 0, 0, 0,   0,    0x80, 0, 0, 1, 0},
    {"ROR zp,X",         {0x76, 0x0F}, 0,    1,    0x02, 0, 0, 0,   0,    0x01, 0, 0, 0, 0},
    {"ASL zp",           {0x06, 0x10}, 0,    0,    0x80, 0, 0, 0,   0,    0x00, 1, 1, 0, 0},
    {"LSR zp keeps V",   {0x46, 0x10}, 0,    0,    0x02, 1, 0, 1,   0,    0x01, 0, 0, 0, 1},
    {"INC A keeps C",    {0x1A},       0xFF, 0,    0,    1, 0, 1,   0x00, 0,    1, 1, 0, 1},
    {"DEC zp",           {0xC6, 0x10}, 0,    0,    0x00, 0, 0, 0,   0,    0xFF, 0, 0, 1, 0},
    {"ORA zp,X",         {0x15, 0x0F}, 0x01, 1,    0x80, 0, 0, 0,   0x81, 0x80, 0, 0, 1, 0},
    {"AND imm",          {0x29, 0x0F}, 0xF0, 0,    0,    0, 0, 0,   0x00, 0,    0, 1, 0, 0},
    {"EOR imm",          {0x49, 0xFF}, 0x0F, 0,    0,    0, 0, 0,   0xF0, 0,    0, 0, 1, 0},
};

TEST_F(Cpu, FlagAndDecimalTable) {
    for (const FlagCase& k : FLAG_CASES) {
        SCOPED_TRACE(k.name);
        pce_cpu_reset();
        code(k.code);
        c.a = k.a;
        c.x = c.y = k.x;
        pce.mem.ram[0x10] = k.m;
        c.flag_c = k.c;
        c.flag_d = k.d;
        c.flag_v = k.v;
        step();
        EXPECT_EQ(c.a, k.out_a);
        EXPECT_EQ(pce.mem.ram[0x10], k.code.size() > 1 ? k.out_m : k.m);
        EXPECT_EQ(c.flag_c != 0, k.out_c != 0);
        EXPECT_EQ(c.z_value == 0, k.out_z != 0);
        EXPECT_EQ((c.n_value & 0x80) != 0, k.out_n != 0);
        EXPECT_EQ(c.flag_v != 0, k.out_v != 0);
    }
}

// CLC and SEC run an ADC or SBC #imm after them in the same handler: the chain still
// tests the budget between the two, so it ends after the same instructions as ever, in
// binary and decimal mode. After the pair come NOPs (2 cycles).
TEST_F(Cpu, CarryThenImmediateArithmeticKeepsTheBudgetTest) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t d;
        int second_cost;
        uint8_t out_a, out_c;  // after both
    };
    const Case cases[] = {
        {"CLC ADC #", {0x18, 0x69, 0x27}, 0, 2, 0x5F, 0},
        {"CLC ADC # dec", {0x18, 0x69, 0x27}, 1, 2, 0x65, 0},
        {"SEC SBC #", {0x38, 0xE9, 0x45}, 0, 2, 0xF3, 0},
        {"SEC SBC # dec", {0x38, 0xE9, 0x45}, 1, 2, 0x93, 0},
        {"CLC ADC zp", {0x18, 0x65, 0x10}, 0, 4, 0x5F, 0},
    };
    for (const Case& k : cases) {
        const bool sec = k.code[0] == 0x38;
        for (int32_t budget = 0; budget <= 8; budget++) {
            SCOPED_TRACE(testing::Message() << k.name << ", budget " << budget);
            pce_cpu_reset();
            std::vector<uint8_t> prog = k.code;
            prog.insert(prog.end(), 4, 0xEA);
            code(prog);
            c.a = 0x38;
            c.flag_c = !sec;
            c.flag_d = k.d;
            pce.mem.ram[0x10] = 0x27;
            c.cycles_left = budget;
            pce_cpu_execute();
            // instructions run while the budget is not negative
            int32_t left = budget;
            int ran = 0;
            uint16_t pc = 0xE000;
            for (const int cost : {2, k.second_cost, 2, 2, 2}) {
                if (left < 0) break;
                left -= cost;
                pc = uint16_t(pc + (ran == 1 ? 2 : 1));
                ran++;
            }
            EXPECT_EQ(c.cycles_left, left);
            EXPECT_EQ(c.pc, pc);
            EXPECT_EQ(c.a, ran >= 2 ? k.out_a : 0x38);
            EXPECT_EQ(c.flag_c != 0, ran >= 2 ? k.out_c != 0 : sec);
        }
    }
}

// ---- costs and lengths of every opcode that does not jump ----------------------------------

struct Chart {
    std::vector<int> ops;   // opcodes of one row, in mode order
    std::vector<int> bytes; // per mode
    std::vector<int> cycles;
};

// Read/store group: imm zp zp,X abs abs,X abs,Y (zp,X) (zp),Y (zp)
const std::vector<int> G1_BYTES = {2, 2, 2, 3, 3, 3, 2, 2, 2}, G1_CYCLES = {2, 4, 4, 5, 5, 5, 7, 7, 7};
// Index, STZ and BIT group: imm zp zp,i abs abs,i (-1 = none)
const std::vector<int> G2_BYTES = {2, 2, 2, 3, 3}, G2_CYCLES = {2, 4, 4, 5, 5};
// Read-modify-write: A zp zp,X abs abs,X
const std::vector<int> RMW_BYTES = {1, 2, 2, 3, 3}, RMW_CYCLES = {2, 6, 6, 7, 7};

const std::vector<Chart> CHART = {
    {{0x09, 0x05, 0x15, 0x0D, 0x1D, 0x19, 0x01, 0x11, 0x12}, G1_BYTES, G1_CYCLES},
    {{0x29, 0x25, 0x35, 0x2D, 0x3D, 0x39, 0x21, 0x31, 0x32}, G1_BYTES, G1_CYCLES},
    {{0x49, 0x45, 0x55, 0x4D, 0x5D, 0x59, 0x41, 0x51, 0x52}, G1_BYTES, G1_CYCLES},
    {{0x69, 0x65, 0x75, 0x6D, 0x7D, 0x79, 0x61, 0x71, 0x72}, G1_BYTES, G1_CYCLES},
    {{-1, 0x85, 0x95, 0x8D, 0x9D, 0x99, 0x81, 0x91, 0x92}, G1_BYTES, G1_CYCLES},
    {{0xA9, 0xA5, 0xB5, 0xAD, 0xBD, 0xB9, 0xA1, 0xB1, 0xB2}, G1_BYTES, G1_CYCLES},
    {{0xC9, 0xC5, 0xD5, 0xCD, 0xDD, 0xD9, 0xC1, 0xD1, 0xD2}, G1_BYTES, G1_CYCLES},
    {{0xE9, 0xE5, 0xF5, 0xED, 0xFD, 0xF9, 0xE1, 0xF1, 0xF2}, G1_BYTES, G1_CYCLES},
    {{0xA2, 0xA6, 0xB6, 0xAE, 0xBE}, G2_BYTES, G2_CYCLES},
    {{0xA0, 0xA4, 0xB4, 0xAC, 0xBC}, G2_BYTES, G2_CYCLES},
    {{-1, 0x86, 0x96, 0x8E, -1}, G2_BYTES, G2_CYCLES},
    {{-1, 0x84, 0x94, 0x8C, -1}, G2_BYTES, G2_CYCLES},
    {{-1, 0x64, 0x74, 0x9C, 0x9E}, G2_BYTES, G2_CYCLES},
    {{0xE0, 0xE4, -1, 0xEC, -1}, G2_BYTES, G2_CYCLES},
    {{0xC0, 0xC4, -1, 0xCC, -1}, G2_BYTES, G2_CYCLES},
    {{0x89, 0x24, 0x34, 0x2C, 0x3C}, G2_BYTES, G2_CYCLES},
    {{0x0A, 0x06, 0x16, 0x0E, 0x1E}, RMW_BYTES, RMW_CYCLES},
    {{0x2A, 0x26, 0x36, 0x2E, 0x3E}, RMW_BYTES, RMW_CYCLES},
    {{0x4A, 0x46, 0x56, 0x4E, 0x5E}, RMW_BYTES, RMW_CYCLES},
    {{0x6A, 0x66, 0x76, 0x6E, 0x7E}, RMW_BYTES, RMW_CYCLES},
    {{0x1A, 0xE6, 0xF6, 0xEE, 0xFE}, RMW_BYTES, RMW_CYCLES},
    {{0x3A, 0xC6, 0xD6, 0xCE, 0xDE}, RMW_BYTES, RMW_CYCLES},
    {{-1, 0x04, -1, 0x0C, -1}, RMW_BYTES, RMW_CYCLES},
    {{-1, 0x14, -1, 0x1C, -1}, RMW_BYTES, RMW_CYCLES},
    // RMB0-7, SMB0-7
    {{0x07, 0x17, 0x27, 0x37, 0x47, 0x57, 0x67, 0x77}, std::vector<int>(8, 2), std::vector<int>(8, 7)},
    {{0x87, 0x97, 0xA7, 0xB7, 0xC7, 0xD7, 0xE7, 0xF7}, std::vector<int>(8, 2), std::vector<int>(8, 7)},
    // implied
    {{0x18, 0x38, 0x58, 0x78, 0xB8, 0xD8, 0xF8, 0xAA, 0xA8, 0x8A, 0x98, 0xBA, 0x9A, 0xE8, 0xC8,
      0xCA, 0x88, 0xEA}, std::vector<int>(18, 1), std::vector<int>(18, 2)},
    // stack
    {{0x48, 0x08, 0xDA, 0x5A, 0x68, 0x28, 0xFA, 0x7A}, std::vector<int>(8, 1), std::vector<int>(8, 3)},
    // SXY SAX SAY CLA CLX CLY ST0 ST1 ST2 TMA TAM CSL CSH
    {{0x02, 0x22, 0x42, 0x62, 0x82, 0xC2, 0x03, 0x13, 0x23, 0x43, 0x53, 0x54, 0xD4},
     {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1}, {3, 3, 3, 2, 2, 2, 4, 4, 4, 4, 5, 4, 4}},
    // TST #i,zp / #i,abs / #i,zp,X / #i,abs,X
    {{0x83, 0x93, 0xA3, 0xB3}, {3, 4, 3, 4}, {7, 8, 7, 8}},
    // the 22 undefined opcodes
    {{0x0B, 0x1B, 0x2B, 0x33, 0x3B, 0x4B, 0x5B, 0x5C, 0x63, 0x6B, 0x7B, 0x8B, 0x9B, 0xAB, 0xBB,
      0xCB, 0xDB, 0xDC, 0xE2, 0xEB, 0xFB, 0xFC}, std::vector<int>(22, 1), std::vector<int>(22, 5)},
};

TEST_F(Cpu, CostAndLengthOfEveryStraightLineOpcode) {
    int seen = 0;
    testing::internal::CaptureStdout();
    for (const Chart& row : CHART) {
        for (std::size_t i = 0; i < row.ops.size(); i++) {
            if (row.ops[i] < 0) continue;
            pce_cpu_reset();
            // operands: zp $10, abs $2210 (RAM); the pointer at $10 is RAM $2300
            pce.mem.ram[0x10] = 0x00;
            pce.mem.ram[0x11] = 0x23;
            code({uint8_t(row.ops[i]), 0x10, 0x22, 0x00});
            const int cost = step();
            EXPECT_EQ(cost, row.cycles[i]) << std::hex << row.ops[i];
            EXPECT_EQ(c.pc, 0xE000 + row.bytes[i]) << std::hex << row.ops[i];
            seen++;
        }
    }
    testing::internal::GetCapturedStdout();
    // all but the 9 branches, 16 BBR/BBS, 9 jumps/calls/returns/SET and 5 block transfers
    EXPECT_EQ(seen, 217);
}

TEST_F(Cpu, UndefinedOpcodeReportsAndContinues) {
    code({0x0B, 0xE8});
    testing::internal::CaptureStdout();
    const int cost = step();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Undefined Instruction 0B at E000\n");
    EXPECT_EQ(cost, 5);
    EXPECT_EQ(c.pc, 0xE001);
    step();  // INX at $E001 runs
    EXPECT_EQ(c.x, 1);
}

// ---- branches and control flow ---------------------------------------------------------------

TEST_F(Cpu, BranchCostsWhateverTheDistance) {
    struct B { uint8_t op; uint8_t flag_setup; int taken_cost, skip_cost; };
    // flag_setup: 0 -> flags all clear (N, V, C clear, Z clear); 1 -> N, V, C, Z set
    const B cases[] = {{0x10, 0, 3, 2}, {0x30, 1, 3, 2}, {0x50, 0, 3, 2}, {0x70, 1, 3, 2},
                       {0x90, 0, 3, 2}, {0xB0, 1, 3, 2}, {0xD0, 0, 3, 2}, {0xF0, 1, 3, 2}};
    for (const B& b : cases) {
        for (int8_t disp : {int8_t(0x02), int8_t(0x7F), int8_t(-0x80)}) {
            for (bool take : {true, false}) {
                pce_cpu_reset();
                const bool set = (b.flag_setup == 1) == take;
                c.n_value = set ? 0x80 : 0;
                c.flag_v = c.flag_c = set;
                c.z_value = set ? 0 : 1;
                code({b.op, uint8_t(disp)});
                const int cost = step();
                EXPECT_EQ(cost, take ? b.taken_cost : b.skip_cost) << std::hex << int(b.op);
                EXPECT_EQ(c.pc, take ? uint16_t(0xE002 + disp) : 0xE002) << std::hex << int(b.op);
            }
        }
    }
    pce_cpu_reset();
    code({0x80, 0xFE});  // BRA to itself
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(c.pc, 0xE000);
}

TEST_F(Cpu, BbrAndBbsTestOneBit) {
    for (int n = 0; n < 8; n++) {
        for (bool bit : {false, true}) {
            pce_cpu_reset();
            pce.mem.ram[0x20] = bit ? uint8_t(1 << n) : uint8_t(~(1 << n));
            code({uint8_t(0x0F + 16 * n), 0x20, 0x10});  // BBRn $20, +$10
            EXPECT_EQ(step(), bit ? 6 : 8);
            EXPECT_EQ(c.pc, bit ? 0xE003 : 0xE013);
            pce_cpu_reset();
            code({uint8_t(0x8F + 16 * n), 0x20, 0xF0});  // BBSn $20, -$10
            EXPECT_EQ(step(), bit ? 8 : 6);
            EXPECT_EQ(c.pc, bit ? 0xDFF3 : 0xE003);
        }
        pce_cpu_reset();
        pce.mem.ram[0x30] = 0x00;
        code({uint8_t(0x87 + 16 * n), 0x30});  // SMBn
        step();
        EXPECT_EQ(pce.mem.ram[0x30], 1 << n);
        pce.mem.ram[0x30] = 0xFF;
        code({uint8_t(0x07 + 16 * n), 0x30});  // RMBn
        c.pc = 0xE000;
        step();
        EXPECT_EQ(pce.mem.ram[0x30], uint8_t(~(1 << n)));
    }
}

TEST_F(Cpu, JumpsSubroutinesAndReturns) {
    // JSR $E100 at $E000 pushes $E002; RTS returns to $E003
    code({0x20, 0x00, 0xE1});
    code({0x60}, 0xE100);
    EXPECT_EQ(step(), 7);
    EXPECT_EQ(c.pc, 0xE100);
    EXPECT_EQ(pushed(1), 0x02);
    EXPECT_EQ(pushed(2), 0xE0);
    EXPECT_EQ(step(), 7);
    EXPECT_EQ(c.pc, 0xE003);
    EXPECT_EQ(c.s, 0xFF);

    // JMP (abs) reads its pointer through the page buffers; at offset $1FFF of a page the
    // high byte is the first byte of the page mapped next: after the RAM, page 2's bank 0,
    // the JMP's own opcode $6C (card pages: PointersAndPairsAtAPageEnd...).
    pce_cpu_reset();
    pce.mem.io_buffer[0x0100] = 0x34;
    pce.mem.io_buffer[0x0101] = 0x12;
    code({0x6C, 0x00, 0x01});
    EXPECT_EQ(step(), 7);
    EXPECT_EQ(c.pc, 0x1234);
    pce_cpu_reset();
    pce.mem.ram[0x1FFF] = 0x78;
    code({0x6C, 0xFF, 0x3F});
    step();
    EXPECT_EQ(c.pc, 0x6C78);
    pce_cpu_reset();
    c.x = 4;
    pce.mem.ram[0x0204] = 0xCD;
    pce.mem.ram[0x0205] = 0xAB;
    code({0x7C, 0x00, 0x22});  // JMP ($2200,X)
    EXPECT_EQ(step(), 7);
    EXPECT_EQ(c.pc, 0xABCD);
    pce_cpu_reset();
    code({0x4C, 0x00, 0xF0});
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(c.pc, 0xF000);
}

TEST_F(Cpu, BrkAndRti) {
    set_vector(0xFFF6, 0xE800);
    code({0x40}, 0xE800);
    code({0x00, 0x00});
    c.flag_b = 0;
    c.flag_d = 1;
    c.flag_i = 0;
    c.flag_c = 1;
    EXPECT_EQ(step(), 8);
    EXPECT_EQ(c.pc, 0xE800);
    EXPECT_EQ(pushed(3), 0xE0);
    EXPECT_EQ(pushed(2), 0x02);
    EXPECT_EQ(pushed(1), 0x19);  // B, D, C; I was clear, bit 5 clear
    EXPECT_EQ(c.flag_d, 0);
    EXPECT_NE(c.flag_i, 0);
    EXPECT_EQ(step(), 7);  // RTI: no + 1
    EXPECT_EQ(c.pc, 0xE002);
    EXPECT_NE(c.flag_d, 0);
    EXPECT_EQ(c.flag_i, 0);
    EXPECT_EQ(c.s, 0xFF);
}

TEST_F(Cpu, ResetStateAndStatusByte) {
    pce.mem.ram[0x1FF] = 0;
    c.a = c.x = c.y = 9;
    pce_map_page(3, 2);
    pce_cpu_reset();
    EXPECT_EQ(c.a, 0);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 0);
    EXPECT_EQ(c.s, 0xFF);
    EXPECT_EQ(c.pc, 0xE000);
    const uint8_t mpr[8] = {0xFF, 0xF8, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(pce.mem.mpr[i], mpr[i]);
        EXPECT_EQ(pce.mem.page_ptr[i], pce.mem.bank_table[mpr[i]]);
    }
    // P after reset: I and B
    code({0x08, 0xA9, 0xFF, 0x48, 0x28, 0x08});  // PHP; LDA #$FF; PHA; PLP; PHP
    step();
    EXPECT_EQ(pce.mem.ram[0x1FF], 0x14);
    step();
    step();
    step();
    EXPECT_NE(c.flag_c, 0);
    EXPECT_EQ(c.z_value, 0);
    EXPECT_NE(c.flag_i, 0);
    EXPECT_NE(c.flag_d, 0);
    EXPECT_NE(c.flag_b, 0);
    EXPECT_NE(c.flag_v, 0);
    EXPECT_NE(c.n_value & 0x80, 0);
    step();
    EXPECT_EQ(pce.mem.ram[0x1FE], 0xDF);  // bit 5 of a pulled P is not kept
    // PHP sets B for good
    pce_cpu_reset();
    c.flag_b = 0;
    code({0x08});
    step();
    EXPECT_EQ(pce.mem.ram[0x1FF], 0x14);
    EXPECT_NE(c.flag_b, 0);
}

TEST_F(Cpu, StackWrapsInRamPageOne) {
    code({0xA2, 0x00, 0x9A, 0xA9, 0x77, 0x48, 0x68});  // LDX #0; TXS; LDA #$77; PHA; PLA
    for (int i = 0; i < 4; i++) step();
    EXPECT_EQ(pce.mem.ram[0x100], 0x77);
    EXPECT_EQ(c.s, 0xFF);
    c.a = 0;
    step();
    EXPECT_EQ(c.a, 0x77);
    EXPECT_EQ(c.s, 0x00);
}

// ---- memory access rules -------------------------------------------------------------------

// Memory rules hold alike through the code window and, with the RAM at page 5 as well,
// through the page pointers.
TEST_F(Cpu, StoresToCardDroppedButReadModifyWriteChangesTheImage) {
    for (bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "page pointers" : "code window");
        pce_cpu_reset();
        if (paged) pce_map_page(5, PCE_BANK_RAM);
        ASSERT_EQ(pce.mem.code_paged, paged);
        // $C000 is card bank 0 through MPR6
        const uint8_t before = card(0xE123);
        c.a = 0x99;
        code({0x8D, 0x23, 0xC1, 0xEE, 0x23, 0xC1, 0x9C, 0x23, 0xC1});  // STA; INC; STZ $C123
        step();
        EXPECT_EQ(card(0xE123), before);
        step();
        EXPECT_EQ(card(0xE123), uint8_t(before + 1));
        step();
        EXPECT_EQ(card(0xE123), uint8_t(before + 1));
        // the same stores land in RAM, also at page 5; LDA reads them back
        code({0x8D, 0x23, 0x21, 0x8D, 0x24, 0xA1, 0xAD, 0x24, 0x21}, 0xE009);  // STA $2123, $A124; LDA $2124
        step();
        EXPECT_EQ(pce.mem.ram[0x123], 0x99);
        step();
        EXPECT_EQ(pce.mem.ram[0x124], paged ? 0x99 : 0);
        pce.mem.ram[0x124] = 0x5A;
        step();
        EXPECT_EQ(c.a, 0x5A);
        pce.mem.ram[0x124] = 0;
    }
}

TEST_F(Cpu, ZeroPageAndStackStayInRamWhateverMpr1Holds) {
    c.a = 2;
    code({0x53, 0x02, 0xA9, 0x5A, 0x85, 0x40, 0x48, 0xA5, 0x40, 0xAD, 0x40, 0x20});
    // TAM #$02 (bank 2 at $2000); LDA #$5A; STA $40; PHA; LDA $40; LDA $2040
    for (int i = 0; i < 4; i++) step();
    EXPECT_EQ(pce.mem.mpr[1], 2);
    EXPECT_EQ(pce.mem.ram[0x40], 0x5A);
    EXPECT_EQ(pce.mem.ram[0x1FF], 0x5A);
    c.a = 0;
    step();
    EXPECT_EQ(c.a, 0x5A);
    step();
    EXPECT_EQ(c.a, 0x42);  // the card bank's own byte
}

TEST_F(Cpu, IndirectPointersAtTheEndOfZeroPage) {
    pce.mem.ram[0xFF] = 0x00;
    pce.mem.ram[0x100] = 0x23;   // high byte comes from RAM offset $100
    pce.mem.ram[0x00] = 0x99;    // not from $00
    pce.mem.ram[0x305] = 0xAB;
    c.y = 5;
    code({0xB1, 0xFF});  // LDA ($FF),Y
    step();
    EXPECT_EQ(c.a, 0xAB);
    pce_cpu_reset();
    c.x = 0xFE;
    pce.mem.ram[0x300] = 0xCD;
    code({0xA1, 0x01});  // LDA ($01,X) -> pointer at $FF
    step();
    EXPECT_EQ(c.a, 0xCD);
    pce_cpu_reset();
    code({0xB2, 0xFF});  // LDA ($FF)
    step();
    EXPECT_EQ(c.a, 0xCD);
    // (zp),Y wraps at 16 bits
    pce_cpu_reset();
    pce.mem.ram[0x20] = 0xFF;
    pce.mem.ram[0x21] = 0xFF;
    c.y = 0x01;
    code({0xB1, 0x20});  // ($FFFF) + 1 = $0000: the I/O page, VDC port 0
    step();
    EXPECT_EQ(c.pc, 0xE002);
}

// An instruction that runs over the end of a page takes its operands at the logical
// addresses that follow, through the MPRs, as the CPU reads them, whichever fetch runs:
// LDA # at the last byte of a page loads the first byte of the next page.
TEST_F(Cpu, OperandsPastTheEndOfAPageComeFromTheNextMappedPage) {
    struct Case {
        const char* name;
        uint8_t next_bank;  // what page 3 maps
        bool mirror;        // RAM at page 5 as well: the fetch goes through the page pointers
        uint8_t a;
    } const cases[] = {
        {"unrelated bank", 0x00, false, 0x40},    {"next card bank", 0x02, false, 0x42},
        {"unrelated, paged", 0x00, true, 0x40},   {"next card bank, paged", 0x02, true, 0x42},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pce_cpu_reset();
        pce.mem.rom_banks[1][0x1FFF] = 0xA9;
        pce_map_page(2, 1);
        pce_map_page(3, k.next_bank);
        if (k.mirror) pce_map_page(5, PCE_BANK_RAM);
        EXPECT_EQ(pce.mem.code_paged, k.mirror);
        c.pc = 0x5FFF;
        step();
        EXPECT_EQ(c.a, k.a);
        EXPECT_EQ(c.pc, 0x6001);
    }
    // from the RAM into page 2, and from $FFFF around to the I/O page's buffer at $0000
    pce_cpu_reset();
    pce.mem.ram[0x1FFF] = 0xA9;
    c.pc = 0x3FFF;
    step();
    EXPECT_EQ(c.a, 0x40);
    pce.mem.io_buffer[0] = 0x77;
    card(0xFFFF) = 0xA9;
    for (bool paged : {false, true}) {
        pce_map_page(5, paged ? PCE_BANK_RAM : 0);
        c.pc = 0xFFFF;
        step();
        EXPECT_EQ(c.a, 0x77) << paged;
        EXPECT_EQ(c.pc, 0x0001) << paged;
    }
}

// Where the bytes after a page's last byte are used, they are those of the page mapped
// next, not the bank after it in the file (whose first bytes fill the spare bytes of a
// card bank): a 16-bit pointer at $xFFF, CLC or SEC paired with the ADC or SBC #imm
// after it, and the wait loop counted at once (LDA zp at $5FFE, BEQ back at $6000). Page 2
// maps bank 1 and page 3 bank 3, so the file's next bank, 2, is not at $6000. Through the
// code window and, with the RAM at page 5 as well, through the page pointers.
TEST_F(Cpu, PointersAndPairsAtAPageEndUseTheNextMappedPage) {
    for (bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "page pointers" : "code window");
        const auto setup = [&] {
            // the bytes changed below back to the fixture's: each bank's number + 0x40
            for (int b = 1; b <= 3; b++) pce.mem.rom_banks[b][0] = pce.mem.rom_banks[b][1] = uint8_t(0x40 + b);
            pce.mem.rom_banks[1][0x2000] = pce.mem.rom_banks[1][0x2001] = 0x42;
            pce_cpu_reset();
            pce_map_page(2, 1);
            pce_map_page(3, 3);
            if (paged) pce_map_page(5, PCE_BANK_RAM);
            ASSERT_EQ(pce.mem.code_paged, paged);
        };
        // JMP ($5FFF), JMP ($5FF0,X), JMP ($FFFF): the high byte from $6000 (bank 3, $43)
        // and from $0000 (the I/O page's buffer)
        setup();
        pce.mem.rom_banks[1][0x1FFF] = 0x34;
        pce.mem.io_buffer[0] = 0x12;
        card(0xFFFF) = 0x78;
        code({0x6C, 0xFF, 0x5F});
        c.pc = 0xE000;
        step();
        EXPECT_EQ(c.pc, 0x4334);
        c.x = 0x0F;
        code({0x7C, 0xF0, 0x5F});
        c.pc = 0xE000;
        step();
        EXPECT_EQ(c.pc, 0x4334);
        code({0x6C, 0xFF, 0xFF});
        c.pc = 0xE000;
        step();
        EXPECT_EQ(c.pc, 0x1278);
        card(0xFFFF) = 0xE0;  // the reset vector again
        // CLC ADC #, SEC SBC # from $5FFF on: bank 3's #$01, not bank 2's #$40; the spare
        // bytes of bank 1 hold bank 2's start
        for (bool sec : {false, true}) {
            setup();
            const uint8_t op = sec ? 0xE9 : 0x69;
            pce.mem.rom_banks[1][0x1FFF] = sec ? 0x38 : 0x18;
            pce.mem.rom_banks[1][0x2000] = pce.mem.rom_banks[2][0] = op;
            pce.mem.rom_banks[1][0x2001] = pce.mem.rom_banks[2][1] = 0x40;
            pce.mem.rom_banks[3][0] = op;
            pce.mem.rom_banks[3][1] = 0x01;
            pce_code_refresh();
            c.pc = 0x5FFF;
            c.a = 0x10;
            c.flag_c = sec ? 0 : 1;
            c.cycles_left = 2;
            pce_cpu_execute();
            EXPECT_EQ(c.a, sec ? 0x0F : 0x11) << sec;
            EXPECT_EQ(c.pc, 0x6002);
        }
        // LDA $10 at $5FFE with $10 = 0: a wait only where $6000 holds BEQ back
        for (bool waits : {false, true}) {
            setup();
            pce.mem.rom_banks[1][0x1FFE] = 0xA5;
            pce.mem.rom_banks[1][0x1FFF] = 0x10;
            pce.mem.rom_banks[1][0x2000] = pce.mem.rom_banks[2][0] = 0xF0;
            pce.mem.rom_banks[1][0x2001] = pce.mem.rom_banks[2][1] = 0xFC;
            pce.mem.rom_banks[3][0] = waits ? 0xF0 : 0xEA;
            pce.mem.rom_banks[3][1] = waits ? 0xFC : 0xEA;
            pce_code_refresh();
            pce.mem.ram[0x10] = 0;
            c.pc = 0x5FFE;
            c.cycles_left = 100;
            pce_cpu_skip_wait();
            EXPECT_EQ(c.cycles_left, waits ? 100 - 100 / 7 * 7 : 100) << waits;
            EXPECT_EQ(c.pc, 0x5FFE);
        }
    }
}

// The code window: code that the CPU writes into RAM or changes in a card bank runs as
// written, and TAM changes between the window and the page pointers within a chain. No
// copy is made again between instructions here, as in a running machine.
TEST_F(Cpu, CodeTheCpuWritesRunsAsWritten) {
    // One chain from $E000; each result is stored to the zero page:
    //   write LDA #$5A; RTS to RAM $2400, JSR $2400                  $10 = $5A
    //   INC $E0FF, the operand of LDA #$10; RTS at $E0FE in bank 0,
    //   then JSR $40FE, the same bank at page 2                      $11 = $11
    //   TAM: RAM at page 3 as well (the page pointers); turn the
    //   LDA at $2400 into LDX, JSR $6400, the RAM through page 3     $12 = $5A
    //   TAM: page 3 back to bank 0 (the window); LDX #0, JSR $2400   $13 = $5A
    //   INC $2401, JSR $2400                                         $14 = $5B
    //   BRA *
    std::vector<uint8_t> prog = {
        0xA9, 0xA9, 0x8D, 0x00, 0x24, 0xA9, 0x5A, 0x8D, 0x01, 0x24, 0xA9, 0x60, 0x8D, 0x02, 0x24,
        0x20, 0x00, 0x24, 0x85, 0x10,                    // JSR $2400; STA $10
        0xEE, 0xFF, 0xE0, 0x20, 0xFE, 0x40, 0x85, 0x11,  // INC $E0FF; JSR $40FE; STA $11
        0xA9, 0xF8, 0x53, 0x08, 0xA9, 0xA2, 0x8D, 0x00, 0x24,
        0x20, 0x00, 0x64, 0x86, 0x12,                    // JSR $6400; STX $12
        0xA9, 0x00, 0x53, 0x08, 0xA2, 0x00, 0x20, 0x00, 0x24, 0x86, 0x13,
        0xEE, 0x01, 0x24, 0x20, 0x00, 0x24, 0x86, 0x14,  // INC $2401; JSR $2400; STX $14
        0x80, 0xFE,
    };
    code(prog);
    code({0xA9, 0x10, 0x60}, 0xE0FE);  // LDA #$10; RTS
    c.cycles_left = 1000;
    pce_cpu_execute();
    EXPECT_EQ(pce.mem.ram[0x10], 0x5A);
    EXPECT_EQ(pce.mem.ram[0x11], 0x11);
    EXPECT_EQ(card(0xE0FF), 0x11);
    EXPECT_EQ(pce.mem.ram[0x12], 0x5A);
    EXPECT_EQ(pce.mem.ram[0x13], 0x5A);
    EXPECT_EQ(pce.mem.ram[0x14], 0x5B);
    EXPECT_FALSE(pce.mem.code_paged);
    EXPECT_EQ(c.pc, 0xE000 + prog.size() - 2);
}

// With a card bank at page 1, the code there is the bank's, while the zero page and the
// stack stay in the RAM.
TEST_F(Cpu, ACardBankAtPageOneRunsFromTheBank) {
    // LDA #$02; TAM #$02; JMP $2000 (bank 2: SAY, $42, swaps A and Y)
    code({0xA9, 0x02, 0x53, 0x02, 0x4C, 0x00, 0x20});
    c.y = 7;
    c.cycles_left = 13;
    pce_cpu_execute();
    EXPECT_TRUE(pce.mem.code_paged);
    EXPECT_EQ(c.a, 7);
    EXPECT_EQ(c.y, 2);
    EXPECT_EQ(c.pc, 0x2001);
    pce_map_page(1, PCE_BANK_RAM);
    EXPECT_FALSE(pce.mem.code_paged);
}

TEST_F(Cpu, HardwarePageGoesThroughTheDecode) {
    for (bool paged : {false, true}) {
        SCOPED_TRACE(paged ? "page pointers" : "code window");
        pce_cpu_reset();
        if (paged) pce_map_page(5, PCE_BANK_RAM);
        // timer reload through the I/O page, then a read of the counter at a mirror
        code({0xA9, 0x05, 0x8D, 0x00, 0x0C, 0xA9, 0x01, 0x8D, 0x01, 0x0C, 0xAD, 0xFE, 0x0F,
              0xEE, 0x02, 0x14});  // LDA #5; STA $0C00; LDA #1; STA $0C01; LDA $0FFE; INC $1402
        for (int i = 0; i < 5; i++) step();
        EXPECT_EQ(c.timer_reload, 5);
        EXPECT_EQ(c.timer_enable, 1);
        EXPECT_EQ(c.a, 5);
        EXPECT_EQ(pce.mem.io_buffer[0x0C00], 0);  // the buffer is not the register
        c.irq_disable = 2;
        step();  // read-modify-write on an I/O address: one read, one write of the result
        EXPECT_EQ(c.irq_disable, 3);
    }
}

}  // namespace
