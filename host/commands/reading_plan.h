#pragma once

// How the commands that read frames go about it: the frames asked for, by index or by number,
// and the words for a range the series does not hold; the plan of raw and video, which reads on
// across gaps when asked, and what is said of it before the frames; and the reading itself, with
// its progress line.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/commands/shared_options.h"
#include "host/core/bad_frames.h"
#include "host/core/frame_reader.h"
#include "host/core/series_across_gaps.h"
#include "host/core/series_files.h"

class OpenSeries;
class Plugin;

// The threads to read with: as given, or the default for the series' frames.
unsigned readingThreads(const ReadingOptions& options, const OpenSeries& series);

// The frames asked for, by index or by number, all of them by default. Throws HostError for
// a range outside the series, saying which indices and numbers it has, and what lies past its
// end when past is given.
FrameRange chosenFrames(const ReadingOptions& options, const OpenSeries& series,
                        const std::optional<PastTheEnd>& past = std::nullopt);
// The same for the frames read on across gaps.
FrameRange chosenFrames(const ReadingOptions& options, const SeriesAcrossGaps& frames,
                        const std::optional<PastTheEnd>& past);

// "frame 5 is outside the series of shots/shot1001.png, whose frames are 0-3, numbered
// 1001-1004 (...)": asked, what was asked for, against the series' frameCount frames from the
// first (more than its own when read on across gaps); then hint as it is, then, when past is
// given and the frames stop at the series' end, what lies past it.
std::string outsideTheSeries(const std::string& asked, const OpenSeries& series,
                             std::int64_t frameCount, const std::string& hint,
                             const std::optional<PastTheEnd>& past);

// Says on standard error where the series ends and what lies past it (findPastTheEnd), with
// goingOn, how the command goes on, after the words ("" for nothing more).
void reportSeriesEnd(const OpenSeries& series, const PastTheEnd& past, const std::string& goingOn);

// What raw, video and bench read: FILE's series, what lies past its end and, unless the frames
// asked for end within the series, every frame up to the last file of the series' name (within
// the gap bound of SeriesAcrossGaps), each missing number a frame that cannot be read; and what
// the plug-in's 8-bit BGR takes from the frames.
struct ReadingPlan {
    std::optional<PastTheEnd> past;
    std::unique_ptr<SeriesAcrossGaps> frames;
    Reduction reduction;  // the first frame's file's
};
// series and plugin must outlive the plan.
ReadingPlan planReading(const Plugin& plugin, const OpenSeries& series,
                        const ReadingOptions& options);
// Says on standard error, before any frame of range is read, where the series ends and whether
// the frames past it are read, and what the plug-in's 8-bit BGR takes from the frames, each once.
// Nothing is said of the series' end when the reading is to stop there (--bad-frames stop and a
// range past it): the stop says it.
void reportPlan(const OpenSeries& series, const ReadingPlan& plan, const ReadingOptions& options,
                FrameRange range);

// The index of the frame whose file carries frameNumber. Throws HostError, saying which numbers
// the series has, when no frame of it does.
std::int64_t indexOfNumber(const OpenSeries& series, std::int64_t frameNumber);

// "0-39, numbered 1001-1040 (shot1001.png to shot1040.png)": the frames a series holds.
std::string seriesFrames(const OpenSeries& series);

// On standard error, one line each: what the plug-in makes of a name without a number, and the
// plug-in's messages while the stream was described.
void reportDescription(const OpenSeries& series);

// Whether line, a message line said while a frame was read, is one reportDescription said.
bool repeatsDescription(const OpenSeries& series, const std::string& line);

// The line said before the frames of what the plug-in's 8-bit BGR takes from the file named
// fileName, without a newline.
std::string reductionLine(const std::string& fileName, const Reduction& reduction);

// Reads the range `rounds` times, handing each frame to sink, with a progress line on a
// terminal; the plug-in's messages go above it. With lookAtSizes each frame's file is looked at
// for its size too. With readerDraws no progress line is drawn: the reader of standard output
// may draw its own on the same terminal. Returns what became of the frames.
// refit, when given, puts each frame of another size into the stream (refitFor).
FramesRead readWithProgress(const SeriesAcrossGaps& frames, FrameRange range, unsigned threads,
                            unsigned rounds, BadFrames badFrames, const FrameSink& sink,
                            bool lookAtSizes = false, bool readerDraws = false,
                            const FrameRefit& refit = {});

// What --fit makes of a frame of another size than the stream of series: nothing for pad (the
// plug-in's clipping and padding stands); for scale, the frame's own file opened as a series
// through the plug-in, which describes it at its own size, its first frame read and scaled into
// the stream's size (letterboxBgr). A frame that cannot be read so stays as it was delivered.
// plugin and series must outlive what it returns.
FrameRefit refitFor(const Plugin& plugin, const OpenSeries& series, FrameFit fit);
