/*
 * Builds one directory path from the system's temporary directory and the process id, and
 * registers its removal at exit only in a call that really created the directory.
 */
#include "scratch.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

std::filesystem::path scratchPath()
{
    return std::filesystem::temp_directory_path() /
           ("qorix-fuzz-" + std::to_string(static_cast<long>(getpid())));
}

void removeScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchPath(), ignored);
}

}  // namespace

std::filesystem::path fuzzScratchDir()
{
    const auto path = scratchPath();
    std::error_code error;
    if (std::filesystem::create_directory(path, error)) std::atexit(removeScratch);
    return path;
}
