#include "decode/decode.h"

#include <cstdint>

#include <png.h>

namespace {

constexpr std::uint32_t kDeliveredBitsPerPixel = 24;

bool isAcceptedFirstFrameType(int colorType) noexcept
{
    return colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA ||
           colorType == PNG_COLOR_TYPE_PALETTE;
}

}  // namespace

bool readFirstFrameGeometry(const SequenceHandle& handle, Diagnostics diagnostics,
                            FrameGeometry& geometry) noexcept
{
    FrameDecoder decoder;
    if (!decoder.setUp(handle, handle.firstNumber, diagnostics, kFixedAllowance)) return false;
    if (!decoder.readHeader()) return false;
    if (!isAcceptedFirstFrameType(png_get_color_type(decoder.png(), decoder.info()))) return false;
    geometry.width = png_get_image_width(decoder.png(), decoder.info());
    geometry.height = png_get_image_height(decoder.png(), decoder.info());
    return true;
}

bool probeFirstFrame(const SequenceHandle& handle, StreamInfo& info) noexcept
{
    FrameGeometry geometry{};
    if (!readFirstFrameGeometry(handle, Diagnostics::Shown, geometry)) return false;
    info.width = geometry.width;
    info.height = geometry.height;
    info.bitsPerPixel = kDeliveredBitsPerPixel;
    return true;
}

HRESULT WINAPI getStreamInfo(SequenceHandle* handle, std::uint32_t stream,
                             StreamInfo* info) noexcept
{
    if (handle == nullptr) return E_FAIL;
    if (stream != kOnlyStream) return E_FAIL;
    if (info == nullptr) return E_FAIL;
    if (info->size != sizeof(StreamInfo)) return E_FAIL;
    // Checks are over: from here on the record may be written.
    info->reservedB = 0;
    info->reservedA = 0;
    const auto frameCount = static_cast<std::int64_t>(handle->frameCount);
    info->frameCountLow = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameCount));
    info->frameCountHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameCount) >> 32);
    return probeFirstFrame(*handle, *info) ? S_OK : E_FAIL;
}
