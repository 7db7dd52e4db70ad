// The HuC6280 time base: slices and the carried overdraft, interrupt entry and priority,
// the timer, the interrupt registers, the hardware page decode and the CPU state block.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/pce_cpu_fixture.h"

namespace {

using Cpu = CpuMachine;

// the register file up to the last stored field (cycles_left is not stored)
constexpr std::size_t REGISTER_BYTES = offsetof(PceCpu, irq_disable) + 1;

TEST_F(Cpu, SlicesCountCyclesWithTheOverdraftCarried) {
    // loop: INC $10 (6); BRA loop (4). Instructions run while the budget is not negative,
    // so after k slices of L cycles the first n instructions whose costs sum past k*L have
    // run; the INC count is the number of 6/4 pairs begun.
    struct Case { int per_line, slices, incs; };
    const Case cases[] = {
        {372, 5, 187},   // 1860 cycles: 373 instructions, the last an INC
        {93, 8, 75},     // 744: 149 instructions
        {1118, 2, 224},  // 2236: 448 instructions
    };
    for (const Case& k : cases) {
        fresh();
        code({0xE6, 0x10, 0x80, 0xFC});
        settings.cpu_cycles_per_line = k.per_line;
        c.cycles_left = k.per_line;
        run_slices(k.slices);
        EXPECT_EQ(pce.line, k.slices) << k.per_line;
        EXPECT_EQ(pce.mem.ram[0x10], k.incs) << k.per_line;
    }
}

TEST_F(Cpu, TFormsAfterSetKeepTheSliceRunning) {
    // loop: SET; ORA #0 on the byte at X (4); INC $10 (6); BRA loop (4). A T form ends
    // no slice: one slice of 372 runs 26 whole loops and then SET, ORA and INC.
    c.x = 0x20;
    code({0xF4, 0x09, 0x00, 0xE6, 0x10, 0x80, 0xF9});
    c.cycles_left = 372;
    run_slices(1);
    EXPECT_EQ(pce.line, 1);
    EXPECT_EQ(pce.mem.ram[0x10], 27);
    EXPECT_EQ(c.cycles_left, 372 - 2);
}

TEST_F(Cpu, LongBlockTransferIsFollowedBySliceEndsInARow) {
    // TII of 372 bytes costs 2249 cycles: from a fresh 372 the budget is -1877, so six
    // slice ends pass before INC $10 runs.
    code({0x73, 0x00, 0x20, 0x00, 0x30, 0x74, 0x01, 0xE6, 0x10, 0x80, 0xFE});
    c.cycles_left = 372;
    pce_cpu_execute();
    EXPECT_EQ(c.cycles_left, 372 - 2249);
    int ends = 0;
    while (pce.mem.ram[0x10] == 0 && ends < 20) {
        pce_cpu_slice_end();
        ends++;
        pce_cpu_execute();
    }
    EXPECT_EQ(ends, 6);
    EXPECT_EQ(pce.line, 6);
}

// Handlers: IRQ1 at $E100, IRQ2/BRK at $E200, TIMER at $E300; each is RTI.
struct Irq : CpuMachine {
    void SetUp() override {
        CpuMachine::SetUp();
        set_vector(0xFFF8, 0xE100);
        set_vector(0xFFF6, 0xE200);
        set_vector(0xFFFA, 0xE300);
        for (uint16_t h : {0xE100, 0xE200, 0xE300}) code({0x40}, h);
        code({0x80, 0xFE});  // main: BRA *
        c.flag_i = 0;
    }
};

TEST_F(Irq, Irq1BeforeTimerAndEntryFrame) {
    c.irq_status = IRQ1 | TIMER;
    c.flag_d = 1;
    c.flag_b = 0;
    c.cycles_left = -10;
    pce_cpu_slice_end();
    EXPECT_EQ(c.pc, 0xE100);
    EXPECT_EQ(c.irq_status, TIMER);
    EXPECT_EQ(c.cycles_left, 362);  // no cycles for the entry
    EXPECT_EQ(pushed(3), 0xE0);
    EXPECT_EQ(pushed(2), 0x00);
    EXPECT_EQ(pushed(1), 0x08);     // D; B as stored (clear); bit 5 clear
    EXPECT_EQ(c.flag_d, 0);
    EXPECT_NE(c.flag_i, 0);
    pce_cpu_slice_end();            // I is set: the timer waits
    EXPECT_EQ(c.pc, 0xE100);
    pce_cpu_execute();              // RTI, back to the main loop
    pce_cpu_slice_end();
    EXPECT_EQ(c.pc, 0xE300);
    EXPECT_EQ(c.irq_status, TIMER);  // the timer request stays until acknowledged
    pce_cpu_execute();
    pce_cpu_slice_end();            // not acknowledged: entered again after its RTI
    EXPECT_EQ(c.pc, 0xE300);
    pce_irq_write(3, 0);
    EXPECT_EQ(c.irq_status, 0);
}

TEST_F(Irq, HeldRequestsAreTakenAtTheNextSliceEnd) {
    code({0x58, 0x80, 0xFE});  // CLI; BRA *
    c.flag_i = 1;
    c.irq_status = IRQ1;
    pce_cpu_slice_end();
    EXPECT_EQ(c.pc, 0xE000);
    c.irq_status |= IRQ1;       // a second request merges
    c.cycles_left = 372;
    pce_cpu_execute();          // CLI does not enter the interrupt inside the slice
    EXPECT_EQ(c.flag_i, 0);
    EXPECT_EQ(c.pc, 0xE001);
    pce_cpu_slice_end();
    EXPECT_EQ(c.pc, 0xE100);
    EXPECT_EQ(c.irq_status, 0);
    pce_cpu_execute();
    pce_cpu_slice_end();
    EXPECT_EQ(c.pc, 0xE001);    // merged: entered once
}

TEST_F(Irq, DisableMaskHoldsWithoutLosing) {
    pce_irq_write(2, 0xFA);      // 3 bits kept: IRQ1 disabled
    EXPECT_EQ(pce_irq_read(2), 0x02);
    c.irq_status = IRQ1 | IRQ2;
    pce_cpu_slice_end();
    EXPECT_EQ(c.pc, 0xE200);     // IRQ2 passes
    EXPECT_EQ(c.irq_status, IRQ1);
    pce_cpu_execute();
    pce_cpu_slice_end();
    EXPECT_EQ(c.pc, 0xE000);
    pce_irq_write(2, 0);
    pce_cpu_slice_end();
    EXPECT_EQ(c.pc, 0xE100);
    EXPECT_EQ(c.irq_status, 0);
}

// A wait loop counted at once by pce_cpu_skip_wait leaves the CPU where running it does:
// after every slice the same pc, A, flags and budget, until the IRQ1 handler (LDA #done,
// STA $20, RTI) ends the wait. Started at the branch, the flags are those of the LDA before
// it, or those of a value that ends the wait. LDA #imm in place of LDA zp costs less a turn, so a loop
// wrongly taken for a wait shows in the budget.
TEST_F(Irq, WaitLoopCountedAtOnceLandsWhereRunningItDoes) {
    struct Case {
        uint8_t load, branch, waiting, done;
    };
    const Case cases[] = {{0xA5, 0xF0, 0, 1}, {0xA5, 0xD0, 7, 0}, {0xA9, 0xF0, 0, 1}};
    for (const Case& k : cases)
        for (int start : {0, 1, 2})  // at the LDA, at the branch, at the branch with the wait over
            for (int budget : {-1, 0, 3, 4, 6, 7, 8, 13, 14, 200, 371}) {
                SCOPED_TRACE(testing::Message() << "load " << int(k.load) << " branch " << int(k.branch)
                                                << " start " << start << " budget " << budget);
                const uint8_t operand = k.load == 0xA5 ? 0x20 : k.waiting;
                std::vector<std::array<int, 6>> runs[2];
                for (int skip = 0; skip < 2; skip++) {
                    fresh();
                    code({0xA9, k.done, 0x85, 0x20, 0x40}, 0xE100);
                    code({k.load, operand, k.branch, 0xFC, 0xE6, 0x10, 0x80, 0xFE});
                    c.pc = start ? 0xE002 : 0xE000;
                    c.a = c.z_value = c.n_value = start == 2 ? k.done : k.waiting;
                    c.cycles_left = budget;
                    pce.mem.ram[0x20] = k.waiting;
                    for (int i = 0; i < 6; i++) {
                        if (skip) {
                            pce_cpu_skip_wait();
                            if (i == 0 && k.load == 0xA5 && !start && budget >= 7) {
                                EXPECT_EQ(c.cycles_left, budget % 7);
                            }
                        }
                        pce_cpu_execute();
                        if (i == 2) c.irq_status |= IRQ1;
                        pce_cpu_slice_end();
                        runs[skip].push_back({c.pc, c.a, c.z_value, c.n_value, c.cycles_left, pce.mem.ram[0x10]});
                    }
                }
                EXPECT_EQ(runs[0], runs[1]);
            }
}

TEST_F(Cpu, TimerPeriodIsThreeTimesReloadPlusOne) {
    for (int r : {0, 1, 2, 5, 127}) {
        pce_cpu_reset();
        pce_timer_write(0, uint8_t(r | 0x80));  // 7 bits
        pce_timer_write(1, 1);
        EXPECT_EQ(pce_timer_read(0), r);
        std::vector<int> fired;
        for (int t = 1; t <= 3 * (3 * r + 1); t++)
            if (pce_timer_tick()) fired.push_back(t);
        EXPECT_EQ(fired, (std::vector<int>{3 * r + 1, 2 * (3 * r + 1), 3 * (3 * r + 1)})) << r;
    }
    // stopping keeps the counter; starting reloads it, the prescaler keeps its phase
    pce_cpu_reset();
    pce_timer_write(0, 4);
    pce_timer_write(1, 1);
    for (int i = 0; i < 4; i++) pce_timer_tick();  // counter 3, prescale 1
    pce_timer_write(1, 0);
    EXPECT_EQ(pce_timer_read(0), 3);
    EXPECT_EQ(pce_timer_tick(), 0);
    EXPECT_EQ(pce_timer_read(0), 3);
    pce_timer_write(1, 1);
    EXPECT_EQ(pce_timer_read(0), 4);
    EXPECT_EQ(c.timer_prescale, 1);
}

TEST_F(Cpu, TimerRequestsThroughTheSliceEnd) {
    pce_timer_write(0, 2);
    pce_timer_write(1, 1);
    int requests = 0;
    for (int i = 0; i < 21; i++) {
        pce_cpu_slice_end();
        if (c.irq_status & TIMER) {
            requests++;
            pce_irq_write(3, 0);
        }
    }
    EXPECT_EQ(requests, 3);  // every 7th slice end
}

TEST_F(Cpu, HardwarePageRegionsAndMirrors) {
    c.timer_counter = 0x33;
    c.irq_status = 0x05;
    c.irq_disable = 0x02;
    struct R { uint32_t offset; uint8_t value; };
    const R reads[] = {
        {0x0800, 0}, {0x0BFF, 0},             // PSG reads 0
        {0x0C00, 0x33}, {0x0FFE, 0x33},       // timer counter and a mirror
        {0x0C01, 0}, {0x0FFF, 0},             // timer offset 1
        {0x1400, 0}, {0x1401, 0}, {0x17FD, 0},  // interrupt offsets 0, 1
        {0x1402, 0x02}, {0x17FE, 0x02}, {0x1403, 0x05}, {0x17FF, 0x05},
        {0x1800, 0}, {0x1FFF, 0},
    };
    for (const R& r : reads) EXPECT_EQ(pce_io_read(r.offset), r.value) << std::hex << r.offset;
    pce_io_write(0x17FF, 0xFF);  // acknowledges the timer only
    EXPECT_EQ(c.irq_status, 0x01);
    pce_io_write(0x0FFE, 0x85);  // timer reload mirror
    EXPECT_EQ(c.timer_reload, 0x05);
    pce_io_write(0x1C00, 0x12);  // nothing there
    pce_io_write(0x1400, 0x07);  // interrupt offset 0: ignored
    EXPECT_EQ(c.irq_disable, 0x02);
}

TEST_F(Cpu, StateBlockRoundTripAndBadTag) {
    TempDir d;
    const std::string p = d.file("cpu.sta");
    c.a = 1;
    c.x = 2;
    c.y = 3;
    c.s = 4;
    c.pc = 0xBEEF;
    c.flag_c = 5;
    c.z_value = 6;
    c.flag_v = 7;
    c.flag_b = 8;
    c.flag_d = 9;
    c.flag_i = 10;
    c.n_value = 11;
    c.timer_enable = 1;
    c.timer_reload = 12;
    c.timer_counter = 13;
    c.timer_prescale = 2;
    c.irq_status = 4;
    c.irq_disable = 3;
    const PceCpu saved = c;
    state_stream.file = std::fopen(p.c_str(), "wb");
    ASSERT_NE(state_stream.file, nullptr);
    EXPECT_EQ(pce_cpu_save_state(), 0);
    std::fclose(state_stream.file);
    const std::vector<uint8_t> bytes = read_file(p);
    const std::vector<uint8_t> fields = {1, 2, 3, 4, 0xEF, 0xBE, 5, 6, 7, 8, 9, 10, 11, 1, 12, 13, 2, 4, 3};
    ASSERT_EQ(bytes.size(), 13 + fields.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 13), "PC-Engine CPU");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.end()), fields);

    pce_cpu_reset();
    state_stream.file = std::fopen(p.c_str(), "rb");
    EXPECT_EQ(pce_cpu_load_state(), 0);
    std::fclose(state_stream.file);
    EXPECT_EQ(std::memcmp(&c, &saved, REGISTER_BYTES), 0);

    // a wrong tag reads nothing into the registers
    std::vector<uint8_t> bad = bytes;
    bad[0] = 'X';
    ASSERT_TRUE(write_file(p, bad));
    pce_cpu_reset();
    const PceCpu before = c;
    state_stream.file = std::fopen(p.c_str(), "rb");
    testing::internal::CaptureStdout();
    EXPECT_EQ(pce_cpu_load_state(), -1);
    testing::internal::GetCapturedStdout();
    std::fclose(state_stream.file);
    EXPECT_EQ(std::memcmp(&c, &before, REGISTER_BYTES), 0);
}

}  // namespace
