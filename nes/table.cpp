// The FAMICOM's machine table: its operations as the controller and the host reach them.
#include "base/debug.h"
#include "base/machine.h"
#include "nes/apu.h"
#include "nes/cpu.h"
#include "nes/nes.h"
#include "nes/ppu.h"

static const uint8_t* nes_work_ram(std::size_t* size) {
    *size = nes_ram ? 2048 : 0;
    return nes_ram;
}

static void nes_convert(uint8_t* dib, int width, int height, int flags) { nes_convert_frame(dib, width, height, flags); }

// APU $4000-$4017; falls silent at a log's end
static const MachineSound nes_sound = {"FC", 0x4000, 0x4017, nes_apu_open, nes_apu_load_state, nes_apu_save_state,
                                       nes_apu_write, nes_apu_frame, nes_apu_mix, true, nullptr, &nes_apu_vgm};

static uint8_t* nes_battery_ram(std::size_t* size) {
    *size = nes_has_battery && nes_sram ? 8192 : 0;
    return *size ? nes_sram : nullptr;
}

static void nes_battery_file_off() { nes_has_battery = 0; }

extern const MachineDebug nes_debug;  // nes/debug.cpp

const MachineOps nes_machine = {
    MACHINE_NES, nes_open, nes_run, nes_reset, nes_close, nes_save_state, nes_load_state, nes_state_blocks,
    nes_save_state, nes_load_state,
    nes_convert, nes_apu_mix, nes_work_ram, &nes_cpu.cycles_left, [] { return &nes_sound; }, false,
    {"A", "B", "Select", "Start"}, nes_battery_ram, nes_battery_file_off, &nes_debug,
};
