/*
 * Splits a path into prefix, digit run and extension, and joins such parts into a frame's name.
 * Splitting works backwards: the last component bounds the search for the full stop, then digits
 * are gathered leftwards from there. Both directions use only the caller's bytes and explicit
 * lengths and keep no state between calls.
 */
#include "sequence/series_name.h"

#include <cstring>

namespace {

bool isAsciiDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Where the last path component of path (length bytes) begins.
std::size_t componentStart(const char* path, std::size_t length) noexcept
{
    // A later slash or backslash overrides the drive's colon.
    std::size_t start = length >= 2 && path[1] == ':' ? 2 : 0;
    for (std::size_t i = 0; i < length; ++i)
        if (path[i] == '/' || path[i] == '\\') start = i + 1;
    return start;
}

}  // namespace

SeriesName splitSeriesName(const char* path, std::size_t length) noexcept
{
    SeriesName name;
    const std::size_t start = componentStart(path, length);
    name.extensionStart = length;
    for (std::size_t i = length; i > start; --i)
        if (path[i - 1] == '.') {
            name.extensionStart = i - 1;
            break;
        }
    // The run may reach back past the component: only the extension is looked for in it.
    std::size_t runStart = name.extensionStart;
    while (runStart > 0 && isAsciiDigit(path[runStart - 1])) --runStart;
    name.prefixLength = runStart;
    // For "shot007.png" the run spans bytes 4 to 6, giving width 3 and number 7.
    name.digitWidth = name.extensionStart - runStart;
    for (std::size_t i = runStart; i < name.extensionStart; ++i) {
        name.firstNumber = name.firstNumber * 10 + (path[i] - '0');
        // Stopping at the first excess keeps a long run from overflowing 64 bits; digitWidth still
        // counts every digit.
        if (name.firstNumber > kLargestFrameNumber) {
            name.firstNumber = kLargestFrameNumber + 1;
            break;
        }
    }
    return name;
}

bool formatSeriesName(const char* prefix, std::size_t prefixLength, std::size_t digitWidth,
                      std::int64_t frameNumber, const char* extension, std::size_t extensionLength,
                      char* out, std::size_t outSize) noexcept
{
    if (frameNumber < 0) return false;
    char digits[24];
    std::size_t count = 0;
    // Digits come out lowest first; testing afterwards gives 0 its one digit.
    do {
        digits[count++] = static_cast<char>('0' + frameNumber % 10);
        frameNumber /= 10;
    } while (frameNumber > 0);
    const std::size_t numberLength = digitWidth > count ? digitWidth : count;
    // Each part is checked against what is left, so no sum can wrap.
    if (prefixLength >= outSize) return false;
    std::size_t left = outSize - prefixLength;
    if (numberLength >= left) return false;
    left -= numberLength;
    // Equality fails too, since the terminator needs a byte.
    if (extensionLength >= left) return false;
    char* next = out;
    std::memcpy(next, prefix, prefixLength);
    next += prefixLength;
    // Width 4 and number 12 give two zeros, then the stored digits reversed: "0012".
    for (std::size_t i = count; i < numberLength; ++i) *next++ = '0';
    while (count > 0) *next++ = digits[--count];
    std::memcpy(next, extension, extensionLength);
    next[extensionLength] = '\0';
    return true;
}
