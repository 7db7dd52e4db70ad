// The state stream helpers and the load/save flows around the machines' own blocks.
// Fields are little-endian, tags are bare text; a short read gives all-ones values and
// the next tag check catches the misalignment.
#include "control/state.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/emu.h"
#include "control/file_io.h"
#include "control/machine.h"
#include "control/report.h"

FILE* state_stream = nullptr;
std::vector<uint8_t>* state_memory_out = nullptr;
std::size_t state_memory_pos = 0;
const uint8_t* state_memory_in = nullptr;
std::size_t state_memory_left = 0;

// The next `len` bytes into `dst`: from memory when a memory stream is set, else the file.
static bool read_bytes(void* dst, std::size_t len) {
    if (state_memory_in) {
        if (state_memory_left < len) {
            state_memory_left = 0;
            return false;
        }
        std::memcpy(dst, state_memory_in, len);
        state_memory_in += len;
        state_memory_left -= len;
        return true;
    }
    return state_stream && std::fread(dst, 1, len, state_stream) == len;
}

int state_read_tag(const char* text) {
    char buf[100];
    const std::size_t len = std::strlen(text);
    if (len >= sizeof buf) return -1;
    if (!read_bytes(buf, len)) {
        std::printf("  Error in %s\n", text);
        return -1;
    }
    if (std::memcmp(buf, text, len) != 0) {
        std::printf("  Tag Error %s\n", text);
        return -1;
    }
    return 0;
}

uint32_t state_read_field(int bytes, uint32_t all_ones) {
    uint8_t b[4];
    if (!read_bytes(b, std::size_t(bytes))) return all_ones;
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | b[i];
    return v;
}

int state_read_block(void* dst, std::size_t len) { return read_bytes(dst, len) ? 0 : -1; }

int state_write_field(uint32_t v, int bytes) {
    uint8_t b[4];
    for (int i = 0; i < bytes; i++) b[i] = uint8_t(v >> (8 * i));
    return state_write_block(b, std::size_t(bytes));
}

int state_write_tag(const char* text) { return state_write_block(text, std::strlen(text)); }

int state_write_block(const void* src, std::size_t len) {
    if (std::vector<uint8_t>* out = state_memory_out) {
        if (out->size() - state_memory_pos < len) out->resize(std::max(out->size() * 2, state_memory_pos + len));
        std::memcpy(out->data() + state_memory_pos, src, len);
        state_memory_pos += len;
        return 0;
    }
    if (!state_stream) return -1;
    // A failed flush of buffered bytes marks the stream; every later write fails too, so
    // the next checked write (a tag) reports it.
    return std::fwrite(src, 1, len, state_stream) == len && !std::ferror(state_stream) ? 0 : -1;
}

int state_load_machine() {
    const auto load = emu_machine().load_state;
    return load ? load() : 0;
}

int state_save_machine() {
    const auto save = emu_machine().save_state;
    return save ? save() : 0;
}

int emu_load_state() {
    std::printf("Load State\n");
    std::printf("  Opening %s\n", state_path.c_str());
    FILE* f = file_open_read(state_path);
    if (!f) {
        // No state file yet changes nothing; neither does one that cannot be read (a folder,
        // a named pipe, which would block the open), but that says why.
        std::printf("  ... Failed\n");
        if (!file_missing()) emu_report_error("cannot read %s: %s", state_path.c_str(), file_error());
        return 0;
    }
    // Snapshot the machine first: a file that fails a tag part-way must not leave the
    // machine half loaded.
    char* snap = nullptr;
    std::size_t snap_size = 0;
    FILE* mem = open_memstream(&snap, &snap_size);
    bool have_snapshot = false;
    if (mem) {
        state_stream = mem;
        have_snapshot = state_save_machine() == 0;
        std::fclose(mem);
    }
    state_stream = f;
    std::printf("  Reading %s\n", state_path.c_str());
    const int r = state_load_machine();
    if (r != 0) {
        std::printf("  ... Failed\n");
        if (have_snapshot) {
            FILE* back = fmemopen(snap, snap_size, "rb");
            if (back) {
                state_stream = back;
                state_load_machine();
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
static bool machine_has_state() { return emu_machine().save_state != nullptr; }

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
    int r = state_save_machine();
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
