/*
 * Loads the plug-in with dlopen and looks up its two exports, leaving the reason for a failure in
 * error_.
 */
#include "plugin_loader.h"

#include <dlfcn.h>

LoadedPlugin::LoadedPlugin(const std::string& path)
{
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        error_ = dlerror();
        return;
    }
    getPluginInfo = reinterpret_cast<GetPluginInfoExport>(dlsym(module_, "vfGetPluginInfo"));
    getPluginFunc = reinterpret_cast<GetPluginFuncExport>(dlsym(module_, "vfGetPluginFunc"));
    if (getPluginInfo == nullptr || getPluginFunc == nullptr) error_ = "an export is missing";
}

LoadedPlugin::~LoadedPlugin()
{
    if (module_ != nullptr) dlclose(module_);
}
