// The entry of libtriemu_qt.so: the one symbol the module exports.
#include "platform/qt/qt_module.h"

#include "platform/qt/qt_platform.h"

extern "C" __attribute__((visibility("default"))) const QtModuleEntry* triemu_qt_module_entry() {
    static const QtModuleEntry entry = {QT_MODULE_INTERFACE, TRIEMU_VERSION, qt_platform_open, qt_platform_close};
    return &entry;
}
