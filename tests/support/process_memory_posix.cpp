#include "process_memory.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

// Defined by the sanitizer runtimes; null in a build without one.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

bool memoryInUse(std::size_t& bytes)
{
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        bytes = __sanitizer_get_current_allocated_bytes();
        return true;
    }
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return false;
    unsigned long sizePages = 0;
    unsigned long residentPages = 0;
    const int read = std::fscanf(statm, "%lu %lu", &sizePages, &residentPages);
    std::fclose(statm);
    if (read != 2) return false;
    bytes =
        static_cast<std::size_t>(residentPages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return true;
}

namespace {

// A field of /proc/self/status in bytes, such as "VmHWM:".
bool statusBytes(const char* field, std::size_t& bytes)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return false;
    char line[256];
    bool found = false;
    const std::size_t fieldLength = std::strlen(field);
    while (!found && std::fgets(line, sizeof(line), status) != nullptr) {
        unsigned long kib = 0;
        if (std::strncmp(line, field, fieldLength) == 0 &&
            std::sscanf(line + fieldLength, "%lu", &kib) == 1) {
            bytes = static_cast<std::size_t>(kib) * 1024;
            found = true;
        }
    }
    std::fclose(status);
    return found;
}

}  // namespace

bool PeakMemory::start()
{
    // A sanitizer's shadow memory and quarantine make the resident set say nothing of the code.
    if (__sanitizer_get_current_allocated_bytes != nullptr) return false;
    // 5 resets the peak resident set to the current one.
    std::FILE* clearRefs = std::fopen("/proc/self/clear_refs", "w");
    if (clearRefs == nullptr) return false;
    const bool reset = std::fputs("5", clearRefs) >= 0;
    if (std::fclose(clearRefs) != 0 || !reset) return false;
    return statusBytes("VmRSS:", atStart_);
}

bool PeakMemory::peakAbove(std::size_t& bytes) const
{
    std::size_t peak = 0;
    if (!statusBytes("VmHWM:", peak)) return false;
    bytes = peak > atStart_ ? peak - atStart_ : 0;
    return true;
}
