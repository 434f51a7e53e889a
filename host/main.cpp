#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "child_process.h"
#include "command_line.h"
#include "errors.h"
#include "file_system.h"
#include "frame_reader.h"
#include "interrupts.h"
#include "message_catch.h"
#include "output_file.h"
#include "plugin_host.h"
#include "png_file.h"
#include "progress.h"
#include "report.h"
#include "series_files.h"
#include "standard_streams.h"
#include "system_resources.h"
#include "text_output.h"

namespace {

// The reader of raw's output has closed its end: not a failure, the end of the run.
class ReaderGone : public std::exception {
public:
    const char* what() const noexcept override { return "the reader of standard output has gone"; }
};
// The threads to read with: as given, or the default for the series' frames.
unsigned readingThreads(const HostArguments& arguments, const OpenSeries& series)
{
    return arguments.threadsGiven ? arguments.threads : defaultReadingThreads(series.frameBytes());
}

FrameRange chosenFrames(const HostArguments& arguments, const OpenSeries& series)
{
    const FrameRange all{0, series.frameCount() - 1};
    if (!arguments.frames) return all;
    const FrameRange range = *arguments.frames;
    if (range.last > all.last)
        throw HostError("--frames " + std::to_string(range.first) + "-" +
                        std::to_string(range.last) + " is outside the series of " + series.file() +
                        ", whose frames are 0-" + std::to_string(all.last));
    return range;
}

std::string inputOptions(const OpenSeries& series, const std::string& fps)
{
    return "-f rawvideo -pix_fmt bgr24 -video_size " + std::to_string(series.width()) + "x" +
           std::to_string(series.height()) + " -framerate " + fps;
}

// The plug-in's messages while the stream was described, one line each on standard error.
void reportDescription(const OpenSeries& series)
{
    for (const PluginMessage& message : series.descriptionMessages())
        std::fprintf(stderr, "%s\n", messageLine(message, 0, series.frameFileName(0)).c_str());
}

// Reads the range `rounds` times, handing each frame to sink, and counts them on the progress
// line; the plug-in's messages go above it. Returns the frames replaced.
std::vector<ReplacedFrame> readCounting(const OpenSeries& series, FrameRange range,
                                        unsigned threads, unsigned rounds, BadFrames badFrames,
                                        ProgressLine& progress, const FrameSink& sink)
{
    reportDescription(series);
    std::int64_t done = 0;
    return readFrames(
        series, range, threads,
        [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
            sink(frameIndex, bgr);
            progress.update(++done);
        },
        [&](const std::string& line) { progress.note(line); }, badFrames, rounds);
}

std::vector<ReplacedFrame> readWithProgress(const OpenSeries& series, FrameRange range,
                                            unsigned threads, BadFrames badFrames,
                                            const FrameSink& sink)
{
    ProgressLine progress(range.count(), standardErrorIsTerminal());
    auto replaced = readCounting(series, range, threads, 1, badFrames, progress, sink);
    progress.finish();
    return replaced;
}

// Says on standard error which frames were replaced, and gives the exit status that tells a
// script so.
int reportReplaced(const OpenSeries& series, const std::vector<ReplacedFrame>& replaced,
                   BadFrames badFrames)
{
    if (replaced.empty()) return kExitDone;
    std::string frames;
    for (const ReplacedFrame& frame : replaced)
        frames += (frames.empty() ? "" : ", ") + std::to_string(frame.frameIndex) + " (" +
                  series.frameFileName(frame.frameIndex) + ")";
    std::fprintf(stderr, "qorix-host: %s could not be read and %s replaced by %s: %s\n",
                 countOf(static_cast<std::int64_t>(replaced.size()), "frame", "frames").c_str(),
                 replaced.size() == 1 ? "was" : "were",
                 badFrames == BadFrames::Black ? "black" : "the frame before", frames.c_str());
    return kExitProblemsFound;
}

// Refuses an output that is a file of the series: the host never writes over what it reads.
// The files themselves are compared, so no spelling of the name (./, .., links, letter case)
// gets past it.
void refuseSeriesFileAsOutput(const OpenSeries& series, const std::string& output)
{
    FileStamp target;
    if (!stampOf(output, target)) return;
    for (std::int64_t frameIndex = 0; frameIndex < series.frameCount(); ++frameIndex) {
        FileStamp frame;
        if (stampOf(series.framePath(frameIndex), frame) && frame.sameFile(target))
            throw HostError(output + " is frame " + std::to_string(frameIndex) + " (" +
                            series.frameFileName(frameIndex) +
                            ") of the series being read; name an output outside the series");
    }
}

int runInfo(const HostArguments& arguments, const Plugin& plugin)
{
    const OpenSeries series(plugin, arguments.file);
    printInfoReport(plugin, series, findPastTheEnd(series.names(), series.frameCount()),
                    arguments.json);
    return kExitDone;
}

int runRaw(const HostArguments& arguments, const Plugin& plugin)
{
    if (standardOutputIsTerminal())
        throw HostError("standard output is a terminal; send the frames to a pipe or a file, "
                        "e.g. qorix-host raw FILE | ffmpeg -f rawvideo ... -i - OUT");
    const OpenSeries series(plugin, arguments.file);
    const FrameRange range = chosenFrames(arguments, series);
    std::fprintf(stderr, "%s\n", inputOptions(series, arguments.fps).c_str());
    const auto replaced = readWithProgress(
        series, range, readingThreads(arguments, series), arguments.badFrames,
        [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
            std::string error;
            switch (writeStandardOutput(bgr, series.frameBytes(), error)) {
            case WriteResult::Written: break;
            case WriteResult::ReaderGone: throw ReaderGone();
            case WriteResult::Failed:
                throw HostError("cannot write frame " + std::to_string(frameIndex) +
                                " to standard output: " + error);
            }
        });
    return reportReplaced(series, replaced, arguments.badFrames);
}

// ffmpeg's output options for OUT's container when none follow "--": what plays where users
// expect such a file to play. Odd frame sizes are padded for yuv420p, which halves the chroma
// and so needs even ones; note says so.
std::vector<std::string> defaultOutputOptions(const std::string& output, const OpenSeries& series,
                                              std::string& note)
{
    const auto dot = output.find_last_of('.');
    const auto slash = output.find_last_of("/\\");
    const std::string extension =
        dot == std::string::npos || (slash != std::string::npos && slash > dot)
            ? ""
            : asciiLowerCase(output.substr(dot));
    // Every frame a key frame: lossless, and any frame can be sought to directly.
    if (extension == ".mkv") return {"-c:v", "ffv1", "-level", "3", "-g", "1"};
    if (extension == ".webm") return {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p"};
    if (extension != ".mp4" && extension != ".mov") return {};
    std::vector<std::string> options = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};
    const std::uint32_t width = series.width() + series.width() % 2;
    const std::uint32_t height = series.height() + series.height() % 2;
    if (width != series.width() || height != series.height()) {
        options.insert(options.end(),
                       {"-vf", "pad=" + std::to_string(width) + ":" + std::to_string(height)});
        note = "qorix-host: frames of " + std::to_string(series.width()) + "x" +
               std::to_string(series.height()) + " padded with black to " + std::to_string(width) +
               "x" + std::to_string(height) + ", as H.264 in yuv420p needs even sizes";
    }
    return options;
}

int runVideo(const HostArguments& arguments, const Plugin& plugin)
{
    cleanUpOnInterrupt();
    const OpenSeries series(plugin, arguments.file);
    const FrameRange range = chosenFrames(arguments, series);
    refuseSeriesFileAsOutput(series, arguments.output);
    // Declared before the process, so ffmpeg has exited and closed the file before the
    // temporary file is removed on a failure.
    TemporaryOutput output(arguments.output);

    std::vector<std::string> argv = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-nostdin",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "bgr24",
                                     "-video_size",
                                     std::to_string(series.width()) + "x" +
                                         std::to_string(series.height()),
                                     "-framerate",
                                     arguments.fps,
                                     "-i",
                                     "pipe:0"};
    std::string paddingNote;
    const std::vector<std::string> outputOptions =
        arguments.haveFfmpegOptions ? arguments.ffmpegOptions
                                    : defaultOutputOptions(arguments.output, series, paddingNote);
    if (!paddingNote.empty()) std::fprintf(stderr, "%s\n", paddingNote.c_str());
    argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
    // "file:" keeps ffmpeg from reading a protocol name into a path that contains a colon.
    argv.insert(argv.end(), {"-y", "file:" + output.temporaryPath()});

    std::unique_ptr<PipedProcess> ffmpeg;
    std::string error;
    switch (startPipedProcess(argv, ffmpeg, error)) {
    case StartResult::Started: break;
    case StartResult::NotFound:
        throw HostError(std::string("ffmpeg is not installed (no ffmpeg on PATH); ") +
                        ffmpegInstallAdvice());
    case StartResult::Failed: throw HostError("cannot start ffmpeg: " + error);
    }

    bool stoppedReading = false;
    std::int64_t stoppedAt = 0;
    std::vector<ReplacedFrame> replaced;
    try {
        replaced =
            readWithProgress(series, range, readingThreads(arguments, series), arguments.badFrames,
                             [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
                                 if (!ffmpeg->write(bgr, series.frameBytes())) {
                                     stoppedReading = true;
                                     stoppedAt = frameIndex;
                                     throw HostError("ffmpeg stopped reading");
                                 }
                             });
    } catch (const HostError&) {
        const int status = ffmpeg->finish();
        if (!stoppedReading) throw;
        throw HostError("ffmpeg stopped reading at frame " + std::to_string(stoppedAt) +
                        " and exited with status " + std::to_string(status) + "; " +
                        arguments.output + " was not written");
    }
    const int status = ffmpeg->finish();
    if (status != 0) {
        // Without an extension or options ffmpeg has no way to choose a container.
        const bool noFormat = extensionOf(arguments.output).empty() && !arguments.haveFfmpegOptions;
        throw HostError("ffmpeg failed with exit status " + std::to_string(status) + "; " +
                        arguments.output + " was not written" +
                        (noFormat ? " (OUT has no extension: name one, e.g. .mkv, or give "
                                    "-- -f FORMAT)"
                                  : ""));
    }
    output.commit();
    printOut("wrote " + arguments.output + ": " + countOf(range.count(), "frame", "frames") +
             " of " + std::to_string(series.width()) + "x" + std::to_string(series.height()) +
             " at " + arguments.fps + " frames/s\n");
    return reportReplaced(series, replaced, arguments.badFrames);
}

int runFrame(const HostArguments& arguments, const Plugin& plugin)
{
    cleanUpOnInterrupt();
    const OpenSeries series(plugin, arguments.file);
    if (arguments.frameIndex >= series.frameCount())
        throw HostError("frame " + std::to_string(arguments.frameIndex) +
                        " is outside the series of " + series.file() + ", whose frames are 0-" +
                        std::to_string(series.frameCount() - 1));
    refuseSeriesFileAsOutput(series, arguments.output);
    reportDescription(series);
    TemporaryOutput output(arguments.output);
    std::vector<std::uint8_t> rows(series.frameBytes());
    const FrameOutcome outcome = series.readPacked(arguments.frameIndex, rows.data());
    for (const PluginMessage& message : outcome.messages)
        std::fprintf(
            stderr, "%s\n",
            messageLine(message, arguments.frameIndex, series.frameFileName(arguments.frameIndex))
                .c_str());
    if (outcome.result != S_OK) throw HostError(series.readFailure(arguments.frameIndex, outcome));
    // Delivered pixels are blue, green, red; PNG stores red, green, blue.
    for (std::size_t pixel = 0; pixel + 2 < rows.size(); pixel += 3)
        std::swap(rows[pixel], rows[pixel + 2]);
    PngLayout layout;
    layout.width = series.width();
    layout.height = series.height();
    std::string error;
    if (!writePngFile(output.temporaryPath(), layout, rows, error))
        throw HostError("cannot write " + arguments.output + ": " + error);
    output.commit();
    return kExitDone;
}

int runBench(const HostArguments& arguments, const Plugin& plugin)
{
    const OpenSeries series(plugin, arguments.file);
    const FrameRange range = chosenFrames(arguments, series);
    const unsigned threads = readingThreads(arguments, series);
    std::int64_t frames = 0;
    ProgressLine progress(range.count() * arguments.repeat, standardErrorIsTerminal());
    const auto start = std::chrono::steady_clock::now();
    readCounting(series, range, threads, arguments.repeat, BadFrames::Stop, progress,
                 [&](std::int64_t, const std::uint8_t*) { ++frames; });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.finish();
    const double fps = seconds > 0 ? frames / seconds : 0.0;
    const double mbps =
        seconds > 0 ? frames * static_cast<double>(series.frameBytes()) / 1e6 / seconds : 0.0;
    char line[512];
    std::snprintf(line, sizeof(line), "%s of %ux%u in %.3f s with %s: %.1f frames/s, %.1f MB/s\n",
                  countOf(frames, "frame", "frames").c_str(), static_cast<unsigned>(series.width()),
                  static_cast<unsigned>(series.height()), seconds,
                  countOf(threads, "thread", "threads").c_str(), fps, mbps);
    printOut(line);
    std::snprintf(line, sizeof(line),
                  "frames=%lld seconds=%.6f fps=%.3f mbps=%.3f threads=%u width=%u height=%u\n",
                  static_cast<long long>(frames), seconds, fps, mbps, threads,
                  static_cast<unsigned>(series.width()), static_cast<unsigned>(series.height()));
    printOut(line);
    return kExitDone;
}

int runCheckCommand(const HostArguments& arguments, const Plugin& plugin)
{
    const OpenSeries series(plugin, arguments.file);
    return runCheck(series, chosenFrames(arguments, series), readingThreads(arguments, series),
                    arguments.json);
}

int run(int argc, char** argv)
{
    if (const std::string refusal = namesOutsideTheCodePage(); !refusal.empty())
        throw HostError(refusal);
    const HostArguments arguments = parseHostArguments(argc, argv);
    if (arguments.command == Command::Help) {
        printOut(arguments.helpTopic.empty() ? std::string(hostUsage())
                                             : commandHelp(arguments.helpTopic));
        return kExitDone;
    }
    if (arguments.command == Command::Version) {
        printOut(hostVersionLine());
        return kExitDone;
    }
    keepFreedMemoryForReuse();
    prepareStandardOutput();
    const Plugin plugin(arguments.pluginPath.empty() ? defaultPluginPath() : arguments.pluginPath);
    switch (arguments.command) {
    case Command::Info: return runInfo(arguments, plugin);
    case Command::Raw: return runRaw(arguments, plugin);
    case Command::Video: return runVideo(arguments, plugin);
    case Command::Frame: return runFrame(arguments, plugin);
    case Command::Bench: return runBench(arguments, plugin);
    case Command::Check: return runCheckCommand(arguments, plugin);
    case Command::Help:
    case Command::Version: break;
    }
    return kExitDone;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const int status = run(argc, argv);
        // What is still in the C library's buffer is output too: lost, the run failed.
        finishStandardOutput();
        return status;
    } catch (const ReaderGone&) {
        // Every worker has been joined and the series closed on the way here.
        endForGoneReader();
    } catch (const UsageError& error) {
        std::fprintf(stderr, "qorix-host: %s\n%s", error.what(), usageHint(error).c_str());
        return kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qorix-host: %s\n", error.what());
        return kExitFailure;
    }
}
