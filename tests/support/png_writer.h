#pragma once

// Makes the exact PNG file a test needs, through libpng's write API.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "file_bytes.h"

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // Rows as the file stores them: packed samples, 16-bit samples big-endian, no filter byte.
    std::vector<std::uint8_t> rows;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;  // a tRNS chunk for palette images when not empty
    std::vector<std::string> texts;      // tEXt chunks ("Comment") written before the image data
    // Called once the header is set and before anything is written, for what the fields do not
    // say: filters, compression, ancillary chunks (png_set_filter, png_set_gAMA, ...). libpng
    // may jump out of it on an error, so it must own nothing with a destructor.
    void (*configure)(png_structp, png_infop) = nullptr;
};

// One chunk of a PNG file; its length and check value follow from its type and data.
struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// Samples per pixel of a colour type (palette: 1).
int channelsOf(int colorType);

// Bytes in one stored row of the image.
std::size_t storedRowBytes(const PngImage& image);

// A w x h 8-bit image whose pixel (x, y) has channel c equal to (x * 7 + y * 13 + c * 71 + seed)
// mod 256, so rows, columns and channels all differ.
PngImage makeImage(std::uint32_t width, std::uint32_t height, int colorType, int bitDepth = 8,
                   unsigned seed = 0);

// Writes the image; throws std::runtime_error when libpng refuses.
void writePng(const std::filesystem::path& path, const PngImage& image);

// Keeps only the first `bytes` bytes of a file.
void truncateFile(const std::filesystem::path& path, std::uintmax_t bytes);

// The offset of the first chunk of that type (its length field), or npos.
std::size_t findChunk(const std::vector<std::uint8_t>& png, const char type[4]);

// The chunks after the signature, in file order; throws std::runtime_error when they do not
// fill the file exactly.
std::vector<PngChunk> splitChunks(const std::vector<std::uint8_t>& png);

// The PNG signature and the chunks, each with its length and a check value computed afresh.
std::vector<std::uint8_t> joinChunks(const std::vector<PngChunk>& chunks);

// Flips one bit of the stored check value of the first chunk of that type, in a file or in its
// bytes; throws std::runtime_error when there is no such chunk.
void spoilChunkCrc(const std::filesystem::path& path, const char type[4]);
void spoilChunkCrc(std::vector<std::uint8_t>& png, const char type[4]);
