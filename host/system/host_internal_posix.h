#pragma once

// What the host's POSIX files share: writing every byte to a file descriptor.

#include <cerrno>
#include <cstddef>

#include <unistd.h>

// Writes all count bytes to fd, going on after a signal interrupts a write. False, with errno
// set, when a write fails; done is how many bytes went before it.
inline bool writeAll(int fd, const void* bytes, std::size_t count, std::size_t& done)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    done = 0;
    while (done < count) {
        const ssize_t written = ::write(fd, next + done, count - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}
