// The GAMEBOY is not built yet: opening one of its images reports that and fails, as a
// machine whose open fails does. To be replaced by the GAMEBOY machine.
#include "gb/gb.h"

#include <cstdio>

int gb_open(const std::string&) {
    std::printf("  GAMEBOY images are not supported yet\n");
    return -1;
}
void gb_run() {}
void gb_reset() {}
int gb_load_state() { return 0; }
int gb_save_state() { return 0; }
void gb_close() {}
