#pragma once

// Loads qorix.vfp from a path and finds its two exports by name, as a host does, through
// qorix-host's own module loader.

#include <memory>
#include <string>

#include "plugin/plugin.h"

class PluginModule;

class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::string& path);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    bool loaded() const { return getPluginInfo != nullptr && getPluginFunc != nullptr; }
    // The system's reason when loading failed.
    const std::string& error() const { return error_; }

    GetPluginInfoExport getPluginInfo = nullptr;
    GetPluginFuncExport getPluginFunc = nullptr;

    // The operation table, filled through getPluginFunc; all null until then.
    PluginFunc table() const;

private:
    std::unique_ptr<PluginModule> module_;
    std::string error_;
};

// The plug-in this build made.
std::string builtPluginPath();
