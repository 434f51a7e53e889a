#pragma once

// The plug-in this build made, for the tests to load (LoadedPlugin, the shared library's).

#include <string>

#include "host/lib/plugin_exports.h"

// The plug-in this build made.
std::string builtPluginPath();
