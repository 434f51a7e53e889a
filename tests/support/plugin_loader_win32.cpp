/*
 * Loads the plug-in with LoadLibraryA and looks up its two exports, leaving the reason for a
 * failure in error_.
 */
#include "plugin_loader.h"

#include <cstdio>

namespace {

std::string describeLastError(const char* what)
{
    char text[64];
    // GetLastError is evaluated before snprintf runs, so the formatting cannot change the code;
    // text beyond 63 characters is cut.
    std::snprintf(text, sizeof(text), "%s failed, error %lu", what, GetLastError());
    return text;
}

}  // namespace

LoadedPlugin::LoadedPlugin(const std::string& path)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error_ = describeLastError("LoadLibraryA");
        return;
    }
    // Stored before the lookups, so the destructor frees the library even when an export is
    // missing.
    module_ = module;
    // GetProcAddress gives a generic FARPROC; the exports' real type is fixed by plugin.h.
    getPluginInfo = reinterpret_cast<GetPluginInfoExport>(
        reinterpret_cast<void*>(GetProcAddress(module, "vfGetPluginInfo")));
    getPluginFunc = reinterpret_cast<GetPluginFuncExport>(
        reinterpret_cast<void*>(GetProcAddress(module, "vfGetPluginFunc")));
    if (getPluginInfo == nullptr || getPluginFunc == nullptr) error_ = "an export is missing";
}

LoadedPlugin::~LoadedPlugin()
{
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
}
