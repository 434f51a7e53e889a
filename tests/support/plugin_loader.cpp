#include "plugin_loader.h"

PluginFunc LoadedPlugin::table() const
{
    PluginFunc table{};
    table.size = sizeof(PluginFunc);
    if (getPluginFunc == nullptr || getPluginFunc(&table) != S_OK) return PluginFunc{};
    return table;
}

std::string builtPluginPath()
{
    return QORIX_PLUGIN_PATH;
}
