#include "module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <mutex>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include "host_internal_win32.h"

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
