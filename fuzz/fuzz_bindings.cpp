// Key bindings (input.conf): the file read and parsed, then every key and button looked up
// and the F1 rows built from what it bound.
#include "fuzz/fuzz_support.h"
#include "host/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh_dir();
    bindings_load(fuzz_write("input.conf", data, size));
    int sum = 0;
    for (int vk = 0; vk < 256; vk++) sum += bindings_key(vk);
    for (int pad = 0; pad < 2; pad++)
        for (int b = 0; b < PAD_BUTTON_COUNT; b++) sum += host_button_bits(pad, b);
    sum += int(host_keys_text().size());
    bindings_reset();
    return sum < 0;
}
