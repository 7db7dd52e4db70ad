// The state stream helpers. Fields are little-endian, tags are bare text; a short read
// gives all-ones values and is recorded, so a load can tell that a block was cut.
#include "base/stream.h"

#include <algorithm>
#include <cstring>

StateStream state_stream;

// The next `len` bytes into `dst`: from memory when a memory stream is set, else the file.
static bool read_bytes(void* dst, std::size_t len) {
    StateStream& s = state_stream;
    if (s.memory_in) {
        if (s.memory_left < len) {
            s.memory_left = 0;
            s.short_read = true;
            return false;
        }
        std::memcpy(dst, s.memory_in, len);
        s.memory_in += len;
        s.memory_left -= len;
        return true;
    }
    if (s.file && std::fread(dst, 1, len, s.file) == len) return true;
    s.short_read = true;
    return false;
}

bool state_read_at_end() {
    const StateStream& s = state_stream;
    if (s.memory_in) return s.memory_left == 0;
    if (!s.file) return true;
    const int c = std::fgetc(s.file);
    if (c == EOF) return true;
    std::ungetc(c, s.file);
    return false;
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
    StateStream& s = state_stream;
    if (std::vector<uint8_t>* out = s.memory_out) {
        if (out->size() - s.memory_pos < len) out->resize(std::max(out->size() * 2, s.memory_pos + len));
        std::memcpy(out->data() + s.memory_pos, src, len);
        s.memory_pos += len;
        return 0;
    }
    if (!s.file) return -1;
    // A failed flush of buffered bytes marks the stream; every later write fails too, so
    // the next checked write (a tag) reports it.
    return std::fwrite(src, 1, len, s.file) == len && !std::ferror(s.file) ? 0 : -1;
}

int state_load_blocks(const StateBlock* blocks) {
    // A file cut inside the last block has no tag after it to catch the misalignment: a
    // block whose fields did not all arrive fails like a cut tag.
    state_stream.short_read = false;
    for (const StateBlock* b = blocks; b->tag; b++) {
        if (b->present && !b->present()) continue;
        if (b->load() != 0) return -1;
        if (state_stream.short_read) {
            std::printf("  Error in %s\n", b->tag);
            return -1;
        }
    }
    return 0;
}

int state_save_blocks(const StateBlock* blocks) {
    for (const StateBlock* b = blocks; b->tag; b++)
        if ((!b->present || b->present()) && b->save() != 0) return -1;
    return 0;
}
