/*
 * Takes the process's memory figures from Linux's /proc files and tests readability with access.
 * The current and the peak resident size share one status-line lookup, and the peak falls back on
 * getrusage when that lookup yields 0.
 */
#include "bench.h"

#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::size_t kKibibyte = 1024;

// One "<field>: <n> kB" line of /proc/self/status, in bytes; 0 when it is not there.
std::size_t statusField(const char* field) noexcept
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    const std::size_t fieldLength = std::strlen(field);
    std::size_t bytes = 0;
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        // The colon must follow at once, so a field that is merely the start of a longer name does
        // not match.
        if (std::strncmp(line, field, fieldLength) != 0 || line[fieldLength] != ':') continue;
        unsigned long long kib = 0;
        if (std::sscanf(line + fieldLength + 1, "%llu", &kib) == 1) bytes = kib * kKibibyte;
        break;
    }
    std::fclose(status);
    return bytes;
}

}  // namespace

bool passesAccessTest(const char* name) noexcept
{
    return access(name, R_OK) == 0;
}

std::size_t residentBytes() noexcept
{
    return statusField("VmRSS");
}

bool resetResidentPeak() noexcept
{
    // Writing 5 to clear_refs sets the high-water mark back to the current resident size.
    std::FILE* clearRefs = std::fopen("/proc/self/clear_refs", "w");
    if (clearRefs == nullptr) return false;
    const bool written = std::fputs("5", clearRefs) >= 0;
    // fputs may only fill the stream's buffer, so the close shows whether the kernel took the
    // write. It stands first in the condition so that the file is closed even when fputs failed.
    return std::fclose(clearRefs) == 0 && written;
}

std::size_t peakResidentBytes() noexcept
{
    const std::size_t highWater = statusField("VmHWM");
    if (highWater != 0) return highWater;
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    // Linux counts ru_maxrss in kibibytes.
    return static_cast<std::size_t>(usage.ru_maxrss) * kKibibyte;
}

const char* residentPeakSource() noexcept
{
    return "VmHWM";
}
