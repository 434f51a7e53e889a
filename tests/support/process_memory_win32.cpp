/*
 * Measures the process by its working set: start() stores the current size, and peakAbove()
 * reports how far the system's recorded peak lies above it.
 */
#include "process_memory.h"

#include "platform/abi.h"

#include <psapi.h>

bool memoryInUse(std::size_t& bytes)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return false;
    bytes = counters.WorkingSetSize;
    return true;
}

bool PeakMemory::start()
{
    return memoryInUse(atStart_);
}

bool PeakMemory::peakAbove(std::size_t& bytes) const
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return false;
    // Both sizes are unsigned, so the comparison keeps the difference from wrapping.
    bytes = counters.PeakWorkingSetSize > atStart_ ? counters.PeakWorkingSetSize - atStart_ : 0;
    return true;
}
