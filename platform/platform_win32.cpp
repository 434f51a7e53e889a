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

std::FILE* openForReading(const char* name) noexcept
{
    // The runtime would open a few things that are not files; only regular files are frames.
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return nullptr;
    return std::fopen(name, "rb");
}

bool sizeOfOpenFile(std::FILE* file, std::uint64_t& bytes) noexcept
{
    // The 64-bit form: frame files of 2 GiB and more are files too.
    struct _stati64 status {};
    if (_fstati64(_fileno(file), &status) != 0 || status.st_size < 0) return false;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}
