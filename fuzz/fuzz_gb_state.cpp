// GAMEBOY state files: the input is loaded (key L at frame 1) into a machine running our
// own program, and two more frames run from the loaded state. The input's last byte chooses
// the cartridge (fuzz_gb_state_image).
#include "fuzz/fuzz_support.h"
#include "fuzz/programs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> images[4] = {fuzz_gb_state_image(0), fuzz_gb_state_image(1),
                                                   fuzz_gb_state_image(2), fuzz_gb_state_image(3)};
    const std::vector<uint8_t>& image = images[size ? data[size - 1] & 3 : 0];
    fuzz_fresh_dir();
    const std::string path = fuzz_write("game.gb", image);
    fuzz_write("game.sta", data, size);
    fuzz_run(path, 3, fuzz_write("keys.txt", std::vector<uint8_t>{'1', ' ', '0', ' ', 'L', '\n'}));
    return 0;
}
