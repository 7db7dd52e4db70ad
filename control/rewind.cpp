// The rewind ring. A snapshot is the machine's state stream (the blocks of a state file)
// followed by the CPU's cycle budget in its current slice, which a file does not hold but
// which decides where the next slice ends: with it, a restored snapshot runs on exactly as
// the machine did the first time.
#include "control/rewind.h"

#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "control/machine.h"
#include "control/state.h"

namespace {

struct Older {
    std::vector<uint8_t> packed;  // zstd frame of (this state XOR the next newer one)
    std::size_t size;             // this state's length
    bool delta;                   // false: packed holds the state itself (lengths differed)
};

std::size_t budget = 0;
ZSTD_CCtx* cctx = nullptr;
ZSTD_DCtx* dctx = nullptr;
std::deque<Older> older;          // oldest first
std::vector<uint8_t> newest;      // the newest snapshot, as written
bool have_newest = false;
std::size_t older_bytes = 0;
std::vector<uint8_t> scratch, work, packing;

// One of zstd's fast levels: snapshots are mostly zero after the XOR, which any level packs
// well. Against level 1, -1 halves the time of a PC-Engine snapshot for a seventh more memory.
constexpr int PACK_LEVEL = -1;

int32_t* cpu_budget() { return emu_machine().cpu_budget; }

// The machine's state into `out` through the memory stream.
int write_state(std::vector<uint8_t>& out) {
    if (out.size() < 65536) out.resize(65536);
    state_memory_out = &out;
    state_memory_pos = 0;
    int r = state_save_machine();
    if (r == 0) {
        const int32_t* b = cpu_budget();
        r = state_write_u32(b ? uint32_t(*b) : 0);
    }
    state_memory_out = nullptr;
    out.resize(state_memory_pos);
    return r;
}

int read_state(const std::vector<uint8_t>& in) {
    state_memory_in = in.data();
    state_memory_left = in.size();
    const int r = state_load_machine();
    const uint32_t b = state_read_u32();
    state_memory_in = nullptr;
    state_memory_left = 0;
    if (int32_t* cb = cpu_budget(); r == 0 && cb) *cb = int32_t(b);
    return r;
}

// a ^= b over a's length (b is at least as long), eight bytes at a time
void xor_into(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const std::size_t n = a.size(), words = n / 8;
    uint8_t* p = a.data();
    const uint8_t* q = b.data();
    for (std::size_t i = 0; i < words; i++) {
        uint64_t x, y;
        std::memcpy(&x, p + i * 8, 8);
        std::memcpy(&y, q + i * 8, 8);
        x ^= y;
        std::memcpy(p + i * 8, &x, 8);
    }
    for (std::size_t i = words * 8; i < n; i++) p[i] ^= q[i];
}

void drop_oldest() {
    older_bytes -= older.front().packed.size();
    older.pop_front();
}

}  // namespace

int rewind_open(std::size_t bytes) {
    rewind_close();
    cctx = ZSTD_createCCtx();
    dctx = ZSTD_createDCtx();
    if (!cctx || !dctx) {
        rewind_close();
        return -1;
    }
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, PACK_LEVEL);
    budget = bytes;
    return 0;
}

void rewind_close() {
    rewind_clear();
    ZSTD_freeCCtx(cctx);
    ZSTD_freeDCtx(dctx);
    cctx = nullptr;
    dctx = nullptr;
    std::vector<uint8_t>().swap(newest);
    std::vector<uint8_t>().swap(scratch);
    std::vector<uint8_t>().swap(work);
    std::vector<uint8_t>().swap(packing);
}

void rewind_clear() {
    older.clear();
    older_bytes = 0;
    have_newest = false;
}

int rewind_push() {
    if (!cctx) return -1;
    if (write_state(work) != 0) return -1;
    if (have_newest) {
        // the previous newest becomes the first older one: its difference from this one
        Older o;
        o.size = newest.size();
        o.delta = newest.size() == work.size();
        if (o.delta) xor_into(newest, work);
        // packed into a buffer kept between pushes, then copied at its own size
        const std::size_t bound = ZSTD_compressBound(newest.size());
        if (packing.size() < bound) packing.resize(bound);
        const std::size_t n = ZSTD_compress2(cctx, packing.data(), packing.size(), newest.data(), newest.size());
        if (ZSTD_isError(n)) {
            if (o.delta) xor_into(newest, work);  // the newest as it was
            return -1;
        }
        o.packed.assign(packing.begin(), packing.begin() + std::ptrdiff_t(n));
        older_bytes += n;
        older.push_back(std::move(o));
    }
    newest.swap(work);
    have_newest = true;
    while (!older.empty() && rewind_memory() > budget) drop_oldest();
    return 0;
}

int rewind_step() {
    if (!have_newest) return -1;
    if (read_state(newest) != 0) return -1;
    if (older.empty()) {
        have_newest = false;
        return 0;
    }
    // rebuild the one before it: its difference applied to the newest
    Older& o = older.back();
    scratch.resize(o.size);
    const std::size_t n = ZSTD_decompressDCtx(dctx, scratch.data(), scratch.size(), o.packed.data(), o.packed.size());
    if (ZSTD_isError(n) || n != o.size) return -1;
    if (o.delta)
        xor_into(newest, scratch);
    else
        newest.swap(scratch);
    older_bytes -= o.packed.size();
    older.pop_back();
    return 0;
}

std::size_t rewind_count() { return older.size() + (have_newest ? 1 : 0); }
std::size_t rewind_memory() { return older_bytes + (have_newest ? newest.size() : 0); }
