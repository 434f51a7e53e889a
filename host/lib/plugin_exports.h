#pragma once

// The plug-in loaded from a path with its two exports found by name, as a host does, through the
// module loader: the one loader of the plug-in, which qorix-host, the tests and the benchmark
// drive it through.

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
    // Whether the module itself loaded, its exports found or not.
    bool moduleLoaded() const;
    // The system's reason when the module did not load; "an export is missing" when it did but
    // lacks one.
    const std::string& error() const { return error_; }

    // PluginModule::catchItsMessages of the loaded module; false when none is loaded. Call it
    // before the plug-in's first call, which may show a message.
    bool catchItsMessages();

    GetPluginInfoExport getPluginInfo = nullptr;
    GetPluginFuncExport getPluginFunc = nullptr;

    // The operation table, filled through getPluginFunc; all null until then.
    PluginFunc table() const;

private:
    std::unique_ptr<PluginModule> module_;
    std::string error_;
};
