#pragma once

// The data of chunks libpng's writer will not make, to be joined into files with joinChunks
// (png_writer.h): headers of frames far larger than their data, compressed data that inflates
// to far more than its size.

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The data of an IHDR chunk, without interlacing.
Bytes headerData(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType);

// A zlib stream of inflatedSize bytes, start first and zeros after it, that is about a
// thousandth of that size. Unfinished, it stops after the data, without an end or check value,
// as a file cut short does. inflatedSize is a whole number of MiB and at least start's size.
Bytes inflatingStream(const Bytes& start, std::uint64_t inflatedSize, bool finished);

// A zlib stream of data, at the best compression.
Bytes compressed(const Bytes& data);

// A whole file of 69 bytes whose header declares width x height pixels of 8-bit RGB and whose
// image data inflates to four bytes.
Bytes tinyFileDeclaring(std::uint32_t width, std::uint32_t height);
