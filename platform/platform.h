#pragma once

// What differs between systems: telling the user something, testing a file for reading and
// opening a frame file. Nothing here keeps state between calls.

#include <cstdint>
#include <cstdio>

enum class MessageIcon { Error, Information };

// Shows text under caption and returns once the user has seen it: a modal box with one OK
// button on Windows, one "<caption>: <text>" line on standard error elsewhere.
void showMessage(const char* caption, const char* text, MessageIcon icon) noexcept;

// True when name exists and may be read. A directory passes too.
bool isReadableFile(const char* name) noexcept;

// Why openForReading gave no file.
enum class OpenFailure {
    Missing,     // no file of that name
    NotAFile,    // a directory, a device, a pipe
    Unreadable,  // a regular file that cannot be opened for reading
};

// Opens a regular file for reading in binary mode; nullptr, with failure set, when it cannot be
// opened or is not a regular file. The caller closes it with std::fclose.
std::FILE* openForReading(const char* name, OpenFailure& failure) noexcept;

// The size in bytes of a file opened by openForReading, as it is now. False when the system
// cannot tell.
bool sizeOfOpenFile(std::FILE* file, std::uint64_t& bytes) noexcept;
