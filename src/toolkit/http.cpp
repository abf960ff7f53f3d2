/*
 * Both calls fetch a function table from the HTTP module and forward through it, so no libcurl
 * call is made here. While the module cannot be loaded, a redirect is refused and a GET returns
 * nothing.
 */
#include "toolkit/http.h"

#include "toolkit/http_module.h"
#include "toolkit/module.h"

namespace kelvary {

namespace {

// Loaded at the first request: most sessions never check for an update.
const HttpModule* Module() {
    const Result<const HttpModule*> module =
        ModuleTable<HttpModule>(kHttpModuleFile, kHttpModuleEntry);
    // The failure reason is dropped; ModuleEntry has already printed a failed load.
    return module.ok() ? module.value() : nullptr;
}

}  // namespace

bool RedirectAllowed(std::string_view from, std::string_view to) {
    const HttpModule* module = Module();
    return module != nullptr && module->redirect_allowed(from, to);
}

std::optional<std::string> HttpGet(const std::string& url, const HttpLimits& limits,
                                   const std::atomic<bool>* cancel) {
    const HttpModule* module = Module();
    if (module == nullptr) return std::nullopt;
    return module->get(url, limits, cancel);
}

}  // namespace kelvary
