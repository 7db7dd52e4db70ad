// VGM export, read back by a parser that follows the published VGM 1.71 layout: header
// fields, the command stream, and the starting registers replayed into a model of the real
// PSG's register file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "control/emu.h"
#include "control/soundlog.h"
#include "control/soundlog_export.h"
#include "control/state.h"
#include "nes/apu.h"
#include "pce/psg.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes rec(uint32_t address, uint8_t value) { return {uint8_t(address), uint8_t(address >> 8), value}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
const Bytes MARK = rec(0xFFFF, 0xFF);

uint32_t le32(const Bytes& v, std::size_t at) {
    return uint32_t(v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24);
}

struct Vgm {
    bool ok = false;
    std::string error;
    struct Command { uint8_t op; uint8_t reg; uint8_t value; uint32_t wait; };
    std::vector<Command> commands;  // writes and waits, in order; the end command ends it
};

// Header checks that hold for every file, then the commands from the data offset to 0x66.
Vgm parse(const Bytes& v) {
    Vgm out;
    if (v.size() < 0x100 || std::memcmp(v.data(), "Vgm ", 4) != 0) return out.error = "ident", out;
    if (le32(v, 0x04) + 4 != v.size()) return out.error = "EoF offset", out;
    if (le32(v, 0x08) < 0x171) return out.error = "version", out;
    if (le32(v, 0x0C) != 0 || le32(v, 0x2C) != 0) return out.error = "other chips", out;  // SN76489, YM2612
    const std::size_t data = 0x34 + le32(v, 0x34);
    if (le32(v, 0x34) == 0 || data > v.size()) return out.error = "data offset", out;
    uint32_t samples = 0;
    for (std::size_t i = data; i < v.size();) {
        const uint8_t op = v[i];
        if (op == 0x66) {
            if (i + 1 != v.size()) return out.error = "data after the end command", out;
            if (le32(v, 0x18) != samples) return out.error = "total samples", out;
            out.ok = true;
            return out;
        }
        if (i + 3 > v.size()) break;
        if (op == 0x61) {
            const uint32_t n = uint32_t(v[i + 1] | v[i + 2] << 8);
            samples += n;
            out.commands.push_back({op, 0, 0, n});
        } else if (op == 0xB9 || op == 0xB4 || op == 0xB3) {
            out.commands.push_back({op, v[i + 1], v[i + 2], 0});
        } else {
            return out.error = "unexpected command", out;
        }
        i += 3;
    }
    out.error = "no end command";
    return out;
}

// The real PSG's registers as writes set them: R0 selects, R1 main volume, R8/R9 LFO;
// R6 fills the selected channel's waveform while it is off (R4 bit 7 clear), and R4
// with DDA set and the channel off puts that channel's write index back to 0.
struct PsgModel {
    int sel = 0;
    uint8_t main = 0, lfo_freq = 0, lfo_ctrl = 0;
    std::array<std::array<uint8_t, 16>, 6> regs{};
    std::array<std::array<uint8_t, 32>, 6> wave{};
    std::array<int, 6> index{};
    void write(uint8_t r, uint8_t v) {
        if (r == 0) sel = v & 7;
        else if (r == 1) main = v;
        else if (r == 8) lfo_freq = v;
        else if (r == 9) lfo_ctrl = v;
        else if (sel < 6 && r == 6) {
            if (!(regs[std::size_t(sel)][4] & 0x80)) {
                wave[std::size_t(sel)][std::size_t(index[std::size_t(sel)])] = v & 0x1F;
                index[std::size_t(sel)] = (index[std::size_t(sel)] + 1) & 31;
            }
        } else if (sel < 6) {
            if (r == 4 && (v & 0xC0) == 0x40) index[std::size_t(sel)] = 0;
            regs[std::size_t(sel)][r] = v;
        }
    }
};

// A "PC-Engine Sound" block laid out field by field: per channel its 16 registers, 16
// waveform-area bytes, phase, position, two previous samples, its waveform; the wave index.
Bytes psg_block(const std::array<std::array<uint8_t, 16>, 6>& regs, const std::array<std::array<int8_t, 32>, 6>& wave) {
    const std::string tag = "PC-Engine Sound";
    Bytes b(tag.begin(), tag.end());
    for (int c = 0; c < 6; c++) {
        b.insert(b.end(), regs[std::size_t(c)].begin(), regs[std::size_t(c)].end());
        b.insert(b.end(), 16, 0x00);
        b.insert(b.end(), 16, 0x5A);
        for (int8_t s : wave[std::size_t(c)]) b.push_back(uint8_t(s));
    }
    b.insert(b.end(), {7, 0, 0, 0});
    return b;
}

TEST(Vgm, StartingRegistersRebuildTheLoggedChip) {
    std::array<std::array<uint8_t, 16>, 6> regs{};
    std::array<std::array<int8_t, 32>, 6> wave{};
    for (int c = 0; c < 6; c++) {
        auto& r = regs[std::size_t(c)];
        r[2] = uint8_t(0x10 + c);
        r[3] = uint8_t(c);
        r[4] = uint8_t(0x80 | (31 - c));
        r[5] = uint8_t(0xF0 | c);
        r[7] = uint8_t(0x80 | c);
        for (int k = 0; k < 32; k++) wave[std::size_t(c)][std::size_t(k)] = int8_t((k * 3 + c) % 32 - 16);
    }
    wave[5] = {};
    for (int k = 16; k < 32; k++) wave[5][std::size_t(k)] = 16;  // the power-on square wave's top
    regs[0][0] = 4;        // channel 4 selected
    regs[0][8] = 0x12;
    regs[0][9] = 0x01;
    struct Case { const char* name; uint8_t reg1_of_ch2; uint8_t main; } cases[] = {
        {"main volume kept", 0xEE, 0xEE},
        {"never set: full", 0x00, 0xFF},  // our mixer ignores it; the real chip would be mute
    };
    for (const auto& c : cases) {
        regs[2][1] = c.reg1_of_ch2;
        const Bytes v = soundlog_vgm_image(1, psg_block(regs, wave), nullptr, 0);
        const Vgm vgm = parse(v);
        ASSERT_TRUE(vgm.ok) << vgm.error;
        EXPECT_EQ(le32(v, 0xA4), 3579545u);  // HuC6280 clock
        EXPECT_EQ(le32(v, 0x34), 0xCCu);     // data at 0x100
        PsgModel m;
        for (const auto& cmd : vgm.commands) {
            ASSERT_EQ(cmd.op, 0xB9);
            m.write(cmd.reg, cmd.value);
        }
        EXPECT_EQ(m.main, c.main) << c.name;
        EXPECT_EQ(m.sel, 4);
        EXPECT_EQ(m.lfo_freq, 0x12);
        EXPECT_EQ(m.lfo_ctrl, 0x01);
        for (std::size_t ch = 0; ch < 6; ch++) {
            for (int r : {2, 3, 4, 5}) EXPECT_EQ(m.regs[ch][std::size_t(r)], regs[ch][std::size_t(r)]) << ch << " R" << r;
            if (ch >= 4) {
                EXPECT_EQ(m.regs[ch][7], regs[ch][7]) << ch;
            }
            for (std::size_t k = 0; k < 32; k++)
                EXPECT_EQ(m.wave[ch][k], uint8_t(std::min(wave[ch][k] + 16, 31))) << ch << " sample " << k;
        }
    }
}

// A "FAMICOM Sound" block as it stands in a log is read field by field, each held to the
// range the chip's loader holds it to: the starting registers equal those of the same
// block after a load and save through the chip, even for words no chip could hold (a
// sweep period of INT_MIN once overflowed in the exporter).
TEST(Vgm, FamicomStartingRegistersComeFromTheFieldsAsTheChipLoadsThem) {
    const std::string tag = "FAMICOM Sound";
    const uint32_t patterns[][3] = {
        {0x80000000u, 0x80000000u, 0x80000000u},
        {0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu},
        {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu},
    };
    for (const auto& pattern : patterns) {
        Bytes raw(tag.begin(), tag.end());
        for (int w = 0; w < APU_CHANNELS * APU_STATE_WORDS + 2; w++) {
            const uint32_t x = pattern[w % 3];
            raw.insert(raw.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
        }
        Bytes held;
        ASSERT_EQ(nes_apu_open(), 0);
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(raw.data(), 1, raw.size(), f);
        std::rewind(f);
        state_stream.file = f;
        ASSERT_EQ(nes_apu_load_state(), 0);
        std::fclose(f);
        f = std::tmpfile();
        state_stream.file = f;
        ASSERT_EQ(nes_apu_save_state(), 0);
        state_stream.file = nullptr;
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) held.push_back(uint8_t(c));
        std::fclose(f);
        ASSERT_EQ(held.size(), raw.size());
        const Bytes from_raw = soundlog_vgm_image(2, raw, nullptr, 0);
        const Vgm vgm = parse(from_raw);
        ASSERT_TRUE(vgm.ok) << vgm.error;
        EXPECT_GT(vgm.commands.size(), 5u);
        EXPECT_EQ(from_raw, soundlog_vgm_image(2, held, nullptr, 0)) << std::hex << pattern[0];
    }
}

TEST(Vgm, RecordsBecomeChipWritesAndFrameWaits) {
    // the same record area for each machine; what a machine has no register for is dropped
    const Bytes records = cat({rec(0x02, 0x11), MARK, rec(0x4002, 0x22), rec(0xFF12, 0x33), rec(0xFFFF, 0xFE), MARK,
                               MARK, rec(0x05, 0x44), {0xFF, 0xFF}});
    struct Case {
        int machine;
        uint8_t op;
        std::size_t clock_field;
        uint32_t clock;
        std::vector<Vgm::Command> expect;
    } cases[] = {
        {1, 0xB9, 0xA4, 3579545,
         {{0xB9, 0x02, 0x11, 0}, {0x61, 0, 0, 736}, {0x61, 0, 0, 736}, {0x61, 0, 0, 736}, {0xB9, 0x05, 0x44, 0}}},
        {2, 0xB4, 0x84, 1789772, {{0x61, 0, 0, 736}, {0xB4, 0x02, 0x22, 0}, {0x61, 0, 0, 736}, {0x61, 0, 0, 736}}},
        {3, 0xB3, 0x80, 4194304, {{0x61, 0, 0, 736}, {0xB3, 0x02, 0x33, 0}, {0x61, 0, 0, 736}, {0x61, 0, 0, 736}}},
    };
    for (const auto& c : cases) {
        const Bytes v = soundlog_vgm_image(c.machine, {}, records.data(), records.size());
        const Vgm vgm = parse(v);
        ASSERT_TRUE(vgm.ok) << c.machine << ": " << vgm.error;
        EXPECT_EQ(le32(v, c.clock_field), c.clock) << c.machine;
        EXPECT_EQ(le32(v, 0x18), 3u * 736) << c.machine;
        ASSERT_EQ(vgm.commands.size(), c.expect.size()) << c.machine;
        for (std::size_t i = 0; i < c.expect.size(); i++) {
            EXPECT_EQ(vgm.commands[i].op, c.expect[i].op) << c.machine << " #" << i;
            EXPECT_EQ(vgm.commands[i].reg, c.expect[i].reg) << c.machine << " #" << i;
            EXPECT_EQ(vgm.commands[i].value, c.expect[i].value) << c.machine << " #" << i;
            EXPECT_EQ(vgm.commands[i].wait, c.expect[i].wait) << c.machine << " #" << i;
        }
    }
}

TEST(Vgm, TheProgramWritesTheFileFromALog) {
    TempDir dir;
    const std::string p = dir.file("song.snd");
    // the head our PSG writes; a block that is not the full one gives no starting registers
    FILE* f = std::tmpfile();
    state_stream.file = f;
    pce_psg_init();
    pce_psg_save_state();
    state_stream.file = nullptr;
    const long block_size = std::ftell(f);
    std::fclose(f);
    pce_psg_init();
    emu.soundlog_path = p;
    emu.machine_type = MACHINE_PCE;
    testing::internal::CaptureStdout();
    ASSERT_EQ(soundlog_start(), 0);
    pce_psg_write(4, 0x9F);
    soundlog_write_event(0xFFFF, 0xFF);
    soundlog_stop();
    testing::internal::GetCapturedStdout();
    emu.machine_type = MACHINE_NONE;

    const ProgramRun r = run_triemu({"--export-vgm", dir.file("song.vgm"), p});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  Writing " + dir.file("song.vgm") + "\n"), std::string::npos) << r.out;
    const Vgm vgm = parse(read_file(dir.file("song.vgm")));
    ASSERT_TRUE(vgm.ok) << vgm.error;
    ASSERT_GE(vgm.commands.size(), 2u);
    const auto& last = vgm.commands.back();
    const auto& write = vgm.commands[vgm.commands.size() - 2];
    EXPECT_EQ(last.wait, 736u);
    EXPECT_EQ(write.op, 0xB9);
    EXPECT_EQ(write.reg, 4);
    EXPECT_EQ(write.value, 0x9F);
    EXPECT_EQ(vgm.commands.size() > 2, block_size == 499) << "starting registers, block of " << block_size;

    const ProgramRun bad = run_triemu({"--export-vgm", dir.file("bad.vgm"), dir.file("missing.snd")});
    EXPECT_EQ(bad.status, 255);
    EXPECT_EQ(bad.out, "Export VGM\n  Opening " + dir.file("missing.snd") + "\n");
    EXPECT_FALSE(file_exists(dir.file("bad.vgm")));
}

}  // namespace
