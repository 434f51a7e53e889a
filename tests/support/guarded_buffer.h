#pragma once

// Host memory with an inaccessible page right before it and right after it, so that a write one
// byte outside the block stops the program at the faulting instruction.

#include <cstddef>

class GuardedBuffer {
public:
    // Which end of the block touches its guard page directly; the other end is rounded to the
    // page by unused, accessible bytes.
    enum class Flush { End, Start };

    // size bytes (at least 1), filled with fill. valid() is false when the system refused.
    GuardedBuffer(std::size_t size, Flush flush, unsigned char fill);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    bool valid() const { return data_ != nullptr; }
    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};
