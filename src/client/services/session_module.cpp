/*
 * Holds the process-wide session module pointer and fills it on first demand through the installed
 * loader; a module or a loader must be set before SessionModule() is called.
 */
#include "client/services/session_module.h"

#include <stdexcept>

namespace cartwell {

namespace {

TSessionModule* loadedModule = nullptr;
SessionModuleLoader moduleLoader = nullptr;

} // namespace

void SetSessionModule(TSessionModule* module) {
    loadedModule = module;
}

void SetSessionModuleLoader(SessionModuleLoader loader) {
    moduleLoader = loader;
}

TSessionModule& SessionModule() {
    if (loadedModule == nullptr) {
        if (moduleLoader == nullptr) {
            throw std::logic_error("no session module and no way to load one");
        }
        // If the loader throws, the pointer stays null and the next call tries again.
        loadedModule = &moduleLoader();
    }
    return *loadedModule;
}

TSessionModule* LoadedSessionModule() {
    return loadedModule;
}

} // namespace cartwell
