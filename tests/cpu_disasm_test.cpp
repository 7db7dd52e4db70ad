// The three disassemblers against known encodings, names from a symbol table, and, for
// every opcode, the length the CPU cores give the instruction.
#include <gtest/gtest.h>

#include <string>

#include "base/symbols.h"
#include "cpu65/disasm.h"
#include "gb/cpu_internal.h"
#include "gb/disasm.h"

namespace {

// The context is a bare pointer to the test's SymbolTable, so the table must outlive the
// DisasmNames that holds it.
const char* table_name(const void* ctx, uint16_t a) {
    return static_cast<const SymbolTable*>(ctx)->name_at(a, 0);
}

// The bytes are exactly one instruction, so their count is also the length the disassembler must
// return.
struct Line { std::vector<uint8_t> bytes; uint16_t pc; const char* text; };

// disasm65 gets no byte count, so the instruction is copied into a zeroed buffer of the longest
// size, and looking at operand bytes stays inside the array.
std::string run65(Cpu65 cpu, const Line& l, const DisasmNames& names, int* length) {
    uint8_t b[DISASM65_MAX_BYTES] = {};
    std::copy(l.bytes.begin(), l.bytes.end(), b);
    char out[64];
    *length = disasm65(cpu, b, l.pc, names, out, sizeof out);
    return out;
}

TEST(Disasm65, TheSixFiveOhTwo) {
    SymbolTable t;
    ASSERT_TRUE(t.read_text("2002 PPUSTATUS\nC010 loop\n0010 ptr\n", nullptr));
    const DisasmNames names{table_name, &t};
    // Names replace addresses but not immediate values: 0x10 is "ptr" in LDA (ptr),Y and stays
    // #$10 in LDA #$10. Branch offsets are signed and count from the next instruction: D0 FE at
    // C010 gives C012 - 2 = C010, which is loop, and 10 80 at C000 gives C002 - 128 = BF82.
    const Line lines[] = {
        {{0xA9, 0x10}, 0xC000, "LDA #$10"},
        {{0xAD, 0x02, 0x20}, 0xC000, "LDA PPUSTATUS"},
        {{0xBD, 0x00, 0x03}, 0xC000, "LDA $0300,X"},
        {{0xB1, 0x10}, 0xC000, "LDA (ptr),Y"},
        {{0xA1, 0x11}, 0xC000, "LDA ($11,X)"},
        {{0xB6, 0x11}, 0xC000, "LDX $11,Y"},
        {{0x6C, 0xFF, 0x02}, 0xC000, "JMP ($02FF)"},
        {{0xD0, 0xFE}, 0xC010, "BNE loop"},
        {{0x10, 0x80}, 0xC000, "BPL $BF82"},
        {{0x0A}, 0xC000, "ASL A"},
        {{0x60}, 0xC000, "RTS"},
        {{0x20, 0x10, 0xC0}, 0xC000, "JSR loop"},
        {{0x80}, 0xC000, ".DB $80"},    // no instruction on the 6502
        {{0x1A}, 0xC000, ".DB $1A"},
    };
    for (const Line& l : lines) {
        int length;
        EXPECT_EQ(run65(Cpu65::NMOS6502, l, names, &length), l.text);
        EXPECT_EQ(length, int(l.bytes.size())) << l.text;
    }
}

TEST(Disasm65, TheHuC6280sOwnInstructions) {
    SymbolTable t;
    ASSERT_TRUE(t.read_text("2010 count\nE008 there\n", nullptr));
    const DisasmNames names{table_name, &t};
    // Zero page lies at $2000 on this CPU, so operand $10 is looked up as 2010 and becomes count.
    // BBR1 is three bytes long and its target is E003 + 5 = E008; BSR is two, giving E002 + 6, the
    // same label. 0x80 and 0x1A, plain data on the 6502, are instructions here.
    const Line lines[] = {
        {{0x73, 0x00, 0x30, 0x00, 0x40, 0x20, 0x00}, 0xE000, "TII $3000,$4000,$0020"},
        {{0x1F, 0x10, 0x05}, 0xE000, "BBR1 count,there"},
        {{0x87, 0x10}, 0xE000, "SMB0 count"},
        {{0x03, 0x05}, 0xE000, "ST0 #$05"},
        {{0x53, 0x04}, 0xE000, "TAM #$04"},
        {{0x83, 0x80, 0x10}, 0xE000, "TST #$80,count"},
        {{0xB3, 0x01, 0x00, 0x22}, 0xE000, "TST #$01,$2200,X"},
        {{0x44, 0x06}, 0xE000, "BSR there"},
        {{0x80, 0xFE}, 0xE000, "BRA $E000"},
        {{0x7C, 0x00, 0xE1}, 0xE000, "JMP ($E100,X)"},
        {{0xB2, 0x10}, 0xE000, "LDA (count)"},
        {{0x1A}, 0xE000, "INC A"},
        {{0x02}, 0xE000, "SXY"},
        {{0xF4}, 0xE000, "SET"},
        {{0xD4}, 0xE000, "CSH"},
        {{0x9C, 0x00, 0x02}, 0xE000, "STZ $0200"},
        {{0x33}, 0xE000, ".DB $33"},
    };
    for (const Line& l : lines) {
        int length;
        EXPECT_EQ(run65(Cpu65::HUC6280, l, names, &length), l.text);
        EXPECT_EQ(length, int(l.bytes.size())) << l.text;
    }
}

TEST(DisasmGb, KnownEncodingsAndNames) {
    SymbolTable t;
    ASSERT_TRUE(t.read_text("00:0150 Main\nFF44 rLY\n", nullptr));
    const DisasmNames names{table_name, &t};
    // Relative jumps work from the next address: 20 4C at 0102 gives 0104 + 4C = 0150, which is
    // Main. LDH adds its byte to FF00, so 44 finds rLY while 40 has no name and prints as $FF40.
    // The SP offset is signed, so FE prints as -$02.
    const Line lines[] = {
        {{0x00}, 0x0100, "NOP"},
        {{0xC3, 0x50, 0x01}, 0x0100, "JP Main"},
        {{0x18, 0xFE}, 0x0200, "JR $0200"},
        {{0x20, 0x4C}, 0x0102, "JR NZ,Main"},
        {{0xF0, 0x44}, 0x0100, "LDH A,(rLY)"},
        {{0xE0, 0x40}, 0x0100, "LDH ($FF40),A"},
        {{0x2A}, 0x0100, "LD A,(HL+)"},
        {{0x32}, 0x0100, "LD (HL-),A"},
        {{0x7E}, 0x0100, "LD A,(HL)"},
        {{0x76}, 0x0100, "HALT"},
        {{0x36, 0x12}, 0x0100, "LD (HL),$12"},
        {{0xE8, 0xFE}, 0x0100, "ADD SP,-$02"},
        {{0xF8, 0x05}, 0x0100, "LD HL,SP+$05"},
        {{0x08, 0x00, 0xC0}, 0x0100, "LD ($C000),SP"},
        {{0xCB, 0x37}, 0x0100, "SWAP A"},
        {{0xCB, 0x7E}, 0x0100, "BIT 7,(HL)"},
        {{0xCB, 0xC1}, 0x0100, "SET 0,C"},
        {{0x96}, 0x0100, "SUB (HL)"},
        {{0x8F}, 0x0100, "ADC A,A"},
        {{0xFE, 0x90}, 0x0100, "CP $90"},
        {{0xF1}, 0x0100, "POP AF"},
        {{0xDF}, 0x0100, "RST $18"},
        {{0xE2}, 0x0100, "LD ($FF00+C),A"},
        {{0xD9}, 0x0100, "RETI"},
        {{0xD8}, 0x0100, "RET C"},
        {{0xD3}, 0x0100, ".DB $D3"},
    };
    for (const Line& l : lines) {
        // Three bytes hold the longest instruction of this CPU; shorter ones are padded with
        // zeros.
        uint8_t b[3] = {};
        std::copy(l.bytes.begin(), l.bytes.end(), b);
        char out[64];
        const int length = gb_disasm(b, l.pc, names, out, sizeof out);
        EXPECT_STREQ(out, l.text);
        EXPECT_EQ(length, int(l.bytes.size())) << l.text;
    }
}

// A listing finds each next instruction by the length of the last, so one opcode whose length
// differs from the core's table would put all that follows out of step with what the CPU runs.
TEST(DisasmGb, LengthsAreTheCpusForEveryOpcode) {
    for (int op = 0; op < 256; op++) {
        if (op == 0xCB) continue;  // the core counts the prefix and its operation apart
        EXPECT_EQ(gb_disasm_length(uint8_t(op)), gb_op_length[std::size_t(op)]) << std::hex << op;
    }
}

TEST(Disasm, TextIsCutToTheBuffer) {
    const uint8_t tii[DISASM65_MAX_BYTES] = {0x73, 0x00, 0x30, 0x00, 0x40, 0x20, 0x00};
    // Eight bytes leave room for seven characters and the terminator, so "TII $3000,$4000,$0020"
    // stops at "TII $30". The returned length still counts the whole instruction, 7 and 3 bytes,
    // so a caller can step on after cut text. The empty DisasmNames shows that addresses print as
    // numbers when no lookup is given.
    char out[8];
    EXPECT_EQ(disasm65(Cpu65::HUC6280, tii, 0, DisasmNames{}, out, sizeof out), 7);
    EXPECT_STREQ(out, "TII $30");
    const uint8_t call[3] = {0xCD, 0x00, 0x40};
    EXPECT_EQ(gb_disasm(call, 0, DisasmNames{}, out, sizeof out), 3);
    EXPECT_STREQ(out, "CALL $4");
}

}  // namespace
