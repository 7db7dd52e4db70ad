// The FAMICOM's machine table: its operations as the controller and the host reach them.
#include "base/debug.h"
#include "base/machine.h"
#include "nes/apu.h"
#include "nes/cpu.h"
#include "nes/nes.h"
#include "nes/ppu.h"

// Fills the table of operations through which the host drives the console. The adapters read the
// shared nes object at call time, so their answers follow its current memory pointers and battery
// flag. Both RAM accessors pair a null pointer with size 0.
static const uint8_t* nes_work_ram(std::size_t* size) {
    *size = nes.mem.ram ? 2048 : 0;
    return nes.mem.ram;
}

static void nes_convert(uint8_t* dib, int width, int height, int flags) { nes_convert_frame(dib, width, height, flags); }

// APU $4000-$4017; falls silent at a log's end
static const MachineSound nes_sound = {
    .code = "FC",
    .first = 0x4000,
    .last = 0x4017,
    .init = nes_apu_open,
    .load_state = nes_apu_load_state,
    .save_state = nes_apu_save_state,
    .write = nes_apu_write,
    .frame = nes_apu_frame,
    .mix = nes_apu_mix,
    .silence_at_end = true,
    .vgm = &nes_apu_vgm,
};

static uint8_t* nes_battery_ram(std::size_t* size) {
    *size = nes.mem.has_battery && nes.mem.sram ? 8192 : 0;
    // Testing the size rather than the pointer hides SRAM that exists but has no battery.
    return *size ? nes.mem.sram : nullptr;
}

// Later nes_battery_ram calls then give null and 0, while the SRAM itself stays in place.
static void nes_battery_file_off() { nes.mem.has_battery = 0; }

extern const MachineDebug nes_debug;  // nes/debug.cpp

extern const MachineDebug nes_debug;  // nes/debug.cpp

// Initializers must keep the member order of MachineOps. Snapshots share the save-state functions,
// so a format change reaches both. cpu_budget points at the live counter.
const MachineOps nes_machine = {
    .type = MACHINE_NES,
    .open = nes_open,
    .run = nes_run,
    .reset = nes_reset,
    .close = nes_close,
    .save_state = nes_save_state,
    .load_state = nes_load_state,
    .state_blocks = nes_state_blocks,
    .snapshot_save = nes_save_state,
    .snapshot_load = nes_load_state,
    .convert_frame = nes_convert,
    .mix = nes_apu_mix,
    .work_ram = nes_work_ram,
    .cpu_budget = &nes.cpu.cycles_left,
    .sound = [] { return &nes_sound; },
    .pad_buttons = {"A", "B", "Select", "Start"},
    .battery_ram = nes_battery_ram,
    .battery_file_off = nes_battery_file_off,
    .debug = &nes_debug,
};
