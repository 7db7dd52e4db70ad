// Shared helpers for the tests: temporary folders, running the triemu program, files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramRun {
    int status = -1;      // exit status
    std::string out;      // standard output
};

// A fresh empty folder under the system's temporary folder, removed by the caller's
// TempDir destructor.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs the built triemu with these arguments (each quoted for the shell), in `cwd` when
// given; stdout is captured, stderr goes to the test's own, or into *err when given.
ProgramRun run_triemu(const std::vector<std::string>& args, const std::string& cwd = "", std::string* err = nullptr);

std::vector<uint8_t> read_file(const std::string& path);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
// Whether a temporary file of a save to `path` is left in its folder.
bool temp_file_left(const std::string& path);

// A card of `banks` 8 KB banks filled with NOP whose reset vector points at an endless
// loop (BRA *) at $E000.
std::vector<uint8_t> tiny_pce_card(int banks = 1);

// One of our own assembled test programs, by name ("smoke" -> <build>/roms/smoke.pce).
std::string test_program(const std::string& name);
// The folder of programs written by others (TRIEMU_TEST_ROMS, default ../shared/roms from
// the source tree); empty when it is missing, and the test should skip saying so.
std::string shared_roms_dir();
