// Writes the seed corpus of every harness, from our own programs: each program as an
// image, its saved state and a sound log recorded from it, some input scripts, and the
// inputs of faults found and fixed before (so a run over the seeds checks them again).
//   fuzz_seeds <output folder> <PC-Engine images...>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <zip.h>

#include "fuzz/fuzz_support.h"
#include "fuzz/programs.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

static std::map<std::string, std::vector<Bytes>> seeds;

static void add(const std::string& harness, const Bytes& b) { seeds[harness].push_back(b); }
static Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
static Bytes le16(unsigned v) { return {uint8_t(v), uint8_t(v >> 8)}; }
static Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The image deflated in a zip, as the member `name`, after a file that is no image.
static Bytes zipped(const std::string& name, const Bytes& image) {
    const std::string path = fuzz_write("seed.zip", {});
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_TRUNCATE, &err);
    if (!z) return {};
    static const char note[] = "no image";
    zip_file_add(z, "note.txt", zip_source_buffer(z, note, sizeof note - 1, 0), 0);
    zip_file_add(z, name.c_str(), zip_source_buffer(z, image.data(), image.size(), 0), 0);
    if (zip_close(z) != 0) zip_discard(z);
    return fuzz_read_file(path);
}

// A run of the program with a recording from frame 3 to 20 and a save at frame 12: its
// image, state and log become seeds.
static void from_program(const std::string& machine, const std::string& ext, const Bytes& image,
                         int state_selector = -1) {
    fuzz_fresh_dir();
    const std::string path = fuzz_write("game" + ext, image);
    fuzz_run(path, 22, fuzz_write("keys.txt", text("3 0 O\n12 0x81 S\n20 0x10 P\n")));
    const std::string dir = fs::path(path).parent_path().string();
    const Bytes state = fuzz_read_file(dir + "/game.sta");
    const Bytes log = fuzz_read_file(dir + "/game.snd");
    if (state.empty() || log.size() < 16) {
        std::fprintf(stderr, "fuzz_seeds: no state or sound log from a %s program\n", machine.c_str());
        std::exit(1);
    }
    // the GAMEBOY state harness takes its cartridge from the last byte
    add(machine + "_state", state_selector < 0 ? state : cat(state, {uint8_t(state_selector)}));
    const Bytes records(log.begin() + 16, log.end());  // the harnesses put the tag back
    add("soundlog_play", records);
    add("soundlog_export", records);
    static const int NAME[] = {0, 1, 3};  // fuzz_detect's names: .pce, .gb, .nes
    add("detect", cat({uint8_t(NAME[machine == "pce" ? 0 : machine == "gb" ? 1 : 2])}, image));
    add("detect", cat({0}, zipped("game" + ext, image)));  // an image in a zip, by its magic
    if (machine == "pce") {
        add("pce_image", image);
    } else {
        add(machine + "_image", cat(le16(0), image));
        add(machine + "_image", cat(le16(8192), image));
    }
    if (machine == "gb") add("gb_image", cat(le16(32768), image));
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <output folder> <PC-Engine images...>\n");
        return 2;
    }
    fuzz_init();
    for (int i = 2; i < argc; i++) from_program("pce", ".pce", fuzz_read_file(argv[i]));
    from_program("nes", ".nes", fuzz_nes_program(0, 1, true, false, false));
    from_program("nes", ".nes", fuzz_nes_program(1, 2, false, false, true));
    from_program("nes", ".nes", fuzz_nes_program(2, 2, true, false, false));
    from_program("nes", ".nes", fuzz_nes_program(3, 2, true, false, false));
    from_program("nes", ".nes", fuzz_nes_program(4, 2, true, true, true));
    from_program("gb", ".gb", fuzz_gb_program(0, 0, 0));
    from_program("gb", ".gb", fuzz_gb_program(1, 1, 0));
    from_program("gb", ".gb", fuzz_gb_program(3, 2, 3));
    from_program("gb", ".gb", fuzz_gb_program(6, 1, 0));
    for (int s = 0; s < 4; s++) from_program("gb", ".gb", fuzz_gb_state_image(uint8_t(s)), s);

    for (const char* s : {"1 0 S\n3 0 L\n", "2 0x81 O\n4 0x10\n6 0 P\n", "1 0 R\n2 0xFF\n", "# comment\n1 0 +Shift\n5 0 -Shift Enter\n",
                          "0 0\n1 0x40 Left Up\n2 0 Q\n", "1 0 O\n2 0 S\n3 0 O\n4 0 L\n5 0 Esc\n"})
        add("input_script", text(s));
    for (const char* s : {"save = F5\nload = F8\n", "# player 2\npad2.up = Num8\npad2.a = Num0, M button:b\n",
                          "pad1.a = S\nquit = none\nfoo = bar\nsave = F5 F5\n", "pad1.start = button:leftshoulder\n"})
        add("bindings", text(s));
    for (const char* s : {"00:0150 Main\n01:4000 Banked\n", "DEF _main 0x1B0\nDEF _far 0x24010\nDEF l__CODE 0x20\n",
                          "C000 reset\n$2002 PPUSTATUS ; comment\n",
                          "version\tmajor=2,minor=0\nseg\tid=0,name=\"CODE\",start=0x00E000,size=0x0100,ooffs=16\n"
                          "scope\tid=0,name=\"\"\nscope\tid=1,name=\"main\",parent=0\n"
                          "sym\tid=0,name=\"loop\",scope=1,val=0xE004,seg=0,type=lab\n"})
        add("symbols", text(s));

    // Faults found and fixed: each input ran out of bounds, overflowed or hung before.
    {
        // a GAMEBOY program that keeps writing LY never reached line 144 (a hang)
        Bytes gb = fuzz_gb_program(0, 0, 0);
        const uint8_t hold_ly[] = {0xAF, 0xE0, 0x44, 0x18, 0xFC};
        std::copy(std::begin(hold_ly), std::end(hold_ly), gb.begin() + 0x100);
        add("gb_image", cat(le16(0), gb));
        add("detect", cat({1}, gb));
    }
    {
        // a HuCard looping on 64 KB block transfers (length 0), once charged 17 cycles each:
        // a frame copied hundreds of megabytes, here from two colour encoder addresses that
        // print an error at each read
        Bytes card(8192, 0xFF);
        const uint8_t loop[] = {0xD4, 0xF3, 0x00, 0x04, 0x00, 0x20, 0x00, 0x00, 0x80, 0xF7};  // CSH; TAI; BRA
        std::copy(std::begin(loop), std::end(loop), card.begin());
        card[0x1FFE] = 0x00, card[0x1FFF] = 0xE0;  // reset at $E000
        add("pce_image", card);
        add("detect", cat({0}, card));
    }
    {
        // a HuCard writing the VDC's LENR in a loop, each write a 64K-word VRAM transfer:
        // a frame copied hundreds of megabytes
        Bytes card(8192, 0xFF);
        const uint8_t start[] = {0xD4, 0x03, 0x12, 0x13, 0xFF};  // CSH; ST0 #18; ST1 #$FF
        std::copy(std::begin(start), std::end(start), card.begin());
        for (std::size_t i = 5; i < 0x1000; i += 2) card[i] = 0x23;  // ST2 #$FF ...
        card[0x1001] = 0x4C, card[0x1002] = 0x05, card[0x1003] = 0xE0;  // JMP $E005
        card[0x1FFE] = 0x00, card[0x1FFF] = 0xE0;
        add("pce_image", card);
    }
    if (!seeds["nes_state"].empty()) {
        // a FAMICOM state mapping the last page of RAM and trainer, with PC at its last byte
        // (a fetch past the block)
        Bytes s = seeds["nes_state"].back();
        const std::string tag = "FAMICOM Memory";
        const auto at = std::search(s.begin(), s.end(), tag.begin(), tag.end());
        if (at != s.end()) {
            const std::size_t pages = std::size_t(at - s.begin()) + tag.size() + 2048 + 8192 + 8192;
            for (int k = 0; k < 4; k++) {
                s[pages + 13 * 4 + std::size_t(k)] = uint8_t(2051u >> (8 * k));
                s[pages + 15 * 4 + std::size_t(k)] = uint8_t(2067u >> (8 * k));
            }
            const std::string cpu = "FAMICOM CPU";
            const auto c = std::search(s.begin(), s.end(), cpu.begin(), cpu.end());
            if (c != s.end()) {  // PC follows A, X, Y and S
                const std::size_t pc = std::size_t(c - s.begin()) + cpu.size() + 4;
                Bytes a = s, b = s;
                a[pc] = 0xFF, a[pc + 1] = 0x6F;
                b[pc] = 0xFF, b[pc + 1] = 0x7F;
                add("nes_state", a);
                add("nes_state", b);
            }
        }
    }
    {
        // a FAMICOM log whose sound state holds INT_MIN in every word (the VGM export
        // overflowed on the sweep period)
        Bytes log = text("FC");
        const Bytes tag = text("FAMICOM Sound");
        log.insert(log.end(), tag.begin(), tag.end());
        for (int w = 0; w < 5 * 20 + 2; w++) log.insert(log.end(), {0x00, 0x00, 0x00, 0x80});
        log.insert(log.end(), {0x00, 0x40, 0x30, 0xFF, 0xFF, 0xFF});
        add("soundlog_export", log);
        add("soundlog_play", log);
    }
    for (const Bytes& l : std::vector<Bytes>(seeds["soundlog_play"])) {
        // a GAMEBOY log whose sound state gives the first square channel the noise table,
        // then a duty write: the mix read that table's length out of a 32-sample duty table
        if (l.size() < 2 + 13 + 4 * 96 + 16 || l[0] != 'G' || l[1] != 'B') continue;
        Bytes log(l.begin(), l.begin() + 2 + 13 + 4 * 96 + 16);  // code, tag, channels, shared
        log[2 + 13] = 5;
        // sound on, full volume both sides, channel 1 triggered, duty 3; two frame ends
        const uint8_t writes[][2] = {{0x26, 0x80}, {0x24, 0x77}, {0x25, 0xFF}, {0x12, 0xF0},
                                     {0x14, 0x87}, {0x11, 0xC0}, {0xFF, 0xFF}, {0xFF, 0xFF}};
        for (const auto& w : writes) log.insert(log.end(), {w[0], 0xFF, w[1]});  // $FFxx, value
        add("soundlog_play", log);
        add("soundlog_export", log);
        break;
    }

    const fs::path out = argv[1];
    std::error_code ec;
    fs::remove_all(out, ec);
    for (const auto& [harness, list] : seeds) {
        fs::create_directories(out / harness);
        for (std::size_t i = 0; i < list.size(); i++) {
            const std::string name = (out / harness / ("seed-" + std::to_string(i))).string();
            FILE* f = std::fopen(name.c_str(), "wb");
            if (!f || std::fwrite(list[i].data(), 1, list[i].size(), f) != list[i].size() || std::fclose(f) != 0) {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", name.c_str());
                return 1;
            }
        }
    }
    return 0;
}
