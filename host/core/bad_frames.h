#pragma once

// What a command's reading makes of frames that are not delivered as they are: the policy for a
// frame that cannot be read (stop, black, previous), the runs of frames replaced, the frames of
// another size than the stream's, and the lines that say so, over the frame reader's window and
// workers.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/frame_reader.h"
#include "host/core/plugin_host.h"
#include "host/core/series_across_gaps.h"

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
    std::string effect;   // as fittingEffect words it, or "scaled" when refitted
    bool scaled = false;  // a FrameRefit put it into the stream's size
};

// Puts a frame whose file is of another size than the stream's into buffer (frameBytes() of the
// stream) another way than the plug-in's clipping and padding; header is the host's look at the
// file. Returns false to keep the frame as the plug-in delivered it. Runs on the reading threads.
using FrameRefit =
    std::function<bool(std::int64_t frameIndex, const FrameHeader& header, std::uint8_t* buffer)>;

// "16x12": a frame's size as every line that names one gives it.
std::string frameSize(std::uint32_t width, std::uint32_t height);

// "20x9 instead of 16x12": the size of a frame's file beside the stream's of series.
std::string sizeInsteadOf(std::uint32_t width, std::uint32_t height, const OpenSeries& series);

// The one line said of a frame delivered clipped or padded: "frame 5 (shot0006.png) is 10x6
// instead of 16x12, so it is delivered padded", after "qorix-host: ".
std::string resizedFrameLine(const OpenSeries& series, const ResizedFrame& frame);

// What became of the frames readFrames handed on, besides being delivered as they are.
struct FramesRead {
    std::vector<ReplacedFrames> replaced;  // in increasing frame index
    std::vector<ResizedFrame> resized;     // only when sizes were looked at
    std::vector<std::int64_t> warned;  // delivered while the plug-in warned, in increasing index
};

// Reads the range of frames `rounds` times over, as one stream, through readEachFrame: with
// threads == 1 one by one on the calling thread, otherwise through the reorder window. Each
// message the plug-in shows while a frame is read goes to `report` (as messageLine gives it) on
// the calling thread, in frame order, before the frame goes to the sink; so does a line for each
// frame replaced (one for missing numbers that follow one another, said once the gap is over)
// and, with lookAtSizes, for each frame whose file the host finds of another size. The errors of
// a frame that cannot be read are in its one line instead (readFailure, then what stands in for
// it, to `report`, or the HostError). With lookAtSizes and refit, each frame of another size is
// handed to refit before it goes on.
FramesRead readFrames(const SeriesAcrossGaps& frames, FrameRange range, unsigned threads,
                      const FrameSink& sink, const std::function<void(const std::string&)>& report,
                      BadFrames badFrames = BadFrames::Stop, unsigned rounds = 1,
                      bool lookAtSizes = false, const FrameRefit& refit = {});
