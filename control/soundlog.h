// The sound log: recording every sound-chip register write, and playing logs back as
// machine type 4.
#pragma once

#include <cstdint>
#include <string>

int soundlog_write_event(uint32_t address, uint32_t value);
int soundlog_start();
int soundlog_stop();
int soundlog_open(const std::string& path);
void soundlog_run();
void soundlog_close();
// Mix dispatch for machine type 4: the played log's chip mixer.
void soundlog_mix(int16_t* out, int rate, int count);
