/*
 * Owns the module loader and looks up the plug-in's two exports once, in the constructor; a failed
 * lookup leaves a null pointer and a reason.
 */
#include "host/lib/plugin_exports.h"

#include "host/lib/module.h"

LoadedPlugin::LoadedPlugin(const std::string& path) : module_(std::make_unique<PluginModule>(path))
{
    if (!module_->loaded()) {
        error_ = module_->error();
        return;
    }
    getPluginInfo = reinterpret_cast<GetPluginInfoExport>(module_->find("vfGetPluginInfo"));
    getPluginFunc = reinterpret_cast<GetPluginFuncExport>(module_->find("vfGetPluginFunc"));
    if (getPluginInfo == nullptr || getPluginFunc == nullptr) error_ = "an export is missing";
}

// Defined here, where PluginModule is complete: unique_ptr cannot delete a type that is only
// declared.
LoadedPlugin::~LoadedPlugin() = default;

bool LoadedPlugin::moduleLoaded() const
{
    return module_->loaded();
}

bool LoadedPlugin::catchItsMessages()
{
    return module_->loaded() && module_->catchItsMessages();
}

PluginFunc LoadedPlugin::table() const
{
    PluginFunc table{};
    table.size = sizeof(PluginFunc);
    // A refused call may have left the table half filled, so an empty one is returned.
    if (getPluginFunc == nullptr || getPluginFunc(&table) != S_OK) return PluginFunc{};
    return table;
}
