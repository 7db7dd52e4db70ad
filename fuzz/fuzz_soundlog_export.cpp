// Sound-log export, both kinds: the input follows the log's tag. A short log renders to a
// WAV of its own length (at most about 100 frames); a longer one renders a fixed quarter
// second, so no input takes long. Then the VGM.
#include "control/soundlog_export.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = fuzz_fresh_dir();
    std::vector<uint8_t> log(FUZZ_SOUNDLOG_TAG, FUZZ_SOUNDLOG_TAG + 16);
    log.insert(log.end(), data, data + size);
    const std::string path = fuzz_write("music.snd", log);
    soundlog_export_wav(path, dir + "/music.wav", size <= 300 ? -1 : 0.25);
    soundlog_export_vgm(path, dir + "/music.vgm");
    return 0;
}
