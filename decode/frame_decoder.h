#pragma once

// decode/'s insides: the frame decoder that the stream description and the frame transfer
// share, libpng's two handlers, the memory budget and the stream description. Nothing outside
// decode/ uses them; the tests may.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <png.h>

#include "decode/decode.h"
#include "decode/row_kernels.h"
#include "plugin/allocation_limit.h"
#include "plugin/reason.h"

// Whether a decoder tells the user about libpng's warnings and errors. Only the frame an
// operation is about speaks; a look at another frame's header stays quiet.
enum class Diagnostics { Shown, Quiet };

// How a frame's rows are read. A frame that is not interlaced is read as libpng expands it and
// turned into blue, green, red by the plug-in's own loops, the fast ones or the reference ones;
// an interlaced frame, and any frame read Transformed, goes through libpng's own transforms.
// All three give the same bytes.
enum class RowPath { Converted, ConvertedByReference, Transformed };

struct FrameGeometry {
    std::uint32_t width;
    std::uint32_t height;
};

// What libpng may hold at once for one frame decoder, whatever the frame file declares. A look at
// a header gets the fixed allowance, room for ancillary chunks and zlib; decoding a frame gets
// twice the described frame's delivered bytes on top, so a later frame somewhat larger than the
// description is still decoded and clipped. An allocation past the budget fails inside libpng:
// rows that do not fit are a fatal error of that frame, an ancillary chunk that does not fit is
// skipped with a warning.
constexpr std::size_t kFixedAllowance = std::size_t{32} << 20;
std::size_t frameBudget(const FrameGeometry& described) noexcept;

// How much of a frame file one read takes when a whole frame is decoded: the image data comes
// in a few large reads rather than many of the system's default size.
constexpr std::size_t kLargeReadBytes = std::size_t{64} << 10;

// libpng's own limits, set on every read state so that every libpng build behaves alike: the
// largest width and height it accepts, how many ancillary chunks it keeps, and the largest
// single chunk it reads.
constexpr std::uint32_t kMaxFrameWidth = 1000000;
constexpr std::uint32_t kMaxFrameHeight = 1000000;
constexpr std::uint32_t kMaxKeptChunks = 1000;
constexpr std::size_t kMaxChunkBytes = 8000000;

// The bookkeeping of the allocator handed to libpng: every block libpng asks for is counted,
// with its own header, until libpng frees it, and taken within the operation's allocation limit.
struct MemoryBudget {
    std::size_t limit = 0;
    std::size_t inUse = 0;
    bool refused = false;    // a block was refused for the budget's sake
    bool exhausted = false;  // a block was refused by the heap or the operation's limit
    AllocationLimit* allocations = nullptr;  // the operation's; set before libpng's first block
};

// One frame file, libpng's read state and its information record, for the length of one call.
// Owns all three, and the file's read buffer when it has one; the destructor releases the read
// state with its record, then the file, then its buffer.
class FrameDecoder {
public:
    FrameDecoder() = default;
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // Names the frame file, opens it and connects it to a new read state whose memory stays
    // within budgetBytes and whose every block is taken within limit, which must outlive the
    // decoder. Why it failed otherwise (NameTooLong, Missing, NotAFile, Unreadable, NoMemory);
    // whatever was acquired is released by the destructor.
    Reason setUp(const SequenceHandle& handle, std::int32_t frameNumber, Diagnostics diagnostics,
                 std::size_t budgetBytes, AllocationLimit& limit) noexcept;

    // After setUp, before anything is read: the file is read in pieces of kLargeReadBytes
    // through a buffer of the decoder's own, taken within the limit setUp was given. NoMemory
    // when the limit or the heap has no block for it.
    Reason useLargeReads() noexcept;

    // png_read_info. Damaged after a fatal libpng error, which has already been reported
    // (OverBudget when the budget refused libpng memory, NoMemory when the heap or the limit
    // did); the decoder must then only be destroyed.
    Reason readHeader() noexcept;
    // After readHeader: Damaged, reported as a fatal error of the frame, when the header claims
    // more image data than deflate could expand the file's bytes to; None otherwise.
    Reason checkClaim() const noexcept;
    // The header, then the whole image, and what follows it, in rows of width * 3 bytes that
    // deliverRow turns into what the frame transfer delivers (8-bit blue, green, red: 16-bit
    // samples cut to their high byte, alpha dropped, palettes and grey expanded). A header that
    // claims more image data than deflate could expand the file's bytes to is a fatal error of
    // the frame, reported before a row is allocated. Fails as readHeader.
    Reason readImage(RowPath path = RowPath::Converted) noexcept;
    // After readImage: the first pixels pixels of the image's row as blue, green, red, at most
    // its width.
    void deliverRow(std::uint32_t row, unsigned char* destination,
                    std::uint32_t pixels) const noexcept;

    png_structp png() const noexcept { return png_; }
    png_infop info() const noexcept { return info_; }

private:
    // Damaged, OverBudget when the budget refused libpng a block, NoMemory when the heap or
    // the allocation limit did.
    Reason failureReason() const noexcept;

    // Declared first, so it outlives the read state, whose last block is freed into it.
    MemoryBudget budget_;
    Diagnostics diagnostics_ = Diagnostics::Quiet;
    std::size_t warnings_ = 0;             // libpng's warnings so far; only the first is shown
    unsigned char* readBuffer_ = nullptr;  // released after the file that reads through it
    std::FILE* file_ = nullptr;
    std::uint64_t fileBytes_ = 0;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    // What readImage left in the rows: palette indices, one a byte, or the layout of a kernel;
    // the loops that deliver them, and the palette they are looked up in.
    bool paletteIndices_ = false;
    RowKernel rowKernel_ = nullptr;
    PaletteKernel paletteKernel_ = nullptr;
    PaletteTable palette_{};
};

// libpng's fatal-error handler: shows "Fatal Error" with libpng's text, then returns to the
// recovery point of the call in progress. Never returns to libpng.
[[noreturn]] void onDecoderError(png_structp png, png_const_charp message);

// libpng's warning handler: shows "Warning" with libpng's text, for the first warning of its
// decoder only, and lets decoding go on. A call sets up at most one decoder that speaks, so a
// call shows at most one warning.
void onDecoderWarning(png_structp png, png_const_charp message);

// The handle's stream description. The first call that asks settles it from the first frame's
// header; every later call gets the same geometry without looking at the disk, so a first frame
// re-rendered, replaced or deleted while the series is open changes nothing a host was told.
// Why not, with the handle left unsettled, when the first frame cannot be opened, is damaged,
// claims an image its file cannot hold, is greyscale or meets no memory: then the stream has no
// description, and a later call looks again. Threads that settle it at once all get the one
// geometry that was stored. Allocates within limit.
Reason streamDescription(const SequenceHandle& handle, Diagnostics diagnostics,
                         FrameGeometry& geometry, AllocationLimit& limit) noexcept;

// getStreamInfo after its argument checks: writes the count and reserved words, then, with
// None, the geometry; why not otherwise (the description's reason), the geometry untouched.
// Allocates within limit.
Reason describeStream(const SequenceHandle& handle, StreamInfo& info,
                      AllocationLimit& limit) noexcept;

// readData after its argument checks: None once the frame is in the host's memory, or why it
// could not be delivered (the description's reason, or the frame's own), the memory untouched.
// Allocates within limit.
Reason deliverFrame(const SequenceHandle& handle, const FrameRequest& request,
                    AllocationLimit& limit) noexcept;
