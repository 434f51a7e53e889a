#include "bench.h"

#include <io.h>

#include "platform/abi.h"

// After abi.h: psapi.h uses the types that <windows.h> declares.
#include <psapi.h>

namespace {

bool memoryCounters(PROCESS_MEMORY_COUNTERS& counters) noexcept
{
    counters = PROCESS_MEMORY_COUNTERS{};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) != 0;
}

}  // namespace

bool passesAccessTest(const char* name) noexcept
{
    constexpr int kReadPermission = 4;
    return _access(name, kReadPermission) == 0;
}

std::size_t residentBytes() noexcept
{
    PROCESS_MEMORY_COUNTERS counters;
    return memoryCounters(counters) ? counters.WorkingSetSize : 0;
}

bool resetResidentPeak() noexcept
{
    // Windows keeps the peak working set for the life of the process.
    return false;
}

std::size_t peakResidentBytes() noexcept
{
    PROCESS_MEMORY_COUNTERS counters;
    return memoryCounters(counters) ? counters.PeakWorkingSetSize : 0;
}

const char* residentPeakSource() noexcept
{
    return "PeakWorkingSetSize";
}
