// State files: the current machine's blocks through the state stream, loaded over a
// snapshot that puts the machine back when a file fails part-way, saved beside the old file.
#include "control/state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/file_io.h"
#include "base/report.h"
#include "control/emu.h"
#include "control/machine.h"

int state_load_machine() {
    const auto load = emu_machine().load_state;
    return load ? load() : 0;
}

int state_save_machine() {
    const auto save = emu_machine().save_state;
    return save ? save() : 0;
}

int emu_load_state() {
    std::printf("Load State\n");
    std::printf("  Opening %s\n", emu.state_path.c_str());
    FILE* f = file_open_read(emu.state_path);
    if (!f) {
        // No state file yet changes nothing; neither does one that cannot be read (a folder,
        // a named pipe, which would block the open), but that says why.
        std::printf("  ... Failed\n");
        if (!file_missing()) emu_report_error("cannot read %s: %s", emu.state_path.c_str(), file_error());
        return 0;
    }
    // Snapshot the machine first: a file that fails a tag part-way must not leave the
    // machine half loaded.
    char* snap = nullptr;
    std::size_t snap_size = 0;
    FILE* mem = open_memstream(&snap, &snap_size);
    bool have_snapshot = false;
    if (mem) {
        state_stream.file = mem;
        have_snapshot = state_save_machine() == 0;
        std::fclose(mem);
    }
    state_stream.file = f;
    std::printf("  Reading %s\n", emu.state_path.c_str());
    const int r = state_load_machine();
    if (r != 0) {
        std::printf("  ... Failed\n");
        if (have_snapshot) {
            FILE* back = fmemopen(snap, snap_size, "rb");
            if (back) {
                state_stream.file = back;
                state_load_machine();
                std::fclose(back);
            }
        }
    }
    std::printf("  Closing %s\n", emu.state_path.c_str());
    std::fclose(f);
    state_stream.file = nullptr;
    std::free(snap);
    return r;
}

// Only the three machines have a state; sound-log playback and no machine save nothing.
static bool machine_has_state() { return emu_machine().save_state != nullptr; }

int emu_save_state() {
    std::printf("Save State\n");
    std::printf("  Opening %s\n", emu.state_path.c_str());
    if (!machine_has_state()) {
        // Nothing to write: the file (perhaps the game's own state, beside a played log)
        // is neither emptied nor created.
        std::printf("  Writing %s\n", emu.state_path.c_str());
        std::printf("  Closing %s\n", emu.state_path.c_str());
        return 0;
    }
    // Written beside the old file and renamed over it only when complete, so a failed
    // save keeps the previous state.
    FileReplace file(emu.state_path);
    if (!file.open()) {
        std::printf("  ... Failed\n");
        emu_report_error("cannot write %s: %s", emu.state_path.c_str(), file_error());
        return -1;
    }
    state_stream.file = file.stream();
    std::printf("  Writing %s\n", emu.state_path.c_str());
    int r = state_save_machine();
    state_stream.file = nullptr;
    if (r != 0) std::printf("  ... Failed\n");
    std::printf("  Closing %s\n", emu.state_path.c_str());
    if (r == 0 && !file.commit()) {
        std::printf("  ... Failed\n");
        r = -1;
    }
    if (r != 0) {
        emu_report_error("cannot write %s: %s", emu.state_path.c_str(), file_error());
        file.discard();
    }
    return r;
}
