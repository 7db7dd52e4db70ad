// The record stream of a sound-log recording, below the machines: their sound chips append
// each register write while a recording is open; the sound log opens and ends it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

extern FILE* soundlog_stream;  // the recording in progress; null when none is

constexpr uint32_t SOUNDLOG_FRAME_ADDRESS = 0xFFFF;
constexpr uint32_t SOUNDLOG_FRAME_VALUE = 0xFF;

// The longest log that plays: its record area's size is an int. A recording ends when the
// next record would pass soundlog_max_bytes (this, unless a test lowers it).
constexpr int64_t SOUNDLOG_MAX_BYTES = 0x7FFFFFFF;
extern int64_t soundlog_max_bytes;

// Appends one record to the recording in progress; 0 when none is open. -1 when the
// record could not be written or the log is as long as a log may be: the recording then
// ends there, with the reason on stderr.
int soundlog_write_event(uint32_t address, uint32_t value);
// Recordings stopped by a failed write or close since the start (a full disk): each is a
// failed command for a headless run's exit status. The length limit is not a failure.
extern int soundlog_record_failures;
// Takes over `f`, a log whose head is written to `path`, as the recording in progress.
void soundlog_record_begin(FILE* f, const std::string& path);
// Closes the recording in progress, if any (opening another file, closing the machine);
// a close that fails says why on stderr.
void soundlog_end_recording();
