// The sound log: every sound-chip register write recorded to a file, and logs played back
// as machine type 4 through the recorded machine's sound chip alone.
//
// File: "KOVA Sound File " (16 bytes), machine code "PC"/"FC"/"GB", that machine's sound
// state block, then 3-byte records to the end: address (16 bits LE), value. The record
// FFFF/FF ends a frame; a trailing part of a record is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/record.h"

// The log being played and the recording in progress are the object soundlog (base/record.h).

// Command 4: creates emu.soundlog_path with the head of the current machine (while a log
// plays, the played log's machine and its chip's current state). 0 or -1.
int soundlog_start();
// Command 5: ends the recording. Always 0.
int soundlog_stop();

// Machine type 4, the player; soundlog_player is its table.
extern const struct MachineOps soundlog_player;
int soundlog_open(const std::string& path);
void soundlog_run();
void soundlog_close();
// Mix dispatch for machine type 4: the played log's chip mixer.
void soundlog_mix(int16_t* out, int rate, int count);

// Feeds the records of one frame, up to and including the next frame marker, to the log's
// chip (at the end of the log, the end-of-log rule instead). For soundlog_run and export.
void soundlog_play_frame();
// The chip's frame hook after a frame is mixed (the GAMEBOY steps lengths, envelopes and
// the sweep there); without an open audio device it mixes nothing itself. For export.
void soundlog_chip_frame();
// The sound chip of machine `machine` (1 to 3) from its table; null for any other number.
const struct MachineSound* soundlog_chip(int machine);
// Whether `address` is a register of that machine's sound chip (other records are skipped).
bool soundlog_register_valid(int machine, uint32_t address);
// "PC", "FC", "GB" for machines 1 to 3; null otherwise.
const char* soundlog_machine_code(int machine);
