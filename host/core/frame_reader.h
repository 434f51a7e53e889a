#pragma once

// Reads a range of frames of one open series, with any number of threads calling readData on
// the one handle, and hands them over strictly in order.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/plugin_host.h"
#include "host/core/series_across_gaps.h"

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

// Frames that follow one another, first to last, that readFrames handed on in place of frames it
// could not read: a gap of any length is one record.
struct ReplacedFrames {
    std::int64_t first = 0;  // frame indices, both included
    std::int64_t last = 0;
    bool byBlack = false;  // black stood in: asked for, or no frame had been delivered before
    std::int64_t count() const { return last - first + 1; }
};

// A frame readFrames handed on clipped or padded with black: its file is of another size than
// the stream's.
struct ResizedFrame {
    std::int64_t frameIndex = 0;
    std::uint32_t width = 0;  // the file's own
    std::uint32_t height = 0;
    std::string effect;  // as fittingEffect words it
};

// The one line said of a frame delivered clipped or padded: "frame 5 (shot0006.png) is 10x6
// instead of 16x12, so it is delivered padded", after "qorix-host: ".
std::string resizedFrameLine(const OpenSeries& series, const ResizedFrame& frame);

// What became of the frames readFrames handed on, besides being delivered as they are.
struct FramesRead {
    std::vector<ReplacedFrames> replaced;  // in increasing frame index
    std::vector<ResizedFrame> resized;     // only when sizes were looked at
};

// Reads the range of frames `rounds` times over, as one stream. With threads == 1 the frames are
// read one by one on the calling thread. Otherwise `threads` workers read ahead into a window of
// 2 * threads frame buffers, so memory stays bounded however slow the sink is. Each message the
// plug-in shows while a frame is read goes to `report` (as messageLine gives it) on the calling
// thread, in frame order, before the frame goes to the sink; so does a line for each frame
// replaced (one for missing numbers that follow one another, said once the gap is over) and, with
// lookAtSizes, for each frame whose file the host finds of another size. The errors of a frame
// that cannot be read are in its one line instead (readFailure, then what stands in for it, to
// `report`, or the HostError).
FramesRead readFrames(const SeriesAcrossGaps& frames, FrameRange range, unsigned threads,
                      const FrameSink& sink, const std::function<void(const std::string&)>& report,
                      BadFrames badFrames = BadFrames::Stop, unsigned rounds = 1,
                      bool lookAtSizes = false);

// Runs on the reading thread for each frame: reads frameIndex into buffer (frameBytes() of
// packed bgr24) and keeps what it found in the caller's place number `slot`, which is its own
// until the frame has been delivered. Returns false when no frame after this one is to be read.
using ReadHook =
    std::function<bool(std::int64_t frameIndex, std::uint8_t* buffer, std::size_t slot)>;

// Runs on the calling thread for each frame read, in increasing frame index, with the buffer and
// the slot its read used, valid only during the call. May throw; the workers are then stopped
// and joined and the exception goes on to the caller.
using DeliverHook =
    std::function<void(std::int64_t frameIndex, const std::uint8_t* buffer, std::size_t slot)>;

// The slots readInOrder uses for these arguments, numbered from 0: how many places the caller
// keeps for what its ReadHook finds.
std::size_t readingSlots(FrameRange range, unsigned threads, unsigned rounds);

// Reads the range `rounds` times over, as readFrames does, through read on the reading threads
// and deliver on the calling thread. The caller waits only for the frame it delivers next and a
// worker only for its own slots to be taken, and each is woken only when it can go on.
void readInOrder(const OpenSeries& series, FrameRange range, unsigned threads, unsigned rounds,
                 const ReadHook& read, const DeliverHook& deliver);

// readInOrder with one Found per slot: read fills the frame's Found on the reading thread, and
// deliver gets it on the calling thread with the frame.
template <typename Found>
void readEachFrame(const OpenSeries& series, FrameRange range, unsigned threads, unsigned rounds,
                   const std::function<bool(std::int64_t, std::uint8_t*, Found&)>& read,
                   const std::function<void(std::int64_t, const std::uint8_t*, Found&)>& deliver)
{
    std::vector<Found> found(readingSlots(range, threads, rounds));
    readInOrder(
        series, range, threads, rounds,
        [&](std::int64_t frameIndex, std::uint8_t* buffer, std::size_t slot) {
            return read(frameIndex, buffer, found[slot]);
        },
        [&](std::int64_t frameIndex, const std::uint8_t* buffer, std::size_t slot) {
            deliver(frameIndex, buffer, found[slot]);
        });
}
