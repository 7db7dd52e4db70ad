// Symbol files: ld65 debug files, RGBDS and plain lists, GBDK .noi, each read into a table
// that is then asked for names by address and by name, and used by the disassemblers.
#include <string>
#include <string_view>

#include "base/symbols.h"
#include "cpu65/disasm.h"
#include "gb/disasm.h"

static const char* name_at(const void* ctx, uint16_t a) {
    return static_cast<const SymbolTable*>(ctx)->name_at(a, a >> 13);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SymbolTable t;
    std::string error;
    if (!t.read_text(text, &error)) return 0;
    t.resolve_offsets([](int64_t off) { return int(off / 0x2000); });
    const DisasmNames names{name_at, &t};
    char out[64];
    for (const Symbol& s : t.all()) {
        if (t.find(s.name) == nullptr) __builtin_trap();
        uint8_t bytes[DISASM65_MAX_BYTES] = {0xAD, uint8_t(s.address), uint8_t(s.address >> 8), 0, 0, 0, 0};
        disasm65(Cpu65::HUC6280, bytes, s.address, names, out, sizeof out);
        bytes[0] = 0xCD;
        gb_disasm(bytes, s.address, names, out, sizeof out);
    }
    return 0;
}
