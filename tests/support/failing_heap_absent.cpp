#include "failing_heap.h"

// Where malloc cannot be replaced (Windows, or a sanitizer's allocator in place), nothing
// asks the allowance, so nothing fails.

FailingHeap::FailingHeap(std::uint64_t allowed) : allowed_(allowed) {}

FailingHeap::~FailingHeap() = default;

bool FailingHeap::available()
{
    return false;
}
