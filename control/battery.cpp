// Battery RAM written while the game runs: compared with its last written copy once a
// frame (a few hundred nanoseconds for 8 KB, nothing in the CPU's write path), written
// through the same whole-file replacement as the close.
#include "control/battery.h"

#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "base/path.h"
#include "base/report.h"
#include "control/machine.h"

bool battery_autosave = false;

namespace {

std::string sav_path;
std::vector<uint8_t> written;  // the RAM as the file holds it
bool changed = false;          // the RAM differs from `written` (found at a frame or a rest tick)
long frames_since_change = 0;
bool resting_seen = false;     // a rest tick has seen the change
uint32_t rest_since_ms = 0;
bool failing = false;          // the last write failed and said why; the next failures are quiet

uint8_t* battery_ram(std::size_t* size) {
    *size = 0;
    const auto ram = emu_machine().battery_ram;
    return battery_autosave && !sav_path.empty() && ram ? ram(size) : nullptr;
}

void write_now(const uint8_t* ram, std::size_t size) {
    changed = resting_seen = false;
    frames_since_change = 0;
    written.assign(ram, ram + size);
    const uint8_t* const blocks[1] = {written.data()};
    // a cartridge clock's bytes follow the RAM, as at the close; its ticking is no change
    std::size_t clock_size = 0;
    const auto clock_ram = emu_machine().clock_ram;
    const uint8_t* clock = clock_ram ? clock_ram(&clock_size) : nullptr;
    if (file_write_battery(sav_path, blocks, 1, size, clock, clock ? clock_size : 0, false) == 0) {
        failing = false;
        return;
    }
    // tried again after the next change, and at the close, which reports its own failure
    if (!failing) emu_report_error("cannot write %s: %s", sav_path.c_str(), file_error());
    failing = true;
    written.clear();
}

bool differs(const uint8_t* ram, std::size_t size) {
    return written.size() != size || std::memcmp(written.data(), ram, size) != 0;
}

}  // namespace

void battery_watch_open(const std::string& image) {
    battery_watch_close();
    sav_path = emu_save_path(image, ".sav");
    std::size_t size = 0;
    if (const uint8_t* ram = battery_ram(&size)) written.assign(ram, ram + size);
    else sav_path.clear();
}

void battery_watch_close() {
    sav_path.clear();
    written.clear();
    changed = resting_seen = failing = false;
    frames_since_change = 0;
}

void battery_watch_frame() {
    std::size_t size = 0;
    const uint8_t* ram = battery_ram(&size);
    if (!ram) return;
    if (!changed) {
        changed = differs(ram, size);
        return;
    }
    if (++frames_since_change >= BATTERY_WRITE_FRAMES) write_now(ram, size);
}

void battery_watch_rest(uint32_t now_ms) {
    std::size_t size = 0;
    const uint8_t* ram = battery_ram(&size);
    if (!ram) return;
    if (!changed) changed = differs(ram, size);  // a state load or a rewind step while resting
    if (!changed) return;
    if (!resting_seen) {
        resting_seen = true;
        rest_since_ms = now_ms;
    }
    if (now_ms - rest_since_ms >= BATTERY_REST_WRITE_MS) write_now(ram, size);
}
