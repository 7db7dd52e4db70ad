// Sound log, in process: the recorded file, opening logs (and refusing bad ones), and the
// order in which playback hands records to the chip.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "base/file_io.h"
#include "control/emu.h"
#include "control/soundlog.h"
#include "control/soundlog_export.h"
#include "control/state.h"
#include "pce/psg.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The tag is 16 bytes with its trailing space, and a two-letter machine code follows it, so a
// log's state block starts at byte 18.
const std::string TAG = "KOVA Sound File ";

// Rewinds first, because the stream stands at its end after writing and C wants a reposition
// between writing and reading. The caller still owns f and closes it.
Bytes drain(FILE* f) {
    Bytes out;
    std::rewind(f);
    // c is an int so that a 0xFF byte, which a marker is made of, is not taken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(uint8_t(c));
    return out;
}

// The PSG's state block as its writer produces it now.
Bytes psg_block() {
    FILE* f = std::tmpfile();
    // The state writer sends its output to the global state_stream, so it is lent the temporary
    // file, and the pointer is cleared again before that file is closed.
    state_stream.file = f;
    pce_psg_save_state();
    state_stream.file = nullptr;
    Bytes b = drain(f);
    std::fclose(f);
    return b;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The left operand is a copy that grows and is returned, so a chain such as head + rec(2, 1) +
// MARK leaves the named pieces unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A record is three bytes, address low byte first: rec(0x0802, 7) gives 02 08 07.
Bytes rec(uint32_t address, uint8_t value) { return {uint8_t(address), uint8_t(address >> 8), value}; }
const Bytes MARK = rec(0xFFFF, 0xFF);

std::string open_lines(const std::string& p) {
    return "  Opening " + p + "\n  Checking File Size\n  Checking Tag\n";
}

TEST(Record, WritesTagMachineStateAndOneRecordPerEvent) {
    TempDir dir;
    emu.machine_type = MACHINE_PCE;
    pce_psg_init();
    // These two writes come before the recording, so they must appear in the state block and not
    // as records.
    pce_psg_write(0, 3);
    pce_psg_write(4, 0x9F);
    // Taken with no chip write between here and soundlog_start, so it equals the block the
    // recording stores.
    const Bytes block = psg_block();
    emu.soundlog_path = dir.file("game.snd");
    testing::internal::CaptureStdout();
    ASSERT_EQ(soundlog_start(), 0);
    pce_psg_write(2, 0x34);
    soundlog_write_event(0xFFFF, 0xFF);
    pce_psg_write(6, 0x1F);
    EXPECT_EQ(soundlog_stop(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Record Sound\n  Opening " + emu.soundlog_path + "\n  Recording to " + emu.soundlog_path + "\nRecord End\n");
    EXPECT_EQ(soundlog.stream, nullptr);
    // 18 bytes of tag and code, the block, then three records of three bytes in the order of the
    // calls.
    EXPECT_EQ(read_file(emu.soundlog_path), bytes(TAG + "PC") + block + rec(2, 0x34) + MARK + rec(6, 0x1F));
    // No recording open: events go nowhere.
    EXPECT_EQ(soundlog_write_event(2, 1), 0);
}

TEST(Record, WithoutAMachineOrAFileToWrite) {
    TempDir dir;
    emu.machine_type = MACHINE_NONE;
    emu.soundlog_path = dir.file("none.snd");
    testing::internal::CaptureStdout();
    ASSERT_EQ(soundlog_start(), 0);  // no sound chip, nothing to record: no file is made
    EXPECT_EQ(soundlog.stream, nullptr);
    soundlog_stop();
    // The parent folder does not exist, so the start fails after its "Opening" line and does not
    // reach "Recording to".
    emu.soundlog_path = dir.file("no/such/folder.snd");
    emu.machine_type = MACHINE_PCE;
    EXPECT_EQ(soundlog_start(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Record Sound\n  Opening " + dir.file("none.snd") + "\n  Recording to " + dir.file("none.snd") +
                  "\nRecord End\nRecord Sound\n  Opening " + emu.soundlog_path + "\n  ... Failed\n");
    EXPECT_FALSE(file_exists(dir.file("none.snd")));
    EXPECT_EQ(soundlog.stream, nullptr);
}

TEST(Open, GoodAndBadLogsGiveTheirProgressLines) {
    TempDir dir;
    pce_psg_init();
    const Bytes block = psg_block();
    const Bytes head = bytes(TAG + "PC") + block;
    const std::string loaded = "  File Type = PC(1)\n  Loading State\n";
    struct Case {
        const char* name;
        Bytes content;
        int result;
        std::string after_tag;  // what follows the three opening lines
        // Bytes in the record area, compared when the open succeeds. An incomplete last record
        // counts too: "ragged" has 3 + 2 = 5.
        int size;
    } cases[] = {
        {"good", head + rec(2, 1) + MARK, 0, loaded + "  Reading Data\n", 6},
        {"empty-records", head, 0, loaded + "  Reading Data\n", 0},
        {"ragged", head + rec(2, 1) + Bytes{0xFF, 0xFF}, 0, loaded + "  Reading Data\n", 5},
        {"wrong-tag", bytes("KOVA Sound file PC") + block, -1, "", 0},
        {"no-code", bytes(TAG + "P"), -1, "", 0},
        {"unknown-code", bytes(TAG + "XY") + block, -1, "  File Type = XY(0)\n  ... Failed\n", 0},
        // a FAMICOM or GAMEBOY log holding a PC-Engine block fails at its own tag
        {"famicom", bytes(TAG + "FC") + block, -1,
         "  File Type = FC(2)\n  Loading State\n  Tag Error FAMICOM Sound\n  ... Failed\n", 0},
        {"gameboy", bytes(TAG + "GB") + block, -1,
         "  File Type = GB(3)\n  Loading State\n  Tag Error GAMEBOY Sound\n  ... Failed\n", 0},
        {"cut-tag", bytes(TAG + "PC") + Bytes(block.begin(), block.begin() + 9), -1,
         loaded + "  Error in PC-Engine Sound\n  ... Failed\n", 0},
        {"cut-block", bytes(TAG + "PC") + Bytes(block.begin(), block.end() - 1), -1, loaded, 0},
    };
    for (const auto& c : cases) {
        const std::string p = dir.file(std::string(c.name) + ".snd");
        ASSERT_TRUE(write_file(p, c.content));
        testing::internal::CaptureStdout();
        EXPECT_EQ(soundlog_open(p), c.result) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        if (std::string(c.name) == "cut-block") {
            // cut inside the fields (or, for a block that is only its tag, inside the tag)
            EXPECT_EQ(out.rfind(open_lines(p) + loaded, 0), 0u) << out;
            EXPECT_EQ(out.substr(out.size() - 13), "  ... Failed\n") << out;
        } else {
            EXPECT_EQ(out, open_lines(p) + c.after_tag) << c.name;
        }
        if (c.result == 0) {
            EXPECT_EQ(soundlog.machine, MACHINE_PCE);
            EXPECT_EQ(soundlog.size, c.size) << c.name;
            EXPECT_EQ(soundlog.index, 0);
        }
        soundlog_close();
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(soundlog_open(dir.file("missing.snd")), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  Opening " + dir.file("missing.snd") + "\n");
}

// Plays `records` for `frames` frames; each frame's list is what the chip was written,
// seen through a recording (the chip reports every write to the log).
std::vector<Bytes> play(const Bytes& records, int frames) {
    TempDir dir;
    pce_psg_init();
    const std::string p = dir.file("play.snd");
    write_file(p, bytes(TAG + "PC") + psg_block() + records);
    testing::internal::CaptureStdout();
    const int r = soundlog_open(p);
    testing::internal::GetCapturedStdout();
    std::vector<Bytes> out;
    // An empty result cannot match a case, since the shortest expected list has two frames.
    if (r != 0) return out;
    for (int k = 0; k < frames; k++) {
        // Setting the stream directly turns on event logging without soundlog_start, so the
        // temporary file has no head and holds just this frame's chip writes. A new one per frame
        // keeps the frames apart.
        soundlog.stream = std::tmpfile();
        soundlog_play_frame();
        out.push_back(drain(soundlog.stream));
        std::fclose(soundlog.stream);
        soundlog.stream = nullptr;
    }
    // The log stays open on return, because the caller still looks at soundlog.index and then
    // closes it.
    return out;
}

// Markers end a frame and are not passed to the chip. Playing past the end gives empty frames, and
// the index then settles: "split at markers" has 6 records, 18 bytes, so it ends at 18 / 3 + 1 =
// 7. In "ragged end" the 8 bytes hold two whole records, the spare two bytes are dropped, and it
// ends at 3.
TEST(Playback, RecordsReachTheChipFrameByFrame) {
    struct Case {
        const char* name;
        // In "not registers", address 0x0802 has a low byte that would be register 2; the whole
        // 16-bit address has to be checked for that record to be dropped.
        Bytes records;
        std::vector<Bytes> frames;
    } cases[] = {
        {"split at markers", rec(2, 1) + MARK + rec(3, 2) + rec(4, 3) + MARK + rec(5, 4),
         {rec(2, 1), rec(3, 2) + rec(4, 3), rec(5, 4), {}}},
        // FF FF FF is always a marker; other records at FFFF or past register 15 are damage
        {"not registers", rec(0xFFFF, 0xFE) + rec(16, 9) + rec(0x0802, 7) + rec(15, 8) + MARK + rec(1, 1),
         {rec(15, 8), rec(1, 1)}},
        {"no markers", rec(2, 1) + rec(3, 2) + rec(4, 3), {rec(2, 1) + rec(3, 2) + rec(4, 3), {}}},
        {"ragged end", rec(2, 1) + MARK + Bytes{0x03, 0x00}, {rec(2, 1), {}, {}}},
        {"empty", {}, {{}, {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(play(c.records, int(c.frames.size())), c.frames) << c.name;
        // run out: the index stays one past the last record
        EXPECT_EQ(soundlog.index, soundlog.size / 3 + 1) << c.name;
        soundlog_close();
    }
}

TEST(Record, WhileALogPlaysRecordsThatLogsMachineUnderANameOfItsOwn) {
    TempDir dir;
    pce_psg_init();
    pce_psg_write(0, 1);
    pce_psg_write(2, 0x55);
    const std::string log = dir.file("music.snd");
    const Bytes original = bytes(TAG + "PC") + psg_block() + rec(3, 1) + MARK;
    ASSERT_TRUE(write_file(log, original));
    testing::internal::CaptureStdout();
    ASSERT_EQ(soundlog_open(log), 0);
    emu.machine_type = MACHINE_SOUNDLOG;
    emu.rom_path = log;
    // The name derived from a played log is that log's own, the clash that makes soundlog_start
    // choose music-rec.snd.
    emu.soundlog_path = emu_derive_path(emu.rom_path, ".snd");
    soundlog_play_frame();  // the chip now holds register 3 = 1 as well
    // Taken after a frame has played, so it includes register 3 and differs from the block stored
    // in music.snd. A recording that copied the old block would fail the comparison.
    const Bytes now = psg_block();
    ASSERT_EQ(soundlog_start(), 0);
    soundlog_stop();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string rec_path = dir.file("music-rec.snd");
    EXPECT_NE(out.find("  Recording to " + rec_path + "\n"), std::string::npos) << out;
    // The code is PC, from the log being played, though emu.machine_type is MACHINE_SOUNDLOG. No
    // frame runs between start and stop, so no records follow the block.
    EXPECT_EQ(read_file(rec_path), bytes(TAG + "PC") + now);
    EXPECT_EQ(read_file(log), original);  // the log being played is left alone
    soundlog_close();
    emu = Emu{};
}

// ---- failures of the disk and oversized logs ---------------------------------------------------

struct RecordFailure : testing::Test {
    TempDir dir;
    std::string out, err;
    void SetUp() override {
        emu.machine_type = MACHINE_PCE;
        pce_psg_init();
        emu.soundlog_path = dir.file("game.snd");
    }
    void TearDown() override {
        // The order matters: with the fault cleared first, ending the recording meets no forced
        // error, and it must end before soundlog is overwritten, or its open stream would be lost.
        file_fault_clear();
        soundlog_end_recording();
        soundlog = Soundlog{};
        emu = Emu{};
    }
    void capture() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    void captured() {
        err = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
    }
    // Events until one fails (the recording stopped) or `n` went in; how many went in.
    static int events(int n) {
        // An event with no recording open also returns 0, so events(10) after a stopped recording
        // gives 10.
        for (int i = 0; i < n; i++)
            if (soundlog_write_event(2, uint8_t(i)) != 0) return i;
        return n;
    }
    std::string stopped(const std::string& why) const {
        return "triemu: cannot write " + emu.soundlog_path + ": " + why + "; recording stopped\n";
    }
};

TEST_F(RecordFailure, AFailedRecordWriteStopsTheRecordingAndSaysWhy) {
    capture();
    ASSERT_EQ(soundlog_start(), 0);
    // soundlog_start has already put the head in the file, so this size is what must remain after
    // the failure.
    const std::size_t head = read_file(emu.soundlog_path).size();
    file_fault_set(FILE_FAULT_WRITE, ENOSPC);  // the disk fills after the head
    // A stdio stream may buffer its output, so the fault can show at a later event whose number is
    // not fixed. 100000 events make 300000 bytes, enough to force a write.
    EXPECT_LT(events(100000), 100000);
    EXPECT_EQ(soundlog.stream, nullptr);
    EXPECT_EQ(events(10), 10);  // nothing open any more: nothing to fail
    file_fault_clear();
    soundlog_stop();
    captured();
    EXPECT_EQ(err, stopped("No space left on device"));
    EXPECT_EQ(out, "Record Sound\n  Opening " + emu.soundlog_path + "\n  Recording to " + emu.soundlog_path + "\nRecord End\n");
    EXPECT_EQ(read_file(emu.soundlog_path).size(), head);
}

TEST_F(RecordFailure, AFailedCloseIsReported) {
    capture();
    ASSERT_EQ(soundlog_start(), 0);
    // Thirty bytes are accepted without an error; the fault below is set for the close alone, and
    // soundlog_stop must report it with the same message as a failed write.
    EXPECT_EQ(events(10), 10);
    file_fault_set(FILE_FAULT_CLOSE, ENOSPC);
    soundlog_stop();
    captured();
    EXPECT_EQ(err, stopped("No space left on device"));
    EXPECT_NE(out.find("Record End\n"), std::string::npos);
}

TEST_F(RecordFailure, ARecordingThatCannotStartKeepsTheOldLog) {
    const Bytes old = bytes(TAG + "PC") + psg_block() + MARK;
    for (FileFault at : {FILE_FAULT_CREATE, FILE_FAULT_WRITE}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(write_file(emu.soundlog_path, old));
        file_fault_set(at, ENOSPC);
        capture();
        EXPECT_EQ(soundlog_start(), -1);
        captured();
        file_fault_clear();
        EXPECT_EQ(soundlog.stream, nullptr);
        EXPECT_EQ(out.substr(out.size() - 13), "  ... Failed\n");
        EXPECT_EQ(err.rfind("triemu: cannot write " + emu.soundlog_path + ": ", 0), 0u) << err;
        EXPECT_EQ(read_file(emu.soundlog_path), old);
        EXPECT_FALSE(temp_file_left(emu.soundlog_path));
    }
}

// A recording ends where a longer log would no longer play; what it wrote plays.
TEST_F(RecordFailure, ARecordingEndsAtTheLongestLogThatPlays) {
    capture();
    ASSERT_EQ(soundlog_start(), 0);
    const int64_t head = int64_t(read_file(emu.soundlog_path).size());
    // The limit is lowered after the start so that it is reached with 10 records of 3 bytes; the
    // eleventh event is refused, so events returns 10.
    soundlog.max_bytes = head + 30;
    EXPECT_EQ(events(100), 10);
    EXPECT_EQ(soundlog.stream, nullptr);
    captured();
    EXPECT_EQ(err, "triemu: " + emu.soundlog_path + " has reached " + std::to_string(head + 30) +
                       " bytes, the longest sound log that plays; recording stopped\n");
    EXPECT_EQ(int64_t(read_file(emu.soundlog_path).size()), head + 30);
    testing::internal::CaptureStdout();
    EXPECT_EQ(soundlog_open(emu.soundlog_path), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(soundlog.size, 30);
    soundlog_close();
}

// The record area's size is an int: a log past 2 GiB (sparse here) is refused by playback
// and both exports, before anything is allocated.
TEST_F(RecordFailure, ALogLongerThanALogMayBeIsRefused) {
    const std::string log = dir.file("long.snd");
    ASSERT_TRUE(write_file(log, bytes(TAG + "PC") + psg_block() + MARK));
    // The file grows to 2^31 + 4096 = 2147487744 bytes, the number in the message, against the
    // largest int, 2147483647. Its beginning is still a good log, so the size is the reason for
    // the refusal.
    ASSERT_EQ(::truncate(log.c_str(), (int64_t(1) << 31) + 4096), 0);
    capture();
    EXPECT_EQ(soundlog_open(log), -1);
    EXPECT_EQ(soundlog_export_wav(log, dir.file("out.wav"), -1), -1);
    EXPECT_EQ(soundlog_export_vgm(log, dir.file("out.vgm")), -1);
    captured();
    const std::string lines = open_lines(log) + "  File Type = PC(1)\n  Loading State\n  ... Failed\n";
    // Playback and both exports go through the same opening steps, so the same lines come three
    // times, after a title for each export.
    EXPECT_EQ(out, lines + "Export WAV\n" + lines + "Export VGM\n" + lines);
    const std::string why = "triemu: cannot play " + log + ": 2147487744 bytes, longer than a sound log may be "
                            "(2147483647)\n";
    EXPECT_EQ(err, why + why + why);
    EXPECT_TRUE(soundlog.data.empty());
    EXPECT_FALSE(file_exists(dir.file("out.wav")));
    EXPECT_FALSE(file_exists(dir.file("out.vgm")));
}

// An export that writes nothing says why: a file that is no log, a log whose state block is
// cut short, an output that cannot be made.
TEST_F(RecordFailure, AnExportThatWritesNothingSaysWhy) {
    const std::string game = dir.file("game.pce"), cut = dir.file("cut.snd"), log = dir.file("good.snd");
    ASSERT_TRUE(write_file(game, std::string(64, 'x')));
    const Bytes block = psg_block();
    ASSERT_TRUE(write_file(cut, bytes(TAG + "PC") + Bytes(block.begin(), block.begin() + 10)));
    ASSERT_TRUE(write_file(log, bytes(TAG + "PC") + block + MARK));
    // The folder "gone" is not made, so these two exports read a good log and fail at the output.
    const std::string no_wav = dir.file("gone/out.wav"), no_vgm = dir.file("gone/out.vgm");
    capture();
    EXPECT_EQ(soundlog_export_wav(game, dir.file("out.wav"), -1), -1);
    EXPECT_EQ(soundlog_export_vgm(cut, dir.file("out.vgm")), -1);
    EXPECT_EQ(soundlog_export_wav(log, no_wav, -1), -1);
    EXPECT_EQ(soundlog_export_vgm(log, no_vgm), -1);
    captured();
    const std::string no_log = ": not a sound log, or a damaged one\n", no_dir = ": cannot create a temporary file beside it: No such file or directory\n";
    EXPECT_EQ(err, "triemu: cannot export " + game + no_log + "triemu: cannot export " + cut + no_log +
                       "triemu: cannot write " + no_wav + no_dir + "triemu: cannot write " + no_vgm + no_dir);
    EXPECT_FALSE(file_exists(dir.file("out.wav")));
    EXPECT_FALSE(file_exists(dir.file("out.vgm")));
}

}  // namespace
