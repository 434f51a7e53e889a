// qorix-host raw: the frames as packed bgr24 on standard output.

#include <memory>
#include <string>

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/commands/reading_plan.h"
#include "host/commands/run_report.h"
#include "host/commands/shared_options.h"
#include "host/core/bad_frames.h"
#include "host/core/errors.h"
#include "host/core/plugin_host.h"
#include "host/core/text_output.h"
#include "host/system/system.h"

namespace {

// Streams the chosen frames to standard output as bare pixels and keeps every word about them on
// standard error, so that the two never mix. runRaw opens the series, plans how far to read,
// settles the range against that plan, reports both, and only then starts reading with a sink that
// writes each frame as it arrives. The plan holds on to the series and the plug-in, so both have
// to stay alive until the reading is over. A failed write leaves the sink as an exception, which
// ends the run.
struct RawOptions {
    std::string file;
    ReadingOptions reading;
};

int runRaw(const RawOptions& options, const Plugin& plugin)
{
    // Tested before the series is opened, so a forgotten pipe costs no work and puts no bytes on
    // the screen.
    if (standardOutputIsTerminal())
        throw HostError("standard output is a terminal; send the frames to a pipe or a file, "
                        "e.g. qorix-host raw FILE | ffmpeg -f rawvideo ... -i - OUT");
    const OpenSeries series(plugin, options.file);
    const ReadingPlan plan = planReading(plugin, series, options.reading);
    // Checked against the plan's frames and not the series' own: if the series stops at 1004 and
    // the plan reads on to 1007, --numbers 1001-1007 is accepted and becomes 0-6.
    const FrameRange range = chosenFrames(options.reading, *plan.frames, plan.past);
    // Printed after the range has been accepted, so a refused range leaves no ffmpeg options
    // behind.
    printErrorLine("-f rawvideo -pix_fmt bgr24 -video_size " +
                   frameSize(series.width(), series.height()) + " -framerate " +
                   options.reading.fps);
    reportPlan(series, plan, options.reading, range);
    // One round, as the stream must hold each frame once. The two flags near the end ask for a
    // look at each file's size and leave the progress line to the program reading a pipe.
    const FramesRead read = readWithProgress(
        *plan.frames, range, readingThreads(options.reading, series), 1, options.reading.badFrames,
        [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
            std::string error;
            // The length is the series' frame size for every frame, because the reader splits the
            // stream by the one size given in the options above.
            switch (writeStandardOutput(bgr, series.frameBytes(), error)) {
            case WriteResult::Written: break;
            // Has a type of its own so that a reader that stopped early can be told from a write
            // that failed.
            case WriteResult::ReaderGone: throw ReaderGone();
            case WriteResult::Failed:
                throw HostError("cannot write frame " + std::to_string(frameIndex) +
                                " to standard output: " + error);
            }
        },
        true, standardOutputIsPipe(), refitFor(plugin, series, options.reading.fit));
    return reportRunEnd(series, read, options.reading.badFrames);
}

}  // namespace

void addRawCommand(HostCommandLine& line)
{
    auto [command, options] = line.declare<RawOptions>(
        {"raw",
         "raw FILE [--frames A-B | --numbers A-B] [--threads N] [--fps RATE] "
         "[--bad-frames WHAT] [--fit HOW]",
         "the frames as packed bgr24 on standard output, the matching ffmpeg input options on "
         "standard error",
         "Writes the frames as packed bgr24, top row first, on standard output, and the\n"
         "matching ffmpeg input options on standard error, for example:\n"
         "  qorix-host raw FILE | ffmpeg -f rawvideo -pix_fmt bgr24 -video_size WxH\n"
         "      -framerate 24 -i - -c:v libx264 -pix_fmt yuv420p out.mp4\n"
         "The frames are the files of the series' name from FILE on, across gaps: a missing\n"
         "number is a frame that cannot be read. Frames that are replaced, clipped or padded,\n"
         "and what the plug-in's 8-bit BGR leaves out of them, are said on standard error. Its\n"
         "progress line is drawn only when standard output is no pipe: the program reading a\n"
         "pipe, such as ffmpeg, draws its own on the same terminal.",
         "exit status: 0 done, the frames asked for whole (alpha dropped, 16-bit samples\n"
         "reduced and files outside the frames asked for are notes), 1 failed, standard output\n"
         "holding at most the frames before the failure (a frame that cannot be read, a\n"
         "missing number too, stops the run unless --bad-frames replaces it), 2 bad\n"
         "arguments, 3 frames were replaced, clipped or padded, or delivered while the plug-in\n"
         "warned, each listed; 141 when the reader of standard output has gone",
         seriesPatternHint},
        runRaw);
    // FILE fills the file field; the options after it all fill the one ReadingOptions that
    // planning, reporting and reading share.
    addFileArgument(*command, options.file);
    addFramesOption(*command, options.reading);
    addThreadsOption(*command, options.reading);
    addFpsOption(*command, options.reading);
    addBadFramesOption(*command, options.reading);
    addFitOption(*command, options.reading);
}
