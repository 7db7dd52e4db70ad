// The record stream of a sound-log recording: appends each register write of the sound
// chip, and ends the recording where the disk fills or the log grows as long as one may.
#include "base/record.h"

#include <sys/types.h>

#include "base/file_io.h"
#include "base/report.h"

Soundlog soundlog;

// Closes the recording, keeping what reached the file; a log cut there still plays (a
// trailing part of a record is ignored).
static void recording_stop(const std::string& why) {
    FILE* f = soundlog.stream;
    soundlog.stream = nullptr;
    file_close(f);
    emu_report_error("%s; recording stopped", why.c_str());
}

void soundlog_end_recording() {
    if (!soundlog.stream) return;
    FILE* f = soundlog.stream;
    soundlog.stream = nullptr;
    if (file_close(f) != 0) {
        emu_report_error("cannot write %s: %s; recording stopped", soundlog.recording_path.c_str(), file_error());
        soundlog.record_failures++;
    }
}

int soundlog_write_event(uint32_t address, uint32_t value) {
    if (!soundlog.stream) return 0;
    if (soundlog.recorded + 3 > soundlog.max_bytes) {
        recording_stop(soundlog.recording_path + " has reached " + std::to_string(soundlog.recorded) +
                       " bytes, the longest sound log that plays");
        return -1;
    }
    const uint8_t r[3] = {uint8_t(address), uint8_t(address >> 8), uint8_t(value)};
    // Buffered: a full disk shows when a buffer is flushed, and the stream stays marked.
    if (std::fwrite(r, 1, 3, soundlog.stream) != 3 || std::ferror(soundlog.stream)) {
        recording_stop("cannot write " + soundlog.recording_path + ": " + file_error());
        soundlog.record_failures++;
        return -1;
    }
    soundlog.recorded += 3;
    return 0;
}

void soundlog_record_begin(FILE* f, const std::string& path) {
    soundlog.stream = f;
    soundlog.recording_path = path;
    const off_t head = ftello(f);
    soundlog.recorded = head > 0 ? int64_t(head) : 0;
}
