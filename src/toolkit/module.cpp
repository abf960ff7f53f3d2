#include "toolkit/module.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "toolkit/paths.h"

namespace kelvary {

namespace {

// A module is looked for once: loaded, it stays; missing, the reason is kept, so a session that
// asks again and again (each drop's sound) writes its line once and does not search each time.
// The loader's own state is process-wide, so the record of what was tried is too.
struct Loaded {
    void* handle = nullptr;
    std::string failure;
};

std::mutex& LoadLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, Loaded>& LoadedModules() {
    static std::map<std::string, Loaded> modules;
    return modules;
}

}  // namespace

std::string ModulePath(const std::string& name) {
    return FolderPart(ProgramFile()) + KELVARY_MODULES_FROM_BIN + "/" + name;
}

Result<void*> ModuleEntry(const std::string& name, const char* symbol) {
    const std::lock_guard lock(LoadLock());
    auto [it, first] = LoadedModules().try_emplace(name);
    Loaded& module = it->second;
    if (first) {
        const std::string path = ModulePath(name);
        module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module.handle == nullptr) {
            const char* why = dlerror();
            module.failure = "Kelvary's module " + path +
                             " cannot be loaded: " + (why != nullptr ? why : "unknown reason");
            std::fprintf(stderr, "kelvary: %s\n", module.failure.c_str());
        }
    }
    if (module.handle == nullptr) return Failure{module.failure};
    dlerror();
    void* entry = dlsym(module.handle, symbol);
    if (entry == nullptr) {
        return Failure{"Kelvary's module " + ModulePath(name) + " has no " + symbol};
    }
    return entry;
}

}  // namespace kelvary
