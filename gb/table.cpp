// The GAMEBOY's machine table: its operations as the controller and the host reach them.
#include "base/debug.h"
#include "base/machine.h"
#include "gb/cpu.h"
#include "gb/gb.h"
#include "gb/sound.h"

static const uint8_t* gb_work_ram(std::size_t* size) {
    *size = gb_wram ? GB_WRAM_SIZE : 0;
    return gb_wram;
}

// GameBoy DMG: $FF10 is register 00; the player's chip starts from its power-on state
static const VgmChip gb_vgm = {0xB3, 0x80, 4194304, 0xFF10, nullptr};

// sound registers and wave RAM $FF10-$FF3F; falls silent at a log's end
static const MachineSound gb_sound = {"GB", 0xFF10, 0xFF3F, gb_sound_open, gb_sound_load_state, gb_sound_save_state,
                                      gb_sound_write, gb_sound_frame, gb_sound_mix, true, gb_sound_record_start, &gb_vgm};

static uint8_t* gb_battery_ram(std::size_t* size) {
    *size = gb_has_battery ? GB_RAM_BANK_SIZE * std::size_t(gb_ram_bank_count) : 0;
    return *size ? gb_ram_banks[0] : nullptr;
}

static void gb_battery_file_off() { gb_has_battery = false; }

extern const MachineDebug gb_debug;  // gb/debug.cpp

const MachineOps gb_machine = {
    MACHINE_GB, gb_open, gb_run, gb_reset, gb_close, gb_save_state, gb_load_state, gb_state_blocks,
    gb_save_state, gb_load_state,
    gb_convert_frame, gb_sound_mix, gb_work_ram, &gb_cpu.cycles_left, [] { return &gb_sound; }, false,
    {"A", "B", "Select", "Start"}, gb_battery_ram, gb_battery_file_off, &gb_debug,
};
