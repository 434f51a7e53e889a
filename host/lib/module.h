#pragma once

// Loading the plug-in's module: a shared object or a DLL, always by path.

#include <string>

// A loaded module (a shared object or a DLL). Unloads it when destroyed.
class PluginModule {
public:
    // Loads the file at path, which is always taken as a path (a bare name is a file in the
    // current directory), never as a name for the system's library search. loaded() tells
    // whether it worked and error() gives the system's reason.
    explicit PluginModule(const std::string& path);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    bool loaded() const { return module_ != nullptr; }
    const std::string& error() const { return error_; }

    // The address of an exported name, or nullptr. The caller gives it its real type.
    void* find(const char* name) const;

    // Makes what the module shows the user reach a MessageCatch whether or not a box can be
    // made: on Windows its imports of the system's message boxes are pointed at the host's catch
    // (its file stays as it is); elsewhere its lines on standard error are caught already. False
    // when an import could not be taken, so only boxes that the desktop can make are caught.
    bool catchItsMessages();

private:
    void* module_ = nullptr;
    std::string error_;
};

// The file name of the library the plug-in needs in its own folder ("libpng16.dll" on
// Windows, where the package puts it there), or nullptr where the system finds it.
const char* pluginCompanionLibrary();
