/*
 * Carries out the platform functions with Win32 and C runtime calls. openForReading asks for the
 * name's attributes before opening it, because they tell a missing name from a folder, which a
 * null from fopen alone would not. The size is taken from the open stream, not from the name.
 */
#include "platform/platform.h"

#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/abi.h"

void showMessage(const char* caption, const char* text, MessageIcon icon) noexcept
{
    const UINT style = MB_OK | (icon == MessageIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION);
    MessageBoxA(nullptr, text, caption, style);
}

bool isReadableFile(const char* name) noexcept
{
    constexpr int kReadPermission = 4;
    return _access(name, kReadPermission) == 0;
}

std::FILE* openForReading(const char* name, OpenFailure& failure) noexcept
{
    // The runtime would open a few things that are not files; only regular files are frames.
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // The code is read at once, since a later system call may replace it. Codes other than
        // these two, such as a denied access, count as Unreadable.
        const DWORD code = GetLastError();
        failure = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                      ? OpenFailure::Missing
                      : OpenFailure::Unreadable;
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        failure = OpenFailure::NotAFile;
        return nullptr;
    }
    std::FILE* file = std::fopen(name, "rb");
    // failure is written only when no file is returned; on success it keeps the caller's value.
    if (file == nullptr) failure = OpenFailure::Unreadable;
    return file;
}

bool sizeOfOpenFile(std::FILE* file, std::uint64_t& bytes) noexcept
{
    // The 64-bit form: frame files of 2 GiB and more are files too.
    struct _stati64 status {};
    // A negative size is refused, as the cast below would turn it into a huge one.
    if (_fstati64(_fileno(file), &status) != 0 || status.st_size < 0) return false;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}
