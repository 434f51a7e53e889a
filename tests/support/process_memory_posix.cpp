#include "process_memory.h"

#include <cstdio>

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
    bytes = static_cast<std::size_t>(residentPages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return true;
}
