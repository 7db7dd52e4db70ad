// The PC-Engine's machine table: its operations as the controller and the host reach them.
#include "base/debug.h"
#include "base/machine.h"
#include "pce/cpu.h"
#include "pce/pce.h"
#include "pce/psg.h"
#include "pce/vce.h"

static const uint8_t* pce_work_ram(std::size_t* size) {
    *size = pce_ram ? PCE_BANK_SIZE : 0;
    return pce_ram;
}

// PSG register numbers 0-15 (I/O $0800-$0BFF, low 4 bits); keeps sounding at a log's end
static const MachineSound pce_sound = {"PC", 0x00, 0x0F, pce_psg_init, pce_psg_load_state, pce_psg_save_state,
                                       pce_psg_write, pce_psg_frame, pce_psg_mix, false, nullptr,
                                       &pce_psg_vgm};

extern const MachineDebug pce_debug;  // pce/debug.cpp

const MachineOps pce_machine = {
    MACHINE_PCE, pce_open, pce_run, pce_reset, pce_close, pce_save_state, pce_load_state, pce_state_blocks,
    pce_save_state, pce_load_state,
    pce_convert_frame, pce_psg_mix, pce_work_ram, &pce_cpu.cycles_left, [] { return &pce_sound; }, false,
    {"I", "II", "SELECT", "RUN"}, nullptr, nullptr, &pce_debug,
};
