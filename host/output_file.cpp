#include "output_file.h"

#include <cstdio>
#include <filesystem>
#include <random>

#include "host_platform.h"
#include "plugin_host.h"

namespace fs = std::filesystem;

TemporaryOutput::TemporaryOutput(const std::string& finalPath)
    : finalPath_(finalPath), renameTo_(finalPath)
{
    std::error_code error;
    fs::path target(finalPath);
    const fs::file_status itself = fs::symlink_status(target, error);
    const fs::file_status followed = fs::status(target, error);
    if (fs::is_symlink(itself) && fs::is_regular_file(followed)) {
        target = fs::canonical(target, error);
        if (error)
            throw HostError("cannot write " + finalPath + ": cannot follow its link: " + error.message());
        renameTo_ = target.string();
    } else if (fs::exists(itself) && !fs::is_regular_file(followed) && !fs::is_directory(followed)) {
        writesThrough_ = true;
    }
    if (writesThrough_) {
        temporaryPath_ = finalPath;
        return;
    }
    // The directory always appears in the name, so the name never starts with '-' and never
    // looks like an option to a program it is handed to.
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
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
    if (committed_ || writesThrough_) return;
    std::error_code ignored;
    fs::remove(temporaryPath_, ignored);
    removeOnInterrupt("");
}

void TemporaryOutput::commit()
{
    if (writesThrough_) {
        committed_ = true;
        return;
    }
    std::error_code error;
    const auto size = fs::file_size(temporaryPath_, error);
    if (error || size == 0) throw HostError("nothing was written for " + finalPath_);
    // An interrupt being handled meanwhile is about to remove the file; it must not reach OUT.
    stopIfInterrupted();
    fs::rename(temporaryPath_, renameTo_, error);
    if (error) throw HostError("cannot rename " + temporaryPath_ + " to " + renameTo_ + ": " + error.message());
    committed_ = true;
    // Forgotten only after the rename, so an interrupt before it still finds the file.
    removeOnInterrupt("");
}
