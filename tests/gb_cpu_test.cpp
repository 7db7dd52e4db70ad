// GAMEBOY CPU on a flat 64 KB memory behind the page table: flags (this core's own rules
// included), lengths and clocks, the LD and ALU blocks, stack forms, the slice end and
// interrupt entry, code in high RAM, and the state block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "control/state.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/lcd.h"
#include "tests/support.h"

namespace {

struct GbCpuTest : testing::Test {
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x10000, 0);
    GbCpu& c = gb.cpu;

    // A machine as at power on (no cartridge: ROM writes change nothing) with the pages on
    // the fake memory.
    void SetUp() override {
        gb_power_on();
        for (int i = 0; i < 8; i++) gb.mem.pages[i] = mem.data() + i * 0x2000;
        gb.mem.pages[7] = mem.data() + 0xC000;  // the echo of work RAM
        gb.lcd.regs[0x05] = 0xFF;           // LYC out of reach: no LCD interrupt
        gb_cpu_reset();
    }
    void TearDown() override { gb_power_on(); }
    void code(std::vector<uint8_t> bytes, uint16_t at = 0x0100) {
        for (uint8_t b : bytes) mem[at++] = b;
    }
    // One instruction; its clocks.
    int step() {
        c.cycles_left = 1000;
        gb_cpu_step();
        return 1000 - c.cycles_left;
    }
    uint8_t b() const { return uint8_t(c.bc >> 8); }
    uint8_t f() const { return gb_cpu_pack_f(); }
};

// ---- flags ------------------------------------------------------------------------------------

// One instruction at $0100 with A, B and F given; A and F afterwards.
struct FlagCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, b, f;
    uint8_t out_a, out_f;
};

constexpr uint8_t Z = 0x80, N = 0x40, H = 0x20, C = 0x10;

const FlagCase FLAG_CASES[] = {
    {"ADD half carry",      {0xC6, 0x01}, 0x0F, 0,    0,         0x10, H},
    {"ADD carry to zero",   {0xC6, 0x01}, 0xFF, 0,    0,         0x00, Z | H | C},
    {"ADC carry in",        {0xCE, 0x00}, 0x7F, 0,    C,         0x80, H},
    {"SUB borrow",          {0xD6, 0x01}, 0x00, 0,    0,         0xFF, N | H | C},
    {"SUB equal",           {0x90},       0x42, 0x42, 0,         0x00, Z | N},
    {"SBC borrow in",       {0xDE, 0x00}, 0x10, 0,    C,         0x0F, N | H},
    {"CP keeps A",          {0xFE, 0x43}, 0x42, 0,    0,         0x42, N | H | C},
    {"AND sets H",          {0xE6, 0xF0}, 0x0F, 0,    C,         0x00, Z | H},
    {"XOR clears all",      {0xEE, 0x0F}, 0x0F, 0,    N | H | C, 0x00, Z},
    {"OR",                  {0xB0},       0x01, 0x80, C,         0x81, 0},
    {"INC half carry",      {0x3C},       0x0F, 0,    C,         0x10, H | C},
    {"INC wraps",           {0x3C},       0xFF, 0,    0,         0x00, Z | H},
    // DEC sets N, H is the borrow out of bit 4, C kept
    {"DEC B 10",            {0x05},       0,    0x10, C,         0,    N | H | C},
    {"DEC B 01",            {0x05},       0,    0x01, 0,         0,    Z | N},
    {"DEC A 00",            {0x3D},       0x00, 0,    0,         0xFF, N | H},
    {"DEC A 42",            {0x3D},       0x42, 0,    H,         0x41, N},
    // rotates of A clear Z, whatever the result (XOR A; RRCA; PUSH AF pushes 0000)
    {"RLCA zero",           {0x07},       0x00, 0,    Z | N | H, 0x00, 0},
    {"RLCA",                {0x07},       0x81, 0,    0,         0x03, C},
    {"RRCA zero",           {0x0F},       0x00, 0,    Z,         0x00, 0},
    {"RRA to zero",         {0x1F},       0x01, 0,    0,         0x00, C},
    {"RLA carry in",        {0x17},       0x00, 0,    C,         0x01, 0},
    {"RRCA",                {0x0F},       0x01, 0,    0,         0x80, C},
    // the CB rotates keep Z from the result
    {"RRC A zero",          {0xCB, 0x0F}, 0x00, 0,    0,         0x00, Z},
    // SWAP: Z from the result, N, H and C cleared
    {"SWAP",                {0xCB, 0x37}, 0x12, 0,    Z | N | H | C, 0x21, 0},
    {"SWAP zero",           {0xCB, 0x37}, 0x00, 0,    C,         0x00, Z},
    // DAA: Z from the result, H cleared, N kept, C set past 99 and kept on subtraction
    {"DAA 99+01",           {0x27},       0x9A, 0,    0,         0x00, Z | C},
    {"DAA low digit",       {0x27},       0x0A, 0,    Z,         0x10, 0},
    {"DAA after H",         {0x27},       0x11, 0,    H,         0x17, 0},
    {"DAA carry",           {0x27},       0x20, 0,    C,         0x80, C},
    {"DAA 45+55",           {0x27},       0x9A, 0,    H,         0x00, Z | C},
    {"DAA high digit",      {0x27},       0xA0, 0,    0,         0x00, Z | C},
    {"DAA subtract H",      {0x27},       0x0F, 0,    N | H,     0x09, N},
    {"DAA subtract C",      {0x27},       0x70, 0,    N | C,     0x10, N | C},
    {"DAA subtract keeps",  {0x27},       0x42, 0,    N,         0x42, N},
    {"CPL",                 {0x2F},       0x0F, 0,    0,         0xF0, N | H},
    {"SCF",                 {0x37},       0,    0,    N | H,     0,    C},
    {"CCF",                 {0x3F},       0,    0,    C | Z,     0,    Z},
    {"BIT 7,A set",         {0xCB, 0x7F}, 0x80, 0,    C,         0x80, H | C},
    {"BIT 0,B clear",       {0xCB, 0x40}, 0,    0xFE, 0,         0,    Z | H},
    {"SRA keeps bit 7",     {0xCB, 0x2F}, 0x81, 0,    0,         0xC0, C},
    {"SLA to zero",         {0xCB, 0x27}, 0x80, 0,    0,         0x00, Z | C},
    {"SRL",                 {0xCB, 0x3F}, 0x01, 0,    0,         0x00, Z | C},
    {"RL B",                {0xCB, 0x10}, 0,    0x80, 0,         0,    Z | C},
};

TEST_F(GbCpuTest, FlagsFollowTheCoresRules) {
    for (const FlagCase& fc : FLAG_CASES) {
        SCOPED_TRACE(fc.name);
        SetUp();
        code(fc.code);
        c.a = fc.a;
        c.bc = uint16_t(fc.b << 8);
        gb_cpu_unpack_f(fc.f);
        step();
        EXPECT_EQ(c.a, fc.out_a);
        EXPECT_EQ(f(), fc.out_f);
    }
}

TEST_F(GbCpuTest, AddHlCarriesOutOfBit11AndKeepsZ) {
    code({0x09});
    c.hl = 0x0FFF;
    c.bc = 0x0001;
    c.z_value = 0;
    step();
    EXPECT_EQ(c.hl, 0x1000);
    EXPECT_EQ(f(), Z | H);
    SetUp();
    code({0x29});
    c.hl = 0x8000;
    step();
    EXPECT_EQ(c.hl, 0x0000);
    EXPECT_EQ(f(), C);  // Z clear after reset, and ADD HL leaves it
}

TEST_F(GbCpuTest, SignedOverflowIsKeptOutsideF) {
    code({0xC6, 0x50, 0xD6, 0x01, 0xC6, 0x01});
    c.a = 0x50;
    step();
    EXPECT_EQ(c.flag_v, 1);  // 0x50 + 0x50
    step();
    EXPECT_EQ(c.flag_v, 0);
    c.a = 0x7F;
    step();
    EXPECT_EQ(c.flag_v, 1);
    EXPECT_EQ(f() & 0x0F, 0);
}

// ADD SP,e and LD HL,SP+e: H and C from the unsigned addition of e to SP's low byte, Z
// and N cleared.
TEST_F(GbCpuTest, StackPointerForms) {
    code({0xE8, 0xFE, 0xF8, 0x05, 0xE8, 0x01, 0xF8, 0x08, 0xF9});
    c.sp = 0xD000;
    gb_cpu_unpack_f(Z | N | C | H);
    step();
    EXPECT_EQ(c.sp, 0xCFFE);
    EXPECT_EQ(f(), 0);      // $00 + $FE
    step();
    EXPECT_EQ(c.hl, 0xD003);
    EXPECT_EQ(f(), H | C);  // $FE + $05
    c.sp = 0xC0FF;
    step();
    EXPECT_EQ(c.sp, 0xC100);
    EXPECT_EQ(f(), H | C);  // $FF + $01
    step();
    EXPECT_EQ(c.hl, 0xC108);
    EXPECT_EQ(f(), 0);      // $00 + $08
    c.hl = 0xC123;
    EXPECT_EQ(step(), 8);
    EXPECT_EQ(c.sp, 0xC123);
}

// ---- the LD block and the ALU block, from opcode bits ----------------------------------------

TEST_F(GbCpuTest, EveryLdRegisterFormMovesItsSource) {
    const char* names = "BCDEHL-A";
    for (int op = 0x40; op < 0x80; op++) {
        if (op == 0x76) continue;
        SCOPED_TRACE(testing::Message() << std::hex << op);
        SetUp();
        code({uint8_t(op)});
        c.bc = 0x1122;
        c.de = 0x3344;
        c.hl = 0xC055;
        c.a = 0x77;
        mem[0xC055] = 0x66;
        const int src = op & 7, dst = (op >> 3) & 7;
        const uint8_t values[8] = {0x11, 0x22, 0x33, 0x44, 0xC0, 0x55, 0x66, 0x77};
        const int clocks = step();
        EXPECT_EQ(clocks, (src == 6 || dst == 6) ? 8 : 4) << names[dst] << names[src];
        const uint8_t now[8] = {uint8_t(c.bc >> 8), uint8_t(c.bc), uint8_t(c.de >> 8), uint8_t(c.de),
                                uint8_t(c.hl >> 8), uint8_t(c.hl), mem[0xC055], c.a};
        // (HL) as destination: the address was read before the store
        const uint8_t expect = values[src];
        EXPECT_EQ(dst == 6 ? mem[0xC055] : now[dst], expect);
        for (int r = 0; r < 8; r++) {
            if (r == dst || r == 6) continue;
            EXPECT_EQ(now[r], values[r]) << names[r];
        }
    }
}

TEST_F(GbCpuTest, AluBlockTakesItsOperandAndOperationFromTheOpcode) {
    // A = 0x3C with each operand register holding 0x0F ((HL) at $C00F)
    const uint8_t results[8] = {0x4B, 0x4C, 0x2D, 0x2C, 0x0C, 0x33, 0x3F, 0x3C};  // +, +c, -, -c, &, ^, |, cp
    for (int op = 0x80; op < 0xC0; op++) {
        SCOPED_TRACE(testing::Message() << std::hex << op);
        SetUp();
        code({uint8_t(op)});
        c.bc = 0x0F0F;
        c.de = 0x0F0F;
        c.hl = 0xC00F;
        mem[0xC00F] = 0x0F;
        c.a = (op & 7) == 7 ? 0x0F : 0x3C;
        c.flag_c = 1;
        const int clocks = step();
        EXPECT_EQ(clocks, (op & 7) == 6 ? 8 : 4);
        if ((op & 7) == 4 || (op & 7) == 5) continue;  // H and L differ from 0x0F
        if ((op & 7) != 7) {
            EXPECT_EQ(c.a, results[(op >> 3) & 7]);
        }
    }
}

// ---- lengths, clocks, transfers ------------------------------------------------------------

struct ClockCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t f;
    int clocks;
    uint16_t pc;
};

const ClockCase CLOCK_CASES[] = {
    {"NOP",            {0x00},             0, 4,  0x0101},
    {"JR",             {0x18, 0x02},       0, 12, 0x0104},
    {"JR back",        {0x18, 0xFE},       0, 12, 0x0100},
    {"JR NZ not taken", {0x20, 0x10},      Z, 8,  0x0102},
    {"JR C taken",     {0x38, 0x10},       C, 12, 0x0112},
    {"JP",             {0xC3, 0x34, 0x12}, 0, 16, 0x1234},
    {"JP Z not taken", {0xCA, 0x34, 0x12}, 0, 12, 0x0103},
    {"JP Z taken",     {0xCA, 0x34, 0x12}, Z, 16, 0x1234},
    {"CALL",           {0xCD, 0x34, 0x12}, 0, 24, 0x1234},
    {"CALL NC not taken", {0xD4, 0x34, 0x12}, C, 12, 0x0103},
    {"CALL Z taken",   {0xCC, 0x34, 0x12}, Z, 24, 0x1234},
    {"RST 38",         {0xFF},             0, 16, 0x0038},
    {"RST 08",         {0xCF},             0, 16, 0x0008},
    {"RET",            {0xC9},             0, 16, 0x0000},
    {"RETI",           {0xD9},             0, 16, 0x0000},
    {"RET NZ not taken", {0xC0},           Z, 8,  0x0101},
    {"RET Z taken",    {0xC8},             Z, 20, 0x0000},
    {"JP (HL)",        {0xE9},             0, 4,  0x0000},
    {"LD (nn),SP",     {0x08, 0x00, 0xC0}, 0, 20, 0x0103},
    {"CB register",    {0xCB, 0x11},       0, 8,  0x0102},
    {"CB (HL)",        {0xCB, 0x16},       0, 16, 0x0102},
    {"BIT n,(HL)",     {0xCB, 0x46},       0, 12, 0x0102},
    {"SET n,(HL)",     {0xCB, 0xC6},       0, 16, 0x0102},
    {"HALT",           {0x76},             0, 4,  0x0101},
    {"STOP one byte",  {0x10},             0, 4,  0x0101},
    {"LDH",            {0xE0, 0x80},       0, 12, 0x0102},
    {"LD A,(nn)",      {0xFA, 0x00, 0xC0}, 0, 16, 0x0103},
};

TEST_F(GbCpuTest, LengthsAndClocks) {
    for (const ClockCase& cc : CLOCK_CASES) {
        SCOPED_TRACE(cc.name);
        SetUp();
        code(cc.code);
        c.sp = 0xD000;
        gb_cpu_unpack_f(cc.f);
        EXPECT_EQ(step(), cc.clocks);
        EXPECT_EQ(c.pc, cc.pc);
    }
}

TEST_F(GbCpuTest, CallAndRstPushTheNextInstructionAndRetTakesItBack) {
    code({0xCD, 0x00, 0x02});
    code({0xC9}, 0x0200);
    c.sp = 0xD000;
    step();
    EXPECT_EQ(c.sp, 0xCFFE);
    EXPECT_EQ(mem[0xCFFE], 0x03);
    EXPECT_EQ(mem[0xCFFF], 0x01);
    EXPECT_EQ(step(), 16);
    EXPECT_EQ(c.pc, 0x0103);
    EXPECT_EQ(c.sp, 0xD000);
    // RETI also enables interrupts
    code({0xD9}, 0x0103);
    c.sp = 0xCFFE;
    step();
    EXPECT_EQ(c.pc, 0x0103);
    EXPECT_EQ(c.int_disable, 0);
}

TEST_F(GbCpuTest, ResetValuesAndTheFByte) {
    EXPECT_EQ(c.pc, 0x0100);
    EXPECT_EQ(c.sp, 0xF000);
    EXPECT_EQ(c.int_disable, 1);
    // PUSH AF after reset: F = 0 (Z clear); POP AF of 0xFF gives F = 0xF0, carry 1
    code({0xF5, 0xC1, 0xC5, 0xF1, 0xF5, 0xD1, 0x3E, 0x00, 0xCE, 0x00});
    c.sp = 0xD000;
    c.a = 0x12;
    step();
    EXPECT_EQ(mem[0xCFFE], 0x00);
    EXPECT_EQ(mem[0xCFFF], 0x12);
    step();            // POP BC
    c.bc = 0x34FF;
    step();            // PUSH BC
    step();            // POP AF
    EXPECT_EQ(c.a, 0x34);
    step();            // PUSH AF
    step();            // POP DE
    EXPECT_EQ(c.de, 0x34F0);
    step();            // LD A,0
    step();            // ADC A,0
    EXPECT_EQ(c.a, 1);
}

TEST_F(GbCpuTest, HlStepsAfterTheAccess) {
    code({0x22, 0x32, 0x2A, 0x3A});
    c.hl = 0xC010;
    c.a = 0x5A;
    step();
    EXPECT_EQ(mem[0xC010], 0x5A);
    EXPECT_EQ(c.hl, 0xC011);
    step();
    EXPECT_EQ(mem[0xC011], 0x5A);
    EXPECT_EQ(c.hl, 0xC010);
    mem[0xC010] = 0x11;
    mem[0xC011] = 0x22;
    step();
    EXPECT_EQ(c.a, 0x11);
    step();
    EXPECT_EQ(c.a, 0x22);
    EXPECT_EQ(c.hl, 0xC010);
}

TEST_F(GbCpuTest, UndefinedOpcodeIsReportedAndCostsNothing) {
    code({0xD3, 0x00});
    testing::internal::CaptureStdout();
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Undefined Instruction D3\n");
    EXPECT_EQ(c.pc, 0x0101);
}

TEST_F(GbCpuTest, CodeRunsFromHighRamThroughTheIoDecode) {
    // LD A,$5A; LD ($FF90),A; JP $0200 at $FF80
    const uint8_t prog[] = {0x3E, 0x5A, 0xEA, 0x90, 0xFF, 0xC3, 0x00, 0x02};
    for (int i = 0; i < 8; i++) gb_io_write(0xFF80 + i, prog[i]);
    c.pc = 0xFF80;
    step();
    step();
    step();
    EXPECT_EQ(gb.mem.io_regs[0x190], 0x5A);
    EXPECT_EQ(c.pc, 0x0200);
}

// The threaded run steps pc on past $FFFF (IE, read as an opcode) and wraps to $0000, as
// stepping does, with the same registers, memory and budget.
TEST_F(GbCpuTest, CodeRunsOnPastFfffIntoRomOnTheThreadedRun) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        SetUp();
        gb_io_write(0xFFFD, 0x3E);   // LD A,$5A
        gb_io_write(0xFFFE, 0x5A);
        c.int_enable = 0x3C;         // INC A at $FFFF
        code({0xEA, 0x00, 0xC0, 0x18, 0xFE}, 0x0000);  // LD ($C000),A; JR -2
        c.pc = 0xFFFD;
        c.cycles_left = 60;          // 8 + 4 + 16, then JR until the budget is spent
        if (threaded) gb_cpu_execute();
        else
            while (c.cycles_left >= 0) gb_cpu_step();
        EXPECT_EQ(c.a, 0x5B);
        EXPECT_EQ(mem[0xC000], 0x5B);
        EXPECT_EQ(c.pc, 0x0003);
        EXPECT_EQ(c.cycles_left, -4);
    }
}

// Opcode and operands are fetched in one load where they lie in one page: an instruction
// that crosses a page end or reaches $FE00 takes each byte from where it is mapped.
TEST_F(GbCpuTest, InstructionsAcrossAPageEndOrIntoTheIoDecodeTakeEachByteFromItsPlace) {
    gb.mem.pages[1] = mem.data() + 0x6000;  // $2000 is not the byte after $1FFF in the buffer
    code({0xFA, 0x34}, 0x1FFE);         // LD A,($1234), its high byte at $2000
    mem[0x6000] = 0x12;
    mem[0x2000] = 0x56;
    mem[0x1234] = 0x5A;
    c.pc = 0x1FFE;
    EXPECT_EQ(step(), 16);
    EXPECT_EQ(c.a, 0x5A);
    EXPECT_EQ(c.pc, 0x2001);

    mem[0xDDFF] = 0x3E;  // LD A,n at $FDFF (work RAM's echo), n at $FE00 in the sprite table
    mem[0xDE00] = 0x11;
    gb.lcd.oam[0] = 0x77;
    c.pc = 0xFDFF;
    step();
    EXPECT_EQ(c.a, 0x77);
    EXPECT_EQ(c.pc, 0xFE01);
}

TEST_F(GbCpuTest, WritesBelow8000NeverChangeRom) {
    code({0x3E, 0x99, 0xEA, 0x00, 0x10, 0xEA, 0x00, 0xE1});
    step();
    step();
    EXPECT_EQ(mem[0x1000], 0x00);
    step();  // echo: $E100 is work RAM $C100
    EXPECT_EQ(mem[0xC100], 0x99);
}

// ---- slices and interrupts -------------------------------------------------------------------

TEST_F(GbCpuTest, SliceBudgetCarriesTheOverdraft) {
    code({0x18, 0xFE});  // JR -2: 12 clocks a pass
    c.cycles_left = 38;
    gb_cpu_execute();    // passes start at 38, 26, 14, 2: the last ends at -10
    EXPECT_EQ(c.cycles_left, -10);
    gb_cpu_slice_end();
    EXPECT_EQ(c.cycles_left, 28);
}

// Entry turns interrupts off: the timer request waits for the VBlank handler's RETI.
TEST_F(GbCpuTest, InterruptsAreEnteredAtSliceEndsOneAtATimeByPriority) {
    code({0xFB, 0x18, 0xFE});  // EI; JR -2
    code({0xD9}, 0x0040);      // RETI
    c.sp = 0xD000;
    c.int_enable = 0x05;
    c.int_flags = 0x05;        // VBlank and timer
    c.cycles_left = 0;
    gb_cpu_step();             // EI takes effect at once
    EXPECT_EQ(c.int_disable, 0);
    EXPECT_EQ(c.cycles_left, -4);
    gb_cpu_slice_end();
    EXPECT_EQ(c.cycles_left, -4 - 20 + 38);  // entry takes 20 clocks
    EXPECT_EQ(c.pc, 0x0040);
    EXPECT_EQ(c.int_flags, 0x04);
    EXPECT_EQ(c.int_disable, 1);
    EXPECT_EQ(mem[0xCFFE], 0x01);
    gb_cpu_slice_end();
    EXPECT_EQ(c.pc, 0x0040);   // not nested
    EXPECT_EQ(c.int_flags, 0x04);
    gb_cpu_step();             // RETI
    EXPECT_EQ(c.pc, 0x0101);
    EXPECT_EQ(c.int_disable, 0);
    gb_cpu_slice_end();
    EXPECT_EQ(c.pc, 0x0050);
    EXPECT_EQ(c.int_flags, 0x00);
    EXPECT_EQ(c.sp, 0xCFFE);
}

TEST_F(GbCpuTest, DisabledOrMaskedRequestsWait) {
    c.int_flags = 0x02;
    c.int_enable = 0x02;
    gb_cpu_slice_end();  // int_disable is 1 after reset
    EXPECT_EQ(c.pc, 0x0100);
    EXPECT_EQ(c.int_flags, 0x02);
    c.int_disable = 0;
    c.int_enable = 0x01;
    gb_cpu_slice_end();
    EXPECT_EQ(c.pc, 0x0100);
    // bits 3 and up are never entered
    c.int_flags = 0x18;
    c.int_enable = 0xFF;
    gb_cpu_slice_end();
    EXPECT_EQ(c.pc, 0x0100);
    // IF and IE through the I/O decode
    gb_io_write(0xFF0F, 0xE0);
    EXPECT_EQ(gb_io_read(0xFF0F), 0xE0);
    EXPECT_EQ(gb_io_read(0xFFFF), 0xFF);
}

// ---- state block -----------------------------------------------------------------------------

TEST_F(GbCpuTest, StateBlockRoundTripsInItsOrder) {
    TempDir dir;
    c.pc = 0x1234;
    c.sp = 0xCFF0;
    c.a = 0x56;
    c.bc = 0x789A;
    c.flag_c = 1;
    c.flag_h = 0x10;
    c.z_value = 0;
    c.int_flags = 0x05;
    c.int_enable = 0x07;
    const std::string p = dir.file("cpu.bin");
    state_stream.file = std::fopen(p.c_str(), "wb");
    ASSERT_EQ(gb_cpu_save_state(), 0);
    std::fclose(state_stream.file);
    const std::vector<uint8_t> bytes = read_file(p);
    ASSERT_EQ(bytes.size(), 11u + 2 + 2 + 1 + 6 + 8);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 11), "GAMEBOY CPU");
    EXPECT_EQ(bytes[11], 0x34);
    EXPECT_EQ(bytes[15], 0x56);  // a after pc and sp
    EXPECT_EQ(bytes[bytes.size() - 1], 0x07);
    gb_cpu_reset();
    state_stream.file = std::fopen(p.c_str(), "rb");
    EXPECT_EQ(gb_cpu_load_state(), 0);
    std::fclose(state_stream.file);
    state_stream.file = nullptr;
    EXPECT_EQ(c.pc, 0x1234);
    EXPECT_EQ(c.bc, 0x789A);
    EXPECT_EQ(f(), Z | H | C);
    EXPECT_EQ(c.int_flags, 0x05);
}

}  // namespace
