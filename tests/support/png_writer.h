#pragma once

// Makes the exact PNG file a test needs, through the host's PNG writer, and takes PNG files
// apart chunk by chunk.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "file_bytes.h"
#include "host/lib/png_file.h"

// An image and its rows as the file stores them (pngRowBytes each, top first).
struct PngImage : PngLayout {
    std::vector<std::uint8_t> rows;
};

// One chunk of a PNG file; its length and check value follow from its type and data.
struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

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
