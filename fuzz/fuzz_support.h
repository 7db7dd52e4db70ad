// What every harness shares: a private temporary folder emptied before each input, the
// progress lines sent to /dev/null, and whole headless runs of the controller in this
// process (detection, open, frames, commands, close), a few frames long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Once per process: creates the private folder (removed at exit) and silences stdout.
void fuzz_init();
// An empty folder for this input (the last input's files are gone); its path.
const std::string& fuzz_fresh_dir();
// Writes bytes to `name` in the folder; its full path.
std::string fuzz_write(const std::string& name, const uint8_t* data, std::size_t size);
std::string fuzz_write(const std::string& name, const std::vector<uint8_t>& bytes);
// Runs the controller headless on `path` for `frames` frames with the input script at
// `script` (none when empty), as `triemu --headless` does; emu_main's result.
int fuzz_run(const std::string& path, long frames, const std::string& script = "");
// A .sav beside an image from the first two bytes of an input: their value (little-endian)
// is its length, 0 for none; the remaining bytes are the image. Returns the image part.
std::vector<uint8_t> fuzz_split_sav(const uint8_t* data, std::size_t size, const std::string& sav_name);

// The sound log tag, which the sound-log harnesses put before their input.
extern const char FUZZ_SOUNDLOG_TAG[17];
