#pragma once

// Reads a range of frames of one open series, with any number of threads calling readData on
// the one handle, and hands them over strictly in order.

#include <cstdint>
#include <functional>
#include <vector>

#include "host_platform.h"
#include "plugin/plugin.h"

class OpenSeries;

struct FrameRange {
    std::int64_t first = 0;  // frame indices, both included
    std::int64_t last = 0;
    std::int64_t count() const { return last - first + 1; }
};

// Called on the reading thread once per frame, in increasing frame index; the bytes are
// frameBytes() of packed bgr24, top row first, valid only during the call. May throw; the
// workers are then stopped and joined and the exception goes on to the caller.
using FrameSink = std::function<void(std::int64_t frameIndex, const std::uint8_t* bgr)>;

// Reads the range `rounds` times over, as one stream. With threads == 1 the frames are read one
// by one on the calling thread. Otherwise `threads` workers read ahead into a window of
// 2 * threads frame buffers, so memory stays bounded however slow the sink is. Throws HostError
// for the first frame that cannot be read, after every frame before it has gone to the sink.
void readFrames(const OpenSeries& series, FrameRange range, unsigned threads, const FrameSink& sink,
                unsigned rounds = 1);

// What readData gave for one frame, and what the plug-in showed the user during the call.
struct FrameOutcome {
    HRESULT result = S_OK;
    std::vector<PluginMessage> messages;
};

// Called as FrameSink is, for every frame, failed ones included; bgr holds what readData left in
// the buffer (after a failure, whatever an earlier frame left there).
using OutcomeSink =
    std::function<void(std::int64_t frameIndex, const std::uint8_t* bgr, const FrameOutcome& outcome)>;

// Reads the range once as readFrames does, but a failed frame goes to the sink like any other
// and reading goes on. Each readData call runs under a MessageCatch on its thread, so what the
// plug-in shows the user comes with the frame instead (prepareMessageCatching is called first).
void readEveryFrame(const OpenSeries& series, FrameRange range, unsigned threads,
                    const OutcomeSink& sink);
