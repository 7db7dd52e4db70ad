// The hardware page (bank $FF), the timer, the interrupt registers and the scanline step.
//
// I/O page, each region mirrored across its 1 KB:
//   $0000-$03FF VDC (4 ports)     $0400-$07FF VCE (8)      $0800-$0BFF PSG (16)
//   $0C00-$0FFF timer (2)         $1000-$13FF pad          $1400-$17FF interrupts (4)
//   $1800-$1FFF nothing: reads 0, writes ignored
#include "pce/cpu.h"
#include "pce/pad.h"
#include "pce/pce.h"
#include "pce/psg.h"
#include "pce/vce.h"
#include "pce/vdc.h"

uint8_t pce_io_read(uint32_t offset) {
    offset &= 0x1FFF;
    switch (offset >> 10) {
    case 0: return pce_vdc_read(offset & 3);
    case 1: return pce_vce_read(offset & 7);
    case 2: return pce_psg_read(offset & 15);
    case 3: return pce_timer_read(offset & 1);
    case 4: return pce_pad_read();
    case 5: return pce_irq_read(offset & 3);
    default: return 0;
    }
}

void pce_io_write(uint32_t offset, uint8_t value) {
    offset &= 0x1FFF;
    switch (offset >> 10) {
    case 0: pce_vdc_write(offset & 3, value); break;
    case 1: pce_vce_write(offset & 7, value); break;
    case 2: pce_psg_write(offset & 15, value); break;
    case 3: pce_timer_write(offset & 1, value); break;
    case 4: pce_pad_write(value); break;
    case 5: pce_irq_write(offset & 3, value); break;
    default: break;
    }
}

// The timer counts slices: with reload R it fires every 3 x R + 1 slice ends (the reload
// slice plus three per count).
int pce_timer_tick() {
    PceCpu& c = pce.cpu;
    if (!c.timer_enable) return 0;
    if (c.timer_counter == 0) {
        c.timer_counter = c.timer_reload;
        return 1;
    }
    if (++c.timer_prescale == 3) {
        c.timer_prescale = 0;
        c.timer_counter--;
    }
    return 0;
}

// 0: counter; 1: reads 0
uint8_t pce_timer_read(uint32_t offset) { return (offset & 1) == 0 ? pce.cpu.timer_counter : 0; }

// 0: reload (7 bits); 1: bit 0 starts (reloading the counter) or stops the timer. The
// prescaler keeps its phase across both.
void pce_timer_write(uint32_t offset, uint8_t value) {
    PceCpu& c = pce.cpu;
    if ((offset & 1) == 0) {
        c.timer_reload = value & 0x7F;
        return;
    }
    c.timer_enable = value & 1;
    if (c.timer_enable) c.timer_counter = c.timer_reload;
}

// 2: disable mask; 3: request status, any write acknowledges TIMER
uint8_t pce_irq_read(uint32_t offset) {
    switch (offset & 3) {
    case 2: return pce.cpu.irq_disable;
    case 3: return pce.cpu.irq_status;
    default: return 0;
    }
}

void pce_irq_write(uint32_t offset, uint8_t value) {
    switch (offset & 3) {
    case 2: pce.cpu.irq_disable = value & 7; break;
    case 3: pce.cpu.irq_status &= uint8_t(~TIMER); break;
    default: break;
    }
}

int pce_irq2_source() { return 0; }

// Lines 1-319 step the VDC; line 320 ends the frame (picture, pad, sound, pacing); the
// 321st slice is a quiet line 0, where only a raster count in the blank can match.
int pce_scanline() {
    pce.line++;
    if (pce.line < 320) return pce_vdc_line(pce.line) ? -1 : 0;
    if (pce.line == 320) {
        const int r = pce_frame_end();
        pce_pad_poll();
        pce_psg_frame();
        return pce_vdc_line(320) ? -1 : r;
    }
    pce.line = 0;
    return pce_vdc_quiet_line() ? -1 : 0;
}
