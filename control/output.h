// The files the output options write (--record-input, --wav, --screenshot, --dump-ram and the
// exports): each replaces its path whole through a temporary file, and none may replace an
// input of the run or a file that would open as a game or a sound log.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Why `output` may not be written in a run of `image` with input script `script` (empty for
// none), or "" when it may: it is the image, its ".sav", ".sta" or ".snd", or the script
// (the same file, or the same path where the file does not exist), or an existing file that
// detection takes for a FAMICOM or GAMEBOY image or a sound log. `recording` (--record-input)
// also refuses an existing file that does not begin with the recording header.
std::string output_refusal(const std::string& output, const std::string& image, const std::string& script,
                           bool recording = false);

// Whether an existing file at `path` would open as a FAMICOM or GAMEBOY image or a sound log.
bool output_holds_game(const std::string& path);

// Replaces `path` with `size` bytes through a temporary file; false with file_error() set.
bool output_write(const std::string& path, const void* data, std::size_t size);
// Replaces `path` with what `write` puts on the stream it is given (false on a failure of
// its own); false with file_error() set.
bool output_write_with(const std::string& path, bool (*write)(FILE*, void*), void* context);
