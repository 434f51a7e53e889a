#pragma once

// Loads qorix.vfp from a path and finds its two exports by name, as a host does.

#include <string>

#include "plugin/plugin.h"

class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::string& path);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool loaded() const
    {
        return module_ != nullptr && getPluginInfo != nullptr && getPluginFunc != nullptr;
    }
    // The system's reason when loading failed.
    const std::string& error() const { return error_; }

    GetPluginInfoExport getPluginInfo = nullptr;
    GetPluginFuncExport getPluginFunc = nullptr;

    // The operation table, filled through getPluginFunc; all null until then.
    PluginFunc table() const;

private:
    void* module_ = nullptr;
    std::string error_;
};

// The plug-in this build made.
std::string builtPluginPath();
