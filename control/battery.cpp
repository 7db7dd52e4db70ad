// Battery RAM written while the game runs: compared with its last written copy once a
// frame (a few hundred nanoseconds for 8 KB, nothing in the CPU's write path), written
// through the same whole-file replacement as the close.
#include "control/battery.h"

#include <cstring>
#include <vector>

#include "base/file_io.h"
#include "base/path.h"
#include "base/report.h"
#include "control/emu.h"
#include "control/machine.h"

namespace {

uint8_t* battery_ram(std::size_t* size) {
    *size = 0;
    const auto ram = emu_machine().battery_ram;
    return emu.battery.autosave && !emu.battery.sav_path.empty() && ram ? ram(size) : nullptr;
}

void write_now(const uint8_t* ram, std::size_t size) {
    emu.battery.changed = emu.battery.resting_seen = false;
    emu.battery.frames_since_change = 0;
    emu.battery.written.assign(ram, ram + size);
    const uint8_t* const blocks[1] = {emu.battery.written.data()};
    // a cartridge clock's bytes follow the RAM, as at the close; its ticking is no change
    std::size_t clock_size = 0;
    const auto clock_ram = emu_machine().clock_ram;
    const uint8_t* clock = clock_ram ? clock_ram(&clock_size) : nullptr;
    if (file_write_battery(emu.battery.sav_path, blocks, 1, size, clock, clock ? clock_size : 0, false) == 0) {
        emu.battery.failing = false;
        return;
    }
    // tried again after the next change, and at the close, which reports its own failure
    if (!emu.battery.failing) emu_report_error("cannot write %s: %s", emu.battery.sav_path.c_str(), file_error());
    emu.battery.failing = true;
    emu.battery.written.clear();
}

bool differs(const uint8_t* ram, std::size_t size) {
    return emu.battery.written.size() != size || std::memcmp(emu.battery.written.data(), ram, size) != 0;
}

}  // namespace

void battery_watch_open(const std::string& image) {
    battery_watch_close();
    emu.battery.sav_path = emu_save_path(image, ".sav");
    std::size_t size = 0;
    if (const uint8_t* ram = battery_ram(&size)) emu.battery.written.assign(ram, ram + size);
    else emu.battery.sav_path.clear();
}

void battery_watch_close() { static_cast<BatteryWatchOpen&>(emu.battery) = BatteryWatchOpen{}; }

void battery_watch_frame() {
    std::size_t size = 0;
    const uint8_t* ram = battery_ram(&size);
    if (!ram) return;
    if (!emu.battery.changed) {
        emu.battery.changed = differs(ram, size);
        return;
    }
    if (++emu.battery.frames_since_change >= BATTERY_WRITE_FRAMES) write_now(ram, size);
}

void battery_watch_rest(uint32_t now_ms) {
    std::size_t size = 0;
    const uint8_t* ram = battery_ram(&size);
    if (!ram) return;
    if (!emu.battery.changed) emu.battery.changed = differs(ram, size);  // a state load or a rewind step while resting
    if (!emu.battery.changed) return;
    if (!emu.battery.resting_seen) {
        emu.battery.resting_seen = true;
        emu.battery.rest_since_ms = now_ms;
    }
    if (now_ms - emu.battery.rest_since_ms >= BATTERY_REST_WRITE_MS) write_now(ram, size);
}
