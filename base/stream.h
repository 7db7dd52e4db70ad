// The tagged state stream: little-endian fields and bare-text tags on one open file or a
// buffer in memory. State files, snapshots, the rewind ring and sound-log heads all use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Where the fields go: one open file, or a buffer in memory (the rewind ring, the libretro
// core's states) used in place of the file while it is set. Nothing here is saved, and no
// open resets it: each load or save sets what it uses and puts it back after.
struct StateStream {
    FILE* file = nullptr;
    // Writes go to *memory_out at memory_pos (the vector grows as needed; its size past the
    // position means nothing); reads take from memory_in, of which memory_left bytes remain.
    std::vector<uint8_t>* memory_out = nullptr;
    std::size_t memory_pos = 0;
    const uint8_t* memory_in = nullptr;
    std::size_t memory_left = 0;
    // Set by any read that found fewer bytes than it asked for (a field then reads all
    // ones); state_load_blocks clears it and fails the block after which it is set.
    bool short_read = false;
};
extern StateStream state_stream;

// A little-endian field of `bytes` bytes from or to the stream; the readers give
// `all_ones` when it is short. The field helpers below take a memory stream inline and call
// these otherwise.
uint32_t state_read_field(int bytes, uint32_t all_ones);
int state_write_field(uint32_t v, int bytes);

inline uint32_t state_memory_read(int bytes, uint32_t all_ones) {
    StateStream& s = state_stream;
    if (!s.memory_in || s.memory_left < std::size_t(bytes)) return state_read_field(bytes, all_ones);
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | s.memory_in[i];
    s.memory_in += bytes;
    s.memory_left -= std::size_t(bytes);
    return v;
}

inline int state_memory_write(uint32_t v, int bytes) {
    StateStream& s = state_stream;
    std::vector<uint8_t>* out = s.memory_out;
    if (!out || out->size() - s.memory_pos < std::size_t(bytes)) return state_write_field(v, bytes);
    uint8_t* p = out->data() + s.memory_pos;
    for (int i = 0; i < bytes; i++) p[i] = uint8_t(v >> (8 * i));
    s.memory_pos += std::size_t(bytes);
    return 0;
}

int state_read_tag(const char* text);     // 0 on a match; prints "  Error in"/"  Tag Error"
// True when the stream being read has no byte left: a block appended to a machine's
// list after others is absent from the files written before it.
bool state_read_at_end();
inline uint8_t state_read_u8() { return uint8_t(state_memory_read(1, 0xFF)); }          // 0xFF when short
inline uint16_t state_read_u16() { return uint16_t(state_memory_read(2, 0xFFFF)); }     // 0xFFFF when short
inline uint32_t state_read_u32() { return state_memory_read(4, 0xFFFFFFFFu); }          // 0xFFFFFFFF when short
int state_read_block(void* dst, std::size_t len);
int state_write_tag(const char* text);
inline int state_write_u8(uint32_t v) { return state_memory_write(v, 1); }
inline int state_write_u16(uint32_t v) { return state_memory_write(v, 2); }
inline int state_write_u32(uint32_t v) { return state_memory_write(v, 4); }
int state_write_block(const void* src, std::size_t len);

// One walk over a block's fields for both directions. A chip writes its block once, as a
// function template over S = StateLoad or StateSave: loading reads each field into its
// variable through the helpers above, saving writes it, so both take the same fields in the
// same order. Values a load must rebuild or bring into range go under `if (S::loading)`.
template <bool Loading>
struct StateIo {
    static constexpr bool loading = Loading;

    static int tag(const char* text) { return Loading ? state_read_tag(text) : state_write_tag(text); }
    // Fields of 1, 2 and 4 bytes; signed values as their two's-complement bits, and a
    // short read stores all ones as the readers give them.
    template <class T> static void u8(T& v) {
        if constexpr (Loading) v = T(state_read_u8());
        else state_write_u8(uint32_t(v));
    }
    template <class T> static void u16(T& v) {
        if constexpr (Loading) v = T(state_read_u16());
        else state_write_u16(uint32_t(v));
    }
    template <class T> static void u32(T& v) {
        if constexpr (Loading) v = T(state_read_u32());
        else state_write_u32(uint32_t(v));
    }
    // The bytes as they are in memory.
    static int block(void* p, std::size_t len) {
        if constexpr (Loading) return state_read_block(p, len);
        else return state_write_block(p, len);
    }
};
using StateLoad = StateIo<true>;
using StateSave = StateIo<false>;

// One block of a machine's state file: its tag, and the chip's own load and save, which
// read or write that tag first. A machine's list ends with a null tag.
struct StateBlock {
    const char* tag;
    int (*load)();
    int (*save)();
    // Null: the block is always in the file; otherwise whether it is for the machine as it is
    // open (a cartridge's own registers), when load and save pass over it.
    bool (*present)() = nullptr;
};
// Each block of the list in order; -1 at the first that fails, or that read past the end
// of the stream ("  Error in <tag>"), 0 when all pass.
int state_load_blocks(const StateBlock* blocks);
int state_save_blocks(const StateBlock* blocks);
// A machine's load state and save state: those two over its list, once for all machines
// (pce.h: pce_load_state = state_load_list<pce_state_blocks>).
template <const StateBlock* Blocks> int state_load_list() { return state_load_blocks(Blocks); }
template <const StateBlock* Blocks> int state_save_list() { return state_save_blocks(Blocks); }
