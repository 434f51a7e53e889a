/*
 * Builds chunk data by hand, with zlib doing the compression. To describe a huge stream cheaply,
 * inflatingStream compresses one piece holding the start and one piece of zeros, then repeats the
 * second as often as needed between a hand-written zlib header and trailer. tinyFileDeclaring
 * pairs a header of any size with a few bytes of image data and leaves the joining to joinChunks.
 */
#include "png_chunks.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

#include "png_writer.h"

namespace {

// One MiB, the unit that inflatingStream repeats; sizes must be a multiple of it.
constexpr std::size_t kPiece = std::size_t{1} << 20;

void appendWord(Bytes& bytes, std::uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Raw deflate data of piece from a fresh compressor, ended by a full flush: it refers to
// nothing before it and ends on a byte boundary, so copies of it may follow one another.
Bytes deflatePiece(const Bytes& piece)
{
    z_stream stream{};
    // Window bits of -15 ask for raw deflate without zlib's header and check value, which would
    // otherwise stand between the joined pieces.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The extra 64 bytes leave room for the flush marker after the data.
    Bytes out(deflateBound(&stream, static_cast<uLong>(piece.size())) + 64);
    stream.next_in = const_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(piece.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FULL_FLUSH);
    // Output space left over shows that the flush was written out whole; a full buffer could mean
    // that some of it is still pending.
    const bool complete = result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0;
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (!complete) throw std::runtime_error("deflate");
    return out;
}

}  // namespace

Bytes headerData(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType)
{
    Bytes data;
    appendWord(data, width);
    appendWord(data, height);
    data.push_back(static_cast<std::uint8_t>(bitDepth));
    data.push_back(static_cast<std::uint8_t>(colorType));
    data.insert(data.end(), {0, 0, 0});  // deflate, adaptive filtering, not interlaced
    return data;
}

Bytes inflatingStream(const Bytes& start, std::uint64_t inflatedSize, bool finished)
{
    if (inflatedSize % kPiece != 0 || inflatedSize < kPiece || start.size() > kPiece)
        throw std::invalid_argument("inflatingStream");
    Bytes first(kPiece, 0);
    std::copy(start.begin(), start.end(), first.begin());
    const Bytes firstDeflated = deflatePiece(first);
    const Bytes zerosDeflated = deflatePiece(Bytes(kPiece, 0));

    Bytes stream = {0x78, 0xDA};  // deflate with a 32 KiB window, best compression
    stream.insert(stream.end(), firstDeflated.begin(), firstDeflated.end());
    const std::uint64_t zeroPieces = inflatedSize / kPiece - 1;
    // The last 6 bytes are the empty final block (2) and the check value (4).
    stream.reserve(stream.size() + zeroPieces * zerosDeflated.size() + 6);
    for (std::uint64_t piece = 0; piece < zeroPieces; ++piece)
        stream.insert(stream.end(), zerosDeflated.begin(), zerosDeflated.end());
    if (finished) {
        stream.insert(stream.end(), {0x03, 0x00});  // an empty final block
        // n zero bytes leave the first sum at 1 and make the second n.
        const std::uint64_t zeros = zeroPieces * kPiece;
        // For 3 MiB in all, zeros is 2097152, which is 480 mod 65521, so the sum is 0x01E00001.
        const uLong zerosAdler = static_cast<uLong>(((zeros % 65521) << 16) | 1);
        // Combining the two sums gives the check value of the whole data without running over the
        // zeros.
        const uLong adler =
            adler32_combine(adler32(1, first.data(), static_cast<uInt>(first.size())), zerosAdler,
                            static_cast<z_off_t>(zeros));
        appendWord(stream, static_cast<std::uint32_t>(adler));
    }
    return stream;
}

Bytes compressed(const Bytes& data)
{
    // Holds the room available going in and the compressed length coming out, hence the second
    // resize.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(size);
    return out;
}

Bytes tinyFileDeclaring(std::uint32_t width, std::uint32_t height)
{
    // Four bytes are one filter byte and one RGB pixel, enough for a 1 x 1 frame only.
    return joinChunks({{"IHDR", headerData(width, height, 8, PNG_COLOR_TYPE_RGB)},
                       {"IDAT", compressed(Bytes(4, 0))},
                       {"IEND", {}}});
}
