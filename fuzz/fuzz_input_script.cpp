// Input scripts: the parser, then, for a script it accepts, six frames of one of our
// programs driven by it (pad bits, and keys that save, load, record, reset and quit).
// The input's length picks the machine.
#include "fuzz/fuzz_support.h"
#include "fuzz/programs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> images[3] = {fuzz_pce_state_image(), fuzz_nes_program(1, 2, false, false, true),
                                                   fuzz_gb_program(3, 2, 3)};
    static const char* const NAMES[3] = {"game.pce", "game.nes", "game.gb"};
    fuzz_fresh_dir();
    const std::string script = fuzz_write("keys.txt", data, size);
    const std::string image = fuzz_write(NAMES[size % 3], images[size % 3]);
    fuzz_run(image, 6, script);
    return 0;
}
