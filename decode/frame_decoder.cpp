#include "decode/decode.h"

#include <csetjmp>
#include <cstdio>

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

bool FrameDecoder::setUp(const SequenceHandle& handle, std::int32_t frameNumber,
                         Diagnostics diagnostics) noexcept
{
    char name[kNameSize];
    if (!formatFrameName(handle, frameNumber, name)) return false;
    file_ = openForReading(name);
    if (file_ == nullptr) return false;
    const bool shown = diagnostics == Diagnostics::Shown;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                  shown ? onDecoderError : onQuietError,
                                  shown ? onDecoderWarning : onQuietWarning);
    if (png_ == nullptr) return false;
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
