#include "standard_streams.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

bool standardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

bool standardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

void prepareStandardOutput()
{
    std::signal(SIGPIPE, SIG_IGN);
}

WriteResult writeStandardOutput(const void* bytes, std::size_t count, std::string& error)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) return WriteResult::ReaderGone;
            error = std::strerror(errno);
            return WriteResult::Failed;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return WriteResult::Written;
}

void endForGoneReader()
{
    std::signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}
