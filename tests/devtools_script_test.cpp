// Lua test scripts run by the triemu program: a passing and a failing example test, exit
// statuses, script errors, memory and registers on each machine, symbols from ld65's debug
// file of one of our programs, the pad, states, the sandbox, and that a script that only
// reads changes nothing the machine computes.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>

#include "base/fnv.h"
#include "base/symbols.h"
#include "tests/support.h"

namespace {

// What run_script hands back to the tests. The script's emu.log lines are looked for in out
// through logged, Lua and command line errors in err, and status is the program's exit status: the
// value given to emu.stop, 3 for a script error, 2 for a symbol file that cannot be read.
struct ScriptRun {
    int status = -1;
    std::string out, err;
};

// The program with a script (written to the folder as test.lua), stdout and stderr apart.
ScriptRun run_script(const TempDir& dir, const std::string& lua, const std::vector<std::string>& args) {
    // The file is written anew on each call, so one folder serves several runs in a row, and other
    // files a test has put there, such as a Lua module, stay in place.
    write_file(dir.file("test.lua"), lua);
    std::vector<std::string> all = {"--headless", "--script", dir.file("test.lua")};
    all.insert(all.end(), args.begin(), args.end());
    ScriptRun r;
    const ProgramRun p = run_triemu(all, "", &r.err);
    r.status = p.status;
    r.out = p.out;
    return r;
}

// The script's own lines: emu.log writes them among the progress lines, which are indented
// or headed by a capitalised word.
std::string logged(const std::string& out) {
    // Collects characters up to each newline and keeps the line only if it starts with the mark.
    // emu.log puts a tab between its arguments, so emu.log("L:", 1) comes back as "\t1\n", while
    // emu.log("L:" .. 1) comes back as "1\n"; the expected strings depend on which form the script
    // used. Text after the last newline is dropped.
    std::string lines, line;
    for (char c : out) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // rfind with position 0 can match only at the start of the line, so an "L:" further along
        // does not count.
        if (line.rfind("L:", 0) == 0) lines += line.substr(2) + "\n";
        line.clear();
    }
    return lines;
}

std::string demo() { return std::string(TRIEMU_DEMOS_DIR) + "/demo.pce"; }

TEST(Script, ExampleTestsPassAndFailWithTheirStatus) {
    // The passing script compares one byte seen two ways: work RAM starts at $2000 for this CPU,
    // so $2010 and offset $10 of the "ram" space must agree.
    TempDir dir;
    // a homebrew author's test: run to a frame, look at RAM, end with a status
    const char* passing = R"(
        emu.on_frame(function()
          if emu.frame() == 120 then
            if emu.read(0x2010) == emu.read(0x10, "ram") then emu.stop(0) else emu.stop(1) end
          end
        end))";
    EXPECT_EQ(run_script(dir, passing, {demo()}).status, 0);
    const char* failing = R"(
        emu.on_frame(function()
          if emu.frame() == 30 then emu.log("L:", "expected", 1, "got", 2); emu.stop(1) end
        end))";
    const ScriptRun r = run_script(dir, failing, {demo()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(logged(r.out), "\texpected\t1\tgot\t2\n");
    // the first stop counts; a stop in the main chunk runs no frame
    EXPECT_EQ(run_script(dir, "emu.log('L:', emu.frame()) emu.stop(42) emu.stop(5)", {demo()}).status, 42);
    // Frame 0 in the log shows that the main chunk runs before the first frame, and that what it
    // logs still comes out when it stops the run itself.
    EXPECT_EQ(logged(run_script(dir, "emu.log('L:', emu.frame()) emu.stop(42)", {demo()}).out), "\t0\n");
    // without a stop, --frames ends the run as usual
    EXPECT_EQ(run_script(dir, "emu.on_frame(function() end)", {"--frames", "10", demo()}).status, 0);
}

TEST(Script, ErrorsGiveLuasMessageAndStatusThree) {
    TempDir dir;
    struct Case { const char* lua; const char* message; };
    const Case cases[] = {
        {"emu.on_frame(function()\n  error('boom')\nend)", ":2: boom"},
        {"local x = \n", ":2:"},                             // syntax error, before any frame
        {"emu.read(0x10000)", "not a 16-bit address"},
        {"emu.read(0, 'nowhere')", "no memory 'nowhere'"},
        {"emu.set_reg('q', 1)", "no register 'q'"},
        {"emu.read('no_such_label')", "no symbol named 'no_such_label'"},
        {"emu.pad(1, 2)", "one pad"},
        {"emu.stop(200)", "0 to 125"},
    };
    for (const Case& c : cases) {
        // The first case fails only once a frame has run. The frame limit ends a run whose error
        // was never raised, and the status check then catches it.
        const ScriptRun r = run_script(dir, c.lua, {"--frames", "600", demo()});
        EXPECT_EQ(r.status, 3) << c.lua;
        EXPECT_NE(r.err.find(dir.file("test.lua")), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.lua << " -> " << r.err;
    }
}

TEST(Script, MemoryAndRegistersOnEachMachine) {
    TempDir dir;
    // Works once, in frame 5. The names are sorted because pairs gives no fixed order. read16 is
    // masked to its low byte, which is the byte at the address itself, so the neighbour's content
    // does not matter. The ROM write uses $0100 on the GAMEBOY because $FFFC is RAM there.
    // emu.write returns whether the write was taken, and that is what gets logged.
    const char* lua = R"(
        emu.on_frame(function()
          if emu.frame() ~= 5 then return end
          local r = emu.regs()
          local names = {}
          for k in pairs(r) do names[#names + 1] = k end
          table.sort(names)
          emu.log("L:" .. table.concat(names, ","))
          -- the CPU's view of work RAM is the "ram" space, and a write shows in both
          local ram = ({pce = 0x2000, nes = 0x0000, gb = 0xC000})[MACHINE]
          emu.write(ram + 3, 0xA5)
          emu.log("L:", emu.read(ram + 3), emu.read(3, "ram"), emu.read16(ram + 3) & 0xFF)
          emu.log("L:", emu.write(3, 0x5A, "ram"), emu.read(ram + 3))
          -- the memories every machine names alike
          local missing = {}
          for _, s in ipairs({"vram", "oam", "palette", "rom"}) do
            if not pcall(emu.read, 0, s) then missing[#missing + 1] = s end
          end
          emu.log("L:missing=" .. table.concat(missing, ","))
          -- ROM does not take a write
          emu.log("L:", emu.write(MACHINE == "gb" and 0x0100 or 0xFFFC, 1), emu.write(0, 1, "rom"))
          emu.set_reg("a", 0x42)
          emu.log("L:", emu.regs().a)
          emu.stop(0)
        end))";
    struct Case { std::string machine, image, regs; };
    const Case cases[] = {
        {"pce", demo(), "a,p,pc,s,x,y"},
        {"nes", std::string(TRIEMU_ROMS_DIR) + "/nes/mmc1_banks.nes", "a,p,pc,s,x,y"},
        {"gb", std::string(TRIEMU_ROMS_DIR) + "/gb/gb_mix.gb", "a,af,b,bc,c,d,de,e,f,h,hl,l,pc,sp"},
    };
    for (const Case& c : cases) {
        // The script is shared, and the line put before it sets the global MACHINE that it picks
        // its addresses by.
        const ScriptRun r = run_script(dir, "MACHINE = '" + c.machine + "'\n" + lua, {c.image});
        EXPECT_EQ(r.status, 0) << c.machine << r.err;
        // In order: the register names; 0xA5 as 165 by three reads; true for the write through
        // "ram" and its 0x5A as 90 by the CPU's address; no missing memory; two refused ROM
        // writes; register a as 0x42, which is 66.
        EXPECT_EQ(logged(r.out), c.regs + "\n\t165\t165\t165\n\ttrue\t90\nmissing=\n\tfalse\tfalse\n\t66\n") << c.machine;
    }
}

TEST(Script, SymbolsFromOurProgramsDebugFile) {
    TempDir dir;
    const std::string nes = std::string(TRIEMU_ROMS_DIR) + "/nes/mmc1_banks.nes";
    // The expected address is read from the same debug file here, so the test holds when the
    // program is rebuilt with reset elsewhere in its bank.
    SymbolTable t;
    ASSERT_TRUE(t.read_file(std::string(TRIEMU_ROMS_DIR) + "/nes/mmc1_banks.dbg", nullptr));
    const Symbol* reset = t.find("reset");
    ASSERT_NE(reset, nullptr);
    const ScriptRun r = run_script(dir, R"(
        local a, bank = emu.symbol("reset")
        emu.log("L:", a, bank, emu.symbol("nothing"))
        emu.log("L:" .. emu.disassemble("reset"))
        emu.stop(0))", {"--symbols", std::string(TRIEMU_ROMS_DIR) + "/nes/mmc1_banks.dbg", nes});
    EXPECT_EQ(r.status, 0) << r.err;
    // reset in the fixed last bank: 8 KB unit 14 or 15 of the 128 KB PRG
    const int bank = 14 + (reset->address - 0xC000) / 0x2000;
    // Only the first logged line is compared. The disassembly on the second is not pinned; it has
    // to work by label, since an error there would change the status.
    EXPECT_EQ(logged(r.out).substr(0, logged(r.out).find('\n')),
              "\t" + std::to_string(reset->address) + "\t" + std::to_string(bank) + "\tnil");
    const ScriptRun bad = run_script(dir, "", {"--symbols", dir.file("none.sym"), nes});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("none.sym"), std::string::npos);
}

TEST(Script, PadStatesAndScreenshots) {
    TempDir dir;
    // the demo keeps its pad byte at $2004 (PC-Engine bits: 5 = right)
    const ScriptRun r = run_script(dir, "DIR = '" + dir.path + "/'\n" + R"(
        emu.pad(0x80)
        emu.on_frame(function()
          local f = emu.frame()
          if f == 10 then emu.log("L:", emu.read(0x2004)) emu.save_state(DIR .. "s.sta") emu.pad(0) end
          if f == 20 then
            emu.log("L:", emu.read(0x2004))
            emu.load_state(DIR .. "s.sta")
            emu.log("L:", emu.read(0x2004))
            emu.screenshot(DIR .. "shot.png")
            emu.stop(0)
          end
        end))", {demo()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The 0 in the middle shows that letting go of the pad reached the program. The last 32 is
    // read straight after the load, with no frame in between, so it comes from the saved RAM and
    // not from the pad.
    EXPECT_EQ(logged(r.out), "\t32\n\t0\n\t32\n");
    EXPECT_TRUE(file_exists(dir.file("shot.png")));
    // never over the game's own files or the script
    write_file(dir.file("game.pce"), read_file(demo()));
    // A copy of the game stands in the folder, so a write that got through would hit the copy and
    // not the demo itself. The names tried are the image, the running script, and the game's name
    // with the state extension.
    for (const char* lua : {"emu.screenshot(D .. 'game.pce')", "emu.save_state(D .. 'test.lua')", "emu.screenshot(D .. 'game.sta')"}) {
        const ScriptRun w = run_script(dir, "D = '" + dir.path + "/'\n" + lua, {dir.file("game.pce")});
        EXPECT_EQ(w.status, 3) << lua;
        EXPECT_NE(w.err.find("will not write over"), std::string::npos) << w.err;
    }
    EXPECT_EQ(read_file(dir.file("game.pce")), read_file(demo()));
}

TEST(Script, LuaWithoutWhatReachesOutside) {
    TempDir dir;
    const ScriptRun r = run_script(dir, R"(
        emu.log("L:", os.execute, os.exit, io.popen, package.loadlib, package.cpath)
        emu.log("L:", pcall(require, "socket.core"))
        emu.stop(0))", {demo()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string l = logged(r.out);
    // This is the whole first line: four nils, then a tab with nothing behind it, which is
    // package.cpath as an empty string rather than nil.
    EXPECT_EQ(l.substr(0, l.find('\n')), "\tnil\tnil\tnil\tnil\t");
    EXPECT_NE(l.find("\tfalse\t"), std::string::npos);
    // a module beside the script loads
    write_file(dir.file("helper.lua"), "return {answer = 42}");
    EXPECT_EQ(logged(run_script(dir, "emu.log('L:', require('helper').answer) emu.stop(0)", {demo()}).out), "\t42\n");
}

// The picture of a PNG file hashed as emu.frame_hash hashes it.
std::string png_hash(const std::string& path) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return "unreadable";
    // Read as little-endian words, BGRA bytes give 0xAARRGGBB. An opaque red pixel is 0xFFFF0000,
    // and the mask below makes it 0xFF0000, so alpha plays no part in the hash.
    img.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> px(std::size_t(img.width) * img.height);
    png_image_finish_read(&img, nullptr, px.data(), 0, nullptr);
    for (uint32_t& p : px) p &= 0xFFFFFF;
    // Sixteen hex digits, padded with zeros, and the terminator.
    char t[17];
    std::snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(fnv64_picture(px.data(), int(img.width), int(img.height))));
    return t;
}

TEST(Script, AReadingScriptChangesNothingTheMachineComputes) {
    TempDir dir;
    for (const std::string& image : {demo(), std::string(TRIEMU_ROMS_DIR) + "/gb/gb_mix.gb"}) {
        ASSERT_EQ(run_triemu({"--headless", "--frames", "200", "--dump-ram", dir.file("a.bin"), "--screenshot",
                              dir.file("a.png"), image}).status, 0);
        // Step 97 spreads 676 reads over the whole address space in each frame, hardware registers
        // included. If such a read disturbed the machine as a CPU's read can, the RAM dump or the
        // picture would differ from the run without a script.
        const ScriptRun r = run_script(dir, R"(
            emu.on_frame(function()
              local r = emu.regs()
              for a = 0, 0xFFFF, 97 do emu.read(a) end
              if emu.frame() == 200 then emu.log("L:" .. emu.frame_hash()) end
            end))", {"--frames", "200", "--dump-ram", dir.file("b.bin"), "--screenshot", dir.file("b.png"), image});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("a.bin")), read_file(dir.file("b.bin"))) << image;
        EXPECT_EQ(read_file(dir.file("a.png")), read_file(dir.file("b.png"))) << image;
        // The hash is taken in the scripted run and the PNG comes from the plain one, so this ties
        // emu.frame_hash to the picture a screenshot stores after the same 200 frames.
        EXPECT_EQ(logged(r.out), png_hash(dir.file("a.png")) + "\n") << image;
    }
}

}  // namespace
