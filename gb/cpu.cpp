// GAMEBOY CPU run loop: 38-clock slices with a carried overdraft, the slice end with its
// interrupt entry, reset, IF/IE, and the "GAMEBOY CPU" state block.
#include "gb/cpu.h"

#include <algorithm>

#include "base/machine.h"
#include "base/stream.h"
#include "gb/color.h"
#include "gb/cpu_internal.h"
#include "gb/lcd.h"
#include "gb/pad.h"

using namespace gb_core;

void gb_cpu_reset() {
    GbCpu& c = gb.cpu;
    c.pc = 0x0100;
    c.sp = 0xF000;
    c.a = gb.color.on ? 0x11 : 0;  // what a program tells the consoles apart by
    c.bc = c.de = c.hl = 0;
    c.flag_c = c.flag_n = c.flag_h = c.flag_v = 0;
    c.z_value = 1;
    c.int_disable = 1;
    c.int_flags = c.int_enable = 0;
    c.cycles_per_slice = GB_SLICE_CLOCKS;
}

uint8_t gb_cpu_pack_f() {
    const GbCpu& c = gb.cpu;
    return uint8_t((c.z_value == 0 ? 0x80 : 0) | (c.flag_n ? 0x40 : 0) | (c.flag_h ? 0x20 : 0) |
                   (c.flag_c ? 0x10 : 0));
}

void gb_cpu_unpack_f(uint8_t f) {
    GbCpu& c = gb.cpu;
    c.z_value = (f & 0x80) ? 0 : 1;
    c.flag_n = f & 0x40;
    c.flag_h = f & 0x20;
    c.flag_c = (f & 0x10) ? 1 : 0;
}

// I/O reads have no side effects, so bytes past the instruction cost nothing.
uint32_t gb_core::fetch_bytes(uint16_t pc) {
    gb.cpu.clocks_paid = 0;
    return uint32_t(read(pc)) | uint32_t(read(uint16_t(pc + 1))) << 8 | uint32_t(read(uint16_t(pc + 2))) << 16;
}

void gb_core::thread_bytes(uint32_t pc, int32_t left, uint32_t a, uint32_t bc, uint32_t hl) {
    pc &= 0xFFFF;
    store(GbRun{pc, left, 0, a, bc, hl});
    const uint32_t f = fetch_bytes(uint16_t(pc));
    gb_thread_table[f & 0xFF](f, pc, gb.cpu.cycles_left, a, bc, hl);
}

void gb_cpu_step() { step(); }

void gb_cpu_execute() {
    while (gb.cpu.cycles_left >= 0) thread_next();
}

namespace {
// Out of line: its stack writes would make every slice end save registers. Entry takes 20
// clocks and turns interrupts off, so a handler runs to its RETI (or EI) before another
// comes.
[[gnu::noinline]] void enter_interrupt(uint8_t live) {
    GbCpu& c = gb.cpu;
    const int bit = (live & 1) ? 0 : (live & 2) ? 1 : 2;
    c.int_flags &= uint8_t(~(1 << bit));
    c.int_disable = 1;
    push16(c.pc);
    c.pc = uint16_t(0x0040 + 8 * bit);
    c.cycles_left -= 20;
}

// Requests are raised only here, so an interrupt comes at the earliest one slice after
// its cause. A second pending request waits for the first handler's RETI and the slice
// end after it.
[[gnu::always_inline]] inline void slice_end() {
    GbCpu& c = gb.cpu;
    if (gb_lcd_frame_end()) {
        gb_frame_end(true);
        c.int_flags |= 0x01;
    } else if (++gb.slices_without_frame_end >= GB_SLICES_PER_FRAME) {
        gb_frame_end(false);
    }
    if (gb_lcd_slice()) c.int_flags |= 0x02;
    if (gb_timer_advance(uint32_t(c.cycles_per_slice))) c.int_flags |= 0x04;
    if (c.int_disable == 0) {
        const uint8_t live = c.int_flags & c.int_enable & 0x07;
        if (live) enter_interrupt(live);
    }
    c.cycles_left += c.cycles_per_slice;
}
}  // namespace

// Quiet slice ends: ones within a line that raise no request and enter none. They count
// (the LCD's subline, the timer's divider, the slices since the frame end), OR LCDC's
// sprite bit in, set STAT's mode at sublines 4 and 7 and step DIV, and TIMA short of its
// overflow.
// After each full slice end the run loop works out how many follow and adds their budgets
// to the next one, doing their work at the full slice end after them. Whatever could see
// or change what they do (a read of STAT, DIV or TIMA, an I/O write, EI, RETI) first does
// the work of those that were due before its instruction and takes the budgets of the rest
// out again (gb_cpu_settle), so every slice end falls where it did.
namespace {
int32_t quiet_slice_ends() {
    const GbCpu& c = gb.cpu;
    if (c.int_disable == 0 && (c.int_flags & c.int_enable & 0x07)) return 0;
    const int32_t s = gb.lcd.subline;
    if (s == 0 && gb.lcd.regs[gb_lcd_index::LY] == 144) return 0;  // the frame end
    int32_t q = 11 - s;  // up to the next line
    // the slice end whose TIMA step overflows it is a full one
    if (gb.mem.io_regs[0x107] & 4) {
        const int shift = GB_TIMER_SHIFT[gb.mem.io_regs[0x107] & 3];
        const int32_t from = gb.timer.prescale, room = 256 - gb.mem.io_regs[0x105];
        const int32_t last = (((from >> shift) + room) << shift) - 1;  // the clock before it
        q = std::min(q, (last - from) / c.cycles_per_slice);
    }
    // an H-blank transfer runs at each line's mode 0 (subline 7), at a full slice end
    if (gb.color.hdma_hblank && s < 7) q = std::min(q, 6 - s);
    q = std::min(q, GB_SLICES_PER_FRAME - 1 - gb.slices_without_frame_end);
    return std::max(q, 0);
}

void count_quiet(int32_t n) {
    using namespace gb_lcd_index;
    if (n == 0) return;
    gb.slices_without_frame_end += n;
    const int32_t from = gb.lcd.subline, to = from + n;
    gb.lcd.subline = to;
    gb.lcd.obj_seen |= gb.lcd.regs[LCDC] & 0x02;
    if (from < 4 && to >= 4) gb.lcd.regs[STAT] |= 0x03;
    if (from < 7 && to >= 7) gb.lcd.regs[STAT] &= uint8_t(~0x03);
    gb_timer_advance(uint32_t(n * gb.cpu.cycles_per_slice));  // short of an overflow
}
}  // namespace

void gb_cpu_settle() {
    const int32_t q = gb.cpu.quiet_merged;
    if (q == 0) return;
    gb.cpu.quiet_merged = 0;
    // the budget when the instruction began: the quiet slice ends before it had run then
    const int32_t start = gb.cpu.cycles_left + gb.cpu.clocks_paid;
    const int32_t later = std::min(q, start / gb.cpu.cycles_per_slice);
    count_quiet(q - later);
    gb.cpu.cycles_left -= later * gb.cpu.cycles_per_slice;
}

void gb_cpu_slice_end() { slice_end(); }

namespace {
// The slice end inlined: it runs at the end of every budget, 38 clocks or a merged few.
bool run_slice_ends() {
    do {
        count_quiet(gb.cpu.quiet_merged);
        gb.cpu.quiet_merged = 0;
        slice_end();
        if (machine_run.running == 0) return false;
        gb.cpu.quiet_merged = quiet_slice_ends();
        gb.cpu.cycles_left += gb.cpu.quiet_merged * gb.cpu.cycles_per_slice;
    } while (gb.cpu.cycles_left < 0);
    return true;
}
}  // namespace

void gb_run() {
    machine_run.running = -1;
    if (!machine_run.resume) gb.cpu.cycles_left = gb.cpu.cycles_per_slice;
    // each chain runs one budget (or up to an undefined opcode, with the budget left); the
    // slice ends come between chains; the instruction hook steps instead
    do {
        if (gb.cpu.cycles_left < 0 && !run_slice_ends()) return;
        if (machine_run.hook.before) {
            do {
                if (!machine_run.hook.marks || machine_run.hook.marks[gb.cpu.pc]) machine_run.hook.before(gb.cpu.pc);
                step();
                if (machine_run.hook.after) machine_run.hook.after();
            } while (gb.cpu.cycles_left >= 0 && machine_run.hook.before);
        } else {
            thread_next();
        }
    } while (machine_run.running != 0);
}

uint8_t gb_int_read(uint32_t address) {
    if (address == 0xFF0F) return gb.cpu.int_flags;
    if (address == 0xFFFF) return gb.cpu.int_enable;
    return 0;
}

void gb_int_write(uint32_t address, uint8_t value) {
    if (address == 0xFF0F) gb.cpu.int_flags = value;
    else if (address == 0xFFFF) gb.cpu.int_enable = value;
}

// ---- state block --------------------------------------------------------------------------

namespace {
// The block's fields in stream order: a 16-bit or an 8-bit register.
struct CpuField {
    uint16_t GbCpu::*u16;
    uint8_t GbCpu::*u8;
};
constexpr CpuField CPU_FIELDS[] = {
    {&GbCpu::pc, nullptr},      {&GbCpu::sp, nullptr},      {nullptr, &GbCpu::a},
    {&GbCpu::bc, nullptr},      {&GbCpu::de, nullptr},      {&GbCpu::hl, nullptr},
    {nullptr, &GbCpu::flag_c},  {nullptr, &GbCpu::flag_n},  {nullptr, &GbCpu::flag_h},
    {nullptr, &GbCpu::z_value}, {nullptr, &GbCpu::flag_v},  {nullptr, &GbCpu::int_disable},
    {nullptr, &GbCpu::int_flags}, {nullptr, &GbCpu::int_enable},
};
}  // namespace

int gb_cpu_load_state() {
    if (state_read_tag("GAMEBOY CPU") != 0) return -1;
    for (const CpuField& fd : CPU_FIELDS) {
        if (fd.u16) gb.cpu.*fd.u16 = state_read_u16();
        else gb.cpu.*fd.u8 = state_read_u8();
    }
    return 0;
}

int gb_cpu_save_state() {
    if (state_write_tag("GAMEBOY CPU") != 0) return -1;
    for (const CpuField& fd : CPU_FIELDS) {
        if (fd.u16) state_write_u16(gb.cpu.*fd.u16);
        else state_write_u8(gb.cpu.*fd.u8);
    }
    return 0;
}
