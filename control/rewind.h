// The rewind ring: the running machine's whole state, written to memory every few frames
// through the same stream as a state file, kept for the last minutes of play. The newest
// snapshot is held as it is; each older one as its difference from the one after it (XOR),
// of which only the 256-byte blocks that changed are kept, compressed (with zstd; in the web
// build, which goes without it, by counting the runs of zero bytes), so that a
// game that changes little between snapshots costs little.
// When the ring is over its memory budget the oldest snapshots are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int REWIND_INTERVAL = 4;                         // emulated frames between snapshots
constexpr std::size_t REWIND_BUDGET = 32u * 1024 * 1024;   // bytes for the whole ring

// Sets up an empty ring holding at most `budget` bytes. 0, or -1 when zstd's contexts
// cannot be had.
int rewind_open(std::size_t budget = REWIND_BUDGET);
void rewind_close();
// Forgets every snapshot (another file was opened).
void rewind_clear();
// Writes the current machine's state as the newest snapshot. Called between two runs.
// 0, or -1 when the machine's save failed (the ring is then unchanged).
int rewind_push();
// Restores the newest snapshot and removes it, so the next step goes further back.
// 0, or -1 when the ring is empty or the snapshot fails to load.
int rewind_step();

std::size_t rewind_count();    // snapshots held
std::size_t rewind_memory();   // bytes they take: the older ones packed, with their bookkeeping, and the newest
