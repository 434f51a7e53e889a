#include "sequence/sequence.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <png.h>

#include "platform/platform.h"
#include "sequence/series_name.h"

namespace {

constexpr std::size_t kSignatureSize = 8;

// Copies text with every percent sign doubled; false when the result would not fit.
bool copyWithPercentsDoubled(const char* text, char* out, std::size_t outSize) noexcept
{
    std::size_t used = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        const std::size_t needed = (*c == '%') ? 2 : 1;
        if (used + needed >= outSize) return false;
        out[used++] = *c;
        if (*c == '%') out[used++] = '%';
    }
    out[used] = '\0';
    return true;
}

// None when the file opens and starts with the 8-byte PNG signature. Closed at once either way.
Reason checkPngSignature(const char* path) noexcept
{
    OpenFailure failure{};
    std::FILE* file = openForReading(path, failure);
    if (file == nullptr) return reasonOf(failure);
    png_byte signature[kSignatureSize];
    const std::size_t got = std::fread(signature, 1, kSignatureSize, file);
    std::fclose(file);
    const bool png = got == kSignatureSize && png_sig_cmp(signature, 0, kSignatureSize) == 0;
    return png ? Reason::None : Reason::NotPng;
}

// Counts consecutive readable frames from firstNumber. The first name that fails the test ends
// the series, so a gap ends it too. A name too long for its buffer ends it as well: no frame
// could ever be opened by it, whatever the disk holds, and later numbers only grow longer.
void countSeries(SequenceFields& handle) noexcept
{
    char name[kNameSize];
    std::int64_t count = 0;
    // Frame numbers and the count both stay within 32 signed bits.
    const std::int64_t limit = kLargestFrameNumber - handle.firstNumber + 1;
    while (count < limit && count < kLargestFrameNumber) {
        const auto frameNumber = static_cast<std::int32_t>(handle.firstNumber + count);
        if (!formatFrameName(handle, frameNumber, name)) break;
        if (!isReadableFile(name)) break;
        ++count;
    }
    handle.frameCount = static_cast<std::int32_t>(count);
}

}  // namespace

Reason describeSeries(const char* path, SequenceFields& handle) noexcept
{
    const std::size_t length = std::strlen(path);
    const SeriesName name = splitSeriesName(path, length);
    const std::size_t extensionLength = length - name.extensionStart;
    if (extensionLength >= kExtensionSize) return Reason::NameTooLong;
    if (name.prefixLength >= kNameSize) return Reason::NameTooLong;
    if (name.digitWidth >= kNameSize) return Reason::NameTooLong;
    if (name.firstNumber > kLargestFrameNumber) return Reason::NumberTooLarge;

    std::memcpy(handle.prefix, path, name.prefixLength);
    handle.prefix[name.prefixLength] = '\0';
    std::memcpy(handle.extension, path + name.extensionStart, extensionLength);
    handle.extension[extensionLength] = '\0';
    handle.firstNumber = static_cast<std::int32_t>(name.firstNumber);
    handle.digitWidth = static_cast<std::int32_t>(name.digitWidth);

    // The pattern only shows how frames are named; names are formatted from the parts above.
    // Doubled percent signs can make it longer than its buffer for a path that fits, and then
    // it stays empty rather than refusing the series.
    handle.pattern[0] = '\0';
    char prefixDoubled[kPatternSize];
    char extensionDoubled[kPatternSize];
    if (copyWithPercentsDoubled(handle.prefix, prefixDoubled, sizeof(prefixDoubled)) &&
        copyWithPercentsDoubled(handle.extension, extensionDoubled, sizeof(extensionDoubled))) {
        const int written = std::snprintf(handle.pattern, sizeof(handle.pattern), "%s%%0%dd%s",
                                          prefixDoubled, handle.digitWidth, extensionDoubled);
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof(handle.pattern))
            handle.pattern[0] = '\0';
    }
    return Reason::None;
}

bool formatFrameName(const SequenceFields& handle, std::int32_t frameNumber,
                     char (&name)[kNameSize]) noexcept
{
    return formatSeriesName(handle.prefix, std::strlen(handle.prefix),
                            static_cast<std::size_t>(handle.digitWidth), frameNumber,
                            handle.extension, std::strlen(handle.extension), name, sizeof(name));
}

Reason openSeries(const char* path, SequenceHandle*& handle, AllocationLimit& limit) noexcept
{
    handle = nullptr;
    // The opened file is held to the rule of every frame name: a path that would not fit is
    // refused before it is opened.
    if (std::strlen(path) >= kNameSize) return Reason::NameTooLong;
    if (const Reason signature = checkPngSignature(path); signature != Reason::None)
        return signature;

    SequenceFields fields{};
    if (const Reason described = describeSeries(path, fields); described != Reason::None)
        return described;
    countSeries(fields);

    // The last step that can fail, so no failure has anything to release.
    void* block = allocateCounted(sizeof(SequenceHandle), limit);
    if (block == nullptr) return Reason::NoMemory;
    handle = new (block) SequenceHandle(fields);
    return Reason::None;
}

HRESULT WINAPI openFile(const char* path, SequenceHandle** handleOut) noexcept
{
    if (handleOut == nullptr) return E_FAIL;
    if (path == nullptr) return E_FAIL;
    // Checks are over: from here on a reason decides the result.
    SequenceHandle* handle = nullptr;
    AllocationLimit unlimited;
    const Reason reason = openSeries(path, handle, unlimited);
    if (reason == Reason::None) *handleOut = handle;
    return resultOf(reason);
}

HRESULT WINAPI closeFile(SequenceHandle* handle) noexcept
{
    if (handle != nullptr) handle->~SequenceHandle();
    std::free(handle);
    return S_OK;
}
