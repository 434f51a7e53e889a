#pragma once

// Reads a range of frames of one open series, with any number of threads calling readData on
// the one handle, and hands them over strictly in order.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin_host.h"

struct FrameRange {
    std::int64_t first = 0;  // frame indices, both included
    std::int64_t last = 0;
    std::int64_t count() const { return last - first + 1; }
};

// The threads to read frames of frameBytes with when none are asked for: one per processor the
// host may run on, but no more than keep the reorder window (2 frames a thread) within 1 GiB.
unsigned defaultReadingThreads(std::size_t frameBytes);

// Called on the reading thread once per frame, in increasing frame index; the bytes are
// frameBytes() of packed bgr24, top row first, valid only during the call. May throw; the
// workers are then stopped and joined and the exception goes on to the caller.
using FrameSink = std::function<void(std::int64_t frameIndex, const std::uint8_t* bgr)>;

// What readFrames does with a frame that cannot be read (damaged, missing, unreadable).
enum class BadFrames {
    Stop,      // throws HostError, after every frame before it has gone to the sink
    Black,     // hands the sink a black frame in its place and reads on
    Previous,  // hands the sink the frame delivered before it (black for the first) and reads on
};

// A frame readFrames handed on in place of one it could not read.
struct ReplacedFrame {
    std::int64_t frameIndex = 0;
    std::string reason;  // OpenSeries::readFailure's words
};

// Reads the range `rounds` times over, as one stream. With threads == 1 the frames are read one
// by one on the calling thread. Otherwise `threads` workers read ahead into a window of
// 2 * threads frame buffers, so memory stays bounded however slow the sink is. Each message the
// plug-in shows while a frame is read goes to `report` (as messageLine gives it) on the calling
// thread, in frame order, before the frame goes to the sink. Returns the frames replaced.
std::vector<ReplacedFrame> readFrames(const OpenSeries& series, FrameRange range, unsigned threads,
                                      const FrameSink& sink,
                                      const std::function<void(const std::string&)>& report,
                                      BadFrames badFrames = BadFrames::Stop, unsigned rounds = 1);

// What readEveryFrame gives for one frame: readData's outcome, and the host's own look at the
// frame's file just before and just after the call, on the reading thread, so a file that
// changed meanwhile shows as two looks that differ.
struct CheckedFrame {
    FrameOutcome outcome;
    FrameHeader before;
    FrameHeader after;
};

// Called as FrameSink is, for every frame, failed ones included; bgr holds what readData left in
// the buffer (after a failure, whatever an earlier frame left there).
using CheckedSink = std::function<void(std::int64_t frameIndex, const std::uint8_t* bgr,
                                       const CheckedFrame& frame)>;

// Reads the range once as readFrames does, but a failed frame goes to the sink like any other
// and reading goes on, and every frame's file is looked at around its read.
void readEveryFrame(const OpenSeries& series, FrameRange range, unsigned threads,
                    const CheckedSink& sink);
