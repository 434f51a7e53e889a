/*
 * Two checks on an output's name, each of which returns when the command may go on and throws
 * HostError when it may not. The first compares the output with the files of the frames being
 * read, the second asks for consent before an existing file is replaced. Neither writes to the
 * output.
 */
#include "host/commands/output_guards.h"

#include <cstdint>
#include <cstdio>

#include "host/core/errors.h"
#include "host/core/output_file.h"
#include "host/core/plugin_host.h"
#include "host/core/series_across_gaps.h"
#include "host/core/text_output.h"
#include "host/system/file_system.h"
#include "host/system/system.h"

void refuseSeriesFileAsOutput(const SeriesAcrossGaps& frames, const std::string& output)
{
    FileStamp target;
    // With no stamp for the output there is no file to compare, so a new name passes at once.
    if (!stampOf(output, target)) return;
    const OpenSeries& series = frames.first();
    // Only the files read are looked at: a gap's missing numbers have none.
    frames.forEachFileFrame([&](std::int64_t frameIndex) {
        FileStamp frame;
        if (stampOf(series.framePath(frameIndex), frame) && frame.sameFile(target))
            throw HostError(output + " is frame " + std::to_string(frameIndex) + " (" +
                            series.frameFileName(frameIndex) +
                            ") of the series being read; name an output outside the series");
    });
}

void allowReplacing(const TemporaryOutput& output, const std::string& shownName, bool overwrite)
{
    if (!output.replacesAFile() || overwrite) return;
    // A question nobody sees would hold the run up for good, so both ends must be a terminal.
    if (standardInputIsTerminal() && standardErrorIsTerminal()) {
        printError("qorix-host: " + shownText(shownName) + " exists; overwrite? [y/N] ");
        // The question ends without a newline, so it is flushed before the wait for an answer.
        std::fflush(stderr);
        char line[64] = {};
        std::string answer;
        // End of input leaves the answer empty, which counts as no.
        if (std::fgets(line, sizeof(line), stdin) != nullptr) answer = line;
        // Strips the line ending too, so "Yes\r\n" becomes "yes" after lowering.
        while (!answer.empty() &&
               (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
            answer.pop_back();
        answer = asciiLowerCase(answer);
        if (answer == "y" || answer == "yes") return;
        throw HostError(shownName + " exists and was kept");
    }
    throw HostError(shownName +
                    " exists and was kept; give -y (or --overwrite) to replace it, or another OUT");
}
