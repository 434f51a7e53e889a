#include "decode/decode.h"

#include <cstddef>
#include <cstdint>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "platform/platform.h"

namespace {

constexpr char kFatalErrorCaption[] = "Fatal Error";
constexpr char kWarningCaption[] = "Warning";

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

// libpng's allocator: refuses what would take the decoder past its budget. libpng turns a
// refusal into its own "out of memory" error or warning, as it would for a full heap.
png_voidp allocateWithinBudget(png_structp png, png_alloc_size_t size)
{
    auto& budget = *static_cast<MemoryBudget*>(png_get_mem_ptr(png));
    const std::size_t room = budget.limit - budget.inUse;
    if (size > room || room - size < kBlockHeader) return nullptr;
    const std::size_t blockSize = static_cast<std::size_t>(size) + kBlockHeader;
    auto* block = static_cast<unsigned char*>(std::malloc(blockSize));
    if (block == nullptr) return nullptr;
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

using GuardedStep = void (*)(png_structp, png_infop, int);

// The plug-in's one recovery point: the error handlers jump back here. Nothing between here and
// libpng owns a resource, so the jump skips no destructor.
bool runGuarded(png_structp png, png_infop info, GuardedStep step, int transforms) noexcept
{
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    step(png, info, transforms);
    return true;
}

void readInfoStep(png_structp png, png_infop info, int /*transforms*/)
{
    png_read_info(png, info);
}

void readPngStep(png_structp png, png_infop info, int transforms)
{
    png_read_png(png, info, transforms, nullptr);
}

}  // namespace

[[noreturn]] void onDecoderError(png_structp png, png_const_charp message)
{
    showMessage(kFatalErrorCaption, message, MessageIcon::Error);
    png_longjmp(png, 1);
}

void onDecoderWarning(png_structp /*png*/, png_const_charp message)
{
    showMessage(kWarningCaption, message, MessageIcon::Information);
}

FrameDecoder::~FrameDecoder()
{
    // libpng reads from file_ until its structures are gone, so they go first.
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    if (file_ != nullptr) std::fclose(file_);
}

std::size_t frameBudget(const FrameGeometry& described) noexcept
{
    // In 64 bits a described frame's bytes cannot overflow; the sum is then capped to what
    // this system can count.
    const std::uint64_t frameBytes = std::uint64_t{described.width} * described.height * 3;
    const std::uint64_t budget = 2 * frameBytes + kFixedAllowance;
    return budget > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(budget);
}

bool FrameDecoder::setUp(const SequenceHandle& handle, std::int32_t frameNumber,
                         Diagnostics diagnostics, std::size_t budgetBytes) noexcept
{
    char name[kNameSize];
    if (!formatFrameName(handle, frameNumber, name)) return false;
    file_ = openForReading(name);
    if (file_ == nullptr) return false;
    const bool shown = diagnostics == Diagnostics::Shown;
    budget_.limit = budgetBytes;
    png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr,
                                    shown ? onDecoderError : onQuietError,
                                    shown ? onDecoderWarning : onQuietWarning, &budget_,
                                    allocateWithinBudget, freeWithinBudget);
    if (png_ == nullptr) return false;
    png_set_user_limits(png_, kMaxFrameWidth, kMaxFrameHeight);
    png_set_chunk_cache_max(png_, kMaxKeptChunks);
    png_set_chunk_malloc_max(png_, kMaxChunkBytes);
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return false;
    png_init_io(png_, file_);
    return true;
}

bool FrameDecoder::readHeader() noexcept
{
    return runGuarded(png_, info_, readInfoStep, 0);
}

bool FrameDecoder::readImage(int transforms) noexcept
{
    return runGuarded(png_, info_, readPngStep, transforms);
}
