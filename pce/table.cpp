// The PC-Engine's machine table: its operations as the controller and the host reach them.
#include "base/debug.h"
#include "base/machine.h"
#include "pce/cpu.h"
#include "pce/pce.h"
#include "pce/psg.h"
#include "pce/vce.h"

static const uint8_t* pce_work_ram(std::size_t* size) {
    *size = pce.mem.ram ? PCE_BANK_SIZE : 0;
    return pce.mem.ram;
}

// PSG register numbers 0-15 (I/O $0800-$0BFF, low 4 bits); keeps sounding at a log's end
static const MachineSound pce_sound = {
    .code = "PC",
    .first = 0x00,
    .last = 0x0F,
    .init = pce_psg_init,
    .load_state = pce_psg_load_state,
    .save_state = pce_psg_save_state,
    .write = pce_psg_write,
    .frame = pce_psg_frame,
    .mix = pce_psg_mix,
    .silence_at_end = false,
    .vgm = &pce_psg_vgm,
};

// no battery: a HuCard keeps nothing
extern const MachineDebug pce_debug;  // pce/debug.cpp

const MachineOps pce_machine = {
    .type = MACHINE_PCE,
    .open = pce_open,
    .run = pce_run,
    .reset = pce_reset,
    .close = pce_close,
    .save_state = pce_save_state,
    .load_state = pce_load_state,
    .state_blocks = pce_state_blocks,
    .snapshot_save = pce_save_state,
    .snapshot_load = pce_load_state,
    .convert_frame = pce_convert_frame,
    .mix = pce_psg_mix,
    .work_ram = pce_work_ram,
    .cpu_budget = &pce.cpu.cycles_left,
    .sound = [] { return &pce_sound; },
    .pad_buttons = {"I", "II", "SELECT", "RUN"},
    .debug = &pce_debug,
};
