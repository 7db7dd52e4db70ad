// The GAMEBOY's machine table: its operations as the controller and the host reach them.
#include "base/debug.h"
#include "base/machine.h"
#include "gb/cart.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/sound.h"

static const uint8_t* gb_work_ram(std::size_t* size) {
    *size = gb.mem.wram ? GB_WRAM_SIZE : 0;
    return gb.mem.wram;
}

// GameBoy DMG: $FF10 is register 00; the player's chip starts from its power-on state
static const VgmChip gb_vgm = {0xB3, 0x80, 4194304, 0xFF10, nullptr};

// sound registers and wave RAM $FF10-$FF3F; falls silent at a log's end
static const MachineSound gb_sound = {
    .code = "GB",
    .first = 0xFF10,
    .last = 0xFF3F,
    .init = gb_sound_open,
    .load_state = gb_sound_load_state,
    .save_state = gb_sound_save_state,
    .write = gb_sound_write,
    .frame = gb_sound_frame,
    .mix = gb_sound_mix,
    .silence_at_end = true,
    .record_start = gb_sound_record_start,
    .vgm = &gb_vgm,
};

static uint8_t* gb_battery_ram(std::size_t* size) {
    *size = gb.cart.has_battery ? gb.cart.battery_size : 0;
    return *size ? gb.mem.ram_banks[0] : nullptr;
}

static void gb_battery_file_off() { gb.cart.has_battery = false; }

static uint8_t* gb_clock_ram(std::size_t* size) {
    *size = gb.cart.has_battery && gb_has_clock() ? GB_CLOCK_BYTES : 0;
    return *size ? gb.cart.clock.bytes : nullptr;
}

extern const MachineDebug gb_debug;  // gb/debug.cpp

const MachineOps gb_machine = {
    .type = MACHINE_GB,
    .open = gb_open,
    .run = gb_run,
    .reset = gb_reset,
    .close = gb_close,
    .save_state = gb_save_state,
    .load_state = gb_load_state,
    .state_blocks = gb_state_blocks,
    .snapshot_save = gb_save_state,
    .snapshot_load = gb_load_state,
    .convert_frame = gb_convert_frame,
    .mix = gb_sound_mix,
    .work_ram = gb_work_ram,
    .cpu_budget = &gb.cpu.cycles_left,
    .sound = [] { return &gb_sound; },
    .pad_buttons = {"A", "B", "Select", "Start"},
    .battery_ram = gb_battery_ram,
    .battery_file_off = gb_battery_file_off,
    .clock_ram = gb_clock_ram,
    .debug = &gb_debug,
};
