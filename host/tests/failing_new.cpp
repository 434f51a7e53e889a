// Loaded into a program before its libraries (LD_PRELOAD), this makes every operator new on a
// thread other than the program's first throw std::bad_alloc, as when memory runs out while
// the reading threads work. The first thread allocates as usual.

#include <cstdlib>
#include <new>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool onFirstThread()
{
    return syscall(SYS_gettid) == getpid();
}

void* allocate(std::size_t size)
{
    if (!onFirstThread()) throw std::bad_alloc();
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return onFirstThread() ? std::malloc(size == 0 ? 1 : size) : nullptr;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return onFirstThread() ? std::malloc(size == 0 ? 1 : size) : nullptr;
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
