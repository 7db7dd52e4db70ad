// Sound-log export for players outside the emulator: a WAV rendered through our own mixer,
// and a VGM file (version 1.71) of the log's register writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Renders the log at 44100 Hz, 16-bit stereo, one 736-pair frame per frame marker; with
// seconds >= 0, exactly that long instead (after the last record the log's end-of-log rule
// holds: a PC-Engine log keeps sounding). 0 or -1.
int soundlog_export_wav(const std::string& log_path, const std::string& wav_path, double seconds);
// Writes the log as VGM: the chip's starting registers rebuilt from the log's state block
// (PC-Engine), then its writes with a 736-sample wait per frame marker. 0 or -1.
int soundlog_export_vgm(const std::string& log_path, const std::string& vgm_path);

// The VGM image of a log of `machine` (1 to 3): `block` is its sound state block (may be
// empty), `records` its record area. Used by soundlog_export_vgm.
std::vector<uint8_t> soundlog_vgm_image(int machine, const std::vector<uint8_t>& block,
                                        const uint8_t* records, std::size_t size);
