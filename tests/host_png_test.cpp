// The PNG writer on a stream whose writes fail: libpng leaves by longjmp, which must pass
// over no live C++ object (the row buffer once was a std::vector, leaked at every failure).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "host/host.h"

namespace {
long live_allocations = 0;  // operator new minus operator delete, in this program
}

void* operator new(std::size_t n) {
    live_allocations++;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (p) live_allocations--;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    if (p) live_allocations--;
    std::free(p);
}

namespace {

// An unbuffered stream that takes `budget` bytes, then fails every write, as a full disk.
FILE* failing_stream(std::size_t* budget) {
    cookie_io_functions_t io = {};
    io.write = [](void* c, const char*, size_t n) -> ssize_t {
        std::size_t& left = *static_cast<std::size_t*>(c);
        if (left < n) return -1;
        left -= n;
        return ssize_t(n);
    };
    FILE* f = fopencookie(budget, "wb", io);
    if (f) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

TEST(PngWriter, AFailedWriteReturnsFalseAndLeavesNothingAllocated) {
    const int w = 300, h = 200;
    std::vector<uint32_t> rgb(std::size_t(w) * h);
    for (std::size_t i = 0; i < rgb.size(); i++) rgb[i] = uint32_t(i * 2654435761u);  // no run compresses away
    const struct { const char* name; std::size_t budget; bool ok; } cases[] = {
        {"fails at the signature", 0, false},
        {"fails among the rows", 4000, false},
        {"room for all of it", std::size_t(1) << 24, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t budget = c.budget;
        FILE* f = failing_stream(&budget);
        ASSERT_TRUE(f);
        const long before = live_allocations;
        EXPECT_EQ(host_write_png(f, rgb.data(), w, h), c.ok);
        EXPECT_EQ(live_allocations, before);
        std::fclose(f);
    }
}

}  // namespace
