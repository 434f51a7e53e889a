/*
 * Loads the plug-in with dlopen and finds its exports with dlsym; the handle from the constructor
 * serves the later calls, and null stands for a failed load.
 */
#include "host/lib/module.h"

#include <dlfcn.h>

const char* pluginCompanionLibrary()
{
    return nullptr;
}

PluginModule::PluginModule(const std::string& path)
{
    // dlopen searches the library path for a name without a slash.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved function fail here, with a reason, not in a later call.
    module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        const char* reason = dlerror();
        error_ = reason != nullptr ? reason : "cannot be loaded";
    }
}

PluginModule::~PluginModule()
{
    if (module_ != nullptr) dlclose(module_);
}

void* PluginModule::find(const char* name) const
{
    return module_ != nullptr ? dlsym(module_, name) : nullptr;
}

bool PluginModule::catchItsMessages()
{
    return module_ != nullptr;
}
