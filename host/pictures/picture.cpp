/*
 * Turns the plug-in's packed BGR frames into RGB pictures, scales them and encodes them for
 * embedding in text. Scaling treats the three samples of a pixel alike, so a frame can be scaled
 * while still blue first; a thumbnail has its colours swapped afterwards, and a letterboxed frame
 * stays BGR throughout. The two fitting functions choose sizes only, and the callers allocate
 * buffers to match before any samples are written. For output, a picture goes through encodePng
 * and its bytes then through pngDataUri.
 */
#include "host/pictures/picture.h"

#include <algorithm>
#include <new>

#include <png.h>
#include <stb/stb_image_resize.h>

#include "host/lib/png_file.h"

Picture Picture::filled(std::uint32_t width, std::uint32_t height, Rgb colour)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    // The braces widen width first, so the whole product is computed in size_t and not in 32 bits.
    // A zero side gives an empty buffer, and the loop below then does nothing.
    picture.rgb.resize(std::size_t{width} * height * 3);
    for (std::size_t at = 0; at < picture.rgb.size(); at += 3) {
        picture.rgb[at] = colour.red;
        picture.rgb[at + 1] = colour.green;
        picture.rgb[at + 2] = colour.blue;
    }
    return picture;
}

// Unchecked: x must be below width and y below height. In a picture 4 wide, pixel (1, 2) starts at
// byte (2 * 4 + 1) * 3 = 27.
Rgb Picture::at(std::uint32_t x, std::uint32_t y) const
{
    const std::size_t offset = (std::size_t{y} * width + x) * 3;
    return {rgb[offset], rgb[offset + 1], rgb[offset + 2]};
}

// Has the same precondition as at; callers that may reach past an edge must clip first, as the
// sheet's fill does.
void Picture::set(std::uint32_t x, std::uint32_t y, Rgb colour)
{
    const std::size_t offset = (std::size_t{y} * width + x) * 3;
    rgb[offset] = colour.red;
    rgb[offset + 1] = colour.green;
    rgb[offset + 2] = colour.blue;
}

namespace {

// Swaps in place, and a second call would undo the first. The bound is written as at + 2 so that
// an empty buffer needs no special case.
void swapRedAndBlue(std::vector<std::uint8_t>& pixels)
{
    for (std::size_t at = 0; at + 2 < pixels.size(); at += 3) std::swap(pixels[at], pixels[at + 2]);
}

// stb's resizer works on any 3 samples alike, so BGR scales as it is and RGB too.
void scaleSamples(const std::uint8_t* from, std::uint32_t fromWidth, std::uint32_t fromHeight,
                  std::uint8_t* to, std::uint32_t toWidth, std::uint32_t toHeight)
{
    // Chosen for each axis separately: going from 640x1080 to 1280x720 uses Catmull-Rom across and
    // the box filter down. An unchanged side counts as shrinking.
    const auto filterFor = [](std::uint32_t from, std::uint32_t to) {
        return to <= from ? STBIR_FILTER_BOX : STBIR_FILTER_CATMULLROM;
    };
    // Linear: the samples are averaged as they are stored, as players and encoders scale.
    const int scaled = stbir_resize(
        from, static_cast<int>(fromWidth), static_cast<int>(fromHeight),
        static_cast<int>(fromWidth * 3), to, static_cast<int>(toWidth), static_cast<int>(toHeight),
        static_cast<int>(toWidth * 3), STBIR_TYPE_UINT8, 3, STBIR_ALPHA_CHANNEL_NONE, 0,
        STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, filterFor(fromWidth, toWidth),
        filterFor(fromHeight, toHeight), STBIR_COLORSPACE_LINEAR, nullptr);
    // The resizer fails only when its working memory cannot be had.
    if (scaled == 0) throw std::bad_alloc();
}

}  // namespace

Picture pictureFromBgr(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(bgr, bgr + std::size_t{width} * height * 3);
    swapRedAndBlue(picture.rgb);
    return picture;
}

// Zero sides are raised to 1 first, so the divisions below cannot divide by zero. For example,
// 1920x1080 in a 320x320 box is limited by its width and becomes 320x180.
void fitWithin(std::uint32_t width, std::uint32_t height, std::uint32_t boxWidth,
               std::uint32_t boxHeight, std::uint32_t& fittedWidth, std::uint32_t& fittedHeight)
{
    fittedWidth = std::max<std::uint32_t>(width, 1);
    fittedHeight = std::max<std::uint32_t>(height, 1);
    boxWidth = std::max<std::uint32_t>(boxWidth, 1);
    boxHeight = std::max<std::uint32_t>(boxHeight, 1);
    if (fittedWidth <= boxWidth && fittedHeight <= boxHeight) return;
    // The side that meets the box first decides; 64-bit products, as frames may be wide.
    if (std::uint64_t{fittedWidth} * boxHeight >= std::uint64_t{fittedHeight} * boxWidth) {
        // Adding half the divisor rounds to the nearest pixel, and the lower bound of 1 keeps very
        // flat pictures visible: 1000x1 in 100x100 would otherwise get height 0. The height must
        // be computed before fittedWidth is overwritten, because it still needs the original
        // width.
        fittedHeight = static_cast<std::uint32_t>(std::max<std::uint64_t>(
            (std::uint64_t{fittedHeight} * boxWidth + fittedWidth / 2) / fittedWidth, 1));
        fittedWidth = boxWidth;
    } else {
        fittedWidth = static_cast<std::uint32_t>(std::max<std::uint64_t>(
            (std::uint64_t{fittedWidth} * boxHeight + fittedHeight / 2) / fittedHeight, 1));
        fittedHeight = boxHeight;
    }
}

Picture scaledPicture(const Picture& picture, std::uint32_t width, std::uint32_t height)
{
    Picture scaled;
    scaled.width = width;
    scaled.height = height;
    scaled.rgb.resize(std::size_t{width} * height * 3);
    scaleSamples(picture.rgb.data(), picture.width, picture.height, scaled.rgb.data(), width,
                 height);
    return scaled;
}

Picture thumbnailFromBgr(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height,
                         std::uint32_t boxWidth, std::uint32_t boxHeight)
{
    Picture thumbnail;
    fitWithin(width, height, boxWidth, boxHeight, thumbnail.width, thumbnail.height);
    thumbnail.rgb.resize(std::size_t{thumbnail.width} * thumbnail.height * 3);
    scaleSamples(bgr, width, height, thumbnail.rgb.data(), thumbnail.width, thumbnail.height);
    // Swapping after scaling touches only the thumbnail's pixels and leaves the caller's frame as
    // it was.
    swapRedAndBlue(thumbnail.rgb);
    return thumbnail;
}

// Unlike fitWithin, this has no early return for small pictures, so they grow to meet the box. For
// example, 640x480 into 1920x1080 is limited by height: (640 * 1080 + 240) / 480 gives 1440, so
// the result is 1440x1080.
void fitInto(std::uint32_t width, std::uint32_t height, std::uint32_t boxWidth,
             std::uint32_t boxHeight, std::uint32_t& fittedWidth, std::uint32_t& fittedHeight)
{
    const std::uint64_t w = std::max<std::uint32_t>(width, 1);
    const std::uint64_t h = std::max<std::uint32_t>(height, 1);
    boxWidth = std::max<std::uint32_t>(boxWidth, 1);
    boxHeight = std::max<std::uint32_t>(boxHeight, 1);
    if (w * boxHeight >= h * boxWidth) {
        fittedWidth = boxWidth;
        fittedHeight = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>((h * boxWidth + w / 2) / w, 1, boxHeight));
    } else {
        fittedHeight = boxHeight;
        fittedWidth = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>((w * boxHeight + h / 2) / h, 1, boxWidth));
    }
}

// Both target sides must be at least 1: fitInto treats a zero side as 1, and the margin
// subtraction below would then wrap. The scaled copy is complete before target is first written,
// so a std::bad_alloc leaves target unchanged.
void letterboxBgr(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* target, std::uint32_t targetWidth, std::uint32_t targetHeight)
{
    std::uint32_t fittedWidth = 0, fittedHeight = 0;
    fitInto(width, height, targetWidth, targetHeight, fittedWidth, fittedHeight);
    std::vector<std::uint8_t> scaled(std::size_t{fittedWidth} * fittedHeight * 3);
    scaleSamples(bgr, width, height, scaled.data(), fittedWidth, fittedHeight);
    const std::size_t rowBytes = std::size_t{targetWidth} * 3;
    std::fill(target, target + rowBytes * targetHeight, std::uint8_t{0});
    // An odd remainder puts the extra black column on the right and the extra row at the bottom.
    // 1920x800 into 1280x720 is scaled to 1280x533, which leaves 93 rows above and 94 below.
    const std::uint32_t left = (targetWidth - fittedWidth) / 2;
    const std::uint32_t top = (targetHeight - fittedHeight) / 2;
    const std::size_t fittedRowBytes = std::size_t{fittedWidth} * 3;
    for (std::uint32_t row = 0; row < fittedHeight; ++row)
        std::copy(scaled.data() + row * fittedRowBytes, scaled.data() + (row + 1) * fittedRowBytes,
                  target + (top + row) * rowBytes + std::size_t{left} * 3);
}

bool encodePng(const Picture& picture, std::vector<std::uint8_t>& png, std::string& error)
{
    PngLayout layout;
    layout.width = picture.width;
    layout.height = picture.height;
    layout.colorType = PNG_COLOR_TYPE_RGB;
    layout.bitDepth = 8;
    return writePngBytes(layout, picture.rgb, png, error);
}

std::string base64Of(const std::vector<std::uint8_t>& bytes)
{
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Each group of three bytes, including a partial last one, takes four characters, so this is
    // the exact final length.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t group =
            (std::uint32_t{bytes[at]} << 16) | (std::uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        text += kDigits[(group >> 6) & 63];
        text += kDigits[group & 63];
    }
    // One or two bytes may remain. They fill the top of the 24-bit group, the missing bits stay 0,
    // and '=' stands for each missing byte: the single byte 0x4D becomes "TQ==".
    const std::size_t left = bytes.size() - at;
    if (left > 0) {
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (left == 2) group |= std::uint32_t{bytes[at + 1]} << 8;
        text += kDigits[(group >> 18) & 63];
        text += kDigits[(group >> 12) & 63];
        text += left == 2 ? kDigits[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string pngDataUri(const std::vector<std::uint8_t>& png)
{
    return "data:image/png;base64," + base64Of(png);
}
