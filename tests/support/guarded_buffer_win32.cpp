/*
 * Commits whole pages with VirtualAlloc, makes the first and last inaccessible, and puts the block
 * against one of them.
 */
#include "guarded_buffer.h"

#include <cstring>

#include "platform/abi.h"

GuardedBuffer::GuardedBuffer(std::size_t size, Flush flush, unsigned char fill) : size_(size)
{
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    const std::size_t usable = (size + page - 1) / page * page;
    mappingSize_ = usable + 2 * page;
    mapping_ = VirtualAlloc(nullptr, mappingSize_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapping_ == nullptr) return;
    auto* const bytes = static_cast<unsigned char*>(mapping_);
    // VirtualProtect fails without a place to store the old protection, so previous is passed
    // though its value is not used.
    DWORD previous = 0;
    // A failure leaves data_ null while mapping_ is set, so the destructor still frees the pages.
    if (!VirtualProtect(bytes, page, PAGE_NOACCESS, &previous)) return;
    if (!VirtualProtect(bytes + page + usable, page, PAGE_NOACCESS, &previous)) return;
    data_ = flush == Flush::Start ? bytes + page : bytes + page + usable - size;
    std::memset(data_, fill, size);
}

GuardedBuffer::~GuardedBuffer()
{
    // MEM_RELEASE frees the whole reservation and wants a size of 0.
    if (mapping_ != nullptr) VirtualFree(mapping_, 0, MEM_RELEASE);
}
