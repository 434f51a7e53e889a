#pragma once

// How a path names the frames of its series, as pure functions: no files, no libpng, nothing
// allocated. The plug-in, qorix-host and the benchmark all name frames through these, so the
// rule exists once.
//
// A path splits into a prefix, a digit run and an extension. The extension is the last full
// stop of the last path component onwards (empty when there is none); a component begins after
// the last slash or backslash, or after a drive's colon where there is none, on every system
// alike. The digit run is the ASCII digits that end the rest; the prefix is what comes before
// them. Frame number n is named prefix, n in decimal zero-padded to the run's length, extension.

#include <cstddef>
#include <cstdint>

// The largest number a frame may have: its value fits in 32 signed bits.
constexpr std::int64_t kLargestFrameNumber = INT32_MAX;

struct SeriesName {
    std::size_t prefixLength = 0;    // the prefix is the path's first prefixLength bytes
    std::size_t extensionStart = 0;  // the extension runs from here to the end
    std::size_t digitWidth = 0;      // the run's length, 0 when there is no run
    // The run's value, 0 for no run; kLargestFrameNumber + 1 when the value passes it.
    std::int64_t firstNumber = 0;
};

// Splits path (length bytes) by the rule above.
SeriesName splitSeriesName(const char* path, std::size_t length) noexcept;

// Writes prefix, frameNumber zero-padded to digitWidth and extension, NUL-terminated, into out
// (outSize bytes). False, with out unspecified, when it does not fit or frameNumber is negative.
bool formatSeriesName(const char* prefix, std::size_t prefixLength, std::size_t digitWidth,
                      std::int64_t frameNumber, const char* extension, std::size_t extensionLength,
                      char* out, std::size_t outSize) noexcept;
