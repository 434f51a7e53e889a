// qorix-host video: the frames encoded by ffmpeg into a file.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "errors.h"
#include "file_system.h"
#include "output_file.h"
#include "plugin_host.h"
#include "processes.h"
#include "report.h"
#include "system.h"
#include "text_output.h"
#include "video_check.h"

namespace {

struct VideoOptions {
    std::string file;
    std::string output;
    ReadingOptions reading;
    std::vector<std::string> ffmpegOptions;  // after "--"; none: the defaults for OUT
};

// ffmpeg's output options for OUT's container when none follow "--": what plays where users
// expect such a file to play. Odd frame sizes are padded for yuv420p, which halves the chroma
// and so needs even ones; note says so.
std::vector<std::string> defaultOutputOptions(const std::string& output, const OpenSeries& series,
                                              std::string& note)
{
    const std::string extension = asciiLowerCase(extensionOf(output));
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

// ffmpeg writes an image sequence for a name with a frame number pattern (out%04d.png), which it
// would fill in within the temporary name: refused before anything is made.
void refuseImageSequenceOutput(const VideoOptions& options, const OpenSeries& series)
{
    const std::string name = options.output.substr(fileNameStart(options.output));
    bool pattern = false;
    for (std::size_t percent = name.find('%'); percent != std::string::npos && !pattern;
         percent = name.find('%', percent + 1)) {
        std::size_t end = percent + 1;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
        pattern = end < name.size() && name[end] == 'd';
    }
    if (!pattern) return;
    throw HostError(options.output +
                    " names a sequence of images, which video does not make; raw makes one "
                    "through ffmpeg: qorix-host raw " +
                    options.file + " | ffmpeg -f rawvideo -pix_fmt bgr24 -video_size " +
                    std::to_string(series.width()) + "x" + std::to_string(series.height()) +
                    " -framerate " + options.reading.fps + " -i - " + options.output);
}

// What ffmpeg said while it ran, on standard error, where it would have said it itself.
void showFfmpegLines(const FfmpegListener& listener)
{
    for (const std::string& line : listener.lines()) std::fprintf(stderr, "%s\n", line.c_str());
}

// Why the video ffmpeg has finished with status 0 is not known to be whole, or "" when it is: no
// error line of ffmpeg's, its report of the end, every frame it was given (when the host chose
// the options, which keep one frame out for each in), and as many read back by ffprobe.
std::string incompleteVideo(const FfmpegListener& listener, const TemporaryOutput& output,
                            const VideoOptions& options, std::int64_t frames)
{
    if (const std::string failure = listener.failure(); !failure.empty()) return failure;
    if (!listener.errors().empty())
        return "ffmpeg exited with status 0 but reported " +
               countOf(static_cast<std::int64_t>(listener.errors().size()), "error", "errors") +
               " (" + listener.errors().front() + ")";
    const std::int64_t written = listener.framesAtEnd();
    if (written < 0) return "ffmpeg exited with status 0 but never reported the end of its output";
    if (options.ffmpegOptions.empty() && written != frames)
        return "ffmpeg wrote " + std::to_string(written) + " of the " +
               countOf(frames, "frame", "frames") + " it was given";
    if (output.writesThrough()) return {};
    std::int64_t readBack = -1;
    try {
        readBack = framesReadBack(output.temporaryPath());
    } catch (const HostError& error) {
        return error.what();
    }
    if (readBack < 0) {
        std::fprintf(stderr,
                     "qorix-host: no ffprobe on PATH, so %s was not read back; ffmpeg "
                     "reported %s written\n",
                     options.output.c_str(), countOf(written, "frame", "frames").c_str());
        return {};
    }
    if (readBack != written)
        return "ffprobe reads back " + countOf(readBack, "frame", "frames") + " of the " +
               std::to_string(written) + " ffmpeg reported written";
    return {};
}

int runVideo(const VideoOptions& options, const Plugin& plugin)
{
    cleanUpOnInterrupt();
    const OpenSeries series(plugin, options.file);
    const FrameRange range = chosenFrames(options.reading, series);
    refuseSeriesFileAsOutput(series, options.output);
    refuseImageSequenceOutput(options, series);
    // Declared before the process, so ffmpeg has exited and closed the file before the
    // temporary file is removed on a failure.
    TemporaryOutput output(options.output);

    std::vector<std::string> argv = {"ffmpeg", "-hide_banner"};
    const std::vector<std::string> reporting = ffmpegReportingOptions();
    argv.insert(argv.end(), reporting.begin(), reporting.end());
    argv.insert(argv.end(), {"-nostdin", "-f", "rawvideo", "-pix_fmt", "bgr24", "-video_size",
                             std::to_string(series.width()) + "x" + std::to_string(series.height()),
                             "-framerate", options.reading.fps, "-i", "pipe:0"});
    std::string paddingNote;
    const bool haveFfmpegOptions = !options.ffmpegOptions.empty();
    const std::vector<std::string> outputOptions =
        haveFfmpegOptions ? options.ffmpegOptions
                          : defaultOutputOptions(options.output, series, paddingNote);
    if (!paddingNote.empty()) std::fprintf(stderr, "%s\n", paddingNote.c_str());
    argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
    // "file:" keeps ffmpeg from reading a protocol name into a path that contains a colon.
    argv.insert(argv.end(), {"-y", "file:" + output.temporaryPath()});

    std::unique_ptr<PipedProcess> ffmpeg;
    std::string error;
    switch (startPipedProcess(argv, ffmpeg, error, Captured::StandardError)) {
    case StartResult::Started: break;
    case StartResult::NotFound:
        throw HostError(std::string("ffmpeg is not installed (no ffmpeg on PATH); ") +
                        ffmpegInstallAdvice());
    case StartResult::Failed: throw HostError("cannot start ffmpeg: " + error);
    }
    FfmpegListener listener(*ffmpeg);
    const std::string notWritten = "; " + options.output + " was not written";

    bool stoppedReading = false;
    std::int64_t stoppedAt = 0;
    std::vector<ReplacedFrame> replaced;
    try {
        replaced = readWithProgress(series, range, readingThreads(options.reading, series), 1,
                                    options.reading.badFrames,
                                    [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
                                        if (!ffmpeg->write(bgr, series.frameBytes())) {
                                            stoppedReading = true;
                                            stoppedAt = frameIndex;
                                            throw HostError("ffmpeg stopped reading");
                                        }
                                    });
    } catch (const HostError&) {
        const int status = ffmpeg->finish();
        listener.wait();
        showFfmpegLines(listener);
        if (!stoppedReading) throw;
        throw HostError("ffmpeg stopped reading at frame " + std::to_string(stoppedAt) +
                        " and exited with status " + std::to_string(status) + notWritten);
    }
    const int status = ffmpeg->finish();
    listener.wait();
    showFfmpegLines(listener);
    if (status != 0) {
        // Without an extension or options ffmpeg has no way to choose a container.
        const bool noFormat = extensionOf(options.output).empty() && !haveFfmpegOptions;
        throw HostError("ffmpeg failed with exit status " + std::to_string(status) + notWritten +
                        (noFormat ? " (OUT has no extension: name one, e.g. .mkv, or give "
                                    "-- -f FORMAT)"
                                  : ""));
    }
    if (const std::string why = incompleteVideo(listener, output, options, range.count());
        !why.empty())
        throw HostError(why + notWritten);
    output.commit();
    const std::string wrote =
        "wrote " + options.output + ": " + countOf(range.count(), "frame", "frames") + " of " +
        std::to_string(series.width()) + "x" + std::to_string(series.height()) + " at " +
        options.reading.fps + " frames/s";
    const int outcome = reportReplaced(series, replaced, options.reading.badFrames);
    // OUT is written now, and the exit status says so whatever becomes of this line; it never
    // goes into the video when OUT is standard output.
    if (output.isStandardOutput()) {
        std::fprintf(stderr, "qorix-host: %s\n", wrote.c_str());
        return outcome;
    }
    const std::string line = wrote + "\n";
    switch (writeStandardOutput(line.data(), line.size(), error)) {
    case WriteResult::Written: break;
    case WriteResult::ReaderGone:
        std::fprintf(stderr, "qorix-host: %s (the reader of standard output has gone)\n",
                     wrote.c_str());
        break;
    case WriteResult::Failed:
        std::fprintf(stderr, "qorix-host: %s (standard output failed: %s)\n", wrote.c_str(),
                     error.c_str());
        break;
    }
    return outcome;
}

}  // namespace

void addVideoCommand(HostCommandLine& line)
{
    auto [command, options] = line.declare<VideoOptions>(
        {"video", "video FILE OUT [OPTIONS] [-- FFMPEG-OUTPUT-OPTIONS...]",
         "Has ffmpeg (on PATH) encode the frames into OUT, written under a temporary name beside\n"
         "it and renamed when complete. Unless options follow --: lossless FFV1 for .mkv, H.264\n"
         "in yuv420p for .mp4 and .mov (odd sizes padded to even), VP9 in yuv420p for .webm.\n"
         "Options after -- are ffmpeg's output options and replace those defaults.",
         "exit status: 0 done, 1 failed, 2 bad arguments, 3 frames were replaced"},
        runVideo);
    addFileArgument(*command, options.file);
    addOutputArgument(*command, "OUT", options.output);
    addFramesOption(*command, options.reading);
    addThreadsOption(*command, options.reading);
    addFpsOption(*command, options.reading,
                 "frames per second: 24, 30000/1001 or 29.97 (default 24)");
    addBadFramesOption(*command, options.reading);
    line.addAfterSeparator(*command, "FFMPEG-OUTPUT-OPTIONS", options.ffmpegOptions);
}
