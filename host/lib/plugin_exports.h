#pragma once

// The plug-in loaded from a path with its two exports found by name, as a host does, through the
// module loader: what the tests and the benchmark drive it through.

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
