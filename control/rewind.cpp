// The rewind ring. A snapshot is the machine's state stream (the blocks of a state file)
// followed by the CPU's cycle budget in its current slice, which a file does not hold but
// which decides where the next slice ends: with it, a restored snapshot runs on exactly as
// the machine did the first time.
#include "control/rewind.h"

#ifndef TRIEMU_NO_ZSTD
#include <zstd.h>
#else
#include "base/zero_runs.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "control/machine.h"
#include "control/state.h"

namespace {

// A delta is cut in blocks; only those that changed are packed, with a bit per block.
constexpr std::size_t BLOCK = 256;

struct Older {
    std::vector<uint8_t> packed;  // the changed blocks, packed, of (this state XOR the next newer one)
    std::vector<uint8_t> changed; // a bit per BLOCK bytes of the state: that block is in `packed`
    std::size_t size;             // this state's length
    bool delta;                   // false: packed holds the state itself (lengths differed)
};

// The memory an older snapshot takes: its entry in the deque and its two buffers, each
// with the allocator's header and rounding. When the machine changes little, a snapshot
// packs to a few dozen bytes, fewer than this overhead, so the buffers' sizes alone would
// let the heap grow to several times the budget.
constexpr std::size_t ALLOCATION_OVERHEAD = 24;
std::size_t cost(const Older& o) {
    const std::size_t buffers = (o.packed.empty() ? 0 : 1) + (o.changed.empty() ? 0 : 1);
    return sizeof(Older) + o.packed.size() + o.changed.size() + buffers * ALLOCATION_OVERHEAD;
}

// The snapshots held, forgotten whole when another file opens (rewind_clear).
struct RewindRingOpen {
    std::deque<Older> older;      // oldest first
    std::size_t older_bytes = 0;  // what they cost
    bool have_newest = false;     // `newest` holds a snapshot
};
// Nothing of the ring is saved in a state file. What it adds to RewindRingOpen is carried
// over from game to game until rewind_close: the budget, the packer's contexts, and the
// buffers, which grow to a snapshot's size once and are written over after.
struct RewindRing : RewindRingOpen {
    std::size_t budget = 0;
    bool opened = false;
    std::vector<uint8_t> newest;  // the newest snapshot, as written
    std::vector<uint8_t> scratch, work, packing, gathered;
#ifndef TRIEMU_NO_ZSTD
    ZSTD_CCtx* cctx = nullptr;
    ZSTD_DCtx* dctx = nullptr;
#endif
} ring;

#ifndef TRIEMU_NO_ZSTD
// One of zstd's fast levels: the changed blocks are mostly zero after the XOR, which any
// level packs well, and a snapshot of the PC-Engine's 320 KB is taken 15 times a second.
constexpr int PACK_LEVEL = -1;

bool pack_open() {
    ring.cctx = ZSTD_createCCtx();
    ring.dctx = ZSTD_createDCtx();
    if (ring.cctx) ZSTD_CCtx_setParameter(ring.cctx, ZSTD_c_compressionLevel, PACK_LEVEL);
    return ring.cctx && ring.dctx;
}

void pack_close() {
    ZSTD_freeCCtx(ring.cctx);
    ZSTD_freeDCtx(ring.dctx);
    ring.cctx = nullptr;
    ring.dctx = nullptr;
}

// len bytes at src packed into out (which may grow); the packed length, 0 on failure.
std::size_t pack(const uint8_t* src, std::size_t len, std::vector<uint8_t>& out) {
    const std::size_t bound = ZSTD_compressBound(len);
    if (out.size() < bound) out.resize(bound);
    const std::size_t n = ZSTD_compress2(ring.cctx, out.data(), out.size(), src, len);
    return ZSTD_isError(n) ? 0 : n;
}

bool unpack(const std::vector<uint8_t>& in, uint8_t* out, std::size_t want) {
    const std::size_t n = ZSTD_decompressDCtx(ring.dctx, out, want, in.data(), in.size());
    return !ZSTD_isError(n) && n == want;
}
#else
// Without zstd (the web build): the runs of zero bytes that the XOR leaves are counted.
bool pack_open() { return true; }
void pack_close() {}

std::size_t pack(const uint8_t* src, std::size_t len, std::vector<uint8_t>& out) {
    return zero_runs_pack(src, len, out);
}

bool unpack(const std::vector<uint8_t>& in, uint8_t* out, std::size_t want) {
    return zero_runs_unpack(in.data(), in.size(), out, want);
}
#endif

int32_t* cpu_budget() { return emu_machine().cpu_budget; }

// The machine's state into `out` through the memory stream.
int write_state(std::vector<uint8_t>& out) {
    if (out.size() < 65536) out.resize(65536);
    state_stream.memory_out = &out;
    state_stream.memory_pos = 0;
    int r = state_save_machine();
    if (r == 0) {
        const int32_t* b = cpu_budget();
        r = state_write_u32(b ? uint32_t(*b) : 0);
    }
    state_stream.memory_out = nullptr;
    out.resize(state_stream.memory_pos);
    return r;
}

int read_state(const std::vector<uint8_t>& in) {
    state_stream.memory_in = in.data();
    state_stream.memory_left = in.size();
    const int r = state_load_machine();
    const uint32_t b = state_read_u32();
    state_stream.memory_in = nullptr;
    state_stream.memory_left = 0;
    if (int32_t* cb = cpu_budget(); r == 0 && cb) *cb = int32_t(b);
    return r;
}

// a ^= b over n bytes, eight at a time
void xor_bytes(uint8_t* a, const uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(a + i, &x, 8);
    }
    for (; i < n; i++) a[i] ^= b[i];
}

// The blocks where a and b (of one length) differ, as their XOR, to the start of `out`, and
// a bit for each in `changed`. Returns the bytes written (out keeps its larger size, so
// that growing it again clears nothing).
std::size_t gather_changes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::vector<uint8_t>& changed,
                           std::vector<uint8_t>& out) {
    const std::size_t n = a.size(), blocks = (n + BLOCK - 1) / BLOCK;
    changed.assign((blocks + 7) / 8, 0);
    if (out.size() < n) out.resize(n);
    std::size_t used = 0;
    for (std::size_t k = 0; k < blocks; k++) {
        const std::size_t at = k * BLOCK, len = std::min(BLOCK, n - at);
        if (std::memcmp(a.data() + at, b.data() + at, len) == 0) continue;
        std::memcpy(out.data() + used, a.data() + at, len);
        xor_bytes(out.data() + used, b.data() + at, len);
        used += len;
        changed[k / 8] |= uint8_t(1u << (k % 8));
    }
    return used;
}

// Applies what gather_changes made to a (one of its two states), giving the other.
void apply_changes(std::vector<uint8_t>& a, const std::vector<uint8_t>& changed, const uint8_t* in) {
    const std::size_t n = a.size();
    for (std::size_t at = 0, k = 0; at < n; at += BLOCK, k++) {
        if (!(changed[k / 8] & (1u << (k % 8)))) continue;
        const std::size_t len = std::min(BLOCK, n - at);
        xor_bytes(a.data() + at, in, len);
        in += len;
    }
}

// The bytes gather_changes kept for a state of n bytes.
std::size_t changed_bytes(const std::vector<uint8_t>& changed, std::size_t n) {
    std::size_t used = 0;
    for (std::size_t at = 0, k = 0; at < n; at += BLOCK, k++)
        if (changed[k / 8] & (1u << (k % 8))) used += std::min(BLOCK, n - at);
    return used;
}

void drop_oldest() {
    ring.older_bytes -= cost(ring.older.front());
    ring.older.pop_front();
}

}  // namespace

int rewind_open(std::size_t bytes) {
    rewind_close();
    if (!pack_open()) {
        rewind_close();
        return -1;
    }
    ring.opened = true;
    ring.budget = bytes;
    return 0;
}

void rewind_close() {
    pack_close();
    ring = RewindRing{};
}

void rewind_clear() { static_cast<RewindRingOpen&>(ring) = RewindRingOpen{}; }

int rewind_push() {
    if (!ring.opened) return -1;
    if (write_state(ring.work) != 0) return -1;
    if (ring.have_newest) {
        // the previous newest becomes the first older one: its difference from this one
        Older o;
        o.size = ring.newest.size();
        o.delta = ring.newest.size() == ring.work.size();
        const uint8_t* src = ring.newest.data();
        std::size_t len = ring.newest.size();
        if (o.delta) {
            len = gather_changes(ring.newest, ring.work, o.changed, ring.gathered);
            src = ring.gathered.data();
        }
        // packed into a buffer kept between pushes, then copied at its own size
        const std::size_t n = pack(src, len, ring.packing);
        if (n == 0 && len != 0) return -1;
        o.packed.assign(ring.packing.begin(), ring.packing.begin() + std::ptrdiff_t(n));
        ring.older_bytes += cost(o);
        ring.older.push_back(std::move(o));
    }
    ring.newest.swap(ring.work);
    ring.have_newest = true;
    while (!ring.older.empty() && rewind_memory() > ring.budget) drop_oldest();
    return 0;
}

int rewind_step() {
    if (!ring.have_newest) return -1;
    if (read_state(ring.newest) != 0) return -1;
    if (ring.older.empty()) {
        ring.have_newest = false;
        return 0;
    }
    // rebuild the one before it: its difference applied to the newest
    Older& o = ring.older.back();
    const std::size_t want = o.delta ? changed_bytes(o.changed, o.size) : o.size;
    ring.scratch.resize(want);
    if (!unpack(o.packed, ring.scratch.data(), want)) return -1;
    if (o.delta)
        apply_changes(ring.newest, o.changed, ring.scratch.data());
    else
        ring.newest.swap(ring.scratch);
    ring.older_bytes -= cost(o);
    ring.older.pop_back();
    return 0;
}

std::size_t rewind_count() { return ring.older.size() + (ring.have_newest ? 1 : 0); }
std::size_t rewind_memory() { return ring.older_bytes + (ring.have_newest ? ring.newest.size() : 0); }
