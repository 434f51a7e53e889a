/*
 * Decodes a PNG with libspng to 16-bit RGBA and packs that into 8-bit BGR. Each decoding step runs
 * only while result is 0, so the first failure is the one reported, and frame is left untouched
 * unless the whole decode succeeds.
 */
#include "reference_decoder.h"

#include <spng.h>

#include "file_bytes.h"

namespace {

struct SpngContext {
    // Owned here so that each return path frees it.
    spng_ctx* ctx = spng_ctx_new(0);
    ~SpngContext() { spng_ctx_free(ctx); }
};

}  // namespace

bool decodeReference(const std::filesystem::path& path, ReferenceFrame& frame, std::string& error)
{
    std::vector<std::uint8_t> file;
    try {
        file = readFileBytes(path);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    SpngContext context;
    if (context.ctx == nullptr) {
        error = "no decoder context";
        return false;
    }
    // A bad check value fails the decode in a critical chunk, but only drops an ancillary one.
    spng_set_crc_action(context.ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    int result = spng_set_png_buffer(context.ctx, file.data(), file.size());
    spng_ihdr ihdr{};
    if (result == 0) result = spng_get_ihdr(context.ctx, &ihdr);
    std::size_t size = 0;
    if (result == 0) result = spng_decoded_image_size(context.ctx, SPNG_FMT_RGBA16, &size);
    // size counts bytes and the vector 16-bit samples; after a failure it is 0.
    std::vector<std::uint16_t> rgba(size / 2);
    if (result == 0) result = spng_decode_image(context.ctx, rgba.data(), size, SPNG_FMT_RGBA16, 0);
    if (result != 0) {
        error = spng_strerror(result);
        return false;
    }
    frame.width = ihdr.width;
    frame.height = ihdr.height;
    frame.colorType = ihdr.color_type;
    frame.bitDepth = ihdr.bit_depth;
    const std::size_t pixels = static_cast<std::size_t>(ihdr.width) * ihdr.height;
    frame.bgr.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        // Red and blue trade places, and a sample of 0x12FF becomes 0x12, cut rather than rounded.
        frame.bgr[i * 3 + 0] = static_cast<std::uint8_t>(rgba[i * 4 + 2] >> 8);
        frame.bgr[i * 3 + 1] = static_cast<std::uint8_t>(rgba[i * 4 + 1] >> 8);
        frame.bgr[i * 3 + 2] = static_cast<std::uint8_t>(rgba[i * 4 + 0] >> 8);
    }
    return true;
}
