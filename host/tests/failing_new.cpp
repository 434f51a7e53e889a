// Loaded into a program before its libraries (LD_PRELOAD), this makes operator new throw
// std::bad_alloc as when memory runs out. By default every allocation on a thread other than
// the program's first fails, as when memory runs out while the reading threads work, and the
// first thread allocates as usual. With QORIX_FAIL_ALLOCATION=N in the environment only the
// N-th allocation of the process fails, on whichever thread makes it, the first included, and
// every other succeeds. With QORIX_COUNT_ALLOCATIONS=PATH the allocations made are counted and
// their number written to PATH when the program ends.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A preloaded allocator has no caller to hand its state: the count of the process lives here.
std::atomic<unsigned long> allocationsMade{0};

bool onFirstThread()
{
    return syscall(SYS_gettid) == getpid();
}

// 0 without QORIX_FAIL_ALLOCATION. getenv allocates nothing, so it may be asked each time.
unsigned long allocationToFail()
{
    const char* text = std::getenv("QORIX_FAIL_ALLOCATION");
    if (text == nullptr) return 0;
    unsigned long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    return value;
}

bool counting()
{
    return std::getenv("QORIX_COUNT_ALLOCATIONS") != nullptr;
}

// Whether this allocation is to fail.
bool fails()
{
    const unsigned long made = ++allocationsMade;
    if (counting()) return false;
    const unsigned long chosen = allocationToFail();
    if (chosen != 0) return made == chosen;
    return !onFirstThread();
}

void* allocate(std::size_t size)
{
    if (fails()) throw std::bad_alloc();
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* allocateOrNull(std::size_t size) noexcept
{
    return fails() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

// Written with the system's calls, as nothing may be allocated once the program ends.
__attribute__((destructor)) void writeCount()
{
    const char* path = std::getenv("QORIX_COUNT_ALLOCATIONS");
    if (path == nullptr) return;
    char text[32];
    const int length = std::snprintf(text, sizeof(text), "%lu\n", allocationsMade.load());
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return;
    if (length > 0) [[maybe_unused]]
        const ssize_t written = write(file, text, length);
    close(file);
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
    return allocateOrNull(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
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
