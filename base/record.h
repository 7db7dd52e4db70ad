// The sound log's state, and the record stream of a recording, below the machines: their
// sound chips append each register write while a recording is open; the sound log
// (control/soundlog.h) opens and ends it, and plays logs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint32_t SOUNDLOG_FRAME_ADDRESS = 0xFFFF;
constexpr uint32_t SOUNDLOG_FRAME_VALUE = 0xFF;

// The longest log that plays: its record area's size is an int. A recording ends when the
// next record would pass soundlog.max_bytes (this, unless a test lowers it).
constexpr int64_t SOUNDLOG_MAX_BYTES = 0x7FFFFFFF;

// The log being played (machine type 4): reset whole when a log opens or closes.
struct SoundlogOpen {
    int machine = 0;            // 1, 2 or 3: the machine of the log
    std::vector<uint8_t> data;  // its event records
    int size = 0;               // bytes in data
    int index = 0;              // next record; N after the last, then N + 1
    int frame_count = 0;        // frames since the last presented picture
};
// Nothing here is saved in a state file. What SoundlogOpen adds to is carried over from
// game to game; the recording ends at every open and close of a game.
struct Soundlog : SoundlogOpen {
    FILE* stream = nullptr;        // the recording in progress; null when none is
    std::string recording_path;    // where it goes
    int64_t recorded = 0;          // its bytes so far
    int64_t max_bytes = SOUNDLOG_MAX_BYTES;
    // Recordings stopped by a failed write or close since the start (a full disk): each is
    // a failed command for a headless run's exit status. The length limit is not a failure.
    int record_failures = 0;
};
extern Soundlog soundlog;

// Appends one record to the recording in progress; 0 when none is open. -1 when the
// record could not be written or the log is as long as a log may be: the recording then
// ends there, with the reason on stderr.
int soundlog_write_event(uint32_t address, uint32_t value);
// Takes over `f`, a log whose head is written to `path`, as the recording in progress.
void soundlog_record_begin(FILE* f, const std::string& path);
// Closes the recording in progress, if any (opening another file, closing the machine);
// a close that fails says why on stderr.
void soundlog_end_recording();
