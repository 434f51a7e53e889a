// qorix-host bench: reads the frames, discards them and prints the rate.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/commands/reading_plan.h"
#include "host/commands/shared_options.h"
#include "host/core/plugin_host.h"
#include "host/core/report.h"
#include "host/core/series_across_gaps.h"
#include "host/core/series_files.h"
#include "host/core/text_output.h"

namespace {

struct BenchOptions {
    std::string file;
    ReadingOptions reading;
    unsigned repeat = 1;
};

int runBench(const BenchOptions& options, const Plugin& plugin)
{
    const OpenSeries series(plugin, options.file);
    const auto past = findPastTheEnd(series.names(), series.frameCount());
    const FrameRange range = chosenFrames(options.reading, series, past);
    const unsigned threads = readingThreads(options.reading, series);
    if (past) reportSeriesEnd(series, *past, past->files > 0 ? "; they are not read" : "");
    std::int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    readWithProgress(SeriesAcrossGaps(series), range, threads, options.repeat, BadFrames::Stop,
                     [&](std::int64_t, const std::uint8_t*) { ++frames; });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

}  // namespace

void addBenchCommand(HostCommandLine& line)
{
    auto [command, options] = line.declare<BenchOptions>(
        {"bench", "bench FILE [--frames A-B | --numbers A-B] [--threads N] [--repeat K]",
         "reads the frames, discards them and prints the rate",
         "Reads the frames through the plug-in, discards them and prints frames, seconds,\n"
         "frames/s and MB/s, also as one line of key=value pairs.",
         "exit status: 0 done, 1 failed, 2 bad arguments", seriesPatternHint},
        runBench);
    addFileArgument(*command, options.file);
    addFramesOption(*command, options.reading);
    addThreadsOption(*command, options.reading);
    command->add_option("--repeat", options.repeat, "read the frames K times over (default 1)")
        ->type_name("K")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(wholeNumberValidator("--repeat", 1, 1000000));
}
