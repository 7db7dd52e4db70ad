// Paths of the files beside an image: its state, sound log and battery RAM.
#pragma once

#include <string>

// `path` with the extension of its file name replaced by `ext` (".sta"); appended when
// the file name has none.
std::string emu_derive_path(const std::string& path, const char* ext);
// The files a machine keeps beside its image (state, battery, sound log): emu_derive_path,
// moved into emu_save_folder when that is set (an input replay's private folder).
extern std::string emu_save_folder;
std::string emu_save_path(const std::string& image, const char* ext);
