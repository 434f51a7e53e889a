// qorix-host bench: reads the frames, discards them and prints the rate.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/commands/reading_plan.h"
#include "host/commands/run_report.h"
#include "host/commands/shared_options.h"
#include "host/core/plugin_host.h"
#include "host/core/report.h"
#include "host/core/series_across_gaps.h"
#include "host/core/series_files.h"
#include "host/core/text_output.h"

namespace {

// CLI11 stores into these fields during parsing, so the initial values are what an option left out
// yields.
struct BenchOptions {
    std::string file;
    ReadingOptions reading;
    unsigned repeat = 1;
};

// Opens, plans and reports before starting the clock, so that only the reading is timed. The exit
// status comes from reportRunEnd, after both result lines are printed.
int runBench(const BenchOptions& options, const Plugin& plugin)
{
    const OpenSeries series(plugin, options.file);
    const ReadingPlan plan = planReading(plugin, series, options.reading);
    const FrameRange range = chosenFrames(options.reading, *plan.frames, plan.past);
    const unsigned threads = readingThreads(options.reading, series);
    reportPlan(series, plan, options.reading, range);
    // Counts deliveries rather than distinct frames, so repeated passes add to it. The plain
    // increment relies on readWithProgress not running the callback on two threads at once.
    std::int64_t frames = 0;
    // A steady clock, since a system time adjustment during the run would distort the rate.
    const auto start = std::chrono::steady_clock::now();
    const FramesRead read =
        readWithProgress(*plan.frames, range, threads, options.repeat, options.reading.badFrames,
                         [&](std::int64_t, const std::uint8_t*) { ++frames; });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A run too short for the clock to measure gives a rate of 0 instead of a division by zero.
    const double fps = seconds > 0 ? frames / seconds : 0.0;
    // MB means 10^6 bytes: 240 frames of 6,220,800 bytes in 2 s are 746.5 MB/s. The cast makes the
    // product a double, so it cannot overflow an integer.
    const double mbps =
        seconds > 0 ? frames * static_cast<double>(series.frameBytes()) / 1e6 / seconds : 0.0;
    char line[512];
    std::snprintf(line, sizeof(line), "%s of %ux%u in %.3f s with %s: %.1f frames/s, %.1f MB/s\n",
                  countOf(frames, "frame", "frames").c_str(), static_cast<unsigned>(series.width()),
                  static_cast<unsigned>(series.height()), seconds,
                  countOf(threads, "thread", "threads").c_str(), fps, mbps);
    printOut(line);
    // The buffer is reused, so the first line has to be printed before this. The cast to long long
    // matches %lld, as std::int64_t may be a plain long.
    std::snprintf(line, sizeof(line),
                  "frames=%lld seconds=%.6f fps=%.3f mbps=%.3f threads=%u width=%u height=%u\n",
                  static_cast<long long>(frames), seconds, fps, mbps, threads,
                  static_cast<unsigned>(series.width()), static_cast<unsigned>(series.height()));
    printOut(line);
    return reportRunEnd(series, read, options.reading.badFrames);
}

}  // namespace

void addBenchCommand(HostCommandLine& line)
{
    // options is a reference to the object that the command's callback shares ownership of, so the
    // fields bound below outlive this function.
    auto [command, options] = line.declare<BenchOptions>(
        {"bench", "bench FILE [--frames A-B | --numbers A-B] [--threads N] [--repeat K]",
         "reads the frames, discards them and prints the rate",
         "Reads the frames through the plug-in, discards them and prints frames, seconds,\n"
         "frames/s and MB/s, also as one line of key=value pairs. The frames are the files of\n"
         "the series' name from FILE on, across gaps: a missing number is a frame that cannot\n"
         "be read.",
         "exit status: 0 done, the frames asked for whole (alpha dropped, 16-bit samples\n"
         "reduced and files outside the frames asked for are notes), 1 failed (a frame that\n"
         "cannot be read, a missing number too, stops the run unless --bad-frames replaces\n"
         "it), 2 bad arguments, 3 frames were replaced or delivered while the plug-in warned,\n"
         "each listed",
         seriesPatternHint},
        runBench);
    addFileArgument(*command, options.file);
    // The help lists options in the order they are declared, so moving these calls reorders it.
    addFramesOption(*command, options.reading);
    addThreadsOption(*command, options.reading);
    // The last of several wins: "--repeat 2 --repeat 5" reads five times. The lower bound of 1
    // rules out a run with no pass.
    command->add_option("--repeat", options.repeat, "read the frames K times over (default 1)")
        ->type_name("K")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(wholeNumberValidator("--repeat", 1, 1000000));
    addBadFramesOption(*command, options.reading);
}
