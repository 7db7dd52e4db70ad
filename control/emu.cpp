// The controller: turns the command line into a path, picks the machine for a file, and
// runs the open/run/command loop. Every machine operation is called from here, between
// two runs; host handlers only leave requests.
#include "control/emu.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "control/file_io.h"
#include "control/report.h"
#include "control/soundlog.h"
#include "control/state.h"
#include "gb/gb.h"
#include "host/host.h"
#include "nes/nes.h"
#include "pce/pce.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

std::string rom_path, state_path, soundlog_path;
int machine_type = 0;
int emu_running = 0;
int emu_command = CMD_NONE;
FILE* soundlog_stream = nullptr;
int emu_resume = 0;

static const char SOUNDLOG_TAG[] = "KOVA Sound File ";

static bool equal_nocase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string emu_entry_path(const std::string& tail) {
    const std::string given = tail.empty() ? std::string("RTYPE.PCE") : tail;
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(given), ec);
    if (ec) return given;
    full = full.lexically_normal();
    // Take the letter case of the name from the disk, as a case-preserving,
    // case-insensitive file system would: "RTYPE.PCE" finds "rtype.pce".
    if (!fs::exists(full, ec) && full.has_filename()) {
        const std::string name = full.filename().string();
        for (const auto& entry : fs::directory_iterator(full.parent_path(), ec)) {
            if (equal_nocase(entry.path().filename().string(), name)) {
                full = full.parent_path() / entry.path().filename();
                break;
            }
        }
    }
    return full.string();
}

std::string emu_derive_path(const std::string& path, const char* ext) {
    // The extension is looked for in the file name only, so a dot in a folder name
    // never cuts the path; a name without one gets the extension appended.
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

int detect_file_type(const std::string& path) {
    std::printf("Check ROM\n");
    std::printf("  Opening %s\n", path.c_str());
    FILE* f = file_open_read(path);
    if (!f) {
        std::printf("  ... Failed\n");
        emu_report_error("cannot open %s: %s", path.c_str(), file_error());
        return MACHINE_NONE;
    }
    std::printf("  Reading Header\n");
    unsigned char head[17];
    if (std::fread(head, 1, 17, f) != 17) {
        std::printf("  ... Failed\n");
        std::printf("  Closing %s\n", path.c_str());
        std::fclose(f);
        return MACHINE_NONE;
    }
    int type = MACHINE_PCE;
    head[16] = 0;
    if (std::memcmp(head, SOUNDLOG_TAG, 16) == 0) type = MACHINE_SOUNDLOG;
    if (head[0] == 'N' && head[1] == 'E' && head[2] == 'S' && head[3] == 0x1A) type = MACHINE_NES;
    // Only the last two characters count; there is no check for a dot before them.
    const std::size_t n = path.size();
    if (n >= 2 && (path[n - 2] == 'g' || path[n - 2] == 'G') && (path[n - 1] == 'b' || path[n - 1] == 'B'))
        type = MACHINE_GB;
    std::printf("  Type = %d\n", type);
    std::printf("  Closing %s\n", path.c_str());
    std::fclose(f);
    return type;
}

int emu_open_file() {
    soundlog_end_recording();
    state_path = emu_derive_path(rom_path, ".sta");
    soundlog_path = emu_derive_path(rom_path, ".snd");
    machine_type = detect_file_type(rom_path);
    int r = 0;
    switch (machine_type) {
    case MACHINE_PCE: r = pce_open(rom_path); break;
    case MACHINE_NES: r = nes_open(rom_path); break;
    case MACHINE_GB: r = gb_open(rom_path); break;
    case MACHINE_SOUNDLOG: r = soundlog_open(rom_path); break;
    default: return 0;  // no machine: idle until another file is opened
    }
    if (r != 0) {
        machine_type = MACHINE_NONE;
        return -1;
    }
    return 0;
}

void emu_run() {
    switch (machine_type) {
    case MACHINE_PCE: pce_run(); break;
    case MACHINE_NES: nes_run(); break;
    case MACHINE_GB: gb_run(); break;
    case MACHINE_SOUNDLOG: soundlog_run(); break;
    default:
        // No machine: keep the window alive until a command comes, resting 10 ms a turn
        // (with a fixed frame skip no pacing would hold this loop back).
        while (emu_running) {
            host_poll_input();
            if (emu_running && platform) platform->sleep_ms(10);
        }
        break;
    }
}

void emu_reset() {
    switch (machine_type) {
    case MACHINE_PCE: pce_reset(); break;
    case MACHINE_NES: nes_reset(); break;
    case MACHINE_GB: gb_reset(); break;
    default: break;
    }
}

void emu_close() {
    soundlog_end_recording();
    switch (machine_type) {
    case MACHINE_PCE: pce_close(); break;
    case MACHINE_NES: nes_close(); break;
    case MACHINE_GB: gb_close(); break;
    case MACHINE_SOUNDLOG: soundlog_close(); break;
    default: break;
    }
    machine_type = MACHINE_NONE;
}

// A failed command ends the program; the machine is closed first so that battery RAM
// reaches its file.
static int emu_fail() {
    emu_close();
    host_close();
    return -1;
}

int emu_main(const std::string& path) {
    if (host_open() != 0) return -1;
    rom_path = path;
    if (emu_open_file() != 0) return emu_fail();
    for (;;) {
        emu_running = -1;
        emu_command = CMD_NONE;
        emu_run();
        switch (emu_command) {
        case CMD_OPEN:
            emu_close();
            if (emu_open_file() != 0) return emu_fail();
            break;
        case CMD_LOAD_STATE:
            if (emu_load_state() != 0) return emu_fail();
            break;
        case CMD_SAVE_STATE:
            if (emu_save_state() != 0) return emu_fail();
            break;
        case CMD_RECORD:
            if (soundlog_start() != 0) return emu_fail();
            break;
        case CMD_RECORD_END:
            soundlog_stop();
            break;
        case CMD_RESET:
            emu_reset();
            break;
        default:
            emu_close();
            host_close();
            return 0;
        }
    }
}

static bool emu_request(int command) {
    if (emu_command != CMD_NONE) return false;  // one request at a time; later ones drop
    emu_running = 0;
    emu_command = command;
    return true;
}

void emu_request_open(const char* path) {
    if (emu_request(CMD_OPEN) && path) rom_path = path;
}
void emu_request_load_state(const char* path) {
    if (emu_request(CMD_LOAD_STATE) && path) state_path = path;
}
void emu_request_save_state(const char* path) {
    if (emu_request(CMD_SAVE_STATE) && path) state_path = path;
}
void emu_request_record(const char* path) {
    if (emu_request(CMD_RECORD) && path) soundlog_path = path;
}
void emu_request_record_end() { emu_request(CMD_RECORD_END); }
void emu_request_reset() { emu_request(CMD_RESET); }
void emu_request_quit() { emu_request(CMD_QUIT); }

const uint8_t* emu_work_ram(std::size_t* size) {
    if (machine_type == MACHINE_PCE && pce_ram) {
        *size = PCE_BANK_SIZE;
        return pce_ram;
    }
    if (machine_type == MACHINE_GB && gb_wram) {
        *size = GB_WRAM_SIZE;
        return gb_wram;
    }
    if (machine_type == MACHINE_NES && nes_ram) {
        *size = 2048;
        return nes_ram;
    }
    *size = 0;
    return nullptr;
}
