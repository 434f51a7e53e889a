#pragma once

// Writing PNG files through libpng's write API, for the host's frame output and the series maker.

#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    std::vector<png_color> palette;      // PLTE entries for palette images
    std::vector<png_byte> paletteAlpha;  // tRNS entries for palette images, when not empty
    int compressionLevel = 6;
};

// Bytes of one row as the file stores it (16-bit samples big-endian).
std::size_t pngRowBytes(const PngLayout& layout);

// Writes rows (height rows of pngRowBytes bytes, top first) to path. Returns false with
// libpng's or the system's reason in error; a file left behind is the caller's to remove.
bool writePngFile(const std::string& path, const PngLayout& layout,
                  const std::vector<std::uint8_t>& rows, std::string& error);
