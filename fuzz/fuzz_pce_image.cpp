// HuCard images: the loader (raw banks or a 512-byte header), then a frame of the card.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh_dir();
    fuzz_run(fuzz_write("game.pce", data, size), 1);
    return 0;
}
