// 6502 core: short programs placed at $8000 of a one-bank image (so also at $C000),
// stepped one instruction at a time or run in whole slices.
#include <gtest/gtest.h>

#include <functional>

#include "nes/mapper.h"
#include "nes/ppu.h"
#include "tests/nes_fixture.h"

namespace {

constexpr uint16_t NMI_HANDLER = 0x9000, IRQ_HANDLER = 0x9800;

class NesCpuTest : public testing::Test {
protected:
    TempDir dir;
    // Opens an image running `code` from $8000; handlers at $9000 (NMI) and $9800 (IRQ),
    // each INC $F0 / $F1 then RTI.
    void load(const std::vector<uint8_t>& code, uint8_t flags6 = 0x00) {
        const std::vector<uint8_t> img = nes_image(1, 1, flags6, [&](std::vector<uint8_t>& rom) {
            std::fill(rom.begin(), rom.begin() + 16384, 0xEA);
            std::copy(code.begin(), code.end(), rom.begin());
            const uint8_t nmi[] = {0xE6, 0xF0, 0x40}, irq[] = {0xE6, 0xF1, 0x40};
            std::copy(nmi, nmi + 3, rom.begin() + (NMI_HANDLER - 0x8000));
            std::copy(irq, irq + 3, rom.begin() + (IRQ_HANDLER - 0x8000));
            nes_set_vector(rom, 1, 0xFFFA, NMI_HANDLER);
            nes_set_vector(rom, 1, 0xFFFC, 0x8000);
            nes_set_vector(rom, 1, 0xFFFE, IRQ_HANDLER);
        });
        testing::internal::CaptureStdout();
        ASSERT_EQ(nes_open_image(dir, img), 0);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override { nes_close(); }
    static void step(int n = 1) {
        for (int i = 0; i < n; i++) {
            nes.cpu.cycles_left = 0;
            nes_cpu_execute();
        }
    }
};

TEST_F(NesCpuTest, ResetState) {
    load({});
    EXPECT_EQ(nes.cpu.pc, 0x8000);
    EXPECT_EQ(nes.cpu.s, 0xFF);
    EXPECT_EQ(nes.cpu.flag_i, 1);
    EXPECT_EQ(nes.cpu.flag_b, 1);
    EXPECT_NE(nes.cpu.z_value, 0);
}

TEST_F(NesCpuTest, DecimalAdcAndSbc) {
    // A, operand, carry in -> A, carry out; V must stay as it was (set here)
    const struct { bool sbc; uint8_t a, m, c, r, c_out; } cases[] = {
        {false, 0x09, 0x01, 0, 0x10, 0}, {false, 0x99, 0x01, 0, 0x00, 1}, {false, 0x45, 0x45, 1, 0x91, 0},
        {true, 0x10, 0x01, 1, 0x09, 1},  {true, 0x00, 0x01, 1, 0x99, 0},  {true, 0x50, 0x25, 0, 0x24, 1},
    };
    for (const auto& c : cases) {
        load({0xF8, uint8_t(c.sbc ? 0xE9 : 0x69), c.m});  // SED; ADC/SBC #m
        nes.cpu.a = c.a;
        nes.cpu.flag_c = c.c;
        nes.cpu.flag_v = 1;
        step(2);
        EXPECT_EQ(nes.cpu.a, c.r) << std::hex << int(c.a) << (c.sbc ? " - " : " + ") << int(c.m);
        EXPECT_EQ(nes.cpu.flag_c, c.c_out);
        EXPECT_EQ(nes.cpu.flag_v, 1);
        EXPECT_EQ(nes.cpu.z_value == 0, c.r == 0);
        nes_close();
    }
}

TEST_F(NesCpuTest, StatusByteOnTheStack) {
    // PHP, PLA: bit 4 set, bit 5 clear
    load({0x08, 0x68, 0xA9, 0x00, 0x48, 0x28, 0x02});
    step(2);
    EXPECT_EQ(nes.cpu.a & 0x30, 0x10);
    // LDA #0, PHA, PLP: B cleared; an NMI then pushes bit 4 clear and D as it was, and
    // enters with D clear and I set
    step(3);
    EXPECT_EQ(nes.cpu.flag_b, 0);
    nes.cpu.flag_d = 1;
    nes.cpu.flag_i = 0;
    nes.cpu.int_pending = INT_NMI;
    nes.cpu.cycles_left = 0;
    nes_cpu_slice_end();
    EXPECT_EQ(nes.mem.ram[0x100 + nes.cpu.s + 1] & 0x3C, 0x08);
    EXPECT_EQ(nes.cpu.flag_d, 0);
    EXPECT_NE(nes.cpu.flag_i, 0);
}

TEST_F(NesCpuTest, PointerQuirksAndWraps) {
    // LDX #0; LDA ($FF,X): pointer low at $FF, high at $0100 (not $00)
    load({0xA2, 0x00, 0xA1, 0xFF, 0xB1, 0xFF, 0x6C, 0xFF, 0x02});
    nes.mem.ram[0xFF] = 0x34;
    nes.mem.ram[0x100] = 0x02;
    nes.mem.ram[0x00] = 0x07;
    nes.mem.ram[0x234] = 0x5A;
    nes.mem.ram[0x235] = 0x6B;
    step(2);
    EXPECT_EQ(nes.cpu.a, 0x5A);
    nes.cpu.y = 1;  // LDA ($FF),Y
    step();
    EXPECT_EQ(nes.cpu.a, 0x6B);
    // JMP ($02FF): high byte from $0200, not $0300
    nes.mem.ram[0x2FF] = 0x00;
    nes.mem.ram[0x200] = 0x90;
    nes.mem.ram[0x300] = 0xA0;
    step();
    EXPECT_EQ(nes.cpu.pc, 0x9000);
}

// CLC and SEC run an ADC or SBC #imm after them in the same handler, from the word
// already fetched. At the last byte of a 2 KB page that word runs on into the slack of
// the page's block (for a ROM bank, the next bank of the file), so there the second
// instruction must come from the address mapped next: UxROM's bank 0 ending at $BFFF
// before the fixed bank, an MMC3 8 KB bank at $9FFF before another one, the RAM at $07FF
// before its mirror, and $FFFF around to $0000. The slack holds ADC or SBC #$40.
TEST_F(NesCpuTest, CarryThenImmediateAtAPageEndRunsWhatIsMappedNext) {
    struct Case {
        const char* name;
        uint8_t flags6;
        uint16_t at;
        std::function<void(uint8_t op)> place;  // CLC/SEC at `at`, op #$01 next, op #$40 in the slack
    };
    const auto put = [](uint8_t* p, uint8_t op, uint8_t v) {
        p[0] = op;
        p[1] = v;
    };
    const Case cases[] = {
        {"UxROM bank end", 0x20, 0xBFFF,
         [&](uint8_t op) {
             put(nes.mem.prg_banks[0] + 0x4000, op, 0x40);  // the loader's copy of bank 1's start
             put(nes.mem.prg_banks[3], op, 0x01);
         }},
        {"MMC3 8 KB bank end", 0x40, 0x9FFF,
         [&](uint8_t op) {
             nes_mapper_write(0x8000, 7);  // $A000 = 8 KB bank 5
             nes_mapper_write(0x8001, 5);
             put(nes.mem.prg_banks[0] + 0x2000, op, 0x40);
             put(nes.mem.prg_banks[2] + 0x2000, op, 0x01);
         }},
        {"RAM end", 0x20, 0x07FF,
         [&](uint8_t op) {
             put(nes.mem.ram + 0x800, op, 0x40);
             put(nes.mem.ram, op, 0x01);
         }},
        {"$FFFF to $0000", 0x20, 0xFFFF,
         [&](uint8_t op) {
             put(nes.mem.prg_banks[3] + 0x4000, op, 0x40);
             put(nes.mem.ram, op, 0x01);
         }},
    };
    for (const Case& k : cases) {
        for (const bool sec : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (sec ? ", SEC SBC" : ", CLC ADC"));
            const std::vector<uint8_t> img = nes_image(4, 1, k.flags6, [](std::vector<uint8_t>& rom) {
                nes_set_vector(rom, 4, 0xFFFC, 0x8000);
            });
            testing::internal::CaptureStdout();
            ASSERT_EQ(nes_open_image(dir, img), 0);
            testing::internal::GetCapturedStdout();
            k.place(sec ? 0xE9 : 0x69);
            uint8_t* first = nes.mem.pages[k.at >> 11] + (k.at & 0x7FF);
            *first = sec ? 0x38 : 0x18;
            nes.cpu.pc = k.at;
            nes.cpu.a = 0x10;
            nes.cpu.flag_c = sec ? 0 : 1;
            nes.cpu.cycles_left = 2;  // room for both
            nes_cpu_execute();
            EXPECT_EQ(nes.cpu.a, sec ? 0x0F : 0x11);
            EXPECT_EQ(nes.cpu.pc, uint16_t(k.at + 3));
            EXPECT_EQ(nes.cpu.cycles_left, -2);
            nes_close();
        }
    }
}

TEST_F(NesCpuTest, IndexingWrapsAndMirrors) {
    // LDX #$10; LDA $F8,X (zero page wraps to $08); LDA $FFF8,X (wraps to $0008); LDA $0808
    load({0xA2, 0x10, 0xB5, 0xF8, 0xBD, 0xF8, 0xFF, 0xAD, 0x08, 0x08});
    nes.mem.ram[0x08] = 0x42;
    step(2);
    EXPECT_EQ(nes.cpu.a, 0x42);
    nes.cpu.a = 0;
    step();
    EXPECT_EQ(nes.cpu.a, 0x42);
    nes.cpu.a = 0;
    step();
    EXPECT_EQ(nes.cpu.a, 0x42);
    // stack pointer wraps within page 1
    load({0x48});
    nes.cpu.s = 0x00;
    nes.cpu.a = 0x77;
    step();
    EXPECT_EQ(nes.cpu.s, 0xFF);
    EXPECT_EQ(nes.mem.ram[0x100], 0x77);
}

TEST_F(NesCpuTest, StoresToRomReachTheMapperAndIoGetsOneReadOneWrite) {
    // mapper 2, two banks: STA $8000 switches $8000 to bank 1
    load({0xA9, 0x01, 0x8D, 0x00, 0x80}, 0x20);
    step(2);
    EXPECT_EQ(nes.mem.pages[16], nes.mem.pages[24]);
    EXPECT_EQ(nes.mem.prg_banks[0][0], 0xA9);
    nes_close();
    // a read-modify-write on ROM writes the old byte, then the new one on the next cycle,
    // which the MMC1 ignores: INC on a byte of $FF resets its serial port, and INC on a
    // byte of $01 shifts in bit 0 of the $01
    std::vector<uint8_t> code = {0xA9, 0x00, 0x8D, 0x00, 0x80, 0x8D, 0x00, 0x80,  // two bits 0
                                 0xEE, 0x10, 0x80, 0xA2, 0x01, 0xFE, 0x10, 0x80};  // INC $8010; INC $8010,X
    code.resize(0x12, 0xEA);
    code[0x10] = 0xFF;
    code[0x11] = 0x01;
    load(code, 0x10);
    step(3);
    EXPECT_EQ(nes.mapper.regs[MMC1_COUNT], 2);
    step();
    EXPECT_EQ(nes.mapper.regs[MMC1_COUNT], 0) << "the $FF resets";
    EXPECT_EQ(nes.cpu.z_value, 0x00);  // the flags follow the modified byte
    step(2);
    EXPECT_EQ(nes.mapper.regs[MMC1_COUNT], 1);
    EXPECT_EQ(nes.mapper.regs[MMC1_SHIFT], 1) << "the old byte is the one taken";
    EXPECT_EQ(nes.mem.prg_banks[0][0x11], 0x01);
    nes_close();
    // INC $2007 after $2006 = $20, $00: one read (the fresh one, the address stays), one
    // write of the byte + 1, then the address steps once
    load({0xEE, 0x07, 0x20});
    nes_ppu_write(0x2006, 0x20);
    nes_ppu_write(0x2006, 0x00);
    nes.ppu.mem[0] = 0x41;
    step();
    EXPECT_EQ(nes.ppu.mem[0], 0x42);
    EXPECT_EQ(nes.ppu.vram_addr, 0x2001);
}

TEST_F(NesCpuTest, SliceOverdraftIsCarried) {
    load({0x6C, 0x00, 0x03});  // JMP (ind), 6 cycles
    nes.mem.ram[0x300] = 0x00;
    nes.mem.ram[0x301] = 0x80;
    nes.cpu.cycles_left = 1;
    nes_cpu_execute();
    EXPECT_EQ(nes.cpu.cycles_left, -5);
    nes_cpu_slice_end();
    EXPECT_EQ(nes.cpu.cycles_left, 108);
}

TEST_F(NesCpuTest, IrqWaitsForClearIAndNmiReturnsPastTheIdleOpcode) {
    // $8000: 02 (idle); $8001: INX; CLI; 02
    load({0x02, 0xE8, 0x58, 0x02});
    nes.cpu.int_pending = INT_IRQ;
    nes.cpu.cycles_left = 113;
    nes_cpu_execute();
    EXPECT_EQ(nes.cpu.pc, 0x8000);  // idling
    nes_cpu_slice_end();
    EXPECT_EQ(nes.cpu.int_pending, INT_IRQ);  // held by I
    nes.cpu.int_pending |= INT_NMI;
    nes_cpu_slice_end();  // NMI first; the IRQ waits
    EXPECT_EQ(nes.cpu.pc, NMI_HANDLER);
    EXPECT_EQ(nes.mem.ram[0x1FE], 0x01);  // return address $8001
    nes_cpu_execute();                // INC $F0, RTI, INX, CLI, idle
    EXPECT_EQ(nes.mem.ram[0xF0], 1);
    EXPECT_EQ(nes.cpu.x, 1);
    EXPECT_EQ(nes.cpu.pc, 0x8003);
    nes_cpu_slice_end();  // now the IRQ, returning to the $02 itself
    EXPECT_EQ(nes.cpu.pc, IRQ_HANDLER);
    EXPECT_EQ(nes.mem.ram[0x1FE], 0x03);
}

TEST_F(NesCpuTest, UndocumentedOpcodesAreSilentOneByteNops) {
    load({0x03, 0xFF, 0xA9});
    testing::internal::CaptureStdout();
    nes.cpu.cycles_left = 0;
    nes_cpu_execute();
    EXPECT_EQ(nes.cpu.pc, 0x8001);
    EXPECT_EQ(nes.cpu.cycles_left, -5);
    step();
    EXPECT_EQ(nes.cpu.pc, 0x8002);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(NesCpuTest, StateBlockRoundTrip) {
    load({});
    nes.cpu.a = 1;
    nes.cpu.x = 2;
    nes.cpu.y = 3;
    nes.cpu.s = 0x80;
    nes.cpu.pc = 0x1234;
    nes.cpu.flag_v = 0x40;
    nes.cpu.int_pending = INT_IRQ;
    const std::vector<uint8_t> state = nes_state_bytes();
    nes_cpu_reset();
    ASSERT_EQ(nes_load_state_bytes(state), 0);
    EXPECT_EQ(nes.cpu.a, 1);
    EXPECT_EQ(nes.cpu.x, 2);
    EXPECT_EQ(nes.cpu.y, 3);
    EXPECT_EQ(nes.cpu.s, 0x80);
    EXPECT_EQ(nes.cpu.pc, 0x1234);
    EXPECT_EQ(nes.cpu.flag_v, 0x40);
    EXPECT_EQ(nes.cpu.int_pending, INT_IRQ);
}

}  // namespace
