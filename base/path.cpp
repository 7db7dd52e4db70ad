#include "base/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/file_io.h"

std::string emu_derive_path(const std::string& path, const char* ext) {
    // The extension is looked for in the file name only, so a dot in a folder name
    // never cuts the path; a name without one gets the extension appended.
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

// The image the kept files are named after: the zip for a copy of its member.
static const std::string& named_image(const std::string& image) {
    const SavePaths& paths = file_io.save_paths;
    return !paths.archive_member.empty() && image == paths.archive_member ? paths.archive_path : image;
}

static std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

static std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

static bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A read-only disk or a folder of someone else's; access() also answers for a read-only mount.
static bool writable(const std::string& folder) { return access(folder.c_str(), W_OK) == 0; }

// Makes the folder and its parents (0700: the player's own files).
static void make_folders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); at++)
        if (at == folder.size() || folder[at] == '/') mkdir(folder.substr(0, at).c_str(), 0700);
}

std::string emu_data_folder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/triemu";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/triemu";
    return "";
}

std::string emu_data_path(const std::string& image, const char* ext) {
    const std::string folder = emu_data_folder();
    if (folder.empty()) return "";
    uint32_t h = 2166136261u;  // FNV-1a over the whole path
    for (unsigned char c : image) h = (h ^ c) * 16777619u;
    char hex[10];
    std::snprintf(hex, sizeof hex, "-%08x", unsigned(h));
    return folder + "/" + name_of(emu_derive_path(image, "")) + hex + ext;
}

std::string emu_save_path(const std::string& opened, const char* ext) {
    const std::string& image = named_image(opened);
    const std::string path = emu_derive_path(image, ext);
    if (!file_io.save_paths.folder.empty()) return file_io.save_paths.folder + "/" + name_of(path);
    if (exists(path)) return path;
    const std::string data = emu_data_path(image, ext);
    if (data.empty()) return path;
    if (exists(data)) return data;
    if (writable(folder_of(path))) return path;
    make_folders(emu_data_folder());
    return data;
}

std::string emu_save_base(const std::string& opened) {
    const std::string& image = named_image(opened);
    const std::string base = emu_derive_path(image, "");
    if (!file_io.save_paths.folder.empty() || writable(folder_of(base))) return base;
    const std::string data = emu_data_path(image, "");
    if (data.empty()) return base;
    make_folders(emu_data_folder());
    return data;
}

std::string emu_shown_path(const std::string& path) {
    const std::string folder = emu_data_folder();
    if (folder.empty() || path.compare(0, folder.size() + 1, folder + "/") != 0) return name_of(path);
    const char* home = std::getenv("HOME");
    const std::string h = home && home[0] == '/' ? home : "";
    if (!h.empty() && path.compare(0, h.size() + 1, h + "/") == 0) return "~" + path.substr(h.size());
    return path;
}
