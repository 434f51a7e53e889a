#pragma once

// What the commands share: the declarations of the options several of them take, with their
// validators, and the reading of a series' frames that raw, video and bench do.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/core/frame_reader.h"
#include "host/core/series_across_gaps.h"
#include "host/core/series_files.h"

class OpenSeries;
class TemporaryOutput;

// Frames chosen by the numbers in their files' names, both included.
struct NumberRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// The options of the commands that read frames, as given.
struct ReadingOptions {
    std::optional<FrameRange> frames;    // --frames FIRST-LAST; all frames when both are absent
    std::optional<NumberRange> numbers;  // --numbers FIRST-LAST, which excludes --frames
    unsigned threads = 0;                // --threads; 0: defaultReadingThreads
    std::string fps = "24";              // --fps, checked to be a positive rate
    BadFrames badFrames = BadFrames::Stop;
};

// Declare FILE (which must not be empty), an output (likewise) and the options on command; each
// stores into target. addFramesOption declares --frames and --numbers, of which one may be given.
void addFileArgument(CLI::App& command, std::string& file);
void addOutputArgument(CLI::App& command, const std::string& name, std::string& output);
void addFramesOption(CLI::App& command, ReadingOptions& target);
void addThreadsOption(CLI::App& command, ReadingOptions& target);
void addFpsOption(CLI::App& command, ReadingOptions& target, const char* description);
void addBadFramesOption(CLI::App& command, ReadingOptions& target);
void addJsonOption(CLI::App& command, bool& json);
// -y, --overwrite: an existing OUT may be replaced without a question.
void addOverwriteOption(CLI::App& command, bool& overwrite);

// A validator of whole numbers from min to max, named name in its refusal.
CLI::Validator wholeNumberValidator(const std::string& name, std::uint64_t min, std::uint64_t max);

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

// Says on standard error where the series ends and what lies past it (findPastTheEnd), with
// goingOn, how the command goes on, after the words ("" for nothing more).
void reportSeriesEnd(const OpenSeries& series, const PastTheEnd& past, const std::string& goingOn);

// What raw and video read: FILE's series, what lies past its end and, with --bad-frames black
// or previous, the frames up to the last file of the series' name; and what the plug-in's 8-bit
// BGR takes from the frames.
struct ReadingPlan {
    std::optional<PastTheEnd> past;
    std::unique_ptr<SeriesAcrossGaps> frames;
    Reduction reduction;  // the first frame's file's
};
// series and plugin must outlive the plan.
ReadingPlan planReading(const Plugin& plugin, const OpenSeries& series,
                        const ReadingOptions& options);
// Says on standard error, before any frame is read, where the series ends and whether the
// frames past it are read, and what the plug-in's 8-bit BGR takes from the frames.
void reportPlan(const OpenSeries& series, const ReadingPlan& plan, const ReadingOptions& options);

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
FramesRead readWithProgress(const SeriesAcrossGaps& frames, FrameRange range, unsigned threads,
                            unsigned rounds, BadFrames badFrames, const FrameSink& sink,
                            bool lookAtSizes = false, bool readerDraws = false);

// Refuses an output that is a file of the series: the host never writes over what it reads.
// The files themselves are compared, so no spelling of the name (./, .., links, letter case)
// gets past it.
// The files of frames are those read, past gaps too.
void refuseSeriesFileAsOutput(const SeriesAcrossGaps& frames, const std::string& output);

// Returns when output replaces no file, or overwrite was given, or the user answers yes to the
// question asked on a terminal (standard input and error both one). Otherwise throws HostError
// saying shownName exists and was kept; nothing has been written then.
void allowReplacing(const TemporaryOutput& output, const std::string& shownName, bool overwrite);

// Says on standard error which frames were replaced, and gives the exit status that tells a
// script so.
int reportReplaced(const OpenSeries& series, const std::vector<ReplacedFrames>& replaced,
                   BadFrames badFrames);

// What raw and video say at the end of a run: the frames replaced (reportReplaced), those
// clipped or padded, the reduction to 8-bit BGR; and the exit status check would give for them
// and for what lies past the end.
int reportRunEnd(const OpenSeries& series, const ReadingPlan& plan, const FramesRead& read,
                 BadFrames badFrames);
