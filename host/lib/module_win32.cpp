#include "host/lib/module.h"

#include <string>

#include "host/system/host_internal_win32.h"

const char* pluginCompanionLibrary()
{
    return "libpng16.dll";
}

PluginModule::PluginModule(const std::string& path)
{
    // A full path, so that a bare name is the file in the current directory, not a name for
    // the DLL search, which looks beside the host first.
    char full[MAX_PATH * 8] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    if (length == 0 || length >= sizeof(full)) {
        error_ = systemMessage(GetLastError());
        return;
    }
    HMODULE module = LoadLibraryA(full);
    if (module == nullptr) {
        error_ = systemMessage(GetLastError());
        return;
    }
    module_ = module;
}

PluginModule::~PluginModule()
{
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
}

void* PluginModule::find(const char* name) const
{
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
}

bool PluginModule::catchItsMessages()
{
    return module_ != nullptr && redirectMessageBoxes(static_cast<HMODULE>(module_)) >= 0;
}
