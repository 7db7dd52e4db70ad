/*
 * Carries out instruction-level debugging of the emulated program: watches, an instruction trace,
 * breakpoints, text messages, and ports that print or end the run. Watches, ports and the trace
 * change file-scope state, from which update_hook decides what the run loop must call around
 * instructions; breakpoints and messages come in through a separate marker hook. Before an
 * instruction the trace line is written and exec and read watches run; a watched write is held in
 * pending and reported once the instruction is done. A stop is only recorded when asked for and
 * passed to the controller at start or a frame's end. tools_close empties the lists and removes
 * the hooks.
 */
#include "devtools/tools.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/machine.h"
#include "base/debug.h"
#include "base/report.h"
#include "control/emu.h"
#include "control/machine.h"
#include "control/output.h"
#include "host/player.h"

SymbolTable tools_symbols;
std::string tools_script_path, tools_input_path;
void (*tools_start_callback)() = nullptr;
bool (*tools_frame_callbacks)() = nullptr;

namespace {

// ctx is handed back to call untouched; the script keeps a Lua registry reference in it. Entries
// in breaks use only call and ctx, as a breakpoint fires wherever its marker stands.
struct Watch {
    int kind;
    uint16_t address;
    WatchCall call;
    void* ctx;
};

std::vector<Watch> watches;
std::vector<uint8_t> marked[3];  // by kind, a byte per address: watched
// Distinct marked addresses by kind: two watches on one address count once.
int watched[3] = {0, 0, 0};
std::vector<Watch> breaks;

// -1 means no port: a 16-bit address compares as 0 to 65535, so it never matches.
int print_port = -1, exit_port = -1;
bool stop_wanted = false;
std::string print_line;

FILE* trace_file = nullptr;
std::string trace_path;
std::vector<char> trace_buffer;
std::size_t trace_used = 0;
bool trace_failed = false;

DebugAccess pending;  // what the instruction running now touches
// Null when the machine offers no debug access. It is fetched again at start, at each frame's end
// and when a trace opens.
const MachineDebug* dbg = nullptr;

const MachineDebug* machine_debug() { return emu_machine().debug; }

// ---- the trace ----------------------------------------------------------------------------

void trace_flush() {
    if (!trace_file || trace_used == 0) return;
    // A failed write is reported once per trace file. The buffered bytes are dropped either way,
    // so the run goes on with room for new lines.
    if (std::fwrite(trace_buffer.data(), 1, trace_used, trace_file) != trace_used && !trace_failed) {
        trace_failed = true;
        emu_report_error("trace %s: %s", trace_path.c_str(), std::strerror(errno));
    }
    trace_used = 0;
}

// "BB:AAAA  bytes  instruction  registers F:frame L:line"; BB is the bank mapped at pc
// ("--" where none is).
void trace_line(uint16_t pc) {
    // 256 bytes hold the longest line: 9 for bank and address, at most 21 for instruction bytes,
    // 63 for the text and 95 for the registers, then the two counters.
    if (trace_buffer.size() - trace_used < 256) trace_flush();
    char* out = trace_buffer.data() + trace_used;
    std::size_t left = trace_buffer.size() - trace_used;
    char text[64], regs[96];
    const DisasmNames names{tools_name_at, nullptr};
    const int length = dbg->disassemble(pc, names, text, sizeof text);
    dbg->trace_registers(regs, sizeof regs);
    const int bank = dbg->bank_at(pc);
    int n = bank >= 0 ? std::snprintf(out, left, "%02X:%04X  ", bank, pc) : std::snprintf(out, left, "--:%04X  ", pc);
    const int width = emu.machine_type == MACHINE_PCE ? 7 : 3;  // the longest instruction's bytes
    // Short instructions are padded to keep the columns aligned: 2 bytes in a width of 3 print as
    // two hex pairs and three spaces.
    for (int i = 0; i < width; i++)
        n += i < length ? std::snprintf(out + n, left - std::size_t(n), "%02X ", dbg->peek(uint16_t(pc + i)))
                        : std::snprintf(out + n, left - std::size_t(n), "   ");
    n += std::snprintf(out + n, left - std::size_t(n), " %-28s %s FR:%ld SL:%d\n", text, regs, player.frame, dbg->scanline());
    trace_used += std::size_t(n) < left ? std::size_t(n) : left - 1;
}

// ---- the hook -------------------------------------------------------------------------------

void call_watches(int kind, uint16_t address, uint8_t value) {
    // The copy stays valid if a callback's push_back moves the vector. The size is read again each
    // turn, so a matching watch added here also runs in this pass.
    for (std::size_t i = 0; i < watches.size(); i++) {
        const Watch w = watches[i];  // a callback may add watches
        if (w.kind == kind && w.address == address) w.call(w.ctx, kind, address, value);
    }
}

// Text is held until its newline: writing 'O', 'K', '\n' prints "OK" once. The value written to
// the exit port becomes the exit status.
void port_write(uint16_t address, uint8_t value) {
    if (address == print_port) {
        if (value == '\n') {
            std::printf("%s\n", print_line.c_str());
            std::fflush(stdout);
            print_line.clear();
        } else {
            print_line += char(value);
        }
    }
    if (address == exit_port) tools_stop(value);
}

void before(uint16_t pc) {
    if (!dbg) return;
    if (trace_file) trace_line(pc);
    if (watched[WATCH_EXEC] && marked[WATCH_EXEC][pc]) call_watches(WATCH_EXEC, pc, 0);
    if (watched[WATCH_READ] || watched[WATCH_WRITE]) {
        pending = DebugAccess{};
        // Worked out before the instruction runs, while the registers its operands depend on still
        // hold their old values.
        dbg->access(pc, pending);
        if (pending.read >= 0 && watched[WATCH_READ] && marked[WATCH_READ][std::size_t(pending.read)])
            call_watches(WATCH_READ, uint16_t(pending.read), dbg->peek(uint16_t(pending.read)));
        if (pending.write >= 0 && !marked[WATCH_WRITE][std::size_t(pending.write)]) pending.write = -1;
    }
}

void after() {
    if (pending.write < 0 || !dbg) return;
    const uint16_t a = uint16_t(pending.write);
    // Cleared before the callbacks, so one write is reported once.
    pending.write = -1;
    // With value_after set, the byte is known only from memory once the instruction has finished.
    const uint8_t v = pending.value_after ? dbg->peek(a) : pending.value;
    port_write(a, v);
    call_watches(WATCH_WRITE, a, v);
}

// The hook goes in only while something needs it: a plain run keeps the plain loop.
// Exec watches alone are looked up by the run loop itself; a trace or a memory watch looks
// at every instruction.
void update_hook() {
    const bool memory = watched[WATCH_READ] || watched[WATCH_WRITE];
    const bool on = trace_file || memory || watched[WATCH_EXEC];
    machine_run.hook.before = on ? before : nullptr;
    machine_run.hook.after = memory ? after : nullptr;
    // The run loop gets the exec map only when neither a trace nor a memory watch needs every
    // instruction. The pointer stays good as marks are added, since mark sizes the map once.
    machine_run.hook.marks = on && !trace_file && !memory ? marked[WATCH_EXEC].data() : nullptr;
}

void mark(int kind, uint16_t address) {
    if (marked[kind].empty()) marked[kind].assign(0x10000, 0);
    if (!marked[kind][address]) watched[kind]++;
    marked[kind][address] = 1;
    update_hook();
}

// GBDK's markers: LD B,B a breakpoint; LD D,D, then JR over $6464 and a mode word, a message:
// mode 0 the text that follows, mode 1 a pointer to it (its %...% parts printed as written).
void marker(uint8_t opcode, uint16_t pc) {
    const MachineDebug* d = machine_debug();
    if (!d) return;
    if (opcode == 0x40) {
        for (std::size_t i = 0; i < breaks.size(); i++) breaks[i].call(breaks[i].ctx, WATCH_EXEC, pc, 0);
        return;
    }
    // Little-endian, wrapping at the top of memory: bytes 01 00 give mode 1.
    auto word = [d](uint16_t a) { return uint16_t(d->peek(a) | d->peek(uint16_t(a + 1)) << 8); };
    if (d->peek(uint16_t(pc + 1)) != 0x18 || word(uint16_t(pc + 3)) != 0x6464) return;
    const uint16_t mode = word(uint16_t(pc + 5));
    uint16_t text;
    if (mode == 0) text = uint16_t(pc + 7);
    else if (mode == 1) text = word(uint16_t(pc + 7));
    else return;
    std::string line;
    // The text ends at a zero byte; the limit stops a message without one after 4096 characters.
    for (int i = 0; i < 4096; i++) {
        const uint8_t c = d->peek(uint16_t(text + i));
        if (!c) break;
        line += char(c);
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Between runs at each frame's end: the script's callbacks, then a stop asked for.
bool frame_end() {
    dbg = machine_debug();
    const bool carry_on = tools_frame_callbacks ? tools_frame_callbacks() : true;
    // Checked after the callbacks, so a stop made by one of them takes effect at this same frame's
    // end.
    if (stop_wanted) emu_request_quit();
    return carry_on;
}

void start() {
    dbg = machine_debug();
    // Done before the script's main chunk runs, which may already look symbols up by name.
    if (dbg) tools_symbols.resolve_offsets(dbg->bank_of_offset);
    if (tools_start_callback) tools_start_callback();
    if (stop_wanted) emu_request_quit();
}

}  // namespace

void tools_init(bool frame_hook) {
    machine_run.hook.marker = marker;
    if (frame_hook) {
        emu.script_start = start;
        emu.script_frame = frame_end;
    }
}

void tools_close() {
    trace_flush();
    if (trace_file) std::fclose(trace_file);
    trace_file = nullptr;
    watches.clear();
    breaks.clear();
    for (auto& m : marked) m.clear();
    watched[0] = watched[1] = watched[2] = 0;
    // Needs the counts at zero and trace_file null by now, or it would leave the hook installed.
    update_hook();
    machine_run.hook.marker = nullptr;
    emu.script_frame = nullptr;
    emu.script_start = nullptr;
}

void tools_watch(int kind, uint16_t address, WatchCall call, void* ctx) {
    watches.push_back({kind, address, call, ctx});
    mark(kind, address);
}

void tools_on_break(WatchCall call, void* ctx) { breaks.push_back({WATCH_EXEC, 0, call, ctx}); }

void tools_print_port(uint16_t address) {
    print_port = address;
    mark(WATCH_WRITE, address);
}

void tools_exit_port(uint16_t address) {
    exit_port = address;
    mark(WATCH_WRITE, address);
}

void tools_stop(int status) {
    // The first status wins: a stop with 2 followed by one with 0 still exits with 2.
    if (emu.exit_status < 0) emu.exit_status = status;
    stop_wanted = true;
}

// Any running trace is closed first, so an empty, refused or unopenable path leaves none running.
// Each way out calls update_hook, because trace_file has changed.
bool tools_trace(const std::string& path, std::string& error) {
    trace_flush();
    if (trace_file && std::fclose(trace_file) != 0 && !trace_failed)
        emu_report_error("trace %s: %s", trace_path.c_str(), std::strerror(errno));
    trace_file = nullptr;
    if (!path.empty()) {
        // Must come before fopen, whose "w" mode empties an existing file.
        if (const std::string why = tools_output_refusal(path); !why.empty()) {
            error = path + ": " + why;
            update_hook();
            return false;
        }
        trace_file = std::fopen(path.c_str(), "w");
        if (!trace_file) {
            error = path + ": " + std::strerror(errno);
            update_hook();
            return false;
        }
        trace_path = path;
        trace_failed = false;
        trace_buffer.resize(1 << 20);
        trace_used = 0;
        dbg = machine_debug();
    }
    update_hook();
    return true;
}

const char* tools_name_at(const void*, uint16_t a) {
    if (tools_symbols.empty() || !dbg) return nullptr;
    // The bank mapped at the address now picks the name, as one address can hold different code in
    // different banks.
    return tools_symbols.name_at(a, dbg->bank_at(a));
}

std::string tools_output_refusal(const std::string& path) {
    std::string why = output_refusal(path, emu.rom_path, tools_input_path);
    struct stat a, b;
    // Comparing device and inode recognises the script under another spelling or through a link. A
    // path that does not exist yet fails stat and cannot be the script.
    if (why.empty() && !tools_script_path.empty() && ::stat(path.c_str(), &a) == 0 &&
        ::stat(tools_script_path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        why = "it is the script";
    return why;
}
