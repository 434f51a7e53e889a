// qorix-host video: the frames encoded by ffmpeg into a file.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "file_system.h"
#include "output_file.h"
#include "plugin_host.h"
#include "processes.h"
#include "report.h"
#include "text_output.h"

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

int runVideo(const VideoOptions& options, const Plugin& plugin)
{
    cleanUpOnInterrupt();
    const OpenSeries series(plugin, options.file);
    const FrameRange range = chosenFrames(options.reading, series);
    refuseSeriesFileAsOutput(series, options.output);
    // Declared before the process, so ffmpeg has exited and closed the file before the
    // temporary file is removed on a failure.
    TemporaryOutput output(options.output);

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
                                     options.reading.fps,
                                     "-i",
                                     "pipe:0"};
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
        if (!stoppedReading) throw;
        throw HostError("ffmpeg stopped reading at frame " + std::to_string(stoppedAt) +
                        " and exited with status " + std::to_string(status) + "; " +
                        options.output + " was not written");
    }
    const int status = ffmpeg->finish();
    if (status != 0) {
        // Without an extension or options ffmpeg has no way to choose a container.
        const bool noFormat = extensionOf(options.output).empty() && !haveFfmpegOptions;
        throw HostError("ffmpeg failed with exit status " + std::to_string(status) + "; " +
                        options.output + " was not written" +
                        (noFormat ? " (OUT has no extension: name one, e.g. .mkv, or give "
                                    "-- -f FORMAT)"
                                  : ""));
    }
    output.commit();
    printOut("wrote " + options.output + ": " + countOf(range.count(), "frame", "frames") + " of " +
             std::to_string(series.width()) + "x" + std::to_string(series.height()) + " at " +
             options.reading.fps + " frames/s\n");
    return reportReplaced(series, replaced, options.reading.badFrames);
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
