/*
 * Finds the window backend, loads it and runs the emulator in it. window_run goes through the
 * folders from module_dirs, takes the first module whose entry matches this build, and opens a
 * Platform from it. That platform is installed around emu_main and then handed back to the module
 * to close.
 */
#include "app/window_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/report.h"
#include "control/emu.h"
#include "host/player.h"
#include "platform/platform.h"
#include "platform/qt/qt_module.h"

// The folder of the running program, from the kernel's link (argv[0] may be a bare name).
static std::string program_dir(const char* argv0) {
    // readlink adds no terminating zero, so the string is built from the returned length.
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p = n > 0 ? std::string(buf, std::size_t(n)) : std::string(argv0 ? argv0 : "");
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// The folders to look in, in order, each once.
static std::vector<std::string> module_dirs(const char* argv0) {
    const std::string here = program_dir(argv0);
    std::vector<std::string> dirs;
    for (const std::string& d : {here, here + "/" TRIEMU_MODULE_RELDIR, std::string(TRIEMU_MODULE_DIR)}) {
        char real[PATH_MAX];
        // Resolved paths make two spellings of one folder equal, so an unusable module there is
        // not tried and reported twice. A folder that can't be resolved keeps its given name.
        const std::string key = realpath(d.c_str(), real) ? std::string(real) : d;
        bool seen = false;
        for (const std::string& e : dirs) seen |= e == key;
        if (!seen) dirs.push_back(key);
    }
    return dirs;
}

int window_run(int argc, char** argv, const std::string& path) {
    const std::vector<std::string> dirs = module_dirs(argc > 0 ? argv[0] : nullptr);
    const QtModuleEntry* entry = nullptr;
    for (const std::string& d : dirs) {
        const std::string file = d + "/" QT_MODULE_FILE_NAME;
        // A folder without the module is passed over silently; only a file that is there but
        // unusable is reported.
        if (access(file.c_str(), F_OK) != 0) continue;
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            emu_report_error("cannot load the window backend %s: %s", file.c_str(), dlerror());
            continue;
        }
        const auto get = reinterpret_cast<QtModuleEntryFunction>(dlsym(handle, QT_MODULE_ENTRY_NAME));
        const QtModuleEntry* e = get ? get() : nullptr;
        // The entry comes from the module, so it is copied to entry only after these checks; a
        // refused module is unloaded and its pointer dropped.
        if (!e || e->interface != QT_MODULE_INTERFACE || std::strcmp(e->version, TRIEMU_VERSION) != 0) {
            emu_report_error("%s belongs to another build of triemu %s", file.c_str(), TRIEMU_VERSION);
            dlclose(handle);
            continue;
        }
        // the module stays loaded until the process ends: Qt keeps state past its application
        entry = e;
        break;
    }
    if (!entry) {
        std::string where;
        // Three folders read "a, b or c", two read "a or b".
        for (std::size_t i = 0; i < dirs.size(); i++)
            where += (i == 0 ? "" : i + 1 == dirs.size() ? " or " : ", ") + dirs[i];
        emu_report_error("no window: no usable " QT_MODULE_FILE_NAME " (the window backend) in %s; "
                         "run with --headless for no window", where.c_str());
        return 2;
    }
    Platform* p = entry->open(argc, argv);
    if (!p) return 2;
    platform_install(p);
    const int result = emu_main(path);
    // Uninstalled before the module closes it, so that the closed platform is no longer the
    // installed one.
    platform_install(nullptr);
    entry->close(p);
    if (result != 0) return 255;
    return player.quit_failures ? 1 : 0;  // --dump-ram or --screenshot not written
}
