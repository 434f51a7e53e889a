#pragma once

// Records filled with a recognisable byte pattern, so a test can tell exactly which bytes a call
// changed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

template <typename Record>
Record patterned(std::uint32_t size, unsigned seed = 0x5B)
{
    Record record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof(Record); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + seed);
    record.size = size;
    return record;
}

// The offsets at which two records of the same type differ.
template <typename Record>
std::vector<std::size_t> changedOffsets(const Record& before, const Record& after)
{
    std::vector<std::size_t> changed;
    const auto* a = reinterpret_cast<const unsigned char*>(&before);
    const auto* b = reinterpret_cast<const unsigned char*>(&after);
    for (std::size_t i = 0; i < sizeof(Record); ++i)
        if (a[i] != b[i]) changed.push_back(i);
    return changed;
}

// Copies expected bytes into a record at an offset, to build the record a call should leave.
template <typename Record>
void putBytes(Record& record, std::size_t offset, const void* bytes, std::size_t count)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + offset, bytes, count);
}

template <typename Record>
void putWord(Record& record, std::size_t offset, std::uint32_t value)
{
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    putBytes(record, offset, bytes, 4);
}

template <typename Record>
bool sameBytes(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}
