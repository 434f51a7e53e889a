#include "decode/frame_decoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "decode/row_kernels.h"
#include "platform/platform.h"
#include "plugin/plugin.h"

namespace {

[[noreturn]] void onQuietError(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

void onQuietWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Each block starts with its size, so a free knows what it gives back; the header keeps the
// block's data as aligned as the system allocator's.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t) > sizeof(std::size_t)
                                         ? alignof(std::max_align_t)
                                         : sizeof(std::size_t);

// libpng's allocator: refuses what would take the decoder past its budget, and takes every
// block within the operation's allocation limit. libpng turns a refusal into its own "out of
// memory" error or warning, as it would for a full heap.
png_voidp allocateWithinBudget(png_structp png, png_alloc_size_t size)
{
    auto& budget = *static_cast<MemoryBudget*>(png_get_mem_ptr(png));
    const std::size_t room = budget.limit - budget.inUse;
    if (size > room || room - size < kBlockHeader) {
        budget.refused = true;
        return nullptr;
    }
    const std::size_t blockSize = static_cast<std::size_t>(size) + kBlockHeader;
    auto* block = static_cast<unsigned char*>(allocateCounted(blockSize, *budget.allocations));
    if (block == nullptr) {
        budget.exhausted = true;
        return nullptr;
    }
    std::memcpy(block, &blockSize, sizeof(blockSize));
    budget.inUse += blockSize;
    return block + kBlockHeader;
}

void freeWithinBudget(png_structp png, png_voidp data)
{
    if (data == nullptr) return;
    auto& budget = *static_cast<MemoryBudget*>(png_get_mem_ptr(png));
    unsigned char* block = static_cast<unsigned char*>(data) - kBlockHeader;
    std::size_t blockSize = 0;
    std::memcpy(&blockSize, block, sizeof(blockSize));
    budget.inUse -= blockSize;
    std::free(block);
}

// Chunks no delivered pixel depends on and whose content can cost far more than its bytes
// (compressed text and profiles inflate): libpng passes over them unread, as it does over
// unknown chunks. Their check values are still tested.
constexpr png_byte kIgnoredChunks[] = {
    'i', 'C', 'C', 'P', '\0', 's', 'P', 'L', 'T', '\0', 't', 'E', 'X', 't', '\0',
    'z', 'T', 'X', 't', '\0', 'i', 'T', 'X', 't', '\0', 'e', 'X', 'I', 'f', '\0',
};
constexpr int kIgnoredChunkCount = static_cast<int>(sizeof(kIgnoredChunks) / 5);

// Deflate turns one byte into at most 1032 (a 258-byte match for two bits), so the image data
// of a file can never be more than this many times the file's size.
constexpr std::uint64_t kMaxDeflateExpansion = 1032;

constexpr char kClaimTooLarge[] = "IHDR: image larger than the file can hold";

// The bytes of filtered rows the image data must inflate to, from the header: each row of each
// interlace pass is led by its filter byte, and an empty pass has no rows at all. The user
// limits keep width and height within 10^6, so no product here overflows.
std::uint64_t filteredImageBytes(png_structp png, png_infop info) noexcept
{
    const std::uint64_t width = png_get_image_width(png, info);
    const std::uint64_t height = png_get_image_height(png, info);
    const std::uint64_t bitsPerPixel =
        std::uint64_t{png_get_channels(png, info)} * png_get_bit_depth(png, info);
    const auto passBytes = [bitsPerPixel](std::uint64_t passWidth, std::uint64_t passHeight) {
        if (passWidth == 0 || passHeight == 0) return std::uint64_t{0};
        return passHeight * (1 + (passWidth * bitsPerPixel + 7) / 8);
    };
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_ADAM7) return passBytes(width, height);
    struct Pass {
        std::uint64_t x0, y0, dx, dy;
    };
    constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t bytes = 0;
    for (const Pass& pass : kAdam7) {
        const std::uint64_t passWidth =
            width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        const std::uint64_t passHeight =
            height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        bytes += passBytes(passWidth, passHeight);
    }
    return bytes;
}

using GuardedStep = void (*)(png_structp, png_infop);

// The plug-in's one recovery point: the error handlers jump back here. Nothing between here and
// libpng owns a resource, so the jump skips no destructor.
bool runGuarded(png_structp png, png_infop info, GuardedStep step) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    step(png, info);
    return true;
}

// The read state's limits and the chunks it passes over. png_set_keep_unknown_chunks allocates
// its list, and libpng has only an error to give when that fails, so this runs guarded too.
void configureStep(png_structp png, png_infop /*info*/)
{
    png_set_user_limits(png, kMaxFrameWidth, kMaxFrameHeight);
    png_set_chunk_cache_max(png, kMaxKeptChunks);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
}

void readInfoStep(png_structp png, png_infop info)
{
    png_read_info(png, info);
}

// The rows of the whole frame, in one block that the first row points at, with firstExtra bytes
// after the first row; the table is zeroed and owned by the information record before the block
// is allocated, so a block that does not fit leaves nothing behind. One block rather than one a
// row: on Windows every allocation takes the process heap's one lock, which a thousand rows a
// frame on each of many threads would keep busy. The destructor takes the other rows out of the
// table before libpng frees it row by row. The user limits keep the height within 10^6, so the
// table's size does not overflow.
png_bytepp allocateRows(png_structp png, png_infop info, std::size_t rowBytes,
                        std::size_t firstExtra)
{
    const png_uint_32 height = png_get_image_height(png, info);
    auto* rows = static_cast<png_bytepp>(png_calloc(png, height * sizeof(png_bytep)));
    png_set_rows(png, info, rows);
    png_data_freer(png, info, PNG_DESTROY_WILL_FREE_DATA, PNG_FREE_ROWS);
    if (height == 0) return rows;
    // Rows past what this system can count are more than any budget: refused as such.
    const bool countable = rowBytes == 0 || height <= (PNG_SIZE_MAX - firstExtra) / rowBytes;
    auto* block = static_cast<png_bytep>(
        png_malloc(png, countable ? rowBytes * height + firstExtra : PNG_SIZE_MAX));
    rows[0] = block;
    for (png_uint_32 row = 1; row < height; ++row) rows[row] = block + firstExtra + row * rowBytes;
    return rows;
}

// What png_read_png does once the header is read, with libpng's own transforms: 16-bit samples
// cut to their high byte, alpha dropped, palettes and small depths expanded, blue first, and
// grey widened to RGB, so a later greyscale frame still fills 3 bytes a pixel. Then every row
// in libpng's own memory (freed with the read state), the image, and the chunks after it.
// Interlaced frames take this way, as they need the whole image before a row is complete.
void readTransformedStep(png_structp png, png_infop info)
{
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_expand(png);
    png_set_bgr(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_bytepp rows = allocateRows(png, info, png_get_rowbytes(png, info), 0);
    png_read_image(png, rows);
    png_read_end(png, info);
}

// libpng's expansions alone (small depths and grey to 8-bit red, green, blue), with tRNS left
// unexpanded, as its alpha would only be dropped, and palette indices unpacked to a byte each
// but not looked up: the layout of its rows.
RowLayout expandedLayout(png_structp png, png_infop info)
{
    // libpng's expansion of small grey depths would expand a palette too.
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png);
    } else {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_read_update_info(png, info);
    const bool alpha = png_get_channels(png, info) == 4;
    if (png_get_bit_depth(png, info) == 16) return alpha ? RowLayout::Rgba16 : RowLayout::Rgb16;
    return alpha ? RowLayout::Rgba8 : RowLayout::Rgb8;
}

// The same rows as readTransformedStep, in blocks of the same size, for a frame that is not
// interlaced: rows of palette indices, and of 8-bit red, green, blue, stay as libpng leaves them,
// to be turned into blue, green, red on their way to the host; any other row is read into a row
// of scratch at the end of the first row's block and cut to blue, green, red at once.
template <bool Reference>
void readConvertedStep(png_structp png, png_infop info)
{
    const RowLayout layout = expandedLayout(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const std::size_t rowBytes = std::size_t{width} * 3;
    if (layout == RowLayout::Rgb8) {
        // One index a byte, or three samples: either fits in the row.
        png_read_image(png, allocateRows(png, info, rowBytes, 0));
    } else {
        const std::size_t scratchBytes = png_get_rowbytes(png, info);
        png_bytepp rows = allocateRows(png, info, rowBytes, scratchBytes);
        const RowKernel cut = Reference ? referenceRowKernel(layout) : fastRowKernel(layout);
        png_bytep scratch = height == 0 ? nullptr : rows[0] + rowBytes;
        for (png_uint_32 row = 0; row < height; ++row) {
            png_read_row(png, scratch, nullptr);
            cut(scratch, rows[row], width);
        }
    }
    png_read_end(png, info);
}

}  // namespace

[[noreturn]] void onDecoderError(png_structp png, png_const_charp message)
{
    showMessage(kFatalErrorCaption, message, MessageIcon::Error);
    png_longjmp(png, 1);
}

void onDecoderWarning(png_structp png, png_const_charp message)
{
    // The first warning of a decoder only: a file of a hundred thousand faulty chunks must not
    // become a hundred thousand boxes, each holding up the host until it is answered.
    auto* warnings = static_cast<std::size_t*>(png_get_error_ptr(png));
    if (warnings != nullptr && (*warnings)++ > 0) return;
    showMessage(kWarningCaption, message, MessageIcon::Information);
}

FrameDecoder::~FrameDecoder()
{
    // Only the first row is a block of its own (allocateRows).
    if (png_ != nullptr && info_ != nullptr) {
        png_bytepp rows = png_get_rows(png_, info_);
        const png_uint_32 height = png_get_image_height(png_, info_);
        if (rows != nullptr)
            for (png_uint_32 row = 1; row < height; ++row) rows[row] = nullptr;
    }
    // libpng reads from file_ until its structures are gone, so they go first.
    if (png_ != nullptr)
        png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    if (file_ != nullptr) std::fclose(file_);
    std::free(readBuffer_);
}

Reason FrameDecoder::useLargeReads() noexcept
{
    readBuffer_ =
        static_cast<unsigned char*>(allocateCounted(kLargeReadBytes, *budget_.allocations));
    if (readBuffer_ == nullptr) return Reason::NoMemory;
    // A refusal leaves the stream with its own buffer, which reads the same bytes.
    if (std::setvbuf(file_, reinterpret_cast<char*>(readBuffer_), _IOFBF, kLargeReadBytes) != 0) {
        std::free(readBuffer_);
        readBuffer_ = nullptr;
    }
    return Reason::None;
}

std::size_t frameBudget(const FrameGeometry& described) noexcept
{
    // In 64 bits a described frame's bytes cannot overflow; the sum is then capped to what
    // this system can count.
    const std::uint64_t frameBytes = std::uint64_t{described.width} * described.height * 3;
    const std::uint64_t budget = 2 * frameBytes + kFixedAllowance;
    return budget > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(budget);
}

Reason FrameDecoder::setUp(const SequenceHandle& handle, std::int32_t frameNumber,
                           Diagnostics diagnostics, std::size_t budgetBytes,
                           AllocationLimit& limit) noexcept
{
    char name[kNameSize];
    if (!formatFrameName(handle, frameNumber, name)) return Reason::NameTooLong;
    OpenFailure failure{};
    file_ = openForReading(name, failure);
    if (file_ == nullptr) return reasonOf(failure);
    if (!sizeOfOpenFile(file_, fileBytes_)) fileBytes_ = UINT64_MAX;
    diagnostics_ = diagnostics;
    const bool shown = diagnostics == Diagnostics::Shown;
    budget_.limit = budgetBytes;
    budget_.allocations = &limit;
    png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &warnings_,
                                    shown ? onDecoderError : onQuietError,
                                    shown ? onDecoderWarning : onQuietWarning, &budget_,
                                    allocateWithinBudget, freeWithinBudget);
    if (png_ == nullptr) return Reason::NoMemory;
    if (!runGuarded(png_, nullptr, configureStep)) return failureReason();
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return Reason::NoMemory;
    png_init_io(png_, file_);
    return Reason::None;
}

Reason FrameDecoder::failureReason() const noexcept
{
    if (budget_.exhausted) return Reason::NoMemory;
    return budget_.refused ? Reason::OverBudget : Reason::Damaged;
}

Reason FrameDecoder::readHeader() noexcept
{
    return runGuarded(png_, info_, readInfoStep) ? Reason::None : failureReason();
}

Reason FrameDecoder::checkClaim() const noexcept
{
    const bool claimFits = fileBytes_ > UINT64_MAX / kMaxDeflateExpansion ||
                           filteredImageBytes(png_, info_) <= fileBytes_ * kMaxDeflateExpansion;
    if (claimFits) return Reason::None;
    // A fatal error of the frame, said as libpng's own would be.
    if (diagnostics_ == Diagnostics::Shown)
        showMessage(kFatalErrorCaption, kClaimTooLarge, MessageIcon::Error);
    return Reason::Damaged;
}

Reason FrameDecoder::readImage(RowPath path) noexcept
{
    if (const Reason header = readHeader(); header != Reason::None) return header;
    if (const Reason claim = checkClaim(); claim != Reason::None) return claim;
    const bool converted =
        path != RowPath::Transformed && png_get_interlace_type(png_, info_) == PNG_INTERLACE_NONE;
    GuardedStep step = readTransformedStep;
    if (converted)
        step = path == RowPath::ConvertedByReference ? readConvertedStep<true>
                                                     : readConvertedStep<false>;
    if (!runGuarded(png_, info_, step)) return failureReason();

    // The record now describes libpng's rows: palette indices and 8-bit red, green, blue were
    // kept as they came; every other kind was cut to blue, green, red on the way in.
    const bool reference = path == RowPath::ConvertedByReference;
    paletteIndices_ = converted && png_get_color_type(png_, info_) == PNG_COLOR_TYPE_PALETTE;
    const bool keptAsRgb = converted && !paletteIndices_ && png_get_channels(png_, info_) == 3 &&
                           png_get_bit_depth(png_, info_) == 8;
    const RowLayout stored = keptAsRgb ? RowLayout::Rgb8 : RowLayout::Bgr8;
    rowKernel_ = reference ? referenceRowKernel(stored) : fastRowKernel(stored);
    paletteKernel_ = reference ? referencePaletteKernel() : fastPaletteKernel();
    if (paletteIndices_) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png_, info_, &entries, &count) == 0) count = 0;
        for (int entry = 0; entry < count && entry < 256; ++entry) {
            palette_.bgrx[entry][0] = entries[entry].blue;
            palette_.bgrx[entry][1] = entries[entry].green;
            palette_.bgrx[entry][2] = entries[entry].red;
        }
    }
    return Reason::None;
}

void FrameDecoder::deliverRow(std::uint32_t row, unsigned char* destination,
                              std::uint32_t pixels) const noexcept
{
    const png_const_bytep source = png_get_rows(png_, info_)[row];
    if (paletteIndices_)
        paletteKernel_(source, destination, pixels, palette_);
    else
        rowKernel_(source, destination, pixels);
}
