// Sound log through whole runs of the program: a game recorded with O and P replays to the
// same samples; a played log can itself be recorded; the WAV export equals playback.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "control/soundlog.h"
#include "control/state.h"
#include "host/host.h"
#include "pce/psg.h"
#include "tests/support.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr std::size_t FRAME = AUDIO_FRAME_PAIRS * 4;  // bytes of one frame in a WAV
// 12 bytes of RIFF header, 24 of the fmt chunk and 8 before the samples.
constexpr std::size_t WAV_HEAD = 44;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes rec(uint32_t address, uint8_t value) { return {uint8_t(address), uint8_t(address >> 8), value}; }
const Bytes MARK = rec(0xFFFF, 0xFF);

// The block comes from the PSG of the test process, not of the programs it runs. Logs built here
// start from that state, and its length is used to find the records in a log the program wrote.
Bytes psg_block() {
    FILE* f = std::tmpfile();
    state_stream.file = f;
    pce_psg_save_state();
    state_stream.file = nullptr;
    Bytes b;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
    std::fclose(f);
    return b;
}

Bytes log_head() {
    const std::string head = "KOVA Sound File PC";
    Bytes b(head.begin(), head.end());
    const Bytes block = psg_block();
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

// Frames [first, first + count) of a WAV written by the program (frame 0 is the first).
Bytes frames_of(const Bytes& wav, std::size_t first, std::size_t count) {
    // A WAV that is too short gives an empty result. expect_replay_matches therefore asserts that
    // its recorded part is not empty, since two short files would otherwise compare equal.
    if (wav.size() < WAV_HEAD + (first + count) * FRAME) return {};
    const auto at = wav.begin() + std::ptrdiff_t(WAV_HEAD + first * FRAME);
    return Bytes(at, at + std::ptrdiff_t(count * FRAME));
}

bool silent(const Bytes& b) {
    for (uint8_t x : b)
        if (x) return false;
    return true;
}

// Records `program` from frame 10 to 40 and plays the log: frames 11 to 40 of the game and
// frames 1 to 30 of playback are the same samples, and after the log the PSG keeps sounding.
void expect_replay_matches(const std::string& program) {
    TempDir dir;
    const std::string card = dir.file("game.pce");
    // The game is copied because its log is written beside it, as game.snd.
    std::filesystem::copy_file(program, card);
    ASSERT_TRUE(write_file(dir.file("keys.txt"), std::string("10 0 O\n40 0 P\n")));
    const ProgramRun game = run_triemu({"--headless", "--frames", "64", "--input", dir.file("keys.txt"), "--wav",
                                        dir.file("game.wav"), card});
    ASSERT_EQ(game.status, 0) << game.out;
    EXPECT_NE(game.out.find("Record Sound\n  Opening " + dir.file("game.snd") + "\n  Recording to " +
                            dir.file("game.snd") + "\n"), std::string::npos) << game.out;
    EXPECT_NE(game.out.find("Record End\n"), std::string::npos);
    // Index 10 is frame 11, the first one after O at frame 10; 30 frames end with frame 40, where
    // P stops the recording.
    const Bytes recorded = frames_of(read_file(dir.file("game.wav")), 10, 30);
    ASSERT_FALSE(recorded.empty());
    // Silence would match silence and prove nothing.
    ASSERT_FALSE(silent(recorded)) << "the program made no sound";

    // The recording has 30 frames, so 48 leave 18 in which the log has run out.
    const ProgramRun play = run_triemu({"--headless", "--frames", "48", "--wav", dir.file("play.wav"),
                                        dir.file("game.snd")});
    ASSERT_EQ(play.status, 0) << play.out;
    EXPECT_NE(play.out.find("  Type = 4\n"), std::string::npos) << play.out;
    const Bytes played = read_file(dir.file("play.wav"));
    // Compared inside EXPECT_TRUE so that a difference does not print the contents of both
    // buffers.
    EXPECT_TRUE(frames_of(played, 0, 30) == recorded) << "playback differs from the game";
    const Bytes after = frames_of(played, 30, 18);
    ASSERT_FALSE(after.empty());
    EXPECT_FALSE(silent(after));
}

TEST(Replay, ARecordedGamePlaysBackToTheSameSamples) { expect_replay_matches(test_program("soundlog_tune")); }

TEST(Replay, ProgramsWrittenByOthersPlayBackToTheSameSamples) {
    const std::string roms = shared_roms_dir();
    if (roms.empty()) GTEST_SKIP() << "no shared program folder (set TRIEMU_TEST_ROMS)";
    // a HuC program holding a tone, and one that loads its waveform with TIN
    for (const char* name : {"sound/beep.pce", "homebrew/peterlemon/PlaySample.pce"}) {
        SCOPED_TRACE(name);
        expect_replay_matches(roms + "/pce/" + name);
    }
}

// Frame markers and register writes in a log of the tune program recorded from frame 5 to 15.
TEST(Replay, OneMarkerPerEmulatedFrame) {
    TempDir dir;
    const std::string card = dir.file("tune.pce");
    std::filesystem::copy_file(test_program("soundlog_tune"), card);
    struct Case { const char* name; const char* script; std::vector<std::string> options; long markers; } cases[] = {
        {"normal", "5 0 O\n15 0 P\n", {}, 10},
        // two frames share one slot, and each still has its marker
        {"fast forward", "1 0 +Shift\n5 0 O\n15 0 P\n", {}, 10},
        // nothing is mixed, and each frame still has its marker
        {"no sound", "5 0 O\n15 0 P\n", {"--no-audio"}, 10},
    };
    // The cases share one card and one log name, so each run's recording takes the place of the
    // one before it.
    for (const auto& c : cases) {
        ASSERT_TRUE(write_file(dir.file("keys.txt"), std::string(c.script)));
        std::vector<std::string> args = {"--headless", "--frames", "20", "--input", dir.file("keys.txt")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(card);
        const ProgramRun r = run_triemu(args);
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.out;
        const Bytes log = read_file(dir.file("tune.snd"));
        // 18 is the 16-byte tag plus the two-letter code. Records begin after the block, and
        // counting in steps of three depends on starting exactly there.
        const std::size_t start = 18 + psg_block().size();
        ASSERT_GE(log.size(), start) << c.name;
        long markers = 0, writes = 0;
        for (std::size_t i = start; i + 3 <= log.size(); i += 3) {
            if (log[i] == 0xFF && log[i + 1] == 0xFF && log[i + 2] == 0xFF) markers++;
            else writes++;
        }
        EXPECT_EQ(markers, c.markers) << c.name;
        EXPECT_GT(writes, 10 * 20) << c.name;  // the program writes the PSG many times a frame
    }
}

TEST(Replay, RecordingWhileALogPlaysGivesAPlayableLogOfWhatWasPlayed) {
    TempDir dir;
    pce_psg_init();
    Bytes original = log_head();
    // The frames are kept apart as well as joined, so that the expected recording can be put
    // together from them.
    std::vector<Bytes> frame(12);
    for (int j = 0; j < 12; j++) {
        // The value for register 2 rises from 0x10 to 0x1B, so no two frames are alike and a
        // recording off by one frame would not match.
        frame[std::size_t(j)] = rec(0, uint8_t(j % 6)) + rec(2, uint8_t(0x10 + j)) + rec(4, 0x9F) + MARK;
        original.insert(original.end(), frame[std::size_t(j)].begin(), frame[std::size_t(j)].end());
    }
    const std::string log = dir.file("music.snd");
    ASSERT_TRUE(write_file(log, original));
    ASSERT_TRUE(write_file(dir.file("keys.txt"), std::string("3 0 O\n8 0 P\n")));
    const ProgramRun r = run_triemu({"--headless", "--frames", "16", "--input", dir.file("keys.txt"), log});
    ASSERT_EQ(r.status, 0) << r.out;
    const Bytes again = read_file(dir.file("music-rec.snd"));
    // frames 4 to 8 of the played log, after the chip state that frame 3 left
    Bytes expect_tail;
    // O at 3 and P at 8 take in j = 3 to 7: five frames of four records, 5 * 12 = 60 bytes.
    for (int j = 3; j < 8; j++)
        expect_tail.insert(expect_tail.end(), frame[std::size_t(j)].begin(), frame[std::size_t(j)].end());
    ASSERT_GE(again.size(), expect_tail.size());
    // The tail alone is compared, because the block before it holds the state that the program's
    // own PSG had after frame 3, which this process does not have.
    EXPECT_EQ(Bytes(again.end() - std::ptrdiff_t(expect_tail.size()), again.end()), expect_tail);
    EXPECT_EQ(read_file(log), original);
    const ProgramRun replay = run_triemu({"--headless", "--frames", "4", dir.file("music-rec.snd")});
    EXPECT_EQ(replay.status, 0) << replay.out;
    EXPECT_NE(replay.out.find("  File Type = PC(1)\n  Loading State\n  Reading Data\n"), std::string::npos)
        << replay.out;
}

TEST(Replay, PlaybackOfAFamicomOrGameboyLogFailsCleanly) {
    TempDir dir;
    for (const char* code : {"FC", "GB"}) {
        const std::string p = dir.file(std::string(code) + ".snd");
        // Both files hold the same text after the code, and neither may play; the checks are on
        // the status, the type line and the final "... Failed".
        ASSERT_TRUE(write_file(p, std::string("KOVA Sound File ") + code + "FAMICOM Sound"));
        const ProgramRun r = run_triemu({"--headless", "--frames", "2", p});
        EXPECT_EQ(r.status, 255) << code;
        EXPECT_NE(r.out.find(std::string("  File Type = ") + code), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 13), "  ... Failed\n") << r.out;
    }
}

TEST(Export, WavEqualsPlaybackAndHasTheLogsLength) {
    TempDir dir;
    pce_psg_init();
    Bytes log = log_head();
    // channel 1 loud, its pitch moving every frame; 20 frames
    for (const Bytes& r : {rec(0, 1), rec(4, 0x9F), rec(5, 0xFF)}) log.insert(log.end(), r.begin(), r.end());
    for (int j = 0; j < 20; j++) {
        // The value stays within a byte: at j = 19 it is 0x40 + 152 = 216.
        const Bytes f = rec(2, uint8_t(0x40 + 8 * j)) + rec(3, 1) + MARK;
        log.insert(log.end(), f.begin(), f.end());
    }
    const std::string p = dir.file("tune.snd");
    ASSERT_TRUE(write_file(p, log));
    const ProgramRun full = run_triemu({"--export-wav", dir.file("full.wav"), p});
    ASSERT_EQ(full.status, 0) << full.out;
    EXPECT_EQ(full.out.rfind("Export WAV\n  Opening " + p + "\n", 0), 0u) << full.out;
    const Bytes wav = read_file(dir.file("full.wav"));
    // Twenty markers make 20 frames, and nothing is added after the last one.
    ASSERT_EQ(wav.size(), WAV_HEAD + 20 * FRAME);
    // WAV numbers are little-endian. Two neighbouring 16-bit fields are read below as one value:
    // at byte 20, format 1 and then 2 channels give 0x00020001.
    auto u32 = [&](std::size_t at) { return uint32_t(wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | wav[at + 3] << 24); };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32(20), 0x00020001u);  // PCM, stereo
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(32), 0x00100004u);  // 4 bytes per pair, 16 bits
    EXPECT_EQ(u32(40), 20 * FRAME);

    const ProgramRun secs = run_triemu({"--export-wav", dir.file("secs.wav"), "--seconds", "1", p});
    ASSERT_EQ(secs.status, 0) << secs.out;
    const Bytes one = read_file(dir.file("secs.wav"));
    // One second is longer than the 20 frames, so the file goes on past the log's end to 44100
    // pairs; its beginning has to equal the full export.
    ASSERT_EQ(one.size(), WAV_HEAD + 44100 * 4);
    // Compared from behind the heads, which differ because they hold the data size.
    EXPECT_TRUE(Bytes(one.begin() + WAV_HEAD, one.begin() + std::ptrdiff_t(WAV_HEAD + 20 * FRAME)) ==
                Bytes(wav.begin() + WAV_HEAD, wav.end()));

    // Twenty-four frames run four past the log's end, so the comparison uses the one-second
    // export, which also goes on after it; full.wav stops at 20.
    const ProgramRun play = run_triemu({"--headless", "--frames", "24", "--wav", dir.file("play.wav"), p});
    ASSERT_EQ(play.status, 0) << play.out;
    EXPECT_TRUE(frames_of(read_file(dir.file("play.wav")), 0, 24) == frames_of(one, 0, 24))
        << "the export differs from playback";

    EXPECT_EQ(run_triemu({"--export-wav", dir.file("x.wav"), dir.file("missing.snd")}).status, 255);
    // A log that cannot be opened gives 255, but a wrong command line gives 2: here --seconds
    // without --export-wav, then a negative number of seconds.
    EXPECT_EQ(run_triemu({"--seconds", "2", p}).status, 2);
    EXPECT_EQ(run_triemu({"--export-wav", dir.file("x.wav"), "--seconds", "-1", p}).status, 2);
}

}  // namespace
