#pragma once

// Looking inside frame files: the frame decoder shared by the stream description and the frame
// transfer, the two libpng handlers, and the two operations built on them.

#include <cstdint>
#include <cstdio>

#include <png.h>

#include "plugin/plugin.h"
#include "sequence/sequence.h"

// Fills the frame count and the two reserved words, then the first frame's width and height
// and 24 bits per pixel. E_FAIL when the first frame cannot be opened, is greyscale or is damaged;
// by then only the count and reserved words have been written.
HRESULT WINAPI getStreamInfo(SequenceHandle* handle, std::uint32_t stream,
                             StreamInfo* info) noexcept;

// Decodes one frame completely and copies it as blue, green, red rows into the host's memory,
// within the geometry getStreamInfo describes. S_OK once the frame is delivered; E_FAIL, with
// the host's memory untouched, for bad arguments and for a frame that could not be delivered.
HRESULT WINAPI readData(SequenceHandle* handle, std::uint32_t stream,
                        const FrameRequest* request) noexcept;

// Whether a decoder tells the user about libpng's warnings and errors. Only the frame an
// operation is about speaks; a look at another frame's header stays quiet.
enum class Diagnostics { Shown, Quiet };

// One frame file, libpng's read state and its information record, for the length of one call.
// Owns all three; the destructor releases the read state with its record, then the file.
class FrameDecoder {
public:
    FrameDecoder() = default;
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // Names the frame file, opens it and connects it to a new read state. False when any step
    // fails; whatever was acquired is released by the destructor.
    bool setUp(const SequenceHandle& handle, std::int32_t frameNumber,
               Diagnostics diagnostics) noexcept;

    // png_read_info, or png_read_png with transforms. False after a fatal libpng error, which
    // has already been reported; the decoder must then only be destroyed.
    bool readHeader() noexcept;
    bool readImage(int transforms) noexcept;

    png_structp png() const noexcept { return png_; }
    png_infop info() const noexcept { return info_; }

private:
    std::FILE* file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// libpng's fatal-error handler: shows "Fatal Error" with libpng's text, then returns to the
// recovery point of the call in progress. Never returns to libpng.
[[noreturn]] void onDecoderError(png_structp png, png_const_charp message);

// libpng's warning handler: shows "Warning" with libpng's text and lets decoding go on.
void onDecoderWarning(png_structp png, png_const_charp message);

struct FrameGeometry {
    std::uint32_t width;
    std::uint32_t height;
};

// Reads the first frame's header. False when it cannot be opened, is damaged, or is greyscale:
// then the stream has no description.
bool readFirstFrameGeometry(const SequenceHandle& handle, Diagnostics diagnostics,
                            FrameGeometry& geometry) noexcept;

// Fills width, height and bitsPerPixel of info from the first frame; false leaves them as they were.
bool probeFirstFrame(const SequenceHandle& handle, StreamInfo& info) noexcept;
