#pragma once

// How much memory the test process holds, for checking that repeated calls leave it flat.

#include <cstddef>

// Bytes in use now: the heap's live bytes when a sanitizer's allocator is linked in (its
// quarantine keeps freed blocks resident, which would hide a flat line), else the resident set.
// False when this system offers no measure.
bool memoryInUse(std::size_t& bytes);

// The most memory the process held between start() and peakAbove(), above what it held at
// start(): the peak resident set, reset at start() (/proc/self/clear_refs), or where the peak
// cannot be reset, the peak working set since the process began, which only overstates it.
class PeakMemory {
public:
    // False when this system, or a sanitizer's allocator, leaves no meaningful measure.
    bool start();
    bool peakAbove(std::size_t& bytes) const;

private:
    std::size_t atStart_ = 0;
};
