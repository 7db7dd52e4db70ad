// Command-line options of the triemu program.
#pragma once

#include <string>
#include <vector>

#include "platform/headless/headless.h"

struct AppOptions {
    bool help = false, version = false, headless = false;
    bool fullscreen = false;  // --fullscreen: the window starts full screen
    int scale = 1;            // --scale 1|2|3: the window's starting size
    bool no_rewind = false;   // --no-rewind: no snapshots, Backspace does nothing
    int volume = 100;         // --volume PERCENT: the sound device's level, 0 to 400
    bool gb_mono = false;     // --gb-mono: GAMEBOY COLOR images on the monochrome console
    std::string record_input_path;  // --record-input: the run's input as a script
    HeadlessOptions headless_options;
    std::string path_tail;  // the words after the options, joined with single blanks
    // Sound-log export, run without a window: the file is the log.
    std::string export_wav_path, export_vgm_path;
    double export_seconds = -1;  // --seconds; below 0, the log's own length
    std::string script_path;                // --script: a Lua test script
    std::vector<std::string> symbol_paths;  // --symbols, any number
    std::string trace_path;                 // --trace
    int print_port = -1, exit_port = -1;    // --print-port, --exit-port: a CPU address
};

// false with `error` set on an unknown option or a missing value.
bool app_parse_options(int argc, char** argv, AppOptions& o, std::string& error);
