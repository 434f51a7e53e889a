#include "decode/frame_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <png.h>

namespace {

constexpr std::size_t kBytesPerPixel = 3;

std::int64_t frameIndexOf(const FrameRequest& request) noexcept
{
    const std::uint64_t word =
        (static_cast<std::uint64_t>(request.frameHigh) << 32) | request.frameLow;
    return static_cast<std::int64_t>(word);
}

// Copies the decoded frame into the described geometry, turning its rows into blue, green, red
// on the way: rows and pixels beyond the description are clipped, and what the frame does not
// cover within it is black.
void copyFrame(const FrameDecoder& decoder, const FrameGeometry& described,
               const FrameRequest& request) noexcept
{
    png_bytepp rows = png_get_rows(decoder.png(), decoder.info());
    const std::uint32_t decodedHeight = png_get_image_height(decoder.png(), decoder.info());
    const std::uint32_t decodedWidth = png_get_image_width(decoder.png(), decoder.info());

    const std::size_t rowBytes = static_cast<std::size_t>(described.width) * kBytesPerPixel;
    const std::uint32_t pixelsToCopy = std::min(described.width, decodedWidth);
    const std::size_t bytesToCopy = std::size_t{pixelsToCopy} * kBytesPerPixel;
    const std::uint32_t rowsToCopy =
        rows == nullptr ? 0 : std::min(described.height, decodedHeight);

    auto* const base = static_cast<unsigned char*>(request.buffer);
    for (std::uint32_t row = 0; row < described.height; ++row) {
        // Each address from the base: stepping a pointer past the last row is undefined with a
        // negative step even when it is never used.
        unsigned char* dst =
            base + static_cast<std::ptrdiff_t>(static_cast<std::int64_t>(row) * request.lineStep);
        std::size_t copied = 0;
        if (row < rowsToCopy) {
            decoder.deliverRow(row, dst, pixelsToCopy);
            copied = bytesToCopy;
        }
        if (copied < rowBytes) std::memset(dst + copied, 0, rowBytes - copied);
    }
}

}  // namespace

Reason deliverFrame(const SequenceHandle& handle, const FrameRequest& request,
                    AllocationLimit& limit) noexcept
{
    // The host sized its memory from the stream description, so that bounds every write, and
    // the one the handle keeps is the one the host was or will be given, whatever the first
    // frame's file holds now. Without a description nothing can be delivered safely.
    FrameGeometry described{};
    if (const Reason description = streamDescription(handle, Diagnostics::Quiet, described, limit);
        description != Reason::None)
        return description;

    const auto frameNumber = static_cast<std::int32_t>(handle.firstNumber + frameIndexOf(request));
    FrameDecoder decoder;
    if (const Reason setUp =
            decoder.setUp(handle, frameNumber, Diagnostics::Shown, frameBudget(described), limit);
        setUp != Reason::None)
        return setUp;
    if (const Reason reads = decoder.useLargeReads(); reads != Reason::None) return reads;
    // The host's memory is written only after the whole frame has decoded.
    if (const Reason decoded = decoder.readImage(); decoded != Reason::None) return decoded;
    copyFrame(decoder, described, request);
    return Reason::None;
}

HRESULT WINAPI readData(SequenceHandle* handle, std::uint32_t stream,
                        const FrameRequest* request) noexcept
{
    if (handle == nullptr) return E_FAIL;
    if (stream != kOnlyStream) return E_FAIL;
    if (request == nullptr) return E_FAIL;
    if (request->size != sizeof(FrameRequest)) return E_FAIL;
    const std::int64_t frameIndex = frameIndexOf(*request);
    if (frameIndex < 0) return E_FAIL;
    if (frameIndex >= handle->frameCount) return E_FAIL;
    if (request->buffer == nullptr) return E_FAIL;
    if (request->lineStep == 0) return E_FAIL;

    // Checks are over: from here on a reason decides the result.
    AllocationLimit unlimited;
    return resultOf(deliverFrame(*handle, *request, unlimited));
}
