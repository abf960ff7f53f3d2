#pragma once
// Kelvary's own modules: shared objects installed beside the program (KELVARY_MODULES_FROM_BIN,
// relative to the folder of the executable, fixed when it is built) that carry what a session
// may never need, so start-up neither maps nor relocates their libraries. Each is loaded the
// first time it is asked for and stays loaded.

#include <string>

#include "base/result.h"

namespace kelvary {

// The full path of a module file by its name ("http.so"), next to the running program.
std::string ModulePath(const std::string& name);

// The entry point `symbol` of the module `name`, loaded now if it is not yet. A module that is
// missing or cannot be loaded is a failure naming its file and the loader's reason; it is also
// written once on standard error, since the feature it serves then fails quietly.
Result<void*> ModuleEntry(const std::string& name, const char* symbol);

// The table of the module `name`: its entry point `symbol` is a function that takes nothing and
// returns it.
template <class Table>
Result<const Table*> ModuleTable(const std::string& name, const char* symbol) {
    const Result<void*> entry = ModuleEntry(name, symbol);
    if (!entry.ok()) return Failure{entry.reason()};
    using Getter = const Table* (*)();
    return reinterpret_cast<Getter>(entry.value())();
}

}  // namespace kelvary
