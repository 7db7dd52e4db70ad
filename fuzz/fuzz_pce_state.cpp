// PC-Engine state files: the input is loaded (key L at frame 1) into a machine running our
// own program, and two more frames run from the loaded state.
#include "fuzz/fuzz_support.h"
#include "fuzz/programs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> image = fuzz_pce_state_image();
    fuzz_fresh_dir();
    const std::string path = fuzz_write("game.pce", image);
    fuzz_write("game.sta", data, size);
    fuzz_run(path, 3, fuzz_write("keys.txt", std::vector<uint8_t>{'1', ' ', '0', ' ', 'L', '\n'}));
    return 0;
}
