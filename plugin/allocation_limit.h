#pragma once

// The plug-in's one way to the heap: every block it takes, the handle and each of libpng's, is
// counted against the limit of the operation in progress.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// How many more blocks the operation in progress may take from the heap. Each operation starts
// one on its own stack without a limit and hands it to every place that allocates; a test gives
// one with a limit, so that the allocation after the last allowed one fails as on a full heap.
// Nothing of it outlives the call, and no two calls share one.
struct AllocationLimit {
    std::uint64_t blocksLeft = UINT64_MAX;
    bool reached = false;  // a block was refused because the limit allowed no more
};

// std::malloc(size) counted against limit. Null, with limit.reached set, when the limit allows
// no more blocks; null also when the heap has none. The block is released with std::free.
inline void* allocateCounted(std::size_t size, AllocationLimit& limit) noexcept
{
    if (limit.blocksLeft == 0) {
        limit.reached = true;
        return nullptr;
    }
    --limit.blocksLeft;
    return std::malloc(size);
}
