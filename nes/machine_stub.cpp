// The FAMICOM is not built yet: opening one of its images reports that and fails, as a
// machine whose open fails does. To be replaced by the FAMICOM machine.
#include "nes/nes.h"

#include <cstdio>

int nes_open(const std::string&) {
    std::printf("  FAMICOM images are not supported yet\n");
    return -1;
}
void nes_run() {}
void nes_reset() {}
int nes_load_state() { return 0; }
int nes_save_state() { return 0; }
void nes_close() {}
