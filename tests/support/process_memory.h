#pragma once

// How much memory the test process holds, for checking that repeated calls leave it flat.

#include <cstddef>

// Bytes in use now: the heap's live bytes when a sanitizer's allocator is linked in (its
// quarantine keeps freed blocks resident, which would hide a flat line), else the resident set.
// False when this system offers no measure.
bool memoryInUse(std::size_t& bytes);
