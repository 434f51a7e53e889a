/*
 * Maps whole pages with mmap, turns the first and last into guard pages, and puts the block
 * against one of them.
 */
#include "guarded_buffer.h"

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

GuardedBuffer::GuardedBuffer(std::size_t size, Flush flush, unsigned char fill) : size_(size)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t usable = (size + page - 1) / page * page;
    mappingSize_ = usable + 2 * page;
    void* mapping =
        mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    mapping_ = mapping;
    auto* const bytes = static_cast<unsigned char*>(mapping);
    // From here a failure leaves data_ null while mapping_ is set, so the destructor still unmaps.
    if (mprotect(bytes, page, PROT_NONE) != 0) return;
    if (mprotect(bytes + page + usable, page, PROT_NONE) != 0) return;
    // With 4096-byte pages, size 100 and Flush::End, data_ starts 3996 bytes into the usable page.
    data_ = flush == Flush::Start ? bytes + page : bytes + page + usable - size;
    std::memset(data_, fill, size);
}

GuardedBuffer::~GuardedBuffer()
{
    if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
}
