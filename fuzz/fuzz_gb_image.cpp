// GAMEBOY cartridges and their battery file: two bytes give the .sav's length (0: none),
// the rest is the image. One frame runs.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh_dir();
    const std::vector<uint8_t> img = fuzz_split_sav(data, size, "game.sav");
    fuzz_run(fuzz_write("game.gb", img), 1);
    return 0;
}
