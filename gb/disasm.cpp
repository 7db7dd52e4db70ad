/*
 * Turns the bytes of one CPU instruction into assembly text, and works out which memory address
 * that instruction reads or writes. The text path takes the length from the opcode first, then
 * splits the opcode into bit fields that index the name tables, with a switch for the opcodes that
 * break the pattern. The access path is separate: it works from the opcode and the register values
 * passed in. Neither keeps state between calls, and both expect three readable bytes.
 */
#include "gb/disasm.h"

#include "base/debug.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Indexed by an opcode's three-bit register field, so the order is fixed; entry 6 is the memory
// operand.
constexpr char R8[8][5] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
constexpr char R16[4][3] = {"BC", "DE", "HL", "SP"};
// PUSH and POP have AF where the other register pair instructions have SP.
constexpr char R16_STACK[4][3] = {"BC", "DE", "HL", "AF"};
constexpr char COND[4][3] = {"NZ", "Z", "NC", "C"};
// Each entry ends in its own separator, so the operand follows directly: "ADD A," then "B", but
// "SUB " then "B".
constexpr char ALU[8][7] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
constexpr char CB_SHIFT[8][5] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};

// Opcodes with no instruction: the CPU locks up on them.
constexpr bool undefined(uint8_t op) {
    return op == 0xD3 || op == 0xDB || op == 0xDD || op == 0xE3 || op == 0xE4 || op == 0xEB ||
           op == 0xEC || op == 0xED || op == 0xF4 || op == 0xFC || op == 0xFD;
}

}  // namespace

// STOP counts one byte, as the CPU core runs it.
int gb_disasm_length(uint8_t op) {
    if (undefined(op)) return 1;
    switch (op) {
    case 0x01: case 0x11: case 0x21: case 0x31: case 0x08: case 0xC2: case 0xC3: case 0xC4:
    case 0xCA: case 0xCC: case 0xCD: case 0xD2: case 0xD4: case 0xDA: case 0xDC: case 0xEA:
    case 0xFA:
        return 3;
    case 0x18: case 0x20: case 0x28: case 0x30: case 0x38: case 0xCB: case 0xE0:
    case 0xE8: case 0xF0: case 0xF8:
        return 2;
    default:
        // Column 6 takes an immediate byte only in the first and last quarters: $3E is LD A,n with
        // 2 bytes, while $7E is LD A,(HL) with 1.
        return (op < 0x40 && (op & 7) == 6) || (op >= 0xC0 && (op & 7) == 6) ? 2 : 1;
    }
}

int gb_disasm(const uint8_t* b, uint16_t pc, const DisasmNames& names, char* out, std::size_t size) {
    const uint8_t op = b[0];
    const int length = gb_disasm_length(op);
    // With no room even for the terminator, out is left untouched.
    if (size == 0) return length;
    out[0] = 0;
    DisasmText o{out, size};
    // Low byte first: C3 50 01 gives $0150. Both bytes are read whatever the length.
    const uint16_t w = uint16_t(b[1] | b[2] << 8);
    auto addr = [&](uint16_t a) {
        if (const char* n = names(a)) o.put("%s", n);
        else o.put("$%04X", a);
    };
    // The sign is printed apart from the magnitude: $FE becomes -$02 and $80 becomes -$80.
    auto signed8 = [&](uint8_t v) {
        const int s = int8_t(v);
        o.put(s < 0 ? "-$%02X" : "$%02X", unsigned(s < 0 ? -s : s));
    };
    // For $2A (00 101 010) x is 0, y 5, z 2, p 2 and q 1, which selects LD A,(HL+).
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    // Must precede the field decoding: $DD would print as PUSH DE, and $E4 would index COND[4],
    // past its end.
    if (undefined(op)) {
        o.put(".DB $%02X", op);
        return 1;
    }
    if (x == 1) {
        if (op == 0x76) o.put("HALT");
        else o.put("LD %s,%s", R8[y], R8[z]);
        return 1;
    }
    if (x == 2) {
        o.put("%s%s", ALU[y], R8[z]);
        return 1;
    }
    if (op == 0xCB) {
        const uint8_t c = b[1];
        const int cy = (c >> 3) & 7, cz = c & 7;
        switch (c >> 6) {
        case 0: o.put("%s %s", CB_SHIFT[cy], R8[cz]); break;
        case 1: o.put("BIT %d,%s", cy, R8[cz]); break;
        case 2: o.put("RES %d,%s", cy, R8[cz]); break;
        default: o.put("SET %d,%s", cy, R8[cz]); break;
        }
        return 2;
    }
    if (x == 0) {
        switch (z) {
        case 0:
            if (y == 0) o.put("NOP");
            else if (y == 1) o.put("LD ("), addr(w), o.put("),SP");
            else if (y == 2) o.put("STOP");
            else {
                o.put("JR ");
                if (y > 3) o.put("%s,", COND[y - 4]);
                // The offset counts from the end of the two-byte instruction and wraps at 16 bits:
                // 20 FE at $0150 jumps to $0150.
                addr(uint16_t(pc + 2 + int8_t(b[1])));
            }
            break;
        case 1:
            if (q == 0) o.put("LD %s,", R16[p]), addr(w);
            else o.put("ADD HL,%s", R16[p]);
            break;
        case 2: {
            static constexpr char MEM[4][6] = {"(BC)", "(DE)", "(HL+)", "(HL-)"};
            if (q == 0) o.put("LD %s,A", MEM[p]);
            else o.put("LD A,%s", MEM[p]);
            break;
        }
        case 3: o.put("%s %s", q ? "DEC" : "INC", R16[p]); break;
        case 4: o.put("INC %s", R8[y]); break;
        case 5: o.put("DEC %s", R8[y]); break;
        case 6: o.put("LD %s,$%02X", R8[y], b[1]); break;
        default: {
            static constexpr char ONE[8][5] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
            o.put("%s", ONE[y]);
            break;
        }
        }
        return length;
    }
    // x == 3
    switch (op) {
    case 0xC3: o.put("JP "), addr(w); break;
    case 0xC9: o.put("RET"); break;
    case 0xCD: o.put("CALL "), addr(w); break;
    case 0xD9: o.put("RETI"); break;
    case 0xE0: o.put("LDH ("), addr(uint16_t(0xFF00 | b[1])), o.put("),A"); break;
    case 0xF0: o.put("LDH A,("), addr(uint16_t(0xFF00 | b[1])), o.put(")"); break;
    case 0xE2: o.put("LD ($FF00+C),A"); break;
    case 0xF2: o.put("LD A,($FF00+C)"); break;
    case 0xE8: o.put("ADD SP,"), signed8(b[1]); break;
    case 0xF8: o.put("LD HL,SP+"), signed8(b[1]); break;
    case 0xE9: o.put("JP (HL)"); break;
    case 0xF9: o.put("LD SP,HL"); break;
    case 0xEA: o.put("LD ("), addr(w), o.put("),A"); break;
    case 0xFA: o.put("LD A,("), addr(w), o.put(")"); break;
    case 0xF3: o.put("DI"); break;
    case 0xFB: o.put("EI"); break;
    default:
        // The cases above and the undefined test have taken the irregular opcodes, so y is at most
        // 3 wherever COND is indexed here.
        switch (z) {
        case 0: o.put("RET %s", COND[y]); break;
        case 1: o.put("POP %s", R16_STACK[p]); break;
        case 2: o.put("JP %s,", COND[y]), addr(w); break;
        case 4: o.put("CALL %s,", COND[y]), addr(w); break;
        case 5: o.put("PUSH %s", R16_STACK[p]); break;
        case 6: o.put("%s$%02X", ALU[y], b[1]); break;
        case 7: o.put("RST $%02X", unsigned(y * 8)); break;
        }
    }
    return length;
}

void gb_access(const uint8_t* b, uint8_t a, uint16_t bc, uint16_t de, uint16_t hl, DebugAccess& out) {
    out = DebugAccess{};
    const uint8_t op = b[0];
    // Same order as R8. Slot 6 is a filler that is never read, as $76 is excluded below.
    const uint8_t regs[8] = {uint8_t(bc >> 8), uint8_t(bc), uint8_t(de >> 8), uint8_t(de), uint8_t(hl >> 8), uint8_t(hl), 0, a};
    auto store = [&](int32_t at, uint8_t v) { out.write = at, out.value = v; };
    switch (op) {
    case 0x02: return store(bc, a);
    case 0x12: return store(de, a);
    case 0x22: case 0x32: return store(hl, a);
    case 0x0A: out.read = bc; return;
    case 0x1A: out.read = de; return;
    case 0x2A: case 0x3A: out.read = hl; return;
    // The result is not computed here, so value_after is set in place of a value.
    case 0x34: case 0x35: out.read = out.write = hl, out.value_after = true; return;
    case 0x36: return store(hl, b[1]);
    case 0xEA: return store(uint16_t(b[1] | b[2] << 8), a);
    case 0xFA: out.read = uint16_t(b[1] | b[2] << 8); return;
    case 0xE0: return store(0xFF00 | b[1], a);
    case 0xF0: out.read = 0xFF00 | b[1]; return;
    case 0xE2: return store(0xFF00 | uint8_t(bc), a);
    case 0xF2: out.read = 0xFF00 | uint8_t(bc); return;
    case 0xCB:
        if ((b[1] & 7) != 6) return;
        out.read = hl;
        if ((b[1] >> 6) != 1) out.write = hl, out.value_after = true;  // all but BIT write back
        return;
    default: break;
    }
    if (op >= 0x70 && op <= 0x77 && op != 0x76) return store(hl, regs[op & 7]);
    // Stopping below $C0 keeps out the ALU forms with an immediate byte, which share column 6 but
    // read no data address.
    if (op >= 0x40 && op < 0xC0 && (op & 7) == 6 && op != 0x76) out.read = hl;  // LD r,(HL) and the ALU
}
