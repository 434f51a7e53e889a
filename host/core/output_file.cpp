#include "host/core/output_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "host/core/errors.h"
#include "host/core/text_output.h"
#include "host/system/file_system.h"
#include "host/system/processes.h"
#include "host/system/system.h"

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

// What the temporary name adds to the stem: a dot before it, and the tag and 8 hex digits after.
constexpr const char* kTemporaryTag = ".qorix-";
constexpr std::size_t kTemporaryNameAdds = 1 + 7 + 8;

// The part of name's stem the temporary name keeps: all of it, unless the temporary name would
// then be longer than both name and a length every file system takes, or than most. So the
// temporary name fits wherever name does. The cut is made after an ASCII byte, never inside a
// character of more bytes.
std::string temporaryStem(const std::string& name, const std::string& extension, std::size_t most)
{
    constexpr std::size_t kAlwaysFits = 64;
    std::string stem = name.substr(0, name.size() - extension.size());
    most = std::min(most, std::max(name.size(), kAlwaysFits));
    if (stem.size() + kTemporaryNameAdds + extension.size() <= most) return stem;
    std::size_t keep = most > kTemporaryNameAdds + extension.size()
                           ? most - kTemporaryNameAdds - extension.size()
                           : 0;
    while (keep > 0 && static_cast<unsigned char>(stem[keep - 1]) >= 0x80) --keep;
    return stem.substr(0, keep);
}

// A temporary name of at most most bytes with the random tag and extension: the stem and tag
// when they fit, else a dot and the tag's digits alone, 8 of them or 4, so that a long folder
// with a short name (Windows takes no path past 259 bytes in its narrow calls) still has room
// beside OUT; at the last, 4 digits without the extension. Empty when not even that fits.
std::string temporaryName(const std::string& name, const std::string& extension, std::size_t most,
                          unsigned random)
{
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%08x", random);
    if (kTemporaryNameAdds + extension.size() <= most)
        return "." + temporaryStem(name, extension, most) + kTemporaryTag + digits + extension;
    for (std::size_t count = 8; count >= 4; count -= 4)
        if (1 + count + extension.size() <= most)
            return "." + std::string(digits, count) + extension;
    // The last resort leaves the extension out: a PNG or a container named by -f after -- is
    // written all the same, and only ffmpeg's guess from the name is lost.
    if (1 + 4 <= most) return "." + std::string(digits, 4);
    return {};
}

// What stands under path, in a few words: "a file of 24 bytes", "a directory".
std::string whatStands(const std::string& path)
{
    if (isSymbolicLink(path)) return "a symbolic link";
    std::uint64_t size = 0;
    switch (pathKind(path)) {
    case PathKind::RegularFile:
        if (!fileSize(path, size)) return "a file";
        return "a file of " + std::to_string(size) + (size == 1 ? " byte" : " bytes");
    case PathKind::Directory: return "a directory";
    case PathKind::Other: return "something that is no regular file";
    case PathKind::Missing: break;
    }
    return "a file, gone again since";
}

// Has an interrupt, which ends the host before the command can say anything, say what became
// of the output: what, escaped whole as every line with a name is, or without the name when
// that is too long to keep.
void sayInterrupted(const std::string& what)
{
    if (!sayOnInterrupt(shownText("qorix-host: " + what)))
        sayOnInterrupt("qorix-host: interrupted; the output was not written");
}

}  // namespace

TemporaryOutput::TemporaryOutput(const std::string& finalPath)
    : finalPath_(finalPath), renameTo_(finalPath)
{
    // Names are handed to the system as they are (on Windows in the ANSI code page, as the
    // command line brings them); a library that reads them as another encoding makes other names.
    isStandardOutput_ = standardOutputIs(finalPath);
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
        sayInterrupted("interrupted; what went to " + finalPath + " is not complete");
        return;
    }
    replacesAFile_ = !isStandardOutput_ && followed == PathKind::RegularFile;
    appends_ = isStandardOutput_ && followed == PathKind::RegularFile && standardOutputAppends();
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
    // No longer than OUT, or than the system takes, whichever is more.
    const std::size_t mostPath = std::max(folder.size() + name.size(), longestPath());
    const std::size_t mostName = mostPath > folder.size() ? mostPath - folder.size() : 0;
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary =
            temporaryName(name, extension, mostName, static_cast<unsigned>(entropy()));
        if (temporary.empty())
            throw HostError("cannot write " + finalPath + ": the path is too long");
        const std::string candidate = folder + temporary;
        if (!pathExists(candidate)) {
            temporaryPath_ = candidate;
            if (!removeOnInterrupt(temporaryPath_))
                throw HostError("cannot write " + finalPath + ": the path is too long");
            sayInterrupted("interrupted; " + finalPath + " not written" +
                           (replacesAFile_ ? " (the earlier " + finalPath + " is kept)" : ""));
            return;
        }
    }
    throw HostError("cannot find a free temporary name beside " + finalPath);
}

TemporaryOutput::~TemporaryOutput()
{
    if (committed_) return;
    sayOnInterrupt("");
    if (writesThrough_) return;
    removeFile(temporaryPath_);
    removeOnInterrupt("");
}

void TemporaryOutput::commit(bool replacingAgreed)
{
    if (writesThrough_) {
        holdInterruptsToTheEnd();
        committed_ = true;
        return;
    }
    std::uint64_t size = 0;
    if (!fileSize(temporaryPath_, size) || size == 0)
        throw HostError("nothing was written for " + finalPath_);
    std::string error;
    // On the disk before it takes the name: a crash after the rename must not leave OUT holding
    // a file whose blocks never got there.
    if (!flushToDisk(temporaryPath_, error))
        throw HostError("cannot put " + temporaryPath_ + " on the disk: " + error + "; " +
                        finalPath_ + " was not written");
    // The file it replaces keeps who may read and write it.
    if (pathKind(renameTo_) == PathKind::RegularFile &&
        !copyPermissions(renameTo_, temporaryPath_, error))
        throw HostError("cannot give " + temporaryPath_ + " the permissions of " + renameTo_ +
                        ": " + error + "; " + finalPath_ + " was not written");
    if (appends_) {
        appendToStandardOutput();
        return;
    }
    // An interrupt being handled meanwhile is about to remove the file; it must not reach OUT.
    // One that comes later finds OUT written, and the exit status must say so.
    stopIfInterrupted();
    holdInterruptsToTheEnd();
    // Replaced only where the user has said so: a file under the name from the start (which
    // the command has asked about) or standard output's own; what appears meanwhile is kept.
    if (replacingAgreed || replacesAFile_ || isStandardOutput_) {
        if (!renameReplacing(temporaryPath_, renameTo_, error))
            throw HostError("cannot rename " + temporaryPath_ + " to " + renameTo_ + ": " + error);
    } else {
        switch (renameKeeping(temporaryPath_, renameTo_, error)) {
        case RenameResult::Renamed: break;
        case RenameResult::NameTaken:
            throw HostError(finalPath_ + " appeared while it was being made (" +
                            whatStands(renameTo_) +
                            ") and was kept; give -y (or --overwrite) to replace it, or another "
                            "OUT");
        case RenameResult::Failed:
            throw HostError("cannot rename " + temporaryPath_ + " to " + renameTo_ + ": " + error);
        }
    }
    committed_ = true;
    // Forgotten only after the rename, so an interrupt before it still finds the file.
    removeOnInterrupt("");
    sayOnInterrupt("");
    if (!flushFolderToDisk(folderOf(renameTo_), error))
        throw HostError(finalPath_ +
                        " was written, but its folder cannot be put on the disk: " + error);
}

void TemporaryOutput::appendToStandardOutput()
{
    std::FILE* file = nullptr;
    FileStamp stamp;
    std::string error;
    if (openRegularFile(temporaryPath_, file, stamp, error) != OpenResult::Opened)
        throw HostError("cannot read " + temporaryPath_ + " back: " + error + "; " + finalPath_ +
                        " was not written");
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(file, std::fclose);
    // Once bytes are added to the file, what comes of the rest is no longer an interrupt's.
    stopIfInterrupted();
    holdInterruptsToTheEnd();
    std::vector<char> buffer(1 << 16);
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;)
        if (writeStandardOutput(buffer.data(), got, error) != WriteResult::Written)
            throw HostError("cannot add the output to " + finalPath_ + ": " +
                            (error.empty() ? std::string("the reader has gone") : error));
    if (std::ferror(file) != 0)
        throw HostError("cannot read " + temporaryPath_ + " back; " + finalPath_ +
                        " holds part of the output");
}

void sayWritten(const TemporaryOutput& output, const std::string& wrote)
{
    if (output.isStandardOutput()) {
        printErrorLine("qorix-host: " + wrote);
        return;
    }
    const std::string line = shownText(wrote) + "\n";
    std::string error;
    switch (writeStandardOutput(line.data(), line.size(), error)) {
    case WriteResult::Written: break;
    case WriteResult::ReaderGone:
        printErrorLine("qorix-host: " + wrote + " (the reader of standard output has gone)");
        break;
    case WriteResult::Failed:
        printErrorLine("qorix-host: " + wrote + " (standard output failed: " + error + ")");
        break;
    }
}
