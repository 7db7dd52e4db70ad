#include "base/path.h"

std::string emu_derive_path(const std::string& path, const char* ext) {
    // The extension is looked for in the file name only, so a dot in a folder name
    // never cuts the path; a name without one gets the extension appended.
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

std::string emu_save_folder;

std::string emu_save_path(const std::string& image, const char* ext) {
    const std::string path = emu_derive_path(image, ext);
    if (emu_save_folder.empty()) return path;
    const std::size_t slash = path.find_last_of('/');
    return emu_save_folder + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
}
