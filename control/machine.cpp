// Machine selection: file type detection and the table of each machine number.
#include "control/machine.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_io.h"
#include "base/host_link.h"
#include "base/report.h"
#include "control/emu.h"
#include "control/soundlog.h"
#include "gb/gb.h"
#include "nes/nes.h"
#include "pce/pce.h"
#include "platform/platform.h"

static const char SOUNDLOG_TAG[] = "KOVA Sound File ";

// Whether the path ends in `tail` (lower case), whatever the case of its letters.
static bool name_ends_with(const std::string& path, const char* tail) {
    const std::size_t t = std::strlen(tail);
    if (path.size() < t) return false;
    for (std::size_t i = 0; i < t; i++)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - t + i])) != tail[i]) return false;
    return true;
}

int detect_file_type(const std::string& path) {
    std::printf("Check ROM\n");
    std::printf("  Opening %s\n", path.c_str());
    FILE* f = file_open_read(path);
    if (!f) {
        emu.detect_reason = file_error();
        std::printf("  ... Failed\n");
        emu_report_error("cannot open %s: %s", path.c_str(), emu.detect_reason.c_str());
        return MACHINE_NONE;
    }
    std::printf("  Reading Header\n");
    unsigned char head[17];
    if (std::fread(head, 1, 17, f) != 17) {
        emu.detect_reason = std::ferror(f) ? std::strerror(errno) : "shorter than 17 bytes";
        std::printf("  ... Failed\n");
        std::printf("  Closing %s\n", path.c_str());
        std::fclose(f);
        return MACHINE_NONE;
    }
    int type = MACHINE_PCE;
    head[16] = 0;
    if (std::memcmp(head, SOUNDLOG_TAG, 16) == 0) type = MACHINE_SOUNDLOG;
    if (head[0] == 'N' && head[1] == 'E' && head[2] == 'S' && head[3] == 0x1A) type = MACHINE_NES;
    // A name ending in "gb" (no check for a dot before it), ".gbc" or ".cgb", in any case.
    if (name_ends_with(path, "gb") || name_ends_with(path, ".gbc") || name_ends_with(path, ".cgb"))
        type = MACHINE_GB;
    std::printf("  Type = %d\n", type);
    std::printf("  Closing %s\n", path.c_str());
    std::fclose(f);
    return type;
}

const std::string& detection_reason() { return emu.detect_reason; }

// No machine: keep the window alive until a command comes, resting 10 ms a turn (with a
// fixed frame skip no pacing would hold this loop back).
static void idle_run() {
    while (machine_run.running) {
        host_poll_input();
        if (machine_run.running && platform) platform->sleep_ms(10);
    }
}

static const MachineOps no_machine = {.type = MACHINE_NONE, .run = idle_run};

// Indexed by MachineType.
static const MachineOps* const machine_tables[MACHINE_TYPE_END] = {
    &no_machine, &pce_machine, &nes_machine, &gb_machine, &soundlog_player,
};

const MachineOps& machine_table(int type) {
    return type > 0 && type < MACHINE_TYPE_END ? *machine_tables[type] : no_machine;
}

const MachineOps& emu_machine() { return machine_table(emu.machine_type); }

bool emu_idle() { return emu.machine_type == MACHINE_NONE; }
