// A packing of bytes that are mostly zero (the rewind ring's differences between snapshots)
// for builds without zstd: a byte c below 128 is followed by c + 1 bytes as they are; c from
// 128 up stands for c - 127 zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Packs len bytes into the start of out (grown as needed; never shrunk) and gives the packed
// length.
std::size_t zero_runs_pack(const uint8_t* src, std::size_t len, std::vector<uint8_t>& out);
// Unpacks exactly `want` bytes; false when the packed bytes do not give that many.
bool zero_runs_unpack(const uint8_t* in, std::size_t n, uint8_t* out, std::size_t want);
