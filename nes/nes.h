// FAMICOM machine operations, as the controller sees them.
#pragma once

#include <string>

int nes_open(const std::string& path);
void nes_run();
void nes_reset();
int nes_load_state();
int nes_save_state();
void nes_close();
