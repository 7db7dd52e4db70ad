// Sound-log playback: the input follows the log's tag (machine code, sound-state block,
// records); the log is opened as machine type 4 and three frames play.
#include <cstring>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh_dir();
    std::vector<uint8_t> log(FUZZ_SOUNDLOG_TAG, FUZZ_SOUNDLOG_TAG + 16);
    log.insert(log.end(), data, data + size);
    fuzz_run(fuzz_write("music.snd", log), 3);
    return 0;
}
