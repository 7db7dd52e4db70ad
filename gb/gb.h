// GAMEBOY machine operations, as the controller sees them.
#pragma once

#include <string>

int gb_open(const std::string& path);
void gb_run();
void gb_reset();
int gb_load_state();
int gb_save_state();
void gb_close();
