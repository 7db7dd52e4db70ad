// Stand-in for the HuC6280 core until it lands: no instructions run, but the machine
// steps its 321 scanline slices per frame, so frames, input and sound are driven.
// To be replaced by cpu.cpp / cpu_ops.cpp / io.cpp.
#include "pce/cpu.h"

#include "control/emu.h"
#include "control/state.h"
#include "host/host.h"
#include "pce/pce.h"
#include "pce/vdc.h"
#include "pce/vce.h"
#include "pce/psg.h"
#include "pce/pad.h"

PceCpu pce_cpu;

void pce_cpu_reset() {
    pce_cpu = PceCpu{};
    pce_cpu.s = 0xFF;
    pce_cpu.z_value = 1;
    pce_cpu.flag_i = 1;
    pce_cpu.flag_b = 1;
    static const uint8_t init[8] = {0xFF, 0xF8, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; i++) pce_map_page(i, init[i]);
    const uint8_t* p = pce_page_ptr[7] + 0x1FFE;
    pce_cpu.pc = uint16_t(p[0] | (p[1] << 8));
}

void pce_cpu_run() {
    emu_running = -1;
    for (;;) {
        pce_scanline();
        if ((emu_running & 0xFF) == 0) return;
    }
}

int pce_scanline() {
    pce_line++;
    if (pce_line < 320) return pce_vdc_line(pce_line) ? -1 : 0;
    if (pce_line == 320) {
        int r = pce_frame_end();
        pce_pad_poll();
        pce_psg_frame();
        pce_vdc_line(320);
        return r;
    }
    pce_line = 0;
    return 0;
}

int pce_timer_tick() { return 0; }
int pce_irq2_source() { return 0; }
uint8_t pce_io_read(uint32_t) { return 0; }
void pce_io_write(uint32_t, uint8_t) {}
uint8_t pce_timer_read(uint32_t) { return 0; }
void pce_timer_write(uint32_t, uint8_t) {}
uint8_t pce_irq_read(uint32_t) { return 0; }
void pce_irq_write(uint32_t, uint8_t) {}

int pce_cpu_load_state() { return state_read_tag("PC-Engine CPU"); }
int pce_cpu_save_state() { return state_write_tag("PC-Engine CPU"); }
