/*
 * Generates test images from a fixed formula, writes them through writePngFile, and edits finished
 * files as bytes. splitChunks drops each chunk's length and check value, and joinChunks computes
 * both again, so chunks can be changed, added or reordered between the two calls. To leave a wrong
 * check value in a file, spoilChunkCrc must therefore come after joining; it locates its chunk
 * with findChunk.
 */
#include "png_writer.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

PngImage makeImage(std::uint32_t width, std::uint32_t height, int colorType, int bitDepth,
                   unsigned seed)
{
    PngImage image;
    image.width = width;
    image.height = height;
    image.colorType = colorType;
    image.bitDepth = bitDepth;
    const int channels = pngChannels(colorType);
    const std::size_t rowBytes = pngRowBytes(image);
    // The zeros matter below 8 bits, where samples are ORed into bytes they share.
    image.rows.assign(rowBytes * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.rows.data() + y * rowBytes;
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned value = (x * 7 + y * 13 + c * 71 + seed) & 0xFF;
                const std::size_t sample = static_cast<std::size_t>(x) * channels + c;
                if (bitDepth == 16) {
                    row[sample * 2] = static_cast<std::uint8_t>(value);
                    // The low byte always differs from the high one, so a reader that takes the
                    // wrong half is noticed: 0x12 is followed by 0x48.
                    row[sample * 2 + 1] = static_cast<std::uint8_t>(value ^ 0x5A);
                } else if (bitDepth == 8) {
                    row[sample] = static_cast<std::uint8_t>(value);
                } else {
                    const unsigned perByte = 8 / bitDepth;
                    // Samples fill a byte from its high bits down. At 2 bits, sample 5 is the
                    // second in byte 1, so its shift is 8 - 2 * 2 = 4.
                    const unsigned shift = 8 - bitDepth * (1 + sample % perByte);
                    const unsigned mask = (1u << bitDepth) - 1;
                    row[sample / perByte] |= static_cast<std::uint8_t>((value & mask) << shift);
                }
            }
        }
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // A full palette, so that every index the loop above can store has an entry.
        const unsigned entries = 1u << bitDepth;
        for (unsigned i = 0; i < entries; ++i) {
            image.palette.push_back(png_color{static_cast<png_byte>(i * 3 + seed),
                                              static_cast<png_byte>(255 - i),
                                              static_cast<png_byte>(i * 11 + 5)});
        }
    }
    return image;
}

void writePng(const std::filesystem::path& path, const PngImage& image)
{
    std::string error;
    if (!writePngFile(path.string(), image, image.rows, error))
        throw std::runtime_error("cannot write PNG " + path.string() + ": " + error);
}

namespace {

std::size_t chunkLength(const std::vector<std::uint8_t>& png, std::size_t offset)
{
    // Most significant byte first: 00 00 01 02 is 258. The caller makes sure that four bytes are
    // there.
    return (std::size_t{png[offset]} << 24) | (std::size_t{png[offset + 1]} << 16) |
           (std::size_t{png[offset + 2]} << 8) | png[offset + 3];
}

}  // namespace

namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

void appendBigEndian(std::vector<std::uint8_t>& to, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        to.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The chunk check value: CRC-32 of type and data, bit by bit, as the format defines it.
std::uint32_t chunkCrc(const PngChunk& chunk)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    const auto feed = [&crc](std::uint8_t byte) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is applied only for a set bit.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    };
    for (char c : chunk.type) feed(static_cast<std::uint8_t>(c));
    for (std::uint8_t byte : chunk.data) feed(byte);
    return ~crc;
}

}  // namespace

std::vector<PngChunk> splitChunks(const std::vector<std::uint8_t>& png)
{
    std::vector<PngChunk> chunks;
    std::size_t offset = sizeof(kSignature);
    while (offset < png.size()) {
        // A chunk takes 12 bytes besides its data: length, type and check value, 4 each.
        if (png.size() - offset < 12) throw std::runtime_error("a chunk cut short");
        const std::size_t length = chunkLength(png, offset);
        // Compared with what remains, because adding a huge length to offset could wrap where
        // std::size_t has 32 bits.
        if (length > png.size() - offset - 12) throw std::runtime_error("a chunk cut short");
        const auto type = png.begin() + static_cast<std::ptrdiff_t>(offset) + 4;
        const auto data = type + 4;
        chunks.push_back(
            PngChunk{std::string(type, data), {data, data + static_cast<std::ptrdiff_t>(length)}});
        offset += 12 + length;
    }
    return chunks;
}

std::vector<std::uint8_t> joinChunks(const std::vector<PngChunk>& chunks)
{
    std::vector<std::uint8_t> png(std::begin(kSignature), std::end(kSignature));
    for (const PngChunk& chunk : chunks) {
        // The type has no length field of its own, so any other size would shift everything after
        // it.
        if (chunk.type.size() != 4) throw std::invalid_argument("chunk type");
        appendBigEndian(png, static_cast<std::uint32_t>(chunk.data.size()));
        png.insert(png.end(), chunk.type.begin(), chunk.type.end());
        png.insert(png.end(), chunk.data.begin(), chunk.data.end());
        // The check value covers type and data but not the length.
        appendBigEndian(png, chunkCrc(chunk));
    }
    return png;
}

std::size_t findChunk(const std::vector<std::uint8_t>& png, const char type[4])
{
    std::size_t offset = 8;
    while (offset + 12 <= png.size()) {
        const std::size_t length = chunkLength(png, offset);
        if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(offset) + 4))
            return offset;
        // An IHDR at 8 with 13 data bytes puts the next chunk at 8 + 12 + 13 = 33.
        offset += 12 + length;
    }
    return std::string::npos;
}

void spoilChunkCrc(std::vector<std::uint8_t>& png, const char type[4])
{
    const std::size_t offset = findChunk(png, type);
    if (offset == std::string::npos) throw std::runtime_error("no such chunk");
    const std::size_t length = chunkLength(png, offset);
    // Skips length, type and data to the first byte of the check value; at() throws
    // std::out_of_range if the stored length leads past the end.
    png.at(offset + 8 + length) ^= 0x01;
}

void spoilChunkCrc(const std::filesystem::path& path, const char type[4])
{
    auto bytes = readFileBytes(path);
    spoilChunkCrc(bytes, type);
    writeFileBytes(path, bytes);
}

void truncateFile(const std::filesystem::path& path, std::uintmax_t bytes)
{
    // A count above the present size would extend the file with zeros.
    std::filesystem::resize_file(path, bytes);
}
