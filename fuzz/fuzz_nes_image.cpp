// iNES images and their battery file: two bytes give the .sav's length (0: none), the rest
// is the image, whose magic is kept so that detection picks the FAMICOM. One frame runs.
#include <algorithm>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh_dir();
    std::vector<uint8_t> img = fuzz_split_sav(data, size, "game.sav");
    if (img.size() >= 4) std::copy_n("NES\x1A", 4, img.begin());
    fuzz_run(fuzz_write("game.nes", img), 1);
    return 0;
}
