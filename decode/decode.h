#pragma once

// The contract of looking inside frame files: the two operations of the table that read them.
// What they share (the frame decoder, libpng's handlers, the budgets and the stream
// description) is decode/'s own, in frame_decoder.h.

#include <cstdint>

#include "plugin/plugin.h"
#include "sequence/sequence.h"

// Fills the frame count and the two reserved words, then the stream description: the first
// frame's width and height when it was first asked for, and 24 bits per pixel. E_FAIL when the
// first frame cannot be opened, is greyscale, is damaged or claims an image larger than its
// file can hold; by then only the count and reserved words have been written.
HRESULT WINAPI getStreamInfo(SequenceHandle* handle, std::uint32_t stream,
                             StreamInfo* info) noexcept;

// Decodes one frame completely and copies it as blue, green, red rows into the host's memory,
// within the handle's stream description, the one getStreamInfo gives. S_OK once the frame is
// delivered; E_FAIL, with the host's memory untouched, for bad arguments and for a frame that
// could not be delivered.
HRESULT WINAPI readData(SequenceHandle* handle, std::uint32_t stream,
                        const FrameRequest* request) noexcept;
