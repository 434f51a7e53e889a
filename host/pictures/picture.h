#pragma once

// Pictures of frames as a host shows them: 8-bit RGB, no alpha. Made from the packed BGR rows the
// plug-in delivers, scaled with an area filter, encoded as PNG files in memory and as data URIs.

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb& other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
    bool operator!=(const Rgb& other) const { return !(*this == other); }
};

// width * height pixels, rows packed (width * 3 bytes, red first), top row first.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;

    // A picture of one colour.
    static Picture filled(std::uint32_t width, std::uint32_t height, Rgb colour);
    Rgb at(std::uint32_t x, std::uint32_t y) const;
    void set(std::uint32_t x, std::uint32_t y, Rgb colour);
};

// The frame as the plug-in delivers it (width * 3 bytes a row, blue first, top row first,
// rows packed), turned into RGB.
Picture pictureFromBgr(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height);

// The size of width x height brought within boxWidth x boxHeight with its aspect kept, each
// side at least 1; a picture smaller than the box is not enlarged.
void fitWithin(std::uint32_t width, std::uint32_t height, std::uint32_t boxWidth,
               std::uint32_t boxHeight, std::uint32_t& fittedWidth, std::uint32_t& fittedHeight);

// picture scaled to width x height: an area average on an axis that shrinks, a Catmull-Rom
// kernel on one that grows. Both sizes must be at least 1. Throws std::bad_alloc.
Picture scaledPicture(const Picture& picture, std::uint32_t width, std::uint32_t height);

// A frame as the plug-in delivers it (as pictureFromBgr takes it) scaled to fit within
// boxWidth x boxHeight (fitWithin), in RGB; the full-size frame is not copied.
Picture thumbnailFromBgr(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height,
                         std::uint32_t boxWidth, std::uint32_t boxHeight);

// The size of width x height scaled, larger or smaller, to fill boxWidth x boxHeight along one
// side with its aspect kept, each side at least 1 and within the box.
void fitInto(std::uint32_t width, std::uint32_t height, std::uint32_t boxWidth,
             std::uint32_t boxHeight, std::uint32_t& fittedWidth, std::uint32_t& fittedHeight);

// A frame as the plug-in delivers it (as pictureFromBgr takes it) scaled as scaledPicture scales
// to the size fitInto gives within targetWidth x targetHeight, centred, the rest black
// (letterbox or pillarbox), into target: targetWidth * 3 bytes a row, top row first, packed.
// Throws std::bad_alloc.
void letterboxBgr(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* target, std::uint32_t targetWidth, std::uint32_t targetHeight);

// The picture as an 8-bit RGB PNG file in memory. False, with libpng's reason in error, when
// libpng fails (out of memory).
bool encodePng(const Picture& picture, std::vector<std::uint8_t>& png, std::string& error);

// bytes in base64 (RFC 4648, with padding, no line breaks).
std::string base64Of(const std::vector<std::uint8_t>& bytes);

// A PNG file's bytes as a data URI, "data:image/png;base64,...", which a page shows without
// reading anything outside itself.
std::string pngDataUri(const std::vector<std::uint8_t>& png);
