/*
 * Does the file work on POSIX systems, handing names over as raw bytes. Both ways of reading a
 * file go through openRegularDescriptor, which opens first and judges what was opened, so a name
 * replaced in between cannot mislead them; stampFrom then turns that same status into the caller's
 * stamp. Questions about a name use stat where links are followed and lstat where the link itself
 * is meant.
 */
#include "host/system/file_system.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileStamp stampFrom(const struct stat& status)
{
    FileStamp stamp;
    stamp.volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.index = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    // Seconds become nanoseconds before the rest is added: 2 s and 5 ns give 2000000005. The cast
    // comes first so the product is made in 64 bits.
    stamp.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}

// Opens path read-only without ever waiting, and takes what was opened only when it is a
// regular file. O_NONBLOCK: a FIFO put under the name opens at once instead of waiting for a
// writer, and fstat on what was opened then tells it from a file. Opened: fd is the caller's to
// close and status describes it.
OpenResult openRegularDescriptor(const std::string& path, int& fd, struct stat& status,
                                 std::string& reason)
{
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means that something used as a folder in the path is not one, so nothing can
        // stand under the name.
        if (errno == ENOENT || errno == ENOTDIR) return OpenResult::Missing;
        if (errno == EISDIR || errno == ENXIO) return OpenResult::NotAFile;
        reason = std::strerror(errno);
        return OpenResult::Unreadable;
    }
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        fd = -1;
        return OpenResult::NotAFile;
    }
    return OpenResult::Opened;
}

}  // namespace

std::size_t fileNameStart(const std::string& path)
{
    const auto slash = path.rfind('/');
    // A path that ends in '/' has an empty name: "a/b/" gives 4, its size.
    return slash == std::string::npos ? 0 : slash + 1;
}

char preferredSeparator()
{
    return '/';
}

PathKind pathKind(const std::string& path)
{
    struct stat status {};
    // Other also covers a failed look, such as a folder on the way that may not be searched
    // (EACCES). A link to nothing is Missing, as stat follows it.
    if (stat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    if (S_ISREG(status.st_mode)) return PathKind::RegularFile;
    if (S_ISDIR(status.st_mode)) return PathKind::Directory;
    return PathKind::Other;
}

OpenResult openRegularFile(const std::string& path, std::FILE*& file, FileStamp& stamp,
                           std::string& reason)
{
    file = nullptr;
    int fd = -1;
    struct stat status {};
    const OpenResult result = openRegularDescriptor(path, fd, status, reason);
    if (result != OpenResult::Opened) return result;
    const int flags = fcntl(fd, F_GETFL);
    // The flag was needed only for the opening; without it the stream reads in the usual blocking
    // way.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file = fdopen(fd, "rb");
    if (file == nullptr) {
        // fdopen takes over the descriptor only when it succeeds, so it is still ours to close,
        // and errno is read before close can change it.
        reason = std::strerror(errno);
        close(fd);
        return OpenResult::Unreadable;
    }
    stamp = stampFrom(status);
    return OpenResult::Opened;
}

OpenResult readFileStart(const std::string& path, unsigned char* bytes, std::size_t count,
                         std::size_t& got, FileStamp& stamp, std::string& reason)
{
    got = 0;
    int fd = -1;
    struct stat status {};
    const OpenResult result = openRegularDescriptor(path, fd, status, reason);
    if (result != OpenResult::Opened) return result;
    // A regular file is read whole whatever O_NONBLOCK says, so the flag stays.
    while (got < count) {
        // One read may give fewer bytes than asked: with count 100, reads of 60 and 40 take got to
        // 60, then 100. An interrupted read is tried again; the end of the file or another error
        // keeps what came so far.
        const ssize_t read = ::read(fd, bytes + got, count - got);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
    close(fd);
    // The status dates from the opening, before the first byte was read, so a change made during
    // the reading can show against a later stamp.
    stamp = stampFrom(status);
    return OpenResult::Opened;
}

bool stampOf(const std::string& path, FileStamp& stamp)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    stamp = stampFrom(status);
    return true;
}

bool pathExists(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool isSymbolicLink(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool resolveLinks(const std::string& path, std::string& resolved, std::string& error)
{
    // Given nullptr, realpath allocates the result itself, which is why it is freed below.
    char* full = realpath(path.c_str(), nullptr);
    if (full == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    resolved = full;
    std::free(full);
    return true;
}

bool fileSize(const std::string& path, std::uint64_t& size)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool renameReplacing(const std::string& from, const std::string& to, std::string& error)
{
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
}

RenameResult renameKeeping(const std::string& from, const std::string& to, std::string& error)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return RenameResult::Renamed;
    if (errno == EEXIST) return RenameResult::NameTaken;
    // File systems that cannot rename without replacing (some network and FUSE ones) say so
    // with these; a hard link is made without replacing anything on every file system that has
    // links, and the temporary name then goes.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
        error = std::strerror(errno);
        return RenameResult::Failed;
    }
    // The old name goes only after the new one stands, so the file has a name at every moment.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return RenameResult::Renamed;
    }
    if (errno == EEXIST) return RenameResult::NameTaken;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) {
        error = std::strerror(errno);
        return RenameResult::Failed;
    }
    // Neither way is had here (FAT, some FUSE file systems): the name is looked at first.
    if (pathExists(to)) return RenameResult::NameTaken;
    return renameReplacing(from, to, error) ? RenameResult::Renamed : RenameResult::Failed;
}

std::size_t longestPath()
{
    return PATH_MAX - 1;
}

bool flushToDisk(const std::string& path, std::string& error)
{
    // Reading access is enough for fsync, and a folder can be opened in no other way, which lets
    // flushFolderToDisk use this too.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool flushed = fsync(fd) == 0;
    if (!flushed) error = std::strerror(errno);
    close(fd);
    return flushed;
}

bool flushFolderToDisk(const std::string& folder, std::string& error)
{
    return flushToDisk(folder.empty() ? "." : folder, error);
}

bool copyPermissions(const std::string& from, const std::string& to, std::string& error)
{
    struct stat status {};
    // The mask keeps the permission, set-id and sticky bits and drops the file type: 0100644
    // becomes 0644.
    if (stat(from.c_str(), &status) != 0 || chmod(to.c_str(), status.st_mode & 07777) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool removeFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

bool listFolder(const std::string& folder, std::vector<std::string>& names,
                const std::function<bool()>& stopNow)
{
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return false;
    while (const dirent* entry = readdir(directory)) {
        // Asked before the entry is looked at, "." and ".." included. Names are added behind those
        // the caller's list already holds, in the unsorted order readdir gives.
        if (stopNow && stopNow()) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(directory);
    return true;
}

std::string textAsUtf8(const std::string& text)
{
    return text;
}

std::string executablePath()
{
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink ends the text with no zero and cuts a long path silently, so a full buffer counts
    // as cut: 4095 bytes are taken, 4096 give "".
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string namesOutsideTheCodePage()
{
    return {};
}
