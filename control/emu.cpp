// The controller: turns the command line into a path, picks the machine for a file, and
// runs the open/run/command loop. Every machine operation is called from here, between
// two runs; host handlers only leave requests.
#include "control/emu.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/host_link.h"
#include "base/report.h"
#include "base/signals.h"
#include "control/battery.h"
#include "control/archive.h"
#include "control/machine.h"
#include "control/rewind.h"
#include "control/soundlog.h"
#include "control/state.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

Emu emu;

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

int emu_open_file() {
    soundlog_end_recording();
    static_cast<EmuOpen&>(emu) = EmuOpen{
        .machine_type = 0,
        .state_path = emu_save_path(emu.rom_path, ".sta"),
        .soundlog_path = emu_save_path(emu.rom_path, ".snd"),
        .open_path = {},
    };
    // no save may write over the image: "game.sav" of a FAMICOM image is the image itself
    file_keep(FILE_KEEP_IMAGE, emu.rom_path);
    // An image in a zip opens from a copy of it; a zip that gives none is like a file that
    // cannot be read: no machine.
    std::string image = emu.rom_path;
    archive_release();
    if (archive_is_zip(emu.rom_path)) {
        std::string reason;
        if (!archive_extract(emu.rom_path, image, reason)) {
            emu.machine_type = MACHINE_NONE;
            emu.open_reason = reason;
            emu_report_error("cannot open %s: %s", emu.rom_path.c_str(), reason.c_str());
            host_machine_changed();
            return 0;
        }
    }
    emu.machine_type = detect_file_type(image);
    const MachineOps& machine = emu_machine();
    if (!machine.open) {
        // no machine: idle until another file is opened
        emu.open_reason = detection_reason();
        host_machine_changed();
        return 0;
    }
    if (machine.open(image) != 0) {
        emu.machine_type = MACHINE_NONE;
        emu.open_reason = "not a valid image";
        host_machine_changed();
        return -1;
    }
    emu.open_path = emu.rom_path;
    battery_watch_open(emu.rom_path);
    host_machine_changed();
    return 0;
}

void emu_run() { emu_machine().run(); }

void emu_reset() {
    if (const auto reset = emu_machine().reset) reset();
}

void emu_close() {
    soundlog_end_recording();
    battery_watch_close();
    if (const auto close = emu_machine().close) close();
    emu.machine_type = MACHINE_NONE;
    archive_release();
    host_machine_changed();
    emu.open_path.clear();
}

// A library that ends the process with exit() while a game is open (Qt, when the connection
// to the X server breaks, says "The X11 connection broke" and calls exit(1) from inside the
// event loop) would take the battery RAM with it: the game is closed here first, its
// battery written and its recording closed. Nothing goes to the window, which may be gone.
static void emu_close_at_exit() {
    if (emu.open_path.empty() || emu.machine_type == MACHINE_NONE) return;
    emu_report.sink = nullptr;
    platform = nullptr;
    emu_close();
    std::fflush(stdout);
}

// The name of a file without its folder, as messages show it.
static std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- snapshot of the running machine ----------------------------------------------------------
// Opening a file closes the running machine first. Should the new file fail to open, the
// old image is opened again and this snapshot, taken in memory just before the close,
// puts the machine back as it was; its battery RAM went to its file at the close and comes
// back with the snapshot, so nothing is lost and nothing is written twice over.
struct MachineSnapshot {
    const MachineOps* machine = nullptr;  // null: no snapshot
    std::string path;
    std::vector<char> state;
};

static MachineSnapshot snapshot_take() {
    MachineSnapshot snap;
    const MachineOps& machine = emu_machine();
    if (!machine.snapshot_save || emu.open_path.empty()) return snap;
    char* data = nullptr;
    std::size_t size = 0;
    FILE* mem = open_memstream(&data, &size);
    if (!mem) return snap;
    FILE* const saved_stream = state_stream.file;
    state_stream.file = mem;
    const int r = machine.snapshot_save();
    state_stream.file = saved_stream;
    std::fclose(mem);
    if (r == 0) {
        snap.machine = &machine;
        snap.path = emu.open_path;
        snap.state.assign(data, data + size);
    }
    std::free(data);
    return snap;
}

// Opens the snapshot's image again and puts its state back; false when the image no
// longer opens (the program then has no machine).
static bool snapshot_restore(const MachineSnapshot& snap) {
    emu.rom_path = snap.path;
    if (emu_open_file() != 0 || &emu_machine() != snap.machine) {
        emu_close();
        emu_report_error("Cannot open %s again: %s", base_name(snap.path).c_str(), emu.open_reason.c_str());
        return false;
    }
    FILE* mem = snap.state.empty() ? nullptr : fmemopen(const_cast<char*>(snap.state.data()), snap.state.size(), "rb");
    if (mem) {
        FILE* const saved_stream = state_stream.file;
        state_stream.file = mem;
        emu_machine().snapshot_load();
        state_stream.file = saved_stream;
        std::fclose(mem);
    }
    return true;
}

// ---- the commands ----------------------------------------------------------------------------
// A failed command leaves the running machine as it was and the program goes on; the
// failure is counted so that a batch run can end with a failing status.

static bool machine_has_state() { return emu_machine().save_state != nullptr; }

static void command_open() {
    const MachineSnapshot snap = snapshot_take();
    const std::string wanted = emu.rom_path;
    const bool recording = soundlog.stream != nullptr;
    emu_close();
    if (recording) emu_report_event("Recording ended: %s", emu_shown_path(emu.soundlog_path).c_str());
    const int reported = emu_report_error_count();
    if (emu_open_file() == 0 && !emu_idle()) {
        player_file_opened();
        return;
    }
    emu.failed_commands++;
    // a reader that could not open the file has said why already
    if (emu_report_error_count() == reported)
        emu_report_error("Cannot open %s: %s", base_name(wanted).c_str(), emu.open_reason.c_str());
    if (snap.machine) snapshot_restore(snap);
}

static void command_load_state() {
    const std::string name = emu_shown_path(emu.state_path);
    FILE* probe = file_open_read(emu.state_path);
    const bool missing = !probe && file_missing();
    if (probe) std::fclose(probe);
    const int reported = emu_report_error_count();
    if (emu_load_state() != 0) {
        emu.failed_commands++;
        if (emu_report_error_count() == reported)
            emu_report_error("Cannot load %s: damaged, or not a state of this game (the game goes on)", name.c_str());
    } else if (emu_report_error_count() != reported) {
        emu.failed_commands++;  // a file that cannot be read changed nothing and said why
    } else if (!machine_has_state()) {
        emu_report_event("No game to load a state into");
    } else if (missing) {
        emu_report_event("State not found: %s", name.c_str());
    } else {
        emu_report_event("State loaded: %s", name.c_str());
    }
}

static void command_save_state() {
    const std::string name = emu_shown_path(emu.state_path);
    const int reported = emu_report_error_count();
    errno = 0;
    if (emu_save_state() != 0) {
        const int e = errno;
        emu.failed_commands++;
        if (emu_report_error_count() == reported)
            emu_report_error("Cannot save %s: %s", name.c_str(), e ? std::strerror(e) : "write failed");
    } else if (machine_has_state()) {
        emu_report_event("State saved: %s", name.c_str());
    } else {
        emu_report_event("No game to save a state of");  // no machine, or a sound log: no file
    }
}

static void command_record() {
    const int reported = emu_report_error_count();
    errno = 0;
    if (soundlog_start() != 0) {
        const int e = errno;
        emu.failed_commands++;
        if (emu_report_error_count() == reported)
            emu_report_error("Cannot record to %s: %s", emu_shown_path(emu.soundlog_path).c_str(),
                             e ? std::strerror(e) : "write failed");
    } else if (soundlog.stream) {
        emu_report_event("Recording to %s", emu_shown_path(emu.soundlog_path).c_str());
    } else {
        emu_report_event("No game to record");  // no machine, no sound chip: no file
    }
}

static void command_record_end() {
    const bool recording = soundlog.stream != nullptr;
    soundlog_stop();
    if (recording) emu_report_event("Recording ended: %s", emu_shown_path(emu.soundlog_path).c_str());
    else emu_report_event("No recording to end");
}

// A failure that ends the program: its reason in a box while the window is there (not when
// a signal ends the program: no one may be there to close the box).
static int emu_fatal() {
    if (platform && display.window_open && !signals_quit_number())
        platform->message_box(emu_report_last_error(), "PC-Engine Emulator");
    return -1;
}

int emu_main(const std::string& path) {
    static const bool at_exit = std::atexit(emu_close_at_exit) == 0;
    (void)at_exit;
    emu.failed_commands = 0;
    const int reported = emu_report_error_count();
    if (host_open() != 0) {
        if (emu_report_error_count() == reported) emu_report_error("Cannot open the window");
        return emu_fatal();
    }
    emu.rom_path = path;
    const int before_open = emu_report_error_count();
    const int opened = player_start(emu.rom_path) != 0 ? -1 : emu_open_file();
    if (opened != 0 || emu_idle()) {
        if (emu_report_error_count() == before_open)
            emu_report_error("Cannot open %s: %s", base_name(path).c_str(), emu.open_reason.c_str());
    }
    if (opened != 0) {
        emu_fatal();
        emu_close();  // battery RAM reaches its file
        host_close();
        return -1;
    }
    // A file that could not be read at start leaves the window idle, having said why.
    bool rested = false;  // the player rested after a command: what it asked comes without a run
    if (emu.script_start && !emu_idle()) {
        emu.script_start();
        rested = emu.command != CMD_NONE;  // a script that stops at once runs no frame
    }
    for (;;) {
        if (!rested) {
            machine_run.running = -1;
            emu.command = CMD_NONE;
            emu_run();
        }
        rested = false;
        machine_run.resume = 0;
        // A rewind step restores the newest snapshot, budget and all; a snapshot only looks.
        // Either way, with no command the next run carries on the slice.
        if (emu.rewind_due) {
            if (emu.command == CMD_NONE && rewind_step() == 0) machine_run.resume = 1;
        } else if (emu.snapshot_due) {
            rewind_push();
            if (emu.command == CMD_NONE) machine_run.resume = 1;
        }
        emu.rewind_due = emu.snapshot_due = 0;
        if (emu.script_due) {
            emu.script_due = 0;
            const bool carry_on = emu.script_frame && emu.script_frame();
            if (emu.command == CMD_NONE) machine_run.resume = carry_on;
        }
        switch (emu.command) {
        case CMD_NONE: break;
        case CMD_OPEN: command_open(); break;
        case CMD_LOAD_STATE: command_load_state(); break;
        case CMD_SAVE_STATE: command_save_state(); break;
        case CMD_RECORD: command_record(); break;
        case CMD_RECORD_END: command_record_end(); break;
        case CMD_RESET:
            emu_reset();
            emu_report_event("Reset");
            break;
        default: {
            // an output not written at quit is a failed command
            emu.failed_commands += player_at_quit();
            const int failed_before = file_io.battery_write_failures;
            emu_close();
            // a notice would go with the window: a battery file not written says so in a box
            if (file_io.battery_write_failures != failed_before) emu_fatal();
            host_close();
            return 0;
        }
        }
        // Paused, a save or a sound recording shows no new frame: the player rests again.
        if (emu.command == CMD_SAVE_STATE || emu.command == CMD_RECORD || emu.command == CMD_RECORD_END) {
            emu.command = CMD_NONE;
            machine_run.running = -1;
            rested = player_rest_paused();
        }
    }
}

static bool emu_request(int command) {
    if (emu.command != CMD_NONE) return false;  // one request at a time; later ones drop
    machine_run.running = 0;
    emu.command = command;
    return true;
}

void emu_request_open(const char* path) {
    if (emu_request(CMD_OPEN) && path) emu.rom_path = path;
}
void emu_request_load_state(const char* path) {
    if (emu_request(CMD_LOAD_STATE) && path) emu.state_path = path;
}
void emu_request_save_state(const char* path) {
    if (emu_request(CMD_SAVE_STATE) && path) emu.state_path = path;
}
void emu_request_record(const char* path) {
    if (emu_request(CMD_RECORD) && path) emu.soundlog_path = path;
}
void emu_request_record_end() { emu_request(CMD_RECORD_END); }
void emu_request_reset() { emu_request(CMD_RESET); }
void emu_request_quit() { emu_request(CMD_QUIT); }

const uint8_t* emu_work_ram(std::size_t* size) {
    *size = 0;
    const auto work_ram = emu_machine().work_ram;
    return work_ram ? work_ram(size) : nullptr;
}
