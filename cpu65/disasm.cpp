/*
 * Turns 6502 and HuC6280 machine code into assembly text and works out the data address an
 * instruction touches. Two text charts, one per CPU, become 256-entry tables of mnemonic and
 * addressing mode at compile time. The opcode picks an entry, and its mode then decides the
 * length, the operand text and the effective address, so the three agree as long as the charts are
 * right. The formatter asks a caller's name lookup for symbols, while the access query reads
 * zero-page pointers through a caller's peek function. Nothing here is kept between calls.
 */
#include "cpu65/disasm.h"

#include "base/debug.h"

#include <array>
#include <cstdio>
#include <cstdarg>
#include <cstring>

namespace {

// The enumerators index LENGTH, so a mode added or moved here needs the same change there.
enum Mode : uint8_t {
    UNDEF, IMP, ACC, IMM, ZP, ZPX, ZPY, ABS, ABSX, ABSY, IND, IZX, IZY, IZP, REL,
    ZPREL,   // BBR/BBS: zero page, then a branch
    AIX,     // JMP (abs,X)
    BLOCK,   // TII and the other transfers: source, destination, length
    TST_ZP, TST_ABS, TST_ZPX, TST_ABSX,  // TST #imm with the address after it
};

// Instruction length by Mode, in enum order and counting the opcode. BLOCK is 7: the opcode and
// three 16-bit words. TST_ABS is 4: opcode, immediate and a two-byte address. UNDEF is 1, so a
// listing can step past an undefined byte.
constexpr uint8_t LENGTH[] = {1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 7, 3, 4, 3, 4};

struct Entry {
    // Room for the longest mnemonics, such as BBR0, and their NUL.
    char mnemonic[5];
    Mode mode;
};

// The charts as text, 16 a row: mnemonic and mode (# imm, a acc, z zp, zx, zy, ab abs, ax,
// ay, in (abs), ix (zp,X), iy (zp),Y, iz (zp), r relative, zr zp+relative, aix (abs,X),
// bl block, tz/ta/tzx/tax TST), "?" for an opcode the CPU does not define.
constexpr const char* CHART_6502[256] = {
/* 0x */ "BRK", "ORA ix", "?", "?", "?", "ORA z", "ASL z", "?", "PHP", "ORA #", "ASL a", "?", "?", "ORA ab", "ASL ab", "?",
/* 1x */ "BPL r", "ORA iy", "?", "?", "?", "ORA zx", "ASL zx", "?", "CLC", "ORA ay", "?", "?", "?", "ORA ax", "ASL ax", "?",
/* 2x */ "JSR ab", "AND ix", "?", "?", "BIT z", "AND z", "ROL z", "?", "PLP", "AND #", "ROL a", "?", "BIT ab", "AND ab", "ROL ab", "?",
/* 3x */ "BMI r", "AND iy", "?", "?", "?", "AND zx", "ROL zx", "?", "SEC", "AND ay", "?", "?", "?", "AND ax", "ROL ax", "?",
/* 4x */ "RTI", "EOR ix", "?", "?", "?", "EOR z", "LSR z", "?", "PHA", "EOR #", "LSR a", "?", "JMP ab", "EOR ab", "LSR ab", "?",
/* 5x */ "BVC r", "EOR iy", "?", "?", "?", "EOR zx", "LSR zx", "?", "CLI", "EOR ay", "?", "?", "?", "EOR ax", "LSR ax", "?",
/* 6x */ "RTS", "ADC ix", "?", "?", "?", "ADC z", "ROR z", "?", "PLA", "ADC #", "ROR a", "?", "JMP in", "ADC ab", "ROR ab", "?",
/* 7x */ "BVS r", "ADC iy", "?", "?", "?", "ADC zx", "ROR zx", "?", "SEI", "ADC ay", "?", "?", "?", "ADC ax", "ROR ax", "?",
/* 8x */ "?", "STA ix", "?", "?", "STY z", "STA z", "STX z", "?", "DEY", "?", "TXA", "?", "STY ab", "STA ab", "STX ab", "?",
/* 9x */ "BCC r", "STA iy", "?", "?", "STY zx", "STA zx", "STX zy", "?", "TYA", "STA ay", "TXS", "?", "?", "STA ax", "?", "?",
/* Ax */ "LDY #", "LDA ix", "LDX #", "?", "LDY z", "LDA z", "LDX z", "?", "TAY", "LDA #", "TAX", "?", "LDY ab", "LDA ab", "LDX ab", "?",
/* Bx */ "BCS r", "LDA iy", "?", "?", "LDY zx", "LDA zx", "LDX zy", "?", "CLV", "LDA ay", "TSX", "?", "LDY ax", "LDA ax", "LDX ay", "?",
/* Cx */ "CPY #", "CMP ix", "?", "?", "CPY z", "CMP z", "DEC z", "?", "INY", "CMP #", "DEX", "?", "CPY ab", "CMP ab", "DEC ab", "?",
/* Dx */ "BNE r", "CMP iy", "?", "?", "?", "CMP zx", "DEC zx", "?", "CLD", "CMP ay", "?", "?", "?", "CMP ax", "DEC ax", "?",
/* Ex */ "CPX #", "SBC ix", "?", "?", "CPX z", "SBC z", "INC z", "?", "INX", "SBC #", "NOP", "?", "CPX ab", "SBC ab", "INC ab", "?",
/* Fx */ "BEQ r", "SBC iy", "?", "?", "?", "SBC zx", "INC zx", "?", "SED", "SBC ay", "?", "?", "?", "SBC ax", "INC ax", "?",
};

// Each opcode the 6502 chart defines has the same text here; the additions fill places that are
// "?" there.
constexpr const char* CHART_HUC6280[256] = {
/* 0x */ "BRK", "ORA ix", "SXY", "ST0 #", "TSB z", "ORA z", "ASL z", "RMB0 z", "PHP", "ORA #", "ASL a", "?", "TSB ab", "ORA ab", "ASL ab", "BBR0 zr",
/* 1x */ "BPL r", "ORA iy", "ORA iz", "ST1 #", "TRB z", "ORA zx", "ASL zx", "RMB1 z", "CLC", "ORA ay", "INC a", "?", "TRB ab", "ORA ax", "ASL ax", "BBR1 zr",
/* 2x */ "JSR ab", "AND ix", "SAX", "ST2 #", "BIT z", "AND z", "ROL z", "RMB2 z", "PLP", "AND #", "ROL a", "?", "BIT ab", "AND ab", "ROL ab", "BBR2 zr",
/* 3x */ "BMI r", "AND iy", "AND iz", "?", "BIT zx", "AND zx", "ROL zx", "RMB3 z", "SEC", "AND ay", "DEC a", "?", "BIT ax", "AND ax", "ROL ax", "BBR3 zr",
/* 4x */ "RTI", "EOR ix", "SAY", "TMA #", "BSR r", "EOR z", "LSR z", "RMB4 z", "PHA", "EOR #", "LSR a", "?", "JMP ab", "EOR ab", "LSR ab", "BBR4 zr",
/* 5x */ "BVC r", "EOR iy", "EOR iz", "TAM #", "CSL", "EOR zx", "LSR zx", "RMB5 z", "CLI", "EOR ay", "PHY", "?", "?", "EOR ax", "LSR ax", "BBR5 zr",
/* 6x */ "RTS", "ADC ix", "CLA", "?", "STZ z", "ADC z", "ROR z", "RMB6 z", "PLA", "ADC #", "ROR a", "?", "JMP in", "ADC ab", "ROR ab", "BBR6 zr",
/* 7x */ "BVS r", "ADC iy", "ADC iz", "TII bl", "STZ zx", "ADC zx", "ROR zx", "RMB7 z", "SEI", "ADC ay", "PLY", "?", "JMP aix", "ADC ax", "ROR ax", "BBR7 zr",
/* 8x */ "BRA r", "STA ix", "CLX", "TST tz", "STY z", "STA z", "STX z", "SMB0 z", "DEY", "BIT #", "TXA", "?", "STY ab", "STA ab", "STX ab", "BBS0 zr",
/* 9x */ "BCC r", "STA iy", "STA iz", "TST ta", "STY zx", "STA zx", "STX zy", "SMB1 z", "TYA", "STA ay", "TXS", "?", "STZ ab", "STA ax", "STZ ax", "BBS1 zr",
/* Ax */ "LDY #", "LDA ix", "LDX #", "TST tzx", "LDY z", "LDA z", "LDX z", "SMB2 z", "TAY", "LDA #", "TAX", "?", "LDY ab", "LDA ab", "LDX ab", "BBS2 zr",
/* Bx */ "BCS r", "LDA iy", "LDA iz", "TST tax", "LDY zx", "LDA zx", "LDX zy", "SMB3 z", "CLV", "LDA ay", "TSX", "?", "LDY ax", "LDA ax", "LDX ay", "BBS3 zr",
/* Cx */ "CPY #", "CMP ix", "CLY", "TDD bl", "CPY z", "CMP z", "DEC z", "SMB4 z", "INY", "CMP #", "DEX", "?", "CPY ab", "CMP ab", "DEC ab", "BBS4 zr",
/* Dx */ "BNE r", "CMP iy", "CMP iz", "TIN bl", "CSH", "CMP zx", "DEC zx", "SMB5 z", "CLD", "CMP ay", "PHX", "?", "?", "CMP ax", "DEC ax", "BBS5 zr",
/* Ex */ "CPX #", "SBC ix", "?", "TIA bl", "CPX z", "SBC z", "INC z", "SMB6 z", "INX", "SBC #", "NOP", "?", "CPX ab", "SBC ab", "INC ab", "BBS6 zr",
/* Fx */ "BEQ r", "SBC iy", "SBC iz", "TAI bl", "SET", "SBC zx", "INC zx", "SMB7 z", "SED", "SBC ay", "PLX", "?", "?", "SBC ax", "INC ax", "BBS7 zr",
};

// Matches the whole code, not a prefix, by linear search; the tables below run it at compile time.
constexpr Mode mode_of(const char* s) {
    struct { const char* code; Mode mode; } codes[] = {
        {"#", IMM}, {"a", ACC}, {"z", ZP}, {"zx", ZPX}, {"zy", ZPY}, {"ab", ABS}, {"ax", ABSX},
        {"ay", ABSY}, {"in", IND}, {"ix", IZX}, {"iy", IZY}, {"iz", IZP}, {"r", REL}, {"zr", ZPREL},
        {"aix", AIX}, {"bl", BLOCK}, {"tz", TST_ZP}, {"ta", TST_ABS}, {"tzx", TST_ZPX}, {"tax", TST_ABSX}};
    for (const auto& c : codes) {
        int i = 0;
        while (c.code[i] && c.code[i] == s[i]) i++;
        // Both strings must end together: for "zx" the entry "z" ends first with the x left over,
        // so the search goes on to "zx".
        if (!c.code[i] && !s[i]) return c.mode;
    }
    // A mistyped code in a chart still compiles; its opcode then lists as .DB with length 1.
    return UNDEF;
}

// Takes the chart by reference to keep its size of 256. A row left short would leave null pointers
// at the end, and reading through one stops the constant evaluation, so the build fails.
constexpr std::array<Entry, 256> build(const char* const (&chart)[256]) {
    std::array<Entry, 256> t{};
    for (int op = 0; op < 256; op++) {
        const char* s = chart[op];
        Entry e{};
        if (s[0] == '?') {
            e.mode = UNDEF;
        } else {
            int i = 0;
            // Copies no NUL: the zeroed Entry supplies it, which holds for mnemonics of up to four
            // letters.
            for (; s[i] && s[i] != ' '; i++) e.mnemonic[i] = s[i];
            // "TST tzx" stops at the space with i = 3 and looks up "tzx"; "PHP" runs to its end
            // and is implied.
            e.mode = s[i] ? mode_of(s + i + 1) : IMP;
        }
        t[std::size_t(op)] = e;
    }
    return t;
}

constexpr std::array<Entry, 256> TABLE_6502 = build(CHART_6502);
constexpr std::array<Entry, 256> TABLE_HUC6280 = build(CHART_HUC6280);

const std::array<Entry, 256>& table(Cpu65 cpu) { return cpu == Cpu65::HUC6280 ? TABLE_HUC6280 : TABLE_6502; }

}  // namespace

int disasm65_length(Cpu65 cpu, uint8_t opcode) { return LENGTH[table(cpu)[opcode].mode]; }

int disasm65(Cpu65 cpu, const uint8_t* b, uint16_t pc, const DisasmNames& names, char* out,
             std::size_t size) {
    // With no room even for the NUL, out is left untouched and only the length is given.
    if (size == 0) return disasm65_length(cpu, b[0]);
    out[0] = 0;
    const Entry& e = table(cpu)[b[0]];
    DisasmText o{out, size};
    const uint16_t w1 = uint16_t(b[1] | b[2] << 8);
    // The HuC6280's zero page is the RAM page at $2000; ld65 names it either way.
    auto zp = [&](uint8_t a) {
        // On the HuC6280 operand $10 is looked up as $2010, then as $0010, and prints as $10 if
        // neither has a name.
        const char* n = cpu == Cpu65::HUC6280 ? names(uint16_t(0x2000 | a)) : nullptr;
        if (!n) n = names(a);
        if (n) o.put("%s", n);
        else o.put("$%02X", a);
    };
    auto abs = [&](uint16_t a) {
        // Four digits keep an absolute $0010 distinct from a zero-page $10.
        if (const char* n = names(a)) o.put("%s", n);
        else o.put("$%04X", a);
    };
    // An undefined opcode becomes one data byte, so decoding resumes at the very next address.
    if (e.mode == UNDEF) {
        o.put(".DB $%02X", b[0]);
        return 1;
    }
    o.put("%s", e.mnemonic);
    if (e.mode != IMP) o.put(" ");
    switch (e.mode) {
    case UNDEF: case IMP: break;
    case ACC: o.put("A"); break;
    case IMM: o.put("#$%02X", b[1]); break;
    case ZP: zp(b[1]); break;
    case ZPX: zp(b[1]); o.put(",X"); break;
    case ZPY: zp(b[1]); o.put(",Y"); break;
    case ABS: abs(w1); break;
    case ABSX: abs(w1); o.put(",X"); break;
    case ABSY: abs(w1); o.put(",Y"); break;
    case IND: o.put("("); abs(w1); o.put(")"); break;
    case AIX: o.put("("); abs(w1); o.put(",X)"); break;
    case IZX: o.put("("); zp(b[1]); o.put(",X)"); break;
    case IZY: o.put("("); zp(b[1]); o.put("),Y"); break;
    case IZP: o.put("("); zp(b[1]); o.put(")"); break;
    // The signed offset counts from the next instruction and wraps at 16 bits: at $8000 an offset
    // byte of $FE gives $8002 - 2 = $8000, a branch to itself.
    case REL: abs(uint16_t(pc + 2 + int8_t(b[1]))); break;
    // The offset is the third byte here, and the next instruction starts at pc + 3.
    case ZPREL: zp(b[1]); o.put(","); abs(uint16_t(pc + 3 + int8_t(b[2]))); break;
    case BLOCK:
        abs(w1);
        o.put(",");
        abs(uint16_t(b[3] | b[4] << 8));
        // The length is a count, not an address, so it is never looked up as a name.
        o.put(",$%04X", unsigned(b[5] | b[6] << 8));
        break;
    // TST holds its immediate before the address, so the address starts at b[2] in all four forms.
    case TST_ZP: o.put("#$%02X,", b[1]); zp(b[2]); break;
    case TST_ZPX: o.put("#$%02X,", b[1]); zp(b[2]); o.put(",X"); break;
    case TST_ABS: o.put("#$%02X,", b[1]); abs(uint16_t(b[2] | b[3] << 8)); break;
    case TST_ABSX: o.put("#$%02X,", b[1]); abs(uint16_t(b[2] | b[3] << 8)); o.put(",X"); break;
    }
    // The full length, even when the text was cut to fit.
    return LENGTH[e.mode];
}

// Finds the address from the mode first, then lets the mnemonic decide between read, write or
// both. The instruction is not executed, so the registers passed in must be those from before it
// runs.
void access65(Cpu65 cpu, const uint8_t* b, uint8_t a, uint8_t x, uint8_t y, uint8_t (*peek)(uint16_t),
              DebugAccess& out) {
    out = DebugAccess{};
    const Entry& e = table(cpu)[b[0]];
    const uint16_t zp = cpu == Cpu65::HUC6280 ? 0x2000 : 0;
    // The high byte's index wraps within the page: a pointer at $FF takes its high byte from $00,
    // not $100.
    auto zp_word = [&](uint8_t i) { return uint16_t(peek(uint16_t(zp | i)) | peek(uint16_t(zp | uint8_t(i + 1))) << 8); };
    const uint16_t w = uint16_t(b[1] | b[2] << 8);
    int32_t ea;
    switch (e.mode) {
    case ZP: case ZPREL: ea = zp | b[1]; break;
    // Indexing wraps within page 0: operand $F0 with X = $20 gives $10, or $2010 on the HuC6280.
    case ZPX: ea = zp | uint8_t(b[1] + x); break;
    case ZPY: ea = zp | uint8_t(b[1] + y); break;
    case ABS: ea = w; break;
    case ABSX: ea = uint16_t(w + x); break;
    case ABSY: ea = uint16_t(w + y); break;
    // X is added before the pointer is fetched and picks which pointer is read; in the next case Y
    // is added to the fetched pointer and may carry into the next page.
    case IZX: ea = zp_word(uint8_t(b[1] + x)); break;
    case IZY: ea = uint16_t(zp_word(b[1]) + y); break;
    case IZP: ea = zp_word(b[1]); break;
    case TST_ZP: ea = zp | b[2]; break;
    case TST_ZPX: ea = zp | uint8_t(b[2] + x); break;
    case TST_ABS: ea = uint16_t(b[2] | b[3] << 8); break;
    case TST_ABSX: ea = uint16_t((b[2] | b[3] << 8) + x); break;
    // Implied, accumulator, immediate, branch, indirect jump and block transfer modes end here
    // with out at its defaults, so stack traffic and block copies are not reported.
    default: return;  // no data address
    }
    const char* m = e.mnemonic;
    // A prefix test, so "RMB" covers RMB0 to RMB7.
    auto is = [m](const char* n) { return std::strncmp(m, n, std::strlen(n)) == 0; };
    // An absolute JMP or JSR reaches this point with its target in ea, which is not a data access.
    if (is("JMP") || is("JSR")) return;
    if (is("STA") || is("STX") || is("STY") || is("STZ")) {
        out.write = ea;
        // The final 0 is what STZ stores.
        out.value = is("STA") ? a : is("STX") ? x : is("STY") ? y : 0;
    } else if (is("ASL") || is("LSR") || is("ROL") || is("ROR") || is("INC") || is("DEC") || is("TSB") ||
               is("TRB") || is("RMB") || is("SMB")) {
        // The new byte is not worked out here; value_after is set in place of value.
        out.read = out.write = ea;
        out.value_after = true;
    } else {
        out.read = ea;  // loads, the ALU, compares, BIT, TST, BBR and BBS
    }
}
