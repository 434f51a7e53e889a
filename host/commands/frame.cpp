// qorix-host frame: one frame as a PNG file.

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "command_line.h"
#include "file_system.h"
#include "output_file.h"
#include "plugin_host.h"
#include "png_file.h"
#include "processes.h"
#include "text_output.h"

namespace {

struct FrameOptions {
    std::string file;
    std::int64_t frameIndex = 0;
    std::string output;
    bool overwrite = false;
};

int runFrame(const FrameOptions& options, const Plugin& plugin)
{
    cleanUpOnInterrupt();
    const OpenSeries series(plugin, options.file);
    if (options.frameIndex >= series.frameCount())
        throw HostError("frame " + std::to_string(options.frameIndex) +
                        " is outside the series of " + series.file() + ", whose frames are 0-" +
                        std::to_string(series.frameCount() - 1));
    refuseSeriesFileAsOutput(series, options.output);
    reportDescription(series);
    TemporaryOutput output(options.output);
    allowReplacing(output, options.output, options.overwrite);
    std::vector<std::uint8_t> rows(series.frameBytes());
    const FrameOutcome outcome = series.readPacked(options.frameIndex, rows.data());
    for (const PluginMessage& message : outcome.messages)
        printError(
            messageLine(message, options.frameIndex, series.frameFileName(options.frameIndex)) +
            "\n");
    if (outcome.result != S_OK) throw HostError(series.readFailure(options.frameIndex, outcome));
    // Delivered pixels are blue, green, red; PNG stores red, green, blue.
    for (std::size_t pixel = 0; pixel + 2 < rows.size(); pixel += 3)
        std::swap(rows[pixel], rows[pixel + 2]);
    PngLayout layout;
    layout.width = series.width();
    layout.height = series.height();
    std::string error;
    if (!writePngFile(output.temporaryPath(), layout, rows, error))
        throw HostError("cannot write " + options.output + ": " + error);
    output.commit();
    return kExitDone;
}

}  // namespace

void addFrameCommand(HostCommandLine& line)
{
    auto [command, options] = line.declare<FrameOptions>(
        {"frame", "frame FILE INDEX OUT.png [-y]",
         "Writes frame INDEX (counting from 0) of the series FILE opens as the PNG file OUT.png,\n"
         "under a temporary name beside it, renamed when complete. OUT.png may not be a file\n"
         "of the series. An existing OUT.png is kept unless -y is given or, on a terminal, the\n"
         "answer to the question is yes.",
         "exit status: 0 done, 1 failed, 2 bad arguments"},
        runFrame);
    addFileArgument(*command, options.file);
    command->add_option("INDEX", options.frameIndex)
        ->required()
        ->check(wholeNumberValidator("INDEX", 0, std::numeric_limits<std::int32_t>::max()));
    command->add_option("OUT.png", options.output)
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                return endsInPng(text) ? std::string()
                                       : "'frame' writes a PNG file, so OUT must end in .png, "
                                         "not '" +
                                             text + "'";
            },
            ""));
    addOverwriteOption(*command, options.overwrite);
}
