#pragma once

// Writing PNG files through libpng's write API, for the host's frame output and pictures, and
// the series maker.

#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;      // PLTE entries for palette images
    std::vector<png_byte> paletteAlpha;  // tRNS entries for palette images, when not empty
    int compressionLevel = 6;
    // Called once the header is set and before anything is written, for what the fields do not
    // say: filters, ancillary chunks (png_set_filter, png_set_gAMA, ...). libpng may jump out
    // of it on an error, so it must own nothing with a destructor.
    void (*configure)(png_structp, png_infop) = nullptr;
};

// Samples per pixel of a colour type (palette: 1 index).
int pngChannels(int colorType);

// Bytes of one row as the file stores it: packed samples, 16-bit samples big-endian.
std::size_t pngRowBytes(const PngLayout& layout);

// Writes rows (height rows of pngRowBytes bytes, top first) to path. Returns false with
// libpng's or the system's reason in error; a file left behind is the caller's to remove.
bool writePngFile(const std::string& path, const PngLayout& layout,
                  const std::vector<std::uint8_t>& rows, std::string& error);

// The same PNG into memory: png holds the whole file on success and nothing on failure, with
// libpng's reason in error.
bool writePngBytes(const PngLayout& layout, const std::vector<std::uint8_t>& rows,
                   std::vector<std::uint8_t>& png, std::string& error);
