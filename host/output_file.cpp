#include "output_file.h"

#include <cstdio>
#include <filesystem>
#include <random>

#include "host_platform.h"
#include "plugin_host.h"

namespace fs = std::filesystem;

TemporaryOutput::TemporaryOutput(const std::string& finalPath) : finalPath_(finalPath)
{
    const fs::path target(finalPath);
    // The directory always appears in the name, so the name never starts with '-' and never
    // looks like an option to a program it is handed to.
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code error;
    if (!fs::is_directory(directory, error))
        throw HostError("cannot write " + finalPath + ": the directory " + directory.string() +
                        " does not exist");
    if (fs::is_directory(target, error))
        throw HostError("cannot write " + finalPath + ": it is a directory");
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof(tag), "%08x", static_cast<unsigned>(entropy()));
        const fs::path candidate =
            directory / ("." + target.stem().string() + ".qorix-" + tag + target.extension().string());
        if (!fs::exists(candidate, error)) {
            temporaryPath_ = candidate.string();
            if (!removeOnInterrupt(temporaryPath_))
                throw HostError("cannot write " + finalPath + ": the path is too long");
            return;
        }
    }
    throw HostError("cannot find a free temporary name beside " + finalPath);
}

TemporaryOutput::~TemporaryOutput()
{
    if (committed_) return;
    std::error_code ignored;
    fs::remove(temporaryPath_, ignored);
    removeOnInterrupt("");
}

void TemporaryOutput::commit()
{
    std::error_code error;
    const auto size = fs::file_size(temporaryPath_, error);
    if (error || size == 0) throw HostError("nothing was written for " + finalPath_);
    // An interrupt being handled meanwhile is about to remove the file; it must not reach OUT.
    stopIfInterrupted();
    fs::rename(temporaryPath_, finalPath_, error);
    if (error) throw HostError("cannot rename " + temporaryPath_ + " to " + finalPath_ + ": " + error.message());
    committed_ = true;
    // Forgotten only after the rename, so an interrupt before it still finds the file.
    removeOnInterrupt("");
}
