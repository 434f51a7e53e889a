/*
 * Turns a vanished reader of standard output into an ordinary result: with SIGPIPE ignored
 * beforehand, a write to a closed pipe fails with EPIPE instead of killing the process.
 */
#include "standard_streams.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "host_internal_posix.h"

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
    std::size_t done = 0;
    if (writeAll(STDOUT_FILENO, bytes, count, done)) return WriteResult::Written;
    if (errno == EPIPE) return WriteResult::ReaderGone;
    error = std::strerror(errno);
    return WriteResult::Failed;
}

void endForGoneReader()
{
    // While the signal is ignored, raise would return and the process would go on. _exit is
    // reached only if SIGPIPE is blocked.
    std::signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}
