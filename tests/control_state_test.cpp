// The state stream helpers, and saving and loading whole machine states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/machine.h"
#include "control/emu.h"
#include "control/machine.h"
#include "control/state.h"
#include "gb/gb.h"
#include "host/host.h"
#include "nes/nes.h"
#include "pce/pce.h"
#include "platform/headless/headless.h"
#include "tests/pce_card_fixture.h"
#include "tests/support.h"

namespace {

// The stream starts with six bytes, and each read moves on even when it fails. The mismatched tag
// uses up ABC, the 16-bit read takes 01 02 as 0x0201, and the 32-bit read swallows the lone 03 and
// gives all ones. That is why the 16-bit and 8-bit reads after it find nothing. A tag of the right
// length with wrong bytes prints "Tag Error", and one cut short by the end of the file prints
// "Error in".
TEST(StateStream, ShortReadsGiveAllOnesAndTagsReportWhy) {
    FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    std::fputs("ABC\x01\x02\x03", f);
    std::rewind(f);
    state_stream.file = f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(state_read_tag("ABD"), -1);  // differs
    EXPECT_EQ(state_read_u16(), 0x0201);
    EXPECT_EQ(state_read_u32(), 0xFFFFFFFFu);  // one byte left
    EXPECT_EQ(state_read_u16(), 0xFFFF);
    EXPECT_EQ(state_read_u8(), 0xFF);
    EXPECT_EQ(state_read_tag("X"), -1);  // nothing left
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Tag Error ABD\n  Error in X\n");
    std::fclose(f);

    f = std::tmpfile();
    state_stream.file = f;
    EXPECT_EQ(state_write_tag("Tag"), 0);
    // Values wider than the field keep only their low bits: 0x1FF is stored as FF and 0x12345 as
    // 45 23, low byte first. With the three tag letters and no terminator or length, the four
    // writes make 3 + 1 + 2 + 4 = 10 bytes.
    EXPECT_EQ(state_write_u8(0x1FF), 0);
    EXPECT_EQ(state_write_u16(0x12345), 0);
    EXPECT_EQ(state_write_u32(0xA1B2C3D4), 0);
    // C requires a reposition between writing and reading the same stream, so this does more than
    // go back to the start.
    std::rewind(f);
    uint8_t buf[10];
    ASSERT_EQ(std::fread(buf, 1, 10, f), 10u);
    const uint8_t want[10] = {'T', 'a', 'g', 0xFF, 0x45, 0x23, 0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(std::memcmp(buf, want, 10), 0);
    std::fclose(f);
    // The stream is global, so a pointer left here would hand a closed file to whatever uses it
    // next.
    state_stream.file = nullptr;
}

// A PC-Engine machine opened in-process on the headless platform.
struct MachineFixture : PceCardFixture {
    // The return value of fn goes out through result because the function itself returns the
    // captured text. Callers check r in a later statement, once the call has surely finished.
    std::string quiet(int (*fn)(), int* result) {
        testing::internal::CaptureStdout();
        *result = fn();
        return testing::internal::GetCapturedStdout();
    }
};

// Saving must not change what it saves, and nothing that varies between runs, such as a time, may
// enter the file; otherwise the second file would differ from the first.
TEST_F(MachineFixture, SaveWritesTheSameBytesTwiceAndLeavesNoTemporaryFile) {
    int r;
    EXPECT_EQ(quiet(emu_save_state, &r),
              "Save State\n  Opening " + emu.state_path + "\n  Writing " + emu.state_path + "\n  Closing " + emu.state_path + "\n");
    EXPECT_EQ(r, 0);
    const auto first = read_file(emu.state_path);
    ASSERT_GT(first.size(), 16384u);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 20), "PC-Engine state file");
    quiet(emu_save_state, &r);
    EXPECT_EQ(read_file(emu.state_path), first);
    EXPECT_FALSE(temp_file_left(emu.state_path));
}

// A state file that does not exist is no error: the load prints "... Failed" yet returns 0. Only a
// file that opens and then proves bad gives -1, as the tests below expect.
TEST_F(MachineFixture, LoadWithoutAFileChangesNothing) {
    int r;
    EXPECT_EQ(quiet(emu_load_state, &r), "Load State\n  Opening " + emu.state_path + "\n  ... Failed\n");
    EXPECT_EQ(r, 0);
}

// Both the RAM byte and the mapping are changed after the save, so only a real load can bring them
// back. The bank number in mpr is not enough: page_ptr is a host pointer that follows from it, and
// the load must set it again to bank 0 or reads would still go to bank 0xF8.
TEST_F(MachineFixture, LoadRestoresRamAndMapping) {
    int r;
    pce.mem.ram[0x10] = 0x42;
    pce_map_page(3, 0x00);
    quiet(emu_save_state, &r);
    pce.mem.ram[0x10] = 0x99;
    pce_map_page(3, 0xF8);
    EXPECT_EQ(quiet(emu_load_state, &r),
              "Load State\n  Opening " + emu.state_path + "\n  Reading " + emu.state_path + "\n  Closing " + emu.state_path + "\n");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(pce.mem.ram[0x10], 0x42);
    EXPECT_EQ(pce.mem.mpr[3], 0x00);
    EXPECT_EQ(pce.mem.page_ptr[3], pce.mem.bank_table[0]);
}

TEST_F(MachineFixture, AFailedLoadLeavesTheMachineAsItWas) {
    int r;
    pce.mem.ram[0x10] = 0x42;
    quiet(emu_save_state, &r);
    auto good = read_file(emu.state_path);
    // Cut the file inside the video block: the memory block before it would load.
    const std::string video = "PC-Engine Video";
    auto at = std::search(good.begin(), good.end(), video.begin(), video.end());
    ASSERT_NE(at, good.end());
    // The first cut ends the file five bytes into the tag, so the tag read runs short. The second
    // drops the one byte before the tag and keeps the rest, so the block before it takes the P as
    // its last byte and the tag read starts at "C-Engine", which is a mismatch.
    struct Cut { std::size_t keep; const char* line; } cuts[] = {
        {std::size_t(at - good.begin()) + 5, "  Error in PC-Engine Video\n"},
        {std::size_t(at - good.begin()) - 1, "  Tag Error PC-Engine Video\n"},
    };
    for (const auto& c : cuts) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(c.keep));
        if (c.keep < std::size_t(at - good.begin())) cut.insert(cut.end(), at, good.end());  // misaligned
        ASSERT_TRUE(write_file(emu.state_path, cut));
        // A third value, neither the 0x42 in the file nor one left by an earlier round, shows
        // whether the memory block stayed loaded after the failure.
        pce.mem.ram[0x10] = 0x77;
        const std::string out = quiet(emu_load_state, &r);
        EXPECT_EQ(r, -1);
        // The "Closing" line after the failure shows that the file is closed on the error path
        // too.
        EXPECT_NE(out.find(std::string(c.line) + "  ... Failed\n  Closing "), std::string::npos) << out;
        EXPECT_EQ(pce.mem.ram[0x10], 0x77);  // not the 0x42 of the file
    }
}

TEST_F(MachineFixture, AnotherMachinesStateFileFailsOnTheFirstTag) {
    int r;
    // The 64 zero bytes make the file longer than the 20-character tag expected, so the read is
    // complete and the failure is a mismatch, not a short file.
    ASSERT_TRUE(write_file(emu.state_path, std::string("FAMICOM State File") + std::string(64, '\0')));
    const std::string out = quiet(emu_load_state, &r);
    EXPECT_EQ(r, -1);
    EXPECT_NE(out.find("  Tag Error PC-Engine state file\n  ... Failed\n"), std::string::npos) << out;
}

TEST_F(MachineFixture, ASaveThatCannotCreateItsFileFails) {
    int r;
    // Unlike a load without a file, a save that cannot open its file returns -1, since the state
    // would be lost.
    emu.state_path = dir.file("no/such/folder/card.sta");
    EXPECT_EQ(quiet(emu_save_state, &r), "Save State\n  Opening " + emu.state_path + "\n  ... Failed\n");
    EXPECT_EQ(r, -1);
}

TEST(StateProgram, SaveAndLoadKeysRoundTripAndABadFileFailsTheCommandOnly) {
    TempDir dir;
    const std::string card = dir.file("game.pce"), sta = dir.file("game.sta"), script = dir.file("in.txt");
    ASSERT_TRUE(write_file(card, tiny_pce_card()));
    // Each line starts with the frame at which its key is pressed. The load at frame 3 finds no
    // file, the save at 5 creates it and the load at 8 reads it; the early miss does not spoil the
    // exit status.
    ASSERT_TRUE(write_file(script, "3 0 L\n5 0 S\n8 0 L\n"));
    ProgramRun r = run_triemu({"--headless", "--frames", "12", "--input", script, card});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string tail = "Load State\n  Opening " + sta + "\n  ... Failed\n"
                             "Save State\n  Opening " + sta + "\n  Writing " + sta + "\n  Closing " + sta + "\n"
                             "Load State\n  Opening " + sta + "\n  Reading " + sta + "\n  Closing " + sta + "\n";
    EXPECT_NE(r.out.find("Mapping Memory\n" + tail), std::string::npos) << r.out;

    // The length is given because the text holds zero bytes, at which a plain C string would end:
    // 20 for the file tag, 4 zeros and 13 for the block tag make 37. The first tag passes, and CPX
    // has the length of CPU, so the load fails on a mismatch there.
    ASSERT_TRUE(write_file(sta, std::string("PC-Engine state file\0\0\0\0PC-Engine CPX", 37)));
    ASSERT_TRUE(write_file(script, "2 0 L\n"));
    r = run_triemu({"--headless", "--frames", "12", "--input", script, card});
    EXPECT_EQ(r.status, 1) << "the run goes on to its frames and then reports the failure";
    EXPECT_NE(r.out.find("  Tag Error PC-Engine CPU\n  ... Failed\n  Closing " + sta + "\n"), std::string::npos) << r.out;
}

// The machine's whole state as its table saves it, in memory.
static std::vector<uint8_t> state_bytes(const MachineOps& m) {
    std::vector<uint8_t> v;
    state_stream.memory_out = &v;
    state_stream.memory_pos = 0;
    EXPECT_EQ(m.save_state(), 0);
    // The vector is cut to the count of bytes written, so two results compare equal only when the
    // saves match in length and content. The stream lets go of the vector before it is returned.
    v.resize(state_stream.memory_pos);
    state_stream.memory_out = nullptr;
    return v;
}

// Each machine's state file holds the blocks of its table's list in that order, and a tag
// damaged at any one of them fails the load there and leaves the machine as it was (the
// blocks before it do not stay loaded). So does a file cut short by a few bytes, which no
// tag follows: every field of every block must have been read.
TEST(StateBlocks, EachMachinesFileIsItsBlockListAndABadTagOrACutAnywhereChangesNothing) {
    // An iNES image: a 16-byte header whose two counts ask for one 16 KB program bank and one 8 KB
    // character bank, which the zeros after it supply.
    std::vector<uint8_t> nes(16 + 16384 + 8192, 0);
    std::memcpy(nes.data(), "NES\x1A\x01\x01", 6);
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        const MachineOps* table;
    } machines[] = {
        {"card.pce", tiny_pce_card(), &pce_machine},
        {"card.nes", nes, &nes_machine},
        {"card.gb", std::vector<uint8_t>(32768, 0), &gb_machine},
    };
    for (const auto& m : machines) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        // Cleanup sits in a destructor because a failing ASSERT leaves the test at once. Members
        // are built in order, so hp exists before it is installed, and it is destroyed only after
        // the destructor body has uninstalled it. The machine closes before the host it runs on.
        struct Host {
            HeadlessPlatform hp{HeadlessOptions{}};
            int opened = (platform_install(&hp), host_open());
            ~Host() {
                emu_close();
                host_close();
                platform_install(nullptr);
            }
        } host;
        ASSERT_EQ(host.opened, 0);
        emu.rom_path = dir.file(m.name);
        ASSERT_TRUE(write_file(emu.rom_path, m.image));
        testing::internal::CaptureStdout();
        const int opened = emu_open_file();
        emu_save_state();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(opened, 0);
        ASSERT_EQ(&emu_machine(), m.table);
        ASSERT_TRUE(m.table->state_blocks && m.table->state_blocks[0].tag);
        const auto file = read_file(emu.state_path);
        std::size_t size = 0;
        // Changing a RAM byte after the save makes the live state differ from the file. Without
        // this, a RAM block left loaded by a failed load would go unnoticed.
        const_cast<uint8_t*>(m.table->work_ram(&size))[0x10] ^= 0x5A;  // the machine moves on
        const auto now = state_bytes(*m.table);
        auto from = file.begin();
        for (const StateBlock* b = m.table->state_blocks; b->tag; b++) {
            // A block without a present function is in every file of its machine; one with it is
            // there only when the function says so.
            if (b->present && !b->present()) continue;  // not for this cartridge
            SCOPED_TRACE(b->tag);
            const std::string tag = b->tag;
            const auto at = std::search(from, file.end(), tag.begin(), tag.end());
            ASSERT_NE(at, file.end()) << "not in the file after the blocks before it";
            auto damaged = file;
            // Flipping one bit of the tag's first character, P to p for instance, spoils this
            // block alone, since damaged is a fresh copy of the good file.
            damaged[std::size_t(at - file.begin())] ^= 0x20;
            ASSERT_TRUE(write_file(emu.state_path, damaged));
            testing::internal::CaptureStdout();
            EXPECT_EQ(emu_load_state(), -1);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find("  Tag Error " + tag + "\n  ... Failed\n"), std::string::npos) << out;
            EXPECT_EQ(state_bytes(*m.table), now);
            // The next search starts behind this tag, so a block stored out of list order is not
            // found.
            from = at + long(tag.size());
        }
        // The numeric reads give all ones at the end of the file and no error code, so the load
        // has to notice the short read in some other way, even when just the last byte is gone.
        for (std::size_t cut = 1; cut <= 9; cut++) {
            SCOPED_TRACE(cut);
            ASSERT_TRUE(write_file(emu.state_path, std::vector<uint8_t>(file.begin(), file.end() - long(cut))));
            testing::internal::CaptureStdout();
            EXPECT_EQ(emu_load_state(), -1);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find("  Error in "), std::string::npos) << out;
            EXPECT_NE(out.find("  ... Failed\n"), std::string::npos) << out;
            EXPECT_EQ(state_bytes(*m.table), now);
        }
        // the whole file still loads
        ASSERT_TRUE(write_file(emu.state_path, file));
        testing::internal::CaptureStdout();
        EXPECT_EQ(emu_load_state(), 0);
        testing::internal::GetCapturedStdout();
    }
}

// The bytes of each machine's state file just after it opened, pinned: the layout (fields,
// sizes, order) and the values an open gives stay as they are when the code that writes
// them is reshaped.
TEST(StateBlocks, EachMachinesFileAfterOpenKeepsItsBytes) {
    std::vector<uint8_t> nes(16 + 16384 + 8192, 0);
    std::memcpy(nes.data(), "NES\x1A\x01\x01", 6);
    const struct {
        const char* name;
        std::vector<uint8_t> image;
        std::size_t size;      // of the blocks a file had before any was appended
        uint64_t hash;         // of those bytes
        std::size_t appended;  // the blocks appended since (the FAMICOM's mapper and second pad)
    } machines[] = {
        {"card.pce", tiny_pce_card(), 329988, 0xBC6714426851E8E5u, 0},
        {"card.nes", nes, 27658, 0xA9D7B19EB8980AB9u, 40},
        {"card.gb", std::vector<uint8_t>(32768, 0), 34288, 0x66D7D0813330CEBCu, 0},
    };
    for (const auto& m : machines) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        HeadlessPlatform hp{HeadlessOptions{}};
        platform_install(&hp);
        ASSERT_EQ(host_open(), 0);
        emu.rom_path = dir.file(m.name);
        ASSERT_TRUE(write_file(emu.rom_path, m.image));
        testing::internal::CaptureStdout();
        const int opened = emu_open_file();
        const int saved = emu_save_state();
        testing::internal::GetCapturedStdout();
        const auto file = read_file(emu.state_path);
        emu_close();
        host_close();
        platform_install(nullptr);
        // These checks wait until the machine and host are closed, so a failure here cannot leave
        // the platform pointer aimed at a local object that is gone.
        ASSERT_EQ(opened, 0);
        ASSERT_EQ(saved, 0);
        uint64_t h = 0xCBF29CE484222325u;  // FNV-1a
        // Only the first m.size bytes are hashed, so appended blocks leave the hash alone and show
        // up in the size check: 27658 + 40 for the FAMICOM. The min keeps a file that is too short
        // from being read past its end.
        for (std::size_t i = 0; i < std::min(m.size, file.size()); i++) h = (h ^ file[i]) * 0x100000001B3u;
        EXPECT_EQ(file.size(), m.size + m.appended);
        EXPECT_EQ(h, m.hash) << std::hex << h;
    }
}

}  // namespace
