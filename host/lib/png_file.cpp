/*
 * Encodes rows of packed samples as a PNG through libpng, to a file or into a vector. Both writers
 * first turn the rows into a table of row addresses, then pass it to writeGuarded, which runs the
 * whole libpng sequence. A libpng error goes to onWriteError, which stores its text in a
 * WriteFailure and jumps back into writeGuarded; the writer then copies that text into the
 * caller's error string. The vectors and the open file stay in the writer's frame, which the jump
 * does not unwind.
 */
#include "host/lib/png_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A fixed array, so storing a message needs no allocation and leaves nothing to destroy.
struct WriteFailure {
    char message[256];
};

// libpng requires that its error handler never return, hence the jump. The text is copied first,
// cut to 255 characters, as it may live in a frame the jump leaves.
void onWriteError(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<WriteFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof(failure->message), "%s", message);
    png_longjmp(png, 1);
}

// Drops warnings; with no handler given, libpng would print them on standard error.
void onWriteWarning(png_structp, png_const_charp) {}

// libpng's output into memory. The vector's allocation may fail: that is turned into libpng's
// own error, outside the try block, so the jump leaves no handler behind.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bool appended = false;
    try {
        bytes->insert(bytes->end(), data, data + length);
        appended = true;
    } catch (const std::bad_alloc&) {
    }
    if (!appended) png_error(png, "out of memory");
}

// Given a null flush function, libpng would use its own, which treats the io pointer as a FILE;
// here it is a vector.
void flushNothing(png_structp) {}

// libpng reports errors by jumping back to the setjmp here. Nothing in this frame owns a
// resource with a destructor, so the jump skips none; the caller owns the file or the memory,
// one of which is given, and the rows.
bool writeGuarded(std::FILE* file, std::vector<std::uint8_t>* memory, const PngLayout& layout,
                  png_bytep* rowPointers, WriteFailure* failure)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, onWriteError, onWriteWarning);
    if (png == nullptr) {
        std::snprintf(failure->message, sizeof(failure->message), "%s", "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 at first and 1 when onWriteError jumps back, so this branch also cleans up
    // after any libpng error below. png and info are assigned before it, so both still hold their
    // values then.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (file != nullptr)
        png_init_io(png, file);
    else
        png_set_write_fn(png, memory, appendBytes, flushNothing);
    png_set_compression_level(png, layout.compressionLevel);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty())
        png_set_PLTE(png, info, const_cast<png_colorp>(layout.palette.data()),
                     static_cast<int>(layout.palette.size()));
    if (!layout.paletteAlpha.empty())
        png_set_tRNS(png, info, const_cast<png_bytep>(layout.paletteAlpha.data()),
                     static_cast<int>(layout.paletteAlpha.size()), nullptr);
    if (layout.configure != nullptr) layout.configure(png, info);
    png_write_info(png, info);
    // Makes all the Adam7 passes itself when the image is interlaced, which is why it needs every
    // row at once.
    png_write_image(png, rowPointers);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int pngChannels(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

std::size_t pngRowBytes(const PngLayout& layout)
{
    // Rounded up to whole bytes: 10 pixels of a 1-bit palette image are 10 bits, and (10 + 7) / 8
    // gives 2 bytes.
    const std::size_t bits =
        std::size_t{layout.width} * pngChannels(layout.colorType) * layout.bitDepth;
    return (bits + 7) / 8;
}

namespace {

// The rows' addresses for libpng; false when rows holds too few bytes for the layout.
bool rowPointersOf(const PngLayout& layout, const std::vector<std::uint8_t>& rows,
                   std::vector<png_bytep>& rowPointers)
{
    const std::size_t rowBytes = pngRowBytes(layout);
    // libpng gets bare addresses and cannot tell where the buffer ends, so a short one is refused
    // here. Extra bytes are ignored.
    if (rows.size() < rowBytes * layout.height) return false;
    rowPointers.resize(layout.height);
    for (std::uint32_t y = 0; y < layout.height; ++y)
        rowPointers[y] = const_cast<png_bytep>(rows.data() + std::size_t{y} * rowBytes);
    return true;
}

constexpr char kTooFewPixels[] = "fewer pixels than the image needs";

}  // namespace

bool writePngFile(const std::string& path, const PngLayout& layout,
                  const std::vector<std::uint8_t>& rows, std::string& error)
{
    std::vector<png_bytep> rowPointers;
    // Checked before fopen, whose "wb" would empty an existing file.
    if (!rowPointersOf(layout, rows, rowPointers)) {
        error = kTooFewPixels;
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::string("cannot create the file: ") + std::strerror(errno);
        return false;
    }
    WriteFailure failure{};
    const bool written = writeGuarded(file, nullptr, layout, rowPointers.data(), &failure);
    // Bytes still in the stream's buffer may fail to be written only now, after libpng has
    // finished without an error.
    const bool flushed = std::fflush(file) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written) {
        error = failure.message;
        return false;
    }
    if (!flushed || !closed) {
        error = std::string("cannot write the file: ") + std::strerror(flushError);
        return false;
    }
    return true;
}

bool writePngBytes(const PngLayout& layout, const std::vector<std::uint8_t>& rows,
                   std::vector<std::uint8_t>& png, std::string& error)
{
    std::vector<png_bytep> rowPointers;
    if (!rowPointersOf(layout, rows, rowPointers)) {
        error = kTooFewPixels;
        return false;
    }
    // appendBytes only adds at the end, so earlier contents would stand before the PNG signature.
    png.clear();
    WriteFailure failure{};
    if (!writeGuarded(nullptr, &png, layout, rowPointers.data(), &failure)) {
        error = failure.message;
        png.clear();
        return false;
    }
    return true;
}
