#include "failing_heap.h"

#include <cstddef>

// The GNU C library lets a program replace malloc, calloc and realloc for every library it
// loads, its own internal calls included, and keeps its own versions under these names.
extern "C" void* __libc_malloc(std::size_t size) noexcept;
extern "C" void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
extern "C" void* __libc_realloc(void* block, std::size_t size) noexcept;

namespace {

// The failing heap of this thread, if any. An allocator is given no argument to find it by, so
// it stands here, per thread like the message catch of qorix-host; it is constant-initialised,
// so reading it allocates nothing.
thread_local FailingHeap* failingHeap = nullptr;

bool mayAllocate() noexcept
{
    return failingHeap == nullptr || failingHeap->allowOne();
}

}  // namespace

FailingHeap::FailingHeap(std::uint64_t allowed) : allowed_(allowed)
{
    failingHeap = this;
}

FailingHeap::~FailingHeap()
{
    failingHeap = nullptr;
}

bool FailingHeap::available()
{
    return true;
}

extern "C" void* malloc(std::size_t size) noexcept
{
    return mayAllocate() ? __libc_malloc(size) : nullptr;
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept
{
    return mayAllocate() ? __libc_calloc(count, size) : nullptr;
}

extern "C" void* realloc(void* block, std::size_t size) noexcept
{
    return mayAllocate() ? __libc_realloc(block, size) : nullptr;
}
