// The state stream helpers and the load/save flows around the machines' own blocks.
// Fields are little-endian, tags are bare text; a short read gives all-ones values and
// the next tag check catches the misalignment.
#include "control/state.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/emu.h"
#include "control/file_io.h"
#include "control/report.h"
#include "gb/gb.h"
#include "nes/nes.h"
#include "pce/pce.h"

FILE* state_stream = nullptr;

int state_read_tag(const char* text) {
    char buf[100];
    const std::size_t len = std::strlen(text);
    if (len >= sizeof buf) return -1;
    if (!state_stream || std::fread(buf, 1, len, state_stream) != len) {
        std::printf("  Error in %s\n", text);
        return -1;
    }
    if (std::memcmp(buf, text, len) != 0) {
        std::printf("  Tag Error %s\n", text);
        return -1;
    }
    return 0;
}

static uint32_t read_le(int bytes, uint32_t all_ones) {
    uint8_t b[4];
    if (!state_stream || std::fread(b, 1, std::size_t(bytes), state_stream) != std::size_t(bytes))
        return all_ones;
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | b[i];
    return v;
}

uint8_t state_read_u8() { return uint8_t(read_le(1, 0xFF)); }
uint16_t state_read_u16() { return uint16_t(read_le(2, 0xFFFF)); }
uint32_t state_read_u32() { return read_le(4, 0xFFFFFFFFu); }

int state_read_block(void* dst, std::size_t len) {
    if (!state_stream) return -1;
    return std::fread(dst, 1, len, state_stream) == len ? 0 : -1;
}

static int write_le(uint32_t v, int bytes) {
    uint8_t b[4];
    for (int i = 0; i < bytes; i++) b[i] = uint8_t(v >> (8 * i));
    return state_write_block(b, std::size_t(bytes));
}

int state_write_tag(const char* text) { return state_write_block(text, std::strlen(text)); }
int state_write_u8(uint32_t v) { return write_le(v, 1); }
int state_write_u16(uint32_t v) { return write_le(v, 2); }
int state_write_u32(uint32_t v) { return write_le(v, 4); }

int state_write_block(const void* src, std::size_t len) {
    if (!state_stream) return -1;
    // A failed flush of buffered bytes marks the stream; every later write fails too, so
    // the next checked write (a tag) reports it.
    return std::fwrite(src, 1, len, state_stream) == len && !std::ferror(state_stream) ? 0 : -1;
}

static int machine_load_state() {
    switch (machine_type) {
    case MACHINE_PCE: return pce_load_state();
    case MACHINE_NES: return nes_load_state();
    case MACHINE_GB: return gb_load_state();
    default: return 0;
    }
}

static int machine_save_state() {
    switch (machine_type) {
    case MACHINE_PCE: return pce_save_state();
    case MACHINE_NES: return nes_save_state();
    case MACHINE_GB: return gb_save_state();
    default: return 0;
    }
}

int emu_load_state() {
    std::printf("Load State\n");
    std::printf("  Opening %s\n", state_path.c_str());
    FILE* f = std::fopen(state_path.c_str(), "rb");
    if (!f) {
        std::printf("  ... Failed\n");
        return 0;  // no state file yet: nothing changes
    }
    // Snapshot the machine first: a file that fails a tag part-way must not leave the
    // machine half loaded.
    char* snap = nullptr;
    std::size_t snap_size = 0;
    FILE* mem = open_memstream(&snap, &snap_size);
    bool have_snapshot = false;
    if (mem) {
        state_stream = mem;
        have_snapshot = machine_save_state() == 0;
        std::fclose(mem);
    }
    state_stream = f;
    std::printf("  Reading %s\n", state_path.c_str());
    const int r = machine_load_state();
    if (r != 0) {
        std::printf("  ... Failed\n");
        if (have_snapshot) {
            FILE* back = fmemopen(snap, snap_size, "rb");
            if (back) {
                state_stream = back;
                machine_load_state();
                std::fclose(back);
            }
        }
    }
    std::printf("  Closing %s\n", state_path.c_str());
    std::fclose(f);
    state_stream = nullptr;
    std::free(snap);
    return r;
}

// Only the three machines have a state; sound-log playback and no machine save nothing.
static bool machine_has_state() {
    return machine_type == MACHINE_PCE || machine_type == MACHINE_NES || machine_type == MACHINE_GB;
}

int emu_save_state() {
    std::printf("Save State\n");
    std::printf("  Opening %s\n", state_path.c_str());
    if (!machine_has_state()) {
        // Nothing to write: the file (perhaps the game's own state, beside a played log)
        // is neither emptied nor created.
        std::printf("  Writing %s\n", state_path.c_str());
        std::printf("  Closing %s\n", state_path.c_str());
        return 0;
    }
    // Written beside the old file and renamed over it only when complete, so a failed
    // save keeps the previous state.
    FileReplace file(state_path);
    if (!file.open()) {
        std::printf("  ... Failed\n");
        emu_report_error("cannot write %s: %s", state_path.c_str(), file_error());
        return -1;
    }
    state_stream = file.stream();
    std::printf("  Writing %s\n", state_path.c_str());
    int r = machine_save_state();
    state_stream = nullptr;
    if (r != 0) std::printf("  ... Failed\n");
    std::printf("  Closing %s\n", state_path.c_str());
    if (r == 0 && !file.commit()) {
        std::printf("  ... Failed\n");
        r = -1;
    }
    if (r != 0) {
        emu_report_error("cannot write %s: %s", state_path.c_str(), file_error());
        file.discard();
    }
    return r;
}
