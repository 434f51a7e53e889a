// qorix-host frame: one frame as a PNG file.

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/commands/output_guards.h"
#include "host/commands/reading_plan.h"
#include "host/commands/shared_options.h"
#include "host/core/bad_frames.h"
#include "host/core/errors.h"
#include "host/core/finding_words.h"
#include "host/core/output_file.h"
#include "host/core/plugin_host.h"
#include "host/core/report.h"
#include "host/core/series_files.h"
#include "host/core/text_output.h"
#include "host/lib/png_file.h"
#include "host/lib/whole_number.h"
#include "host/system/file_system.h"
#include "host/system/processes.h"

namespace {

// Copies one frame of a series into a PNG file. The words of the command line are bound to a
// FrameOptions, settleFrame sorts out which word means what and parses INDEX, and runFrame then
// opens the series, settles the frame, reads it and writes it. Faulty words end in
// CLI::ValidationError, failures of the run in HostError. The picture is written to a temporary
// path and takes its final name only in the commit at the end, so a run that throws earlier never
// commits it.
struct FrameOptions {
    std::string file;
    std::string index;  // INDEX as given; settled into frameIndex
    // Stays 0 when --number is given; runFrame then works out the index itself and must not take
    // this 0 for a choice.
    std::int64_t frameIndex = 0;
    // Optional because 0 is a number a file can have, so no value is free to mean "not given".
    std::optional<std::int64_t> frameNumber;  // --number N, which stands for INDEX
    std::string output;
    bool overwrite = false;
};

// Bounds both INDEX and N at 2147483647, so the casts from unsigned to std::int64_t cannot change
// a value or make it negative.
constexpr std::uint64_t kLargest = std::numeric_limits<std::int32_t>::max();

// FILE INDEX OUT.png, or FILE --number N OUT.png: with --number the word after FILE is OUT.png.
void settleFrame(FrameOptions& options, CLI::App& command)
{
    CLI::Option* index = command.get_option("INDEX");
    CLI::Option* output = command.get_option("OUT.png");
    if (options.frameNumber && options.output.empty() && !options.index.empty()) {
        options.output = options.index;
        options.index.clear();
        index->clear();
        output->add_result(options.output);
    }
    if (options.frameNumber && !options.index.empty())
        throw UsageError("'frame' takes INDEX or --number N, not both");
    if (options.output.empty())
        throw UsageError(options.frameNumber ? "'frame' needs FILE, --number N and OUT.png"
                                             : "'frame' needs FILE, INDEX and OUT.png");
    if (!options.frameNumber) {
        std::uint64_t frameIndex = 0;
        if (!parseWholeNumber(options.index, 0, kLargest, frameIndex))
            throw UsageError(wholeNumberRefusal("INDEX", options.index, 0, kLargest));
        options.frameIndex = static_cast<std::int64_t>(frameIndex);
    }
    if (!endsInPng(options.output))
        throw UsageError("'frame' writes a PNG file, so OUT must end in "
                         ".png, not '" +
                         options.output + "'");
}

// The file numbered frameNumber past a gap after the series: the series the plug-in opens at it,
// which holds it as its frame 0, as raw and video read on across gaps. Null when the number is
// within the series or no file past it has that number.
std::unique_ptr<OpenSeries> seriesPastAGap(const Plugin& plugin, const OpenSeries& series,
                                           std::int64_t frameNumber)
{
    const SeriesNames& names = series.names();
    if (frameNumber < names.firstNumber + series.frameCount()) return nullptr;
    const auto past = findPastTheEnd(names, series.frameCount());
    if (!past || !std::binary_search(past->numbers.begin(), past->numbers.end(), frameNumber))
        return nullptr;
    auto further = std::make_unique<OpenSeries>(plugin, names.path(frameNumber));
    printErrorLine("qorix-host: " + names.fileName(frameNumber) + " lies past a gap after frame " +
                   std::to_string(series.frameCount() - 1) + " of the series of " + series.file() +
                   ", so it is read from the series the plug-in opens at it");
    return further;
}

int runFrame(const FrameOptions& options, const Plugin& plugin)
{
    cleanUpOnInterrupt();
    const OpenSeries opened(plugin, options.file);
    const std::unique_ptr<OpenSeries> further =
        options.frameNumber ? seriesPastAGap(plugin, opened, *options.frameNumber) : nullptr;
    refuseSeriesFileAsOutput(SeriesAcrossGaps(opened), options.output);
    const OpenSeries& series = further ? *further : opened;
    if (!options.frameNumber && options.frameIndex >= series.frameCount()) {
        const auto past = findPastTheEnd(series.names(), series.frameCount());
        throw HostError(outsideTheSeries("frame " + std::to_string(options.frameIndex), series,
                                         series.frameCount(), "", past));
    }
    const std::int64_t frameIndex =
        options.frameNumber ? indexOfNumber(series, *options.frameNumber) : options.frameIndex;
    if (further) refuseSeriesFileAsOutput(SeriesAcrossGaps(series), options.output);
    reportDescription(series);
    TemporaryOutput output(options.output);
    allowReplacing(output, options.output, options.overwrite);
    std::vector<std::uint8_t> rows(series.frameBytes());
    const FrameOutcome outcome = series.readPacked(frameIndex, rows.data());
    // A failure's errors are in its one line (readFailure), not in lines of their own.
    bool warned = false;
    for (const PluginMessage& message : outcome.messages) {
        warned = warned || (outcome.result == S_OK && message.level == MessageLevel::Warning);
        const std::string line = messageLine(message, frameIndex, series.frameFileName(frameIndex));
        if ((outcome.result == S_OK || message.level != MessageLevel::Error) &&
            !repeatsDescription(series, line))
            printErrorLine(line);
    }
    if (outcome.result != S_OK) throw HostError(series.readFailure(frameIndex, outcome));
    // What raw says of a frame it delivers changed, in its words; the reduction is a note.
    int status = warned ? kExitProblemsFound : kExitDone;
    const Reduction reduction = reductionOf(series.framePath(frameIndex));
    if (reduction.any()) printErrorLine(reductionLine(series.frameFileName(frameIndex), reduction));
    const FrameHeader header = readFrameHeader(series.framePath(frameIndex));
    if (header.state == HeaderState::Read &&
        (header.width != series.width() || header.height != series.height())) {
        const ResizedFrame resized{
            frameIndex, header.width, header.height,
            fittingEffect(header.width, header.height, series.width(), series.height())};
        printErrorLine("qorix-host: " + resizedFrameLine(series, resized));
        status = kExitProblemsFound;
    }
    // Delivered pixels are blue, green, red; PNG stores red, green, blue.
    for (std::size_t pixel = 0; pixel + 2 < rows.size(); pixel += 3)
        std::swap(rows[pixel], rows[pixel + 2]);
    PngLayout layout;
    layout.width = series.width();
    layout.height = series.height();
    std::string error;
    if (!writePngFile(output.temporaryPath(), layout, rows, error))
        throw HostError("cannot write " + options.output + ": " + error);
    output.commit(options.overwrite);
    // Past a gap the frame has no index in FILE's series; its file says which it is.
    const std::string which = further ? series.frameFileName(frameIndex)
                                      : "frame " + std::to_string(frameIndex) + " (" +
                                            series.frameFileName(frameIndex) + ")";
    sayWritten(output, "wrote " + options.output + ": " + which + " of " +
                           std::to_string(series.width()) + "x" + std::to_string(series.height()));
    return status;
}

}  // namespace

// frame declares no hint for stray words: it takes PNG names, so two in a row are no pattern
// that the shell expanded.
void addFrameCommand(HostCommandLine& line)
{
    auto [command, options] = line.declare<FrameOptions>(
        {"frame", "frame FILE INDEX|--number N OUT.png [-y]",
         "frame INDEX (counting from 0), or the frame numbered N in its file's name, as a PNG "
         "file",
         "Writes frame INDEX (counting from 0) of the series FILE opens, or the frame whose\n"
         "file is numbered N, as the PNG file OUT.png, under a temporary name beside it,\n"
         "renamed when complete, and says on standard output what it wrote. A file numbered\n"
         "N past a gap is read from the series the plug-in opens at it. OUT.png may not be a\n"
         "file of the series. An existing OUT.png is kept unless -y is given or, on a\n"
         "terminal, the answer to the question is yes. A frame delivered clipped or padded,\n"
         "or what the plug-in's 8-bit BGR leaves out of it, is said on standard error, as raw\n"
         "says it. An interrupt (Ctrl-C) says that OUT.png was not written.",
         "exit status: 0 done, the frame whole (alpha dropped or 16-bit samples reduced are a\n"
         "note), 1 failed and OUT.png was not written, 2 bad arguments, 3 the frame was\n"
         "clipped, padded or delivered while the plug-in warned"},
        runFrame, settleFrame);
    addFileArgument(*command, options.file);
    // Checked once every word is parsed (settleFrame): with --number, INDEX is left out.
    command->add_option("INDEX", options.index);
    command->add_option("OUT.png", options.output);
    command
        ->add_option_function<std::uint64_t>(
            "--number",
            [&options = options](std::uint64_t number) {
                options.frameNumber = static_cast<std::int64_t>(number);
            },
            "the frame whose file is numbered N (shot1005.png: 1005), instead\n"
            "of INDEX")
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(wholeNumberValidator("--number", 0, kLargest));
    addOverwriteOption(*command, options.overwrite);
}
