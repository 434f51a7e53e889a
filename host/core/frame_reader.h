#pragma once

// Reads a range of frames of one open series, with any number of threads calling readData on
// the one handle, and hands them over strictly in order.

#include <cstdint>
#include <functional>
#include <vector>

#include "host/core/plugin_host.h"

struct FrameRange {
    std::int64_t first = 0;  // frame indices, both included
    std::int64_t last = 0;
    std::int64_t count() const { return last - first + 1; }
};

// The threads to read frames of frameBytes with when none are asked for: one per processor the
// host may run on, but no more than keep the reorder window (2 frames a thread) within 1 GiB.
unsigned defaultReadingThreads(std::size_t frameBytes);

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

// The slots readInOrder uses for these arguments and frames of frameBytes, numbered from 0: how
// many places the caller keeps for what its ReadHook finds. With several threads, one a thread
// and from 2 to one a thread more.
std::size_t readingSlots(FrameRange range, unsigned threads, unsigned rounds,
                         std::size_t frameBytes);

// Reads the range `rounds` times over, as one stream, through read on the reading threads and
// deliver on the calling thread. With threads == 1 the frames are read one by one on the calling
// thread. Otherwise `threads` workers read ahead into a window of 2 * threads frame buffers, so
// memory stays bounded however slow deliver is. The caller waits only for the frame it delivers
// next and a worker only for its own slots to be taken, and each is woken only when it can go on.
void readInOrder(const OpenSeries& series, FrameRange range, unsigned threads, unsigned rounds,
                 const ReadHook& read, const DeliverHook& deliver);

// readInOrder with one Found per slot: read fills the frame's Found on the reading thread, and
// deliver gets it on the calling thread with the frame.
template <typename Found>
void readEachFrame(const OpenSeries& series, FrameRange range, unsigned threads, unsigned rounds,
                   const std::function<bool(std::int64_t, std::uint8_t*, Found&)>& read,
                   const std::function<void(std::int64_t, const std::uint8_t*, Found&)>& deliver)
{
    std::vector<Found> found(readingSlots(range, threads, rounds, series.frameBytes()));
    readInOrder(
        series, range, threads, rounds,
        [&](std::int64_t frameIndex, std::uint8_t* buffer, std::size_t slot) {
            return read(frameIndex, buffer, found[slot]);
        },
        [&](std::int64_t frameIndex, const std::uint8_t* buffer, std::size_t slot) {
            deliver(frameIndex, buffer, found[slot]);
        });
}
