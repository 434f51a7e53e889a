#include "output_file.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "errors.h"
#include "file_system.h"
#include "processes.h"

namespace {

// The folder as a user would name it: without the separator that ends it, except for a root
// ("/", "C:\") or a drive ("C:"), which would then name something else.
std::string shownFolder(std::string folder)
{
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') &&
           folder[folder.size() - 2] != ':')
        folder.pop_back();
    return folder;
}

}  // namespace

TemporaryOutput::TemporaryOutput(const std::string& finalPath)
    : finalPath_(finalPath), renameTo_(finalPath)
{
    // Names are handed to the system as they are (on Windows in the ANSI code page, as the
    // command line brings them); a library that reads them as another encoding makes other names.
    const PathKind followed = pathKind(finalPath);
    if (isSymbolicLink(finalPath) && followed == PathKind::RegularFile) {
        std::string error;
        if (!resolveLinks(finalPath, renameTo_, error))
            throw HostError("cannot write " + finalPath + ": cannot follow its link: " + error);
    } else if (pathExists(finalPath) && followed != PathKind::RegularFile &&
               followed != PathKind::Directory) {
        writesThrough_ = true;
    }
    if (writesThrough_) {
        temporaryPath_ = finalPath;
        return;
    }
    // The directory always appears in the name, so the name never starts with '-' and never
    // looks like an option to a program it is handed to.
    std::string folder = folderOf(renameTo_);
    if (folder.empty()) folder = "./";
    if (pathKind(folder) != PathKind::Directory)
        throw HostError("cannot write " + finalPath + ": the directory " + shownFolder(folder) +
                        " does not exist");
    if (followed == PathKind::Directory)
        throw HostError("cannot write " + finalPath + ": it is a directory");
    // The extension stays, so that ffmpeg still picks the container by it.
    const std::string name = renameTo_.substr(fileNameStart(renameTo_));
    const std::string extension = extensionOf(renameTo_);
    const std::string stem = name.substr(0, name.size() - extension.size());
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof(tag), "%08x", static_cast<unsigned>(entropy()));
        const std::string candidate = folder + "." + stem + ".qorix-" + tag + extension;
        if (!pathExists(candidate)) {
            temporaryPath_ = candidate;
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
    removeFile(temporaryPath_);
    removeOnInterrupt("");
}

void TemporaryOutput::commit()
{
    if (writesThrough_) {
        committed_ = true;
        return;
    }
    std::uint64_t size = 0;
    if (!fileSize(temporaryPath_, size) || size == 0)
        throw HostError("nothing was written for " + finalPath_);
    // An interrupt being handled meanwhile is about to remove the file; it must not reach OUT.
    stopIfInterrupted();
    std::string error;
    if (!renameReplacing(temporaryPath_, renameTo_, error))
        throw HostError("cannot rename " + temporaryPath_ + " to " + renameTo_ + ": " + error);
    committed_ = true;
    // Forgotten only after the rename, so an interrupt before it still finds the file.
    removeOnInterrupt("");
}
