#include "decode/frame_decoder.h"

#include <atomic>
#include <cstdint>

#include <png.h>

namespace {

constexpr std::uint32_t kDeliveredBitsPerPixel = 24;

bool isAcceptedFirstFrameType(int colorType) noexcept
{
    return colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA ||
           colorType == PNG_COLOR_TYPE_PALETTE;
}

// The first frame's width and height, from its header; why not when it cannot be opened, is
// damaged, claims an image its file cannot hold, or is greyscale.
Reason readFirstFrameHeader(const SequenceHandle& handle, Diagnostics diagnostics,
                            FrameGeometry& geometry, AllocationLimit& limit) noexcept
{
    FrameDecoder decoder;
    if (const Reason setUp =
            decoder.setUp(handle, handle.firstNumber, diagnostics, kFixedAllowance, limit);
        setUp != Reason::None)
        return setUp;
    if (const Reason header = decoder.readHeader(); header != Reason::None) return header;
    // A host sizes its frames from the description, so it promises no more than the first
    // frame's file can back: the claim decoding would refuse is refused here already.
    if (const Reason claim = decoder.checkClaim(); claim != Reason::None) return claim;
    if (!isAcceptedFirstFrameType(png_get_color_type(decoder.png(), decoder.info())))
        return Reason::Greyscale;
    geometry.width = png_get_image_width(decoder.png(), decoder.info());
    geometry.height = png_get_image_height(decoder.png(), decoder.info());
    return Reason::None;
}

// A settled description in one word: a mark that it is settled, the height, the width. A PNG
// height needs 31 bits, so the mark never collides with it, and 0 is never a settled value.
constexpr std::uint64_t kSettled = std::uint64_t{1} << 63;

std::uint64_t packed(const FrameGeometry& geometry) noexcept
{
    return kSettled | (std::uint64_t{geometry.height} << 32) | geometry.width;
}

FrameGeometry unpacked(std::uint64_t settled) noexcept
{
    return {static_cast<std::uint32_t>(settled),
            static_cast<std::uint32_t>((settled & ~kSettled) >> 32)};
}

}  // namespace

Reason streamDescription(const SequenceHandle& handle, Diagnostics diagnostics,
                         FrameGeometry& geometry, AllocationLimit& limit) noexcept
{
    std::uint64_t settled = handle.description.load(std::memory_order_acquire);
    if (settled == 0) {
        FrameGeometry header{};
        if (const Reason read = readFirstFrameHeader(handle, diagnostics, header, limit);
            read != Reason::None)
            return read;
        // Whoever stores first settles it; a caller that lost the race takes the stored one,
        // which its own look at the disk may not match.
        const std::uint64_t mine = packed(header);
        if (handle.description.compare_exchange_strong(settled, mine, std::memory_order_acq_rel,
                                                       std::memory_order_acquire))
            settled = mine;
    }
    geometry = unpacked(settled);
    return Reason::None;
}

Reason describeStream(const SequenceHandle& handle, StreamInfo& info,
                      AllocationLimit& limit) noexcept
{
    info.reservedB = 0;
    info.reservedA = 0;
    const auto frameCount = static_cast<std::int64_t>(handle.frameCount);
    info.frameCountLow = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameCount));
    info.frameCountHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameCount) >> 32);
    // The geometry only from a description: without one, width, height and bitsPerPixel keep
    // the host's values.
    FrameGeometry geometry{};
    if (const Reason described = streamDescription(handle, Diagnostics::Shown, geometry, limit);
        described != Reason::None)
        return described;
    info.width = geometry.width;
    info.height = geometry.height;
    info.bitsPerPixel = kDeliveredBitsPerPixel;
    return Reason::None;
}

HRESULT WINAPI getStreamInfo(SequenceHandle* handle, std::uint32_t stream,
                             StreamInfo* info) noexcept
{
    if (handle == nullptr) return E_FAIL;
    if (stream != kOnlyStream) return E_FAIL;
    if (info == nullptr) return E_FAIL;
    if (info->size != sizeof(StreamInfo)) return E_FAIL;
    // Checks are over: from here on the record may be written.
    AllocationLimit unlimited;
    return resultOf(describeStream(*handle, *info, unlimited));
}
