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

BatteryWatch battery;

namespace {

uint8_t* battery_ram(std::size_t* size) {
    *size = 0;
    const auto ram = emu_machine().battery_ram;
    return battery.autosave && !battery.sav_path.empty() && ram ? ram(size) : nullptr;
}

void write_now(const uint8_t* ram, std::size_t size) {
    battery.changed = battery.resting_seen = false;
    battery.frames_since_change = 0;
    battery.written.assign(ram, ram + size);
    const uint8_t* const blocks[1] = {battery.written.data()};
    // a cartridge clock's bytes follow the RAM, as at the close; its ticking is no change
    std::size_t clock_size = 0;
    const auto clock_ram = emu_machine().clock_ram;
    const uint8_t* clock = clock_ram ? clock_ram(&clock_size) : nullptr;
    if (file_write_battery(battery.sav_path, blocks, 1, size, clock, clock ? clock_size : 0, false) == 0) {
        battery.failing = false;
        return;
    }
    // tried again after the next change, and at the close, which reports its own failure
    if (!battery.failing) emu_report_error("cannot write %s: %s", battery.sav_path.c_str(), file_error());
    battery.failing = true;
    battery.written.clear();
}

bool differs(const uint8_t* ram, std::size_t size) {
    return battery.written.size() != size || std::memcmp(battery.written.data(), ram, size) != 0;
}

}  // namespace

void battery_watch_open(const std::string& image) {
    battery_watch_close();
    battery.sav_path = emu_save_path(image, ".sav");
    std::size_t size = 0;
    if (const uint8_t* ram = battery_ram(&size)) battery.written.assign(ram, ram + size);
    else battery.sav_path.clear();
}

void battery_watch_close() { static_cast<BatteryWatchOpen&>(battery) = BatteryWatchOpen{}; }

void battery_watch_frame() {
    std::size_t size = 0;
    const uint8_t* ram = battery_ram(&size);
    if (!ram) return;
    if (!battery.changed) {
        battery.changed = differs(ram, size);
        return;
    }
    if (++battery.frames_since_change >= BATTERY_WRITE_FRAMES) write_now(ram, size);
}

void battery_watch_rest(uint32_t now_ms) {
    std::size_t size = 0;
    const uint8_t* ram = battery_ram(&size);
    if (!ram) return;
    if (!battery.changed) battery.changed = differs(ram, size);  // a state load or a rewind step while resting
    if (!battery.changed) return;
    if (!battery.resting_seen) {
        battery.resting_seen = true;
        battery.rest_since_ms = now_ms;
    }
    if (now_ms - battery.rest_since_ms >= BATTERY_REST_WRITE_MS) write_now(ram, size);
}
