#pragma once

// A numbered series of frame files, settled once at open: how the opened path names its
// frames, which number it starts at and how many consecutive frames existed then.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "plugin/allocation_limit.h"
#include "plugin/plugin.h"
#include "plugin/reason.h"

constexpr std::size_t kNameSize = 260;       // a prefix or a frame file's name, terminator included
constexpr std::size_t kExtensionSize = 256;  // an extension, terminator included
constexpr std::size_t kPatternSize = 268;    // the name pattern, terminator included

// What openFile settles about a series, all plain data: built on the stack, then copied whole
// into the handle, so no field can be left out of the copy.
struct SequenceFields {
    // The prefix, "%0<width>d" and the extension, percent signs of the path doubled, or empty
    // when that would not fit. Kept so a reader can see how frames are named; names are never
    // formatted from it.
    char pattern[kPatternSize];
    std::int32_t firstNumber;  // the number in the opened file's name
    std::int32_t frameCount;   // consecutive frames from firstNumber that existed at open
    char prefix[kNameSize];    // the path before the digit run, as it stands
    char extension[kExtensionSize];
    std::int32_t digitWidth;  // the digit run's length; numbers are zero-padded to it
};

// One heap block per open file, created by openFile and released by closeFile. In between only
// the stream description is written, once and atomically, so any number of threads may use it.
struct SequenceHandle : SequenceFields {
    SequenceHandle() noexcept = default;
    explicit SequenceHandle(const SequenceFields& fields) noexcept : SequenceFields(fields) {}

    // The stream description, 0 until the first call that needs it settles it (decode.h); from
    // then on the same for the handle's life, whatever the files on disk become.
    mutable std::atomic<std::uint64_t> description{0};
};
// Settling the description takes no lock in any build.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

// Checks the opened file's PNG signature, derives the series from the path and counts it up to
// the first frame that is missing, cannot be read or whose name would not fit kNameSize. A path
// that would not fit kNameSize itself is refused. S_OK with a new handle in *handleOut, or
// E_FAIL with nothing stored and nothing allocated.
HRESULT WINAPI openFile(const char* path, SequenceHandle** handleOut) noexcept;

// Releases a handle from openFile. S_OK always, also for null.
HRESULT WINAPI closeFile(SequenceHandle* handle) noexcept;

// openFile after its argument checks, its one block taken within limit: None with a new handle,
// or why the series cannot be opened (NameTooLong, Missing, NotAFile, Unreadable, NotPng,
// NumberTooLarge, NoMemory), with handle null and nothing allocated.
Reason openSeries(const char* path, SequenceHandle*& handle, AllocationLimit& limit) noexcept;

// Derives pattern, prefix, extension, firstNumber and digitWidth from path by the naming rule
// (series_name.h), leaving frameCount alone. NameTooLong when the prefix, the digit run or the
// extension would not fit its buffer, NumberTooLarge when the digits' value passes 2^31 - 1.
// A pattern that would not fit its buffer (doubled percent signs) is left empty.
Reason describeSeries(const char* path, SequenceFields& handle) noexcept;

// Writes the name of the frame file numbered frameNumber (not an index) into name. False, with
// name unspecified, when the name would not fit.
bool formatFrameName(const SequenceFields& handle, std::int32_t frameNumber,
                     char (&name)[kNameSize]) noexcept;
