// File type detection and whatever machine it picks: the first byte chooses the file's
// name (detection looks at its last two letters), the rest is the file. One frame runs.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const NAMES[] = {"file.pce", "file.gb", "file.snd", "file.nes", "file", "FILE.GB"};
    if (size < 1) return 0;
    fuzz_fresh_dir();
    fuzz_run(fuzz_write(NAMES[data[0] % 6], data + 1, size - 1), 1);
    return 0;
}
