// The machine interface: what the controller and the host ask of a machine, one table per
// machine (PC-Engine, FAMICOM, GAMEBOY, the sound-log player) and one for no machine. The
// controller picks the table when a file opens; nothing above the machines calls one by
// name. Every entry is called per command or per frame, never per instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/cpu_hook.h"

struct StateBlock;  // base/stream.h

// The machine numbers, as detection prints them ("Type = N"). 0 before the first open.
enum MachineType { MACHINE_NONE = -1, MACHINE_PCE = 1, MACHINE_NES = 2, MACHINE_GB = 3,
                   MACHINE_SOUNDLOG = 4, MACHINE_TYPE_END };

// What the run loops read besides the machine: set by the controller around each run, and
// the tools' hook. Nothing here is saved or reset at an open.
struct MachineRun {
    // A machine's run loop goes on while this is nonzero (a request clears it).
    int running = 0;
    // Nonzero when this run continues the last one: a rewind snapshot was taken in between,
    // or a rewind step restored a state together with its budget. The CPU then keeps the
    // budget of its current slice instead of starting a new slice, so that stopping for the
    // snapshot changes nothing the machine computes. Zero after a command.
    int resume = 0;
    CpuHook hook;  // the debugging tools' instruction hook, set for as long as they run
};
extern MachineRun machine_run;

// A sound chip as a VGM file hands it to a player: the write command, where its clock goes
// in the header and that clock, the address the command's register 00 stands for, and the
// writes that bring the player's chip to a log's state block (null: the chip starts from
// its power-on state).
struct VgmChip {
    uint8_t command;
    std::size_t clock_field;
    uint32_t clock;
    uint32_t base;
    void (*start)(std::vector<uint8_t>& v, const std::vector<uint8_t>& block);
};

// A machine's sound chip as the sound log records and plays it.
struct MachineSound {
    const char* code = nullptr;     // "PC", "FC", "GB": the log's machine code
    uint32_t first = 0, last = 0;   // register addresses as the chip's write handler receives them
    int (*init)() = nullptr;        // power-on state; a log starts from it, then its state block
    int (*load_state)() = nullptr;  // the chip's own state block
    int (*save_state)() = nullptr;
    void (*write)(uint32_t address, uint8_t value) = nullptr;
    int (*frame)() = nullptr;       // after a frame: mixes and queues it, steps frame counters
    void (*mix)(int16_t* out, int rate, int count) = nullptr;
    bool silence_at_end = false;    // initialised again when a played log runs out
    // Records, as a log's first events, chip contents that its state block lacks.
    void (*record_start)() = nullptr;
    const VgmChip* vgm = nullptr;   // how the VGM export writes a log of this chip
};

// The tables of both kinds name their entries (`.open = pce_open`) in the order declared
// here; an entry left out is null (false, 0).
struct MachineOps {
    int type = MACHINE_NONE;  // the MachineType number detection gives ("Type = N")
    // The six operations. open gets the image's path and gives 0 or -1; run returns when a
    // request clears machine_run.running. A null reset or state operation means the machine has
    // none: reset does nothing, and a state save writes no file.
    int (*open)(const std::string& path) = nullptr;
    void (*run)() = nullptr;
    void (*reset)() = nullptr;
    void (*close)() = nullptr;
    int (*save_state)() = nullptr;
    int (*load_state)() = nullptr;
    // The blocks save_state and load_state walk, in file order (base/stream.h), ending in a
    // null tag; null when the machine has no state file.
    const StateBlock* state_blocks = nullptr;
    // The running machine's whole state in memory (reopening after a failed open): the
    // state file's blocks, or for the sound-log player its chip and its place in the log.
    int (*snapshot_save)() = nullptr;
    int (*snapshot_load)() = nullptr;
    // The frame into palette indices of the host's screen palette; null leaves it as it is.
    void (*convert_frame)(uint8_t* dib, int width, int height, int flags) = nullptr;
    // One frame of sound, `count` stereo pairs (left first); null gives silence.
    void (*mix)(int16_t* out, int rate, int count) = nullptr;
    // The work RAM (for --dump-ram), null with size 0 when there is none.
    const uint8_t* (*work_ram)(std::size_t* size) = nullptr;
    // The CPU's cycle budget in its current slice, which the rewind ring keeps with the
    // state; null when there is no CPU.
    int32_t* cpu_budget = nullptr;
    // The sound chip a recording takes (while a log plays, the log's own); null for none.
    const MachineSound* (*sound)() = nullptr;
    // True for the sound-log player, whose image is itself a log.
    bool plays_log = false;
    // The pad's buttons by PadBits bit 0-3 as the console names them; null where the
    // machine reads no pad.
    const char* pad_buttons[4] = {};
    // Battery-backed cartridge RAM as one block, the bytes of its battery file; null with
    // size 0 when the cartridge keeps none (or the machine has no battery at all: a null
    // entry). Valid from the open to the close.
    uint8_t* (*battery_ram)(std::size_t* size) = nullptr;
    // From now on the close writes no battery file: a frontend keeps the RAM itself.
    void (*battery_file_off)() = nullptr;
    // A cartridge clock's bytes as its battery file ends with them (after the RAM), null with
    // size 0 when there is none. Valid from the open to the close.
    uint8_t* (*clock_ram)(std::size_t* size) = nullptr;
    // What scripts and the trace see of the machine (base/debug.h); null for none.
    const struct MachineDebug* debug = nullptr;
};
