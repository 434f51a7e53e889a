#pragma once

// A heap that runs out on purpose, for the calling thread alone: while a FailingHeap is alive,
// the thread's allocations after the first `allowed` fail, as on a full heap, whoever makes
// them: the plug-in, libpng, zlib or the C library on the plug-in's behalf. Other threads
// allocate as usual. One at a time on a thread. Only a program that links
// failing_heap_glibc.cpp, which replaces malloc, has it; elsewhere available() is false and
// nothing fails.

#include <cstdint>

class FailingHeap {
public:
    explicit FailingHeap(std::uint64_t allowed);
    ~FailingHeap();
    FailingHeap(const FailingHeap&) = delete;
    FailingHeap& operator=(const FailingHeap&) = delete;

    // Whether this program's heap can be made to fail.
    static bool available();

    // Whether an allocation was refused since the heap was made to fail.
    bool reached() const { return reached_; }

    // For the replaced allocator: false, with reached() set, once the allowance is spent.
    bool allowOne() noexcept
    {
        if (allowed_ == 0) {
            reached_ = true;
            return false;
        }
        --allowed_;
        return true;
    }

private:
    std::uint64_t allowed_;
    bool reached_ = false;
};
