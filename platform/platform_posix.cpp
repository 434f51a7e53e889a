/*
 * Carries out the platform functions with POSIX calls. openForReading opens first and then
 * examines the descriptor, not the name, so the file tested is the very file returned. Its failure
 * paths close the descriptor and set the reason.
 */
#include "platform/platform.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void showMessage(const char* caption, const char* text, MessageIcon /*icon*/) noexcept
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

bool isReadableFile(const char* name) noexcept
{
    return access(name, R_OK) == 0;
}

std::FILE* openForReading(const char* name, OpenFailure& failure) noexcept
{
    // O_NONBLOCK so that a pipe under a frame's name cannot stall the host in open().
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // ENOTDIR means that a part of the path before the name is no directory, so no such file
        // can exist.
        failure =
            errno == ENOENT || errno == ENOTDIR ? OpenFailure::Missing : OpenFailure::Unreadable;
        return nullptr;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        failure = OpenFailure::NotAFile;
        return nullptr;
    }
    // The flag was needed for open alone; it is cleared without touching the others.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        failure = OpenFailure::Unreadable;
        return nullptr;
    }
    // On success the stream owns fd and std::fclose closes both; only a failure leaves fd to be
    // closed here.
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        failure = OpenFailure::Unreadable;
    }
    return file;
}

bool sizeOfOpenFile(std::FILE* file, std::uint64_t& bytes) noexcept
{
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || status.st_size < 0) return false;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}
