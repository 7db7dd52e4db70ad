// Stand-in for the sound log until it lands: recording writes events to an open log,
// but logs cannot be started or played yet. To be replaced by soundlog.cpp.
#include "control/soundlog.h"

#include <cstdio>

#include "control/emu.h"

int soundlog_write_event(uint32_t address, uint32_t value) {
    if (!soundlog_stream) return 0;
    const unsigned char rec[3] = {uint8_t(address), uint8_t(address >> 8), uint8_t(value)};
    return std::fwrite(rec, 1, 3, soundlog_stream) == 3 ? 0 : -1;
}
int soundlog_start() { return 0; }
int soundlog_stop() { return 0; }
int soundlog_open(const std::string&) { return -1; }
void soundlog_run() {}
void soundlog_close() {}
void soundlog_mix(int16_t*, int, int) {}
