// The tools below scripts, run by the triemu program on small programs built here: the trace
// of a known sequence on each CPU line by line, the print and exit ports, exec, read and
// write watches, the GAMEBOY's GBDK markers, and that a trace changes nothing computed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/nes_fixture.h"
#include "tests/support.h"

namespace {

// Result of one run on a program built by nes_program, gb_program or tiny_pce_card. Text from
// print ports, GBDK messages and emu.log is checked in out, the reason for a failure in err.
// Traces and RAM dumps go to files in the test's folder and are read back from there.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

ToolRun run(const TempDir&, const std::vector<std::string>& args) {
    // No frame limit is added here: the test's own arguments must end the run, by --frames, an
    // exit port, or a script that stops or fails.
    std::vector<std::string> all = {"--headless"};
    all.insert(all.end(), args.begin(), args.end());
    ToolRun r;
    const ProgramRun p = run_triemu(all, "", &r.err);
    r.status = p.status;
    r.out = p.out;
    return r;
}

// The first n lines without their newlines, or fewer if the text is shorter: "a\nb\n" with n = 5
// gives "a" and "b", with no empty line at the end. A last line without a newline is kept as well.
std::vector<std::string> lines(const std::string& text, std::size_t n) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (out.size() < n && at < text.size()) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> b = read_file(path);
    return std::string(b.begin(), b.end());
}

// A FAMICOM program at $C000 of one 16 KB bank (NROM, 8 KB cartridge RAM at $6000).
std::vector<uint8_t> nes_program(const std::vector<uint8_t>& code) {
    return nes_image(1, 1, 0, [&](std::vector<uint8_t>& rom) {
        // The order matters: the fill covers the whole bank, so the code and then the reset vector
        // must go on top of it. The code has to end before the vectors at the top of the bank.
        std::fill(rom.begin(), rom.begin() + 16384, 0xEA);  // NOP
        std::copy(code.begin(), code.end(), rom.begin());
        nes_set_vector(rom, 1, 0xFFFC, 0xC000);
    });
}

// A GAMEBOY image of 32 KB, no MBC, code at $0150 (entry $0100 jumps there).
std::vector<uint8_t> gb_program(const std::vector<uint8_t>& code) {
    // Zero is NOP on this CPU, and a zero cartridge type in the header means no MBC. Code starts
    // at $0150 because the header lies between it and the entry point.
    std::vector<uint8_t> img(32768, 0);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), img.begin() + 0x100);
    std::copy(code.begin(), code.end(), img.begin() + 0x150);
    return img;
}

TEST(Tools, TraceOfAKnownSequenceOnEachCpu) {
    TempDir dir;
    struct Case {
        std::string name;
        std::vector<uint8_t> image;
        std::vector<std::string> want;
    };
    std::vector<uint8_t> card = tiny_pce_card();
    // The program ends in a branch to itself (80 FE: two bytes on, two back), so the CPU stays
    // busy for as many frames as the run has.
    const uint8_t pce_code[] = {0x78, 0xA9, 0x42, 0x8D, 0x10, 0x20, 0xE8, 0x73, 0x00, 0x20, 0x00, 0x21, 0x10, 0x00, 0x80, 0xFE};
    std::copy(std::begin(pce_code), std::end(pce_code), card.begin());
    // Each line shows the registers before its instruction runs: LDA #$42 is listed with A:00 and
    // the next line has A:42. The byte column is wider on the PC-Engine because a block transfer
    // takes 7 bytes, and that transfer is a single line. All three programs end in a loop, the
    // GAMEBOY's by 18 FD at $0156, which goes to $0158 - 3 = $0155.
    const Case cases[] = {
        {"t.nes", nes_program({0xA9, 0x10, 0x85, 0x00, 0xA2, 0x05, 0xE8, 0x4C, 0x06, 0xC0}),
         {"00:C000  A9 10     LDA #$10                     A:00 X:00 Y:00 P:34 SP:FF FR:0 SL:-1",
          "00:C002  85 00     STA $00                      A:10 X:00 Y:00 P:34 SP:FF FR:0 SL:-1",
          "00:C004  A2 05     LDX #$05                     A:10 X:00 Y:00 P:34 SP:FF FR:0 SL:-1",
          "00:C006  E8        INX                          A:10 X:05 Y:00 P:34 SP:FF FR:0 SL:-1",
          "00:C007  4C 06 C0  JMP $C006                    A:10 X:06 Y:00 P:34 SP:FF FR:0 SL:-1"}},
        {"t.pce", card,
         {"00:E000  78                    SEI                          A:00 X:00 Y:00 P:34 SP:FF FR:0 SL:0",
          "00:E001  A9 42                 LDA #$42                     A:00 X:00 Y:00 P:34 SP:FF FR:0 SL:0",
          "00:E003  8D 10 20              STA $2010                    A:42 X:00 Y:00 P:34 SP:FF FR:0 SL:0",
          "00:E006  E8                    INX                          A:42 X:00 Y:00 P:34 SP:FF FR:0 SL:0",
          "00:E007  73 00 20 00 21 10 00  TII $2000,$2100,$0010        A:42 X:01 Y:00 P:34 SP:FF FR:0 SL:0",
          "00:E00E  80 FE                 BRA $E00E                    A:42 X:01 Y:00 P:34 SP:FF FR:0 SL:0"}},
        {"t.gb", gb_program({0x3E, 0x12, 0xEA, 0x00, 0xC0, 0x3C, 0x18, 0xFD}),
         {"00:0100  00        NOP                          A:00 F:00 B:00 C:00 D:00 E:00 H:00 L:00 SP:F000 FR:0 SL:0",
          "00:0101  C3 50 01  JP $0150                     A:00 F:00 B:00 C:00 D:00 E:00 H:00 L:00 SP:F000 FR:0 SL:0",
          "00:0150  3E 12     LD A,$12                     A:00 F:00 B:00 C:00 D:00 E:00 H:00 L:00 SP:F000 FR:0 SL:0",
          "00:0152  EA 00 C0  LD ($C000),A                 A:12 F:00 B:00 C:00 D:00 E:00 H:00 L:00 SP:F000 FR:0 SL:0",
          "00:0155  3C        INC A                        A:12 F:00 B:00 C:00 D:00 E:00 H:00 L:00 SP:F000 FR:0 SL:0",
          "00:0156  18 FD     JR $0155                     A:13 F:00 B:00 C:00 D:00 E:00 H:00 L:00 SP:F000 FR:0 SL:0"}},
    };
    for (const Case& c : cases) {
        write_file(dir.file(c.name), c.image);
        // Two frames are needed, since FR counts from 0 and the check below looks for FR:1.
        const ToolRun r = run(dir, {"--frames", "2", "--trace", dir.file("trace.txt"), "--dump-ram", dir.file("a.bin"), dir.file(c.name)});
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        const std::string trace = text_of(dir.file("trace.txt"));
        // Only the start is compared, as the loops fill the rest of the trace.
        EXPECT_EQ(lines(trace, c.want.size()), c.want) << c.name;
        EXPECT_NE(trace.find("FR:1 "), std::string::npos) << "the trace goes on into the next frame";
        // a trace changes nothing the machine computes
        ASSERT_EQ(run(dir, {"--frames", "2", "--dump-ram", dir.file("b.bin"), dir.file(c.name)}).status, 0);
        EXPECT_EQ(read_file(dir.file("a.bin")), read_file(dir.file("b.bin"))) << c.name;
    }
}

TEST(Tools, PrintAndExitPorts) {
    TempDir dir;
    // "HI\n" to $6000, then 5 to $6001, then more text that must not show (the run ends
    // after the frame of the exit write, which the loop below keeps busy)
    std::vector<uint8_t> code;
    // Five bytes a character: LDA #c, STA $6000. The three take 15 bytes, so what follows starts
    // at $C00F.
    for (uint8_t c : {'H', 'I', '\n'}) code.insert(code.end(), {0xA9, c, 0x8D, 0x00, 0x60});
    // LDA #5, STA $6001, then from $C014 a loop of LDX #7, STX $6001, JMP $C014. It keeps writing
    // 7 to the exit port, so a run that took the last write would end with 7 instead of 5. The
    // jump target depends on the length of the text above.
    code.insert(code.end(), {0xA9, 0x05, 0x8D, 0x01, 0x60, 0xA2, 0x07, 0x8E, 0x01, 0x60, 0x4C, 0x14, 0xC0});
    write_file(dir.file("p.nes"), nes_program(code));
    // One address in three notations: 6 * 4096 = 24576.
    for (const char* port : {"0x6000", "$6000", "24576"}) {
        const ToolRun r = run(dir, {"--print-port", port, "--exit-port", "$6001", dir.file("p.nes")});
        EXPECT_EQ(r.status, 5) << port << r.err;  // the first exit write counts
        EXPECT_NE(r.out.find("\nHI\n"), std::string::npos) << r.out;
    }
    // One past the highest address and one below the lowest are both refused as command line
    // errors.
    EXPECT_EQ(run(dir, {"--exit-port", "0x10000", dir.file("p.nes")}).status, 2);
    EXPECT_EQ(run(dir, {"--exit-port", "-1", dir.file("p.nes")}).status, 2);
}

TEST(Tools, ScriptWatchesOnExecReadAndWrite) {
    TempDir dir;
    // LDA $10 / STA $11 / INC $11 / JMP $C000
    write_file(dir.file("w.nes"), nes_program({0xA5, 0x10, 0x85, 0x11, 0xE6, 0x11, 0x4C, 0x00, 0xC0}));
    // The 7 is stored before the watches are set and before the program runs. One pass then gives
    // four events: LDA reads 7, STA writes 7, the exec watch fires at $C004 ahead of the
    // instruction there, and INC writes 8. The program loops and seen keeps growing through the
    // frame, so only the first four are logged.
    write_file(dir.file("w.lua"), R"(
        local seen = {}
        emu.write(0x10, 7)
        emu.on_exec(0xC004, function(a, v) seen[#seen + 1] = string.format("exec %04X", a) end)
        emu.on_read(0x10, function(a, v) seen[#seen + 1] = string.format("read %02X %d", a, v) end)
        emu.on_write(0x11, function(a, v) seen[#seen + 1] = string.format("write %02X %d", a, v) end)
        emu.on_frame(function()
          for i = 1, 4 do emu.log("L:" .. seen[i]) end
          emu.stop(0)
        end))");
    const ToolRun r = run(dir, {"--script", dir.file("w.lua"), dir.file("w.nes")});
    EXPECT_EQ(r.status, 0) << r.err;
    // INC on this CPU writes the old value back before the new one; the watch reports only the 8.
    EXPECT_NE(r.out.find("L:read 10 7\nL:write 11 7\nL:exec C004\nL:write 11 8\n"), std::string::npos) << r.out;
    // an error in a watch is a script error
    write_file(dir.file("e.lua"), "emu.on_exec(0xC002, function() error('in the hook') end)");
    // The hook sits on the second instruction, so it fails in the first frame, and the error alone
    // ends the run.
    const ToolRun e = run(dir, {"--script", dir.file("e.lua"), dir.file("w.nes")});
    EXPECT_EQ(e.status, 3);
    EXPECT_NE(e.err.find("in the hook"), std::string::npos) << e.err;
}

TEST(Tools, GbdkBreakpointAndMessages) {
    TempDir dir;
    // The jump distances must match the data they skip: 0x0A covers the four bytes 64 64 00 00 and
    // "hello" with its zero, 0x08 covers 64 64 01 00, the address and two more bytes. The word
    // after 64 64 tells the forms apart, 0 for text in place and 1 for a pointer, here 80 01 for
    // $0180. A wrong distance would run the data as code.
    const std::vector<uint8_t> code = {
        0x40,                                     // LD B,B: a breakpoint
        0x52, 0x18, 0x0A, 0x64, 0x64, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o', 0x00,  // LD D,D; JR over a text
        0x52, 0x18, 0x08, 0x64, 0x64, 0x01, 0x00, 0x80, 0x01, 0x00, 0x00,       // LD D,D; JR over a pointer
        0x18, 0xFE,                               // JR to itself
    };
    std::vector<uint8_t> img = gb_program(code);
    const char* text = "at %x% pointer";
    // The + 1 copies the terminating zero. The code is 27 bytes long and ends at $016A, well below
    // the text.
    std::copy(text, text + std::strlen(text) + 1, img.begin() + 0x180);
    write_file(dir.file("m.gb"), img);
    write_file(dir.file("m.lua"), R"(
        emu.on_break(function(a) emu.log(string.format("L:break %04X", a)) end)
        emu.on_frame(function() emu.stop(0) end))");
    const ToolRun r = run(dir, {"--script", dir.file("m.lua"), dir.file("m.gb")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Break and messages must come in program order with nothing between them. The break reports
    // the address of LD B,B itself, the messages carry no mark because the program sends them and
    // not the script, and %x% comes out as written.
    EXPECT_NE(r.out.find("L:break 0150\nhello\nat %x% pointer\n"), std::string::npos) << r.out;
}

}  // namespace
