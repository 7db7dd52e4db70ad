// The window backend as a module loaded at run time (libtriemu_qt.so). The module exports one
// C function, QT_MODULE_ENTRY_NAME, returning this table. It binds to the core in the program
// that loads it, so it only fits the build of triemu it was built with: the program checks
// `interface` and `version` before using anything else.
#pragma once

class Platform;

#define QT_MODULE_FILE_NAME "libtriemu_qt.so"
#define QT_MODULE_ENTRY_NAME "triemu_qt_module_entry"
constexpr int QT_MODULE_INTERFACE = 1;

struct QtModuleEntry {
    int interface;        // QT_MODULE_INTERFACE of the module's build
    const char* version;  // the program version of the module's build
    // Creates the application and the desktop platform; null when no window can be had.
    // argc and argv must stay valid until close.
    Platform* (*open)(int argc, char** argv);
    // Destroys what open made.
    void (*close)(Platform* p);
};

using QtModuleEntryFunction = const QtModuleEntry* (*)();
