#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "command_line.h"
#include "frame_reader.h"
#include "host_platform.h"
#include "output_file.h"
#include "plugin_host.h"
#include "png_file.h"
#include "progress.h"
#include "series_files.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The reader of raw's output has closed its end: not a failure, the end of the run.
class ReaderGone : public std::exception {
public:
    const char* what() const noexcept override { return "the reader of standard output has gone"; }
};
// The reorder window holds two frames per thread; with one thread per core and very large
// frames that could be gigabytes, so the default thread count stops at this much.
constexpr double kDefaultWindowBytes = 1024.0 * 1024 * 1024;

// The threads to read with: as given, or one per core within the default window's memory.
unsigned readingThreads(const HostArguments& arguments, const OpenSeries& series)
{
    if (arguments.threadsGiven) return arguments.threads;
    const double fitting = kDefaultWindowBytes / (2.0 * static_cast<double>(series.frameBytes()));
    const unsigned limit = fitting < 1 ? 1u : fitting > 1024 ? 1024u : static_cast<unsigned>(fitting);
    return arguments.threads < limit ? arguments.threads : limit;
}

FrameRange chosenFrames(const HostArguments& arguments, const OpenSeries& series)
{
    const FrameRange all{0, series.frameCount() - 1};
    if (!arguments.frames) return all;
    const FrameRange range = *arguments.frames;
    if (range.last > all.last)
        throw HostError("--frames " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                        " is outside the series of " + series.file() + ", whose frames are 0-" +
                        std::to_string(all.last));
    return range;
}

std::string inputOptions(const OpenSeries& series, const std::string& fps)
{
    return "-f rawvideo -pix_fmt bgr24 -video_size " + std::to_string(series.width()) + "x" +
           std::to_string(series.height()) + " -framerate " + fps;
}

// Reads the range `rounds` times, handing each frame to sink, and counts them on the progress line.
void readCounting(const OpenSeries& series, FrameRange range, unsigned threads, unsigned rounds,
                  ProgressLine& progress, const FrameSink& sink)
{
    std::int64_t done = 0;
    readFrames(
        series, range, threads,
        [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
            sink(frameIndex, bgr);
            progress.update(++done);
        },
        rounds);
}

void readWithProgress(const OpenSeries& series, FrameRange range, unsigned threads,
                      const FrameSink& sink)
{
    ProgressLine progress(range.count(), standardErrorIsTerminal());
    readCounting(series, range, threads, 1, progress, sink);
    progress.finish();
}

int runInfo(const HostArguments& arguments, const Plugin& plugin)
{
    const OpenSeries series(plugin, arguments.file);
    const auto past = findPastTheEnd(seriesNamesOf(series.file()), series.frameCount());
    if (arguments.json) {
        const nlohmann::json document = {
            {"plugin", {{"path", textAsUtf8(plugin.path())},
                        {"description", textAsUtf8(plugin.info().description)},
                        {"fileFilter", textAsUtf8(plugin.info().fileFilter)}}},
            {"file", textAsUtf8(series.file())},
            {"frames", series.frameCount()},
            {"width", series.width()},
            {"height", series.height()},
            {"bitsPerPixel", series.bitsPerPixel()},
            {"pastTheEnd", pastTheEndJson(past)}};
        std::printf("%s\n", dumpJson(document).c_str());
        return 0;
    }
    std::printf("plug-in:        %s\n", plugin.info().description);
    std::printf("file filter:    %s\n", plugin.info().fileFilter);
    std::printf("file:           %s\n", series.file().c_str());
    std::printf("frames:         %lld\n", static_cast<long long>(series.frameCount()));
    std::printf("width:          %u\n", static_cast<unsigned>(series.width()));
    std::printf("height:         %u\n", static_cast<unsigned>(series.height()));
    std::printf("bits per pixel: %u\n", static_cast<unsigned>(series.bitsPerPixel()));
    if (past) std::printf("past the end:   %s\n", describePastTheEnd(*past).c_str());
    return 0;
}

int runRaw(const HostArguments& arguments, const Plugin& plugin)
{
    if (standardOutputIsTerminal())
        throw HostError("standard output is a terminal; send the frames to a pipe or a file, "
                        "e.g. qorix-host raw FILE | ffmpeg -f rawvideo ... -i - OUT");
    const OpenSeries series(plugin, arguments.file);
    const FrameRange range = chosenFrames(arguments, series);
    std::fprintf(stderr, "%s\n", inputOptions(series, arguments.fps).c_str());
    readWithProgress(series, range, readingThreads(arguments, series), [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
        std::string error;
        switch (writeStandardOutput(bgr, series.frameBytes(), error)) {
        case WriteResult::Written: break;
        case WriteResult::ReaderGone: throw ReaderGone();
        case WriteResult::Failed:
            throw HostError("cannot write frame " + std::to_string(frameIndex) +
                            " to standard output: " + error);
        }
    });
    return 0;
}

std::vector<std::string> defaultOutputOptions(const std::string& output)
{
    const auto dot = output.find_last_of('.');
    std::string extension = dot == std::string::npos ? "" : output.substr(dot);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Every frame a key frame: lossless, and any frame can be sought to directly.
    if (extension == ".mkv") return {"-c:v", "ffv1", "-level", "3", "-g", "1"};
    return {};
}

int runVideo(const HostArguments& arguments, const Plugin& plugin)
{
    cleanUpOnInterrupt();
    const OpenSeries series(plugin, arguments.file);
    const FrameRange range = chosenFrames(arguments, series);
    // Declared before the process, so ffmpeg has exited and closed the file before the
    // temporary file is removed on a failure.
    TemporaryOutput output(arguments.output);

    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                     "-f", "rawvideo", "-pix_fmt", "bgr24", "-video_size",
                                     std::to_string(series.width()) + "x" + std::to_string(series.height()),
                                     "-framerate", arguments.fps, "-i", "pipe:0"};
    const std::vector<std::string> outputOptions =
        arguments.haveFfmpegOptions ? arguments.ffmpegOptions : defaultOutputOptions(arguments.output);
    argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
    // "file:" keeps ffmpeg from reading a protocol name into a path that contains a colon.
    argv.insert(argv.end(), {"-y", "file:" + output.temporaryPath()});

    std::unique_ptr<PipedProcess> ffmpeg;
    std::string error;
    switch (startPipedProcess(argv, ffmpeg, error)) {
    case StartResult::Started: break;
    case StartResult::NotFound:
        throw HostError(std::string("ffmpeg is not installed (no ffmpeg on PATH); ") + ffmpegInstallAdvice());
    case StartResult::Failed: throw HostError("cannot start ffmpeg: " + error);
    }

    bool stoppedReading = false;
    std::int64_t stoppedAt = 0;
    try {
        readWithProgress(series, range, readingThreads(arguments, series), [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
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
        const bool noFormat = extensionOf(arguments.output).empty() &&
                              !arguments.haveFfmpegOptions;
        throw HostError("ffmpeg failed with exit status " + std::to_string(status) + "; " +
                        arguments.output + " was not written" +
                        (noFormat ? " (OUT has no extension: name one, e.g. .mkv, or give "
                                    "-- -f FORMAT)"
                                  : ""));
    }
    output.commit();
    std::printf("wrote %s: %s of %ux%u at %s frames/s\n", arguments.output.c_str(),
                countOf(range.count(), "frame", "frames").c_str(), static_cast<unsigned>(series.width()),
                static_cast<unsigned>(series.height()), arguments.fps.c_str());
    return 0;
}

int runFrame(const HostArguments& arguments, const Plugin& plugin)
{
    cleanUpOnInterrupt();
    const OpenSeries series(plugin, arguments.file);
    if (arguments.frameIndex >= series.frameCount())
        throw HostError("frame " + std::to_string(arguments.frameIndex) + " is outside the series of " +
                        series.file() + ", whose frames are 0-" + std::to_string(series.frameCount() - 1));
    TemporaryOutput output(arguments.output);
    std::vector<std::uint8_t> rows(series.frameBytes());
    series.readPacked(arguments.frameIndex, rows.data());
    // Delivered pixels are blue, green, red; PNG stores red, green, blue.
    for (std::size_t pixel = 0; pixel + 2 < rows.size(); pixel += 3) std::swap(rows[pixel], rows[pixel + 2]);
    PngLayout layout;
    layout.width = series.width();
    layout.height = series.height();
    std::string error;
    if (!writePngFile(output.temporaryPath(), layout, rows, error))
        throw HostError("cannot write " + arguments.output + ": " + error);
    output.commit();
    return 0;
}

int runBench(const HostArguments& arguments, const Plugin& plugin)
{
    const OpenSeries series(plugin, arguments.file);
    const FrameRange range = chosenFrames(arguments, series);
    std::int64_t frames = 0;
    ProgressLine progress(range.count() * arguments.repeat, standardErrorIsTerminal());
    const auto start = std::chrono::steady_clock::now();
    readCounting(series, range, readingThreads(arguments, series), arguments.repeat, progress,
                 [&](std::int64_t, const std::uint8_t*) { ++frames; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.finish();
    const double fps = seconds > 0 ? frames / seconds : 0.0;
    const double mbps = seconds > 0 ? frames * static_cast<double>(series.frameBytes()) / 1e6 / seconds : 0.0;
    std::printf("%s of %ux%u in %.3f s with %s: %.1f frames/s, %.1f MB/s\n",
                countOf(frames, "frame", "frames").c_str(), static_cast<unsigned>(series.width()),
                static_cast<unsigned>(series.height()), seconds,
                countOf(readingThreads(arguments, series), "thread", "threads").c_str(), fps, mbps);
    std::printf("frames=%lld seconds=%.6f fps=%.3f mbps=%.3f threads=%u width=%u height=%u\n",
                static_cast<long long>(frames), seconds, fps, mbps, readingThreads(arguments, series),
                static_cast<unsigned>(series.width()), static_cast<unsigned>(series.height()));
    return 0;
}

int runCheckCommand(const HostArguments& arguments, const Plugin& plugin)
{
    const OpenSeries series(plugin, arguments.file);
    return runCheck(series, chosenFrames(arguments, series), readingThreads(arguments, series),
                    arguments.json);
}

int run(int argc, char** argv)
{
    if (const std::string refusal = namesOutsideTheCodePage(); !refusal.empty()) throw HostError(refusal);
    const HostArguments arguments = parseHostArguments(argc, argv);
    if (arguments.command == Command::Help) {
        std::fputs(hostUsage(), stdout);
        return 0;
    }
    if (arguments.command == Command::Version) {
        std::fputs(hostVersionLine().c_str(), stdout);
        return 0;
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
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const ReaderGone&) {
        // Every worker has been joined and the series closed on the way here.
        endForGoneReader();
    } catch (const UsageError& error) {
        std::fprintf(stderr, "qorix-host: %s\n\n%s", error.what(), hostUsage());
        return kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qorix-host: %s\n", error.what());
        return kExitFailure;
    }
}
