#include "host/system/system.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "host/system/host_internal_posix.h"

bool systemNamesAreUtf8()
{
    // Names are bytes here; terminals and logs take them as UTF-8.
    return true;
}

bool standardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

bool standardInputIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool standardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool standardOutputIsPipe()
{
    struct stat output {};
    return fstat(STDOUT_FILENO, &output) == 0 &&
           (S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode));
}

bool standardOutputIs(const std::string& path)
{
    struct stat output {};
    struct stat named {};
    return fstat(STDOUT_FILENO, &output) == 0 && stat(path.c_str(), &named) == 0 &&
           output.st_dev == named.st_dev && output.st_ino == named.st_ino;
}

bool standardOutputAppends()
{
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) != 0;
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

bool readerHasGone(int error)
{
    return error == EPIPE;
}

void endForGoneReader()
{
    std::signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}

void keepFreedMemoryForReuse()
{
    // Frame-sized blocks stay in the heap instead of being mapped and unmapped per frame.
    constexpr int kMappedBlocksFrom = 32 << 20;
    constexpr int kTrimAbove = 512 << 20;
    mallopt(M_MMAP_THRESHOLD, kMappedBlocksFrom);
    mallopt(M_TRIM_THRESHOLD, kTrimAbove);
    mallopt(M_TOP_PAD, kMappedBlocksFrom);
}

unsigned usableProcessors()
{
    // A set as large as the kernel may hand back: CPU_SETSIZE (1024) is no limit of the system.
    for (std::size_t processors = CPU_SETSIZE;; processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) return 1;
        const std::size_t bytes = CPU_ALLOC_SIZE(processors);
        const int result = sched_getaffinity(0, bytes, set);
        const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (result == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
        if (errno != EINVAL || processors >= (std::size_t{1} << 20)) return 1;
    }
}

std::uint64_t memoryThisProcessCanHold()
{
    // A 32-bit process has at most 4 GiB of addresses, of which the system keeps a part.
    std::uint64_t most = sizeof(void*) == 4 ? std::uint64_t{3} << 30 : UINT64_MAX;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit {};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            most = std::min<std::uint64_t>(most, limit.rlim_cur);
    }
    struct sysinfo system {};
    if (sysinfo(&system) == 0)
        most = std::min<std::uint64_t>(most, (std::uint64_t{system.totalram} + system.totalswap) *
                                                 system.mem_unit);
    return most;
}

ConsoleWrite writeConsoleText(StandardStream, const std::string&, TextEncoding, std::string&)
{
    // A terminal shows the bytes in the locale's encoding, which is what names are in.
    return ConsoleWrite::NotAConsole;
}
