/*
 * Hands the tests the plug-in path held in QORIX_PLUGIN_PATH.
 */
#include "plugin_loader.h"

std::string builtPluginPath()
{
    return QORIX_PLUGIN_PATH;
}
