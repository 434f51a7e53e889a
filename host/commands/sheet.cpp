// qorix-host sheet: a contact sheet of a series as one PNG file, read through the plug-in.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/commands/output_guards.h"
#include "host/commands/reading_plan.h"
#include "host/commands/shared_options.h"
#include "host/core/bad_frames.h"
#include "host/core/errors.h"
#include "host/core/finding_words.h"
#include "host/core/frame_reader.h"
#include "host/core/output_file.h"
#include "host/core/plugin_host.h"
#include "host/core/progress.h"
#include "host/core/report.h"
#include "host/core/series_across_gaps.h"
#include "host/core/series_files.h"
#include "host/core/text_output.h"
#include "host/lib/png_file.h"
#include "host/pictures/picture.h"
#include "host/pictures/sheet.h"
#include "host/system/processes.h"
#include "host/system/system.h"

namespace {

// What the command line fills in for one sheet. The checks on --columns and --every start at 1, so
// 0 can only mean that the option was not given.
struct SheetOptions {
    std::string file;
    std::string output;
    ReadingOptions reading;
    std::uint32_t columns = 0;  // 0: sheetSamplingFor's
    std::int64_t every = 0;     // 0: sheetSamplingFor's
    bool overwrite = false;
};

// The upper bound of --every, which fits the signed 64-bit field it is stored in.
constexpr std::uint64_t kLargest = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t kMostColumns = 100;

// The thumbnails' box: the stream's aspect, its longer side kThumbnailSide, and wide enough
// below for a number and a state's words.
constexpr std::uint32_t kThumbnailSide = 160;
// The floors for the shorter side: a tall stream's box is never narrower than 120, a wide one's
// never lower than 40, even where the aspect asks for less.
constexpr std::uint32_t kNarrowestThumbnail = 120;
constexpr std::uint32_t kLowestThumbnail = 40;

// Tests the ending of OUT, which the option's own check leaves open, and refuses it as a usage
// error. It is handed to declare beside runSheet.
void settleSheet(SheetOptions& options, CLI::App&)
{
    if (!endsInPng(options.output))
        throw UsageError("'sheet' writes a PNG file, so OUT must end in .png, not '" +
                         options.output + "'");
}

// Gives the one box size that all cells share. A 1920x1080 stream gets 160 by (1080*160 + 960) /
// 1920 = 90. A 4000x500 one would get a height of 20, which is raised to 40.
void thumbnailBoxFor(std::uint32_t width, std::uint32_t height, std::uint32_t& boxWidth,
                     std::uint32_t& boxHeight)
{
    // A side of 0 counts as 1, so the divisions below are defined, and 64 bits hold any 32-bit
    // side times 160.
    const std::uint64_t w = std::max<std::uint32_t>(width, 1);
    const std::uint64_t h = std::max<std::uint32_t>(height, 1);
    if (w >= h) {
        boxWidth = kThumbnailSide;
        // Adding half the divisor before dividing rounds to the nearest whole pixel instead of
        // down.
        boxHeight = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
            (h * kThumbnailSide + w / 2) / w, kLowestThumbnail, kThumbnailSide));
    } else {
        boxHeight = kThumbnailSide;
        // For 1080x1920 the aspect gives a width of 90, which is raised to 120, so the box is
        // 120x160 and wider than the frame's own shape.
        boxWidth = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
            (w * kThumbnailSide + h / 2) / h, kNarrowestThumbnail, kThumbnailSide));
    }
}

// The frame as the plug-in delivered it, made to fill the box with its aspect kept: a frame
// smaller than the box is enlarged, so a small series still shows.
Picture thumbnailOf(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height,
                    std::uint32_t boxWidth, std::uint32_t boxHeight)
{
    // One side past the box is enough to need reducing; below this line both sides fit, so the
    // frame is only ever enlarged or kept.
    if (width > boxWidth || height > boxHeight)
        return thumbnailFromBgr(bgr, width, height, boxWidth, boxHeight);
    std::uint32_t fittedWidth = width, fittedHeight = height;
    // Compares the two aspects by cross-multiplying in 64 bits, without rounding. A 64x48 frame in
    // a 160x120 box gives 7680 on both sides, so the width fills the box and the height becomes
    // (48*160 + 32) / 64 = 120.
    if (std::uint64_t{width} * boxHeight >= std::uint64_t{height} * boxWidth) {
        fittedWidth = boxWidth;
        fittedHeight = static_cast<std::uint32_t>(
            std::max<std::uint64_t>((std::uint64_t{height} * boxWidth + width / 2) / width, 1));
    } else {
        fittedHeight = boxHeight;
        fittedWidth = static_cast<std::uint32_t>(
            std::max<std::uint64_t>((std::uint64_t{width} * boxHeight + height / 2) / height, 1));
    }
    return scaledPicture(pictureFromBgr(bgr, width, height), fittedWidth, fittedHeight);
}

// One sampled frame as the sheet reads it, on the reading thread: readData's outcome, the host's
// looks at its file just before and after, and the thumbnail of what was delivered.
struct SampledFrame {
    FrameOutcome outcome;
    // Compared with after: any difference between the two looks marks the frame as changed while
    // it was read.
    FrameHeader before;
    FrameHeader after;
    // Empty unless the read gave S_OK and the memory sufficed.
    std::optional<Picture> thumbnail;
    bool outOfMemory = false;  // the host's memory ran out making the thumbnail
};

// The state of a frame that could not be read, from what the host found of it.
FrameState stateOfFailure(const Finding& finding)
{
    // A finding kind not listed here counts as damaged, so a new kind that means something else
    // needs its own case.
    switch (finding.kind) {
    case FindingKind::Missing:
    case FindingKind::MissingSinceOpened: return FrameState::missing;
    case FindingKind::OutOfMemory: return FrameState::outOfMemory;
    case FindingKind::ChangedWhileRead: return FrameState::changed;
    case FindingKind::LinkToNothing:
    case FindingKind::Folder:
    case FindingKind::NotRegularFile:
    case FindingKind::CannotOpen:
    case FindingKind::UnreadableSinceOpened: return FrameState::unreadable;
    default: return FrameState::damaged;
    }
}

// "every frame", "every 2nd frame", "every 100th frame".
std::string everyWords(std::int64_t step)
{
    if (step == 1) return "every frame";
    // The last two digits decide first, as 11, 12 and 13 take "th": 111 gives "111th", while 21
    // gives "21st" and 102 gives "102nd".
    const std::int64_t tens = step % 100;
    const char* suffix = "th";
    if (tens < 11 || tens > 13) {
        if (step % 10 == 1) suffix = "st";
        if (step % 10 == 2) suffix = "nd";
        if (step % 10 == 3) suffix = "rd";
    }
    return "every " + std::to_string(step) + suffix + " frame";
}

// Works in a fixed order: plan the range and refuse bad outputs, list the gaps, read the sampled
// frames into cells, draw the sheet, write it to the temporary file and commit it. Problems are
// gathered along the way and printed only after the commit, so a failure that throws earlier ends
// the run without them.
int runSheet(const SheetOptions& options, const Plugin& plugin)
{
    cleanUpOnInterrupt();
    const OpenSeries series(plugin, options.file);
    const ReadingPlan plan = planReading(plugin, series, options.reading);
    const SeriesAcrossGaps& frames = *plan.frames;
    const FrameRange range = chosenFrames(options.reading, frames, plan.past);
    // Comes before the temporary output is made, so an OUT that is one of the series' own files is
    // refused with nothing written.
    refuseSeriesFileAsOutput(frames, options.output);
    reportDescription(series);
    // Said only when the range reaches the last frame the plug-in counts. With 10 frames counted,
    // 0-5 says nothing, 0-9 reports the end, and a range ending at 12 also says that the sheet
    // reads on, if gaps are crossed.
    if (plan.past && range.last >= series.frameCount() - 1) {
        reportSeriesEnd(series, *plan.past,
                        frames.readsOnAcrossGaps() && range.last >= series.frameCount()
                            ? "; the sheet reads on to frame " + std::to_string(range.last) + " (" +
                                  series.frameFileName(range.last) + ")"
                            : std::string());
        // The suggested --numbers range runs from the series' first number to the file on the far
        // side of the gap, ready to be typed.
        if (const auto& notCrossed = frames.gapNotCrossed())
            printErrorLine("qorix-host: the sheet stops at the gap before " +
                           series.names().fileName(notCrossed->farNumber) + ": its " +
                           std::to_string(notCrossed->missing) + " missing numbers are more than " +
                           "the " + std::to_string(notCrossed->longest) +
                           " read across unasked; to reach it, give --numbers " +
                           std::to_string(series.names().firstNumber) + "-" +
                           std::to_string(notCrossed->farNumber));
    }
    if (plan.reduction.any())
        printErrorLine(reductionLine(series.frameFileName(0), plan.reduction));
    // Everything is written to this output's temporary path; OUT itself is touched only by the
    // commit near the end.
    TemporaryOutput output(options.output);
    allowReplacing(output, options.output, options.overwrite);

    // The default step depends on the length of the whole range, while the default columns below
    // depend on the cells that are really drawn. With --every 100 over 1000 frames, the columns
    // are chosen for 10 cells, not for 1000.
    const SheetSampling defaults = sheetSamplingFor(range.count());
    const std::int64_t step = options.every != 0 ? options.every : defaults.step;
    const std::vector<std::int64_t> sampled = sampledNumbers(range.first, range.last, step);
    Sheet sheet;
    sheet.columns = options.columns != 0
                        ? options.columns
                        : sheetSamplingFor(static_cast<std::int64_t>(sampled.size())).columns;
    thumbnailBoxFor(series.width(), series.height(), sheet.thumbnailWidth, sheet.thumbnailHeight);
    // Added to a frame index, this gives the number in the file's name: index 4 of a series that
    // starts at 1001 is 1005.
    const std::int64_t firstNumber = series.names().firstNumber;

    // The problems, one line each as raw words them, said in frame order once the sheet is
    // written; a gap is one line however many of its numbers are sampled.
    std::vector<std::pair<std::int64_t, std::string>> problems;
    // Counts the missing numbers of the whole range, sampled or not. With step 5 over frames 0-9
    // and 5 and 6 missing, the sheet shows one missing cell, but this is 2.
    std::int64_t missingNumbers = 0;
    // The header has no increment: a present frame moves on by one, and a gap moves on past its
    // end. This walk visits every index of the range, so gaps between sampled frames are found
    // too.
    for (std::int64_t frameIndex = range.first; frameIndex <= range.last;) {
        if (!frames.isMissing(frameIndex)) {
            ++frameIndex;
            continue;
        }
        const std::int64_t first = frameIndex;
        while (frameIndex <= range.last && frames.isMissing(frameIndex)) ++frameIndex;
        // The inner loop stops one past the gap, or one past the range, so the last missing index
        // is one less.
        const std::int64_t last = frameIndex - 1;
        missingNumbers += last - first + 1;
        // Filed under the first index of the gap, which gives the line its place when the problems
        // are sorted.
        problems.emplace_back(
            first,
            "qorix-host: " +
                (first == last
                     ? "frame " + std::to_string(first) + " (" + series.frameFileName(first) +
                           ") cannot be read: " + missingFilesWords(1)
                     : "frames " + std::to_string(first) + "-" + std::to_string(last) + " (" +
                           series.frameFileName(first) + " to " + series.frameFileName(last) +
                           ") cannot be read: " + missingFilesWords(last - first + 1)));
    }

    ProgressLine progress(static_cast<std::int64_t>(sampled.size()), standardErrorIsTerminal());
    std::int64_t done = 0;
    // Positions in sampled, not frame indices, so the reader gets a range without holes: with
    // frames 0, 5 and 10 sampled, position 2 reads frame 10.
    const FrameRange positions{0, static_cast<std::int64_t>(sampled.size()) - 1};
    // The reading callback uses these copies, not sheet, which the second callback keeps adding
    // to.
    const std::uint32_t boxWidth = sheet.thumbnailWidth;
    const std::uint32_t boxHeight = sheet.thumbnailHeight;
    // The positions of the sampled frames are read in order; each reads its own frame.
    readEachFrame<SampledFrame>(
        series, positions, readingThreads(options.reading, series), 1,
        [&](std::int64_t position, std::uint8_t* buffer, SampledFrame& found) {
            const std::int64_t frameIndex = sampled[static_cast<std::size_t>(position)];
            // Clears whatever found held, so an earlier frame's thumbnail or memory failure cannot
            // be taken for this one's.
            found = SampledFrame{};
            // There is no file to look at or read. The second callback asks isMissing again before
            // it looks at the outcome, so this result is never reported as a failed read.
            if (frames.isMissing(frameIndex)) {
                found.outcome.result = E_FAIL;
                return true;
            }
            const std::string path = series.framePath(frameIndex);
            // The order matters: one look at the file, the read, then the second look. Only with
            // the read between them can the two looks show that the file changed under it.
            found.before = readFrameHeader(path);
            found.outcome = frames.readPacked(frameIndex, buffer);
            found.after = lookAgain(path, found.before);
            // The thumbnail is made here, from the full-size buffer, so that work is shared among
            // the reading threads and the second callback needs no pixels.
            if (found.outcome.result == S_OK) {
                try {
                    found.thumbnail =
                        thumbnailOf(buffer, series.width(), series.height(), boxWidth, boxHeight);
                } catch (const std::bad_alloc&) {
                    // Running out of memory here costs one thumbnail, not the run: the frame
                    // becomes an out-of-memory cell and the reading goes on.
                    found.outOfMemory = true;
                }
            }
            return true;
        },
        [&](std::int64_t position, const std::uint8_t*, SampledFrame& found) {
            // Cells take their place on the sheet from the order in which they are appended, and
            // neither the cells nor the problems are locked, so this callback must be called one
            // at a time and in position order.
            const std::int64_t frameIndex = sampled[static_cast<std::size_t>(position)];
            // A frame without trouble passes through without setting a state, so SheetCell's
            // initial one has to be state 0, which the counts line calls sound.
            SheetCell cell;
            cell.frameNumber = firstNumber + frameIndex;
            const FrameOutcome& outcome = found.outcome;
            const std::string name = series.frameFileName(frameIndex);
            // Only stores the line under its frame index; printing waits until the sheet is
            // written.
            const auto say = [&](const std::string& line) {
                problems.emplace_back(frameIndex, line);
            };
            if (frames.isMissing(frameIndex)) {
                // No line is added, as the walk over the gaps has already described this one.
                cell.state = FrameState::missing;
            } else if (found.before != found.after) {
                // Tested before the read's result, so a file that changed is reported as changed
                // whether the read succeeded or failed, and its thumbnail is left out.
                cell.state = FrameState::changed;
                say("qorix-host: frame " + std::to_string(frameIndex) + " (" + name + ") " +
                    wordsOf(findingOf(FindingKind::ChangedWhileRead)));
            } else if (outcome.result != S_OK) {
                cell.state = stateOfFailure(frames.readFinding(frameIndex, outcome));
                say("qorix-host: " + frames.readFailure(frameIndex, outcome));
            } else if (found.outOfMemory) {
                cell.state = FrameState::outOfMemory;
                say("qorix-host: out of memory making the thumbnail of frame " +
                    std::to_string(frameIndex) + " (" + name + ")");
            } else {
                // From here on the picture is shown whatever state is set below; size, greyscale
                // and warning only mark it.
                cell.thumbnail = std::move(found.thumbnail);
                const FrameHeader& header = found.after;
                // Looks at all the messages, including those left unsaid below because they repeat
                // the series' description, so such a warning still marks the cell.
                const bool warned = std::any_of(outcome.messages.begin(), outcome.messages.end(),
                                                [](const PluginMessage& message) {
                                                    return message.level == MessageLevel::Warning;
                                                });
                for (const PluginMessage& message : outcome.messages) {
                    const std::string line = messageLine(message, frameIndex, name);
                    if (!repeatsDescription(series, line)) say(line);
                }
                // A cell has one state, and the first match wins: size, then greyscale, then
                // warning. A resized frame that also warned is marked for its size, but its
                // message is still listed. Size and greyscale are judged only when the header
                // could be read.
                if (header.state == HeaderState::Read &&
                    (header.width != series.width() || header.height != series.height())) {
                    cell.state = FrameState::size;
                    const ResizedFrame resized{frameIndex, header.width, header.height,
                                               fittingEffect(header.width, header.height,
                                                             series.width(), series.height())};
                    say("qorix-host: " + resizedFrameLine(series, resized));
                } else if (header.state == HeaderState::Read && header.greyscale()) {
                    cell.state = FrameState::greyscale;
                    say("qorix-host: frame " + std::to_string(frameIndex) + " (" + name +
                        ") is greyscale");
                } else if (warned) {
                    // Adds no line of its own, since the messages were handled above.
                    cell.state = FrameState::warning;
                }
            }
            // Each branch ends here, so a frame that failed still takes up its cell and the grid
            // keeps its order.
            sheet.cells.push_back(std::move(cell));
            progress.update(++done);
        });
    progress.finish();

    // The counts line: what the sheet is of, then each state's cells.
    std::vector<std::int64_t> counts(static_cast<std::size_t>(FrameState::changed) + 1, 0);
    // The slots run up to FrameState::changed, which must therefore stay the last state; one added
    // after it would count past the end of the vector.
    for (const SheetCell& cell : sheet.cells) ++counts[static_cast<std::size_t>(cell.state)];
    // Shows file numbers, not indices: range 0-9 of a series starting at 1001 reads "1001-1010".
    // The name is converted to UTF-8 because this line is drawn into the picture.
    std::string line = textAsUtf8(series.frameFileName(range.first)) + ": frames " +
                       std::to_string(firstNumber + range.first) + "-" +
                       std::to_string(firstNumber + range.last) + ", " +
                       frameSize(series.width(), series.height()) + ", " + everyWords(step) + ": " +
                       std::to_string(counts[0]) + " sound";
    // Starts at 1, as state 0 has just been written as sound; states without cells are left out.
    for (std::size_t state = 1; state < counts.size(); ++state)
        if (counts[state] > 0)
            line += ", " + std::to_string(counts[state]) + " " +
                    lookOf(static_cast<FrameState>(state)).words;
    // Missing numbers between the sampled ones are missing all the same.
    if (step > 1 && missingNumbers > 0)
        line += "; " + countOf(missingNumbers, "number", "numbers") + " missing in all";
    // Has to be set before renderSheet, which takes the line from sheet.
    sheet.countsLine = line;

    const Picture picture = renderSheet(sheet);
    PngLayout layout;
    layout.width = picture.width;
    layout.height = picture.height;
    std::string error;
    // A failed write throws before the commit, so OUT is not replaced by a partial picture.
    if (!writePngFile(output.temporaryPath(), layout, picture.rgb, error))
        throw HostError("cannot write " + options.output + ": " + error);
    output.commit(options.overwrite);
    // The gap lines were all queued before the frames' lines, so the sort merges them: a gap at 5
    // moves behind a problem of frame 3. It has to be stable to keep several lines of one frame in
    // the order they were said.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const auto& one, const auto& other) { return one.first < other.first; });
    for (const auto& problem : problems) printErrorLine(problem.second);
    sayWritten(output, "wrote " + options.output + ": " +
                           countOf(static_cast<std::int64_t>(sheet.cells.size()), "cell", "cells") +
                           " in " + std::to_string(sheet.columns) + " columns, " +
                           everyWords(step) + " of " + countOf(range.count(), "frame", "frames") +
                           ", " + frameSize(picture.width, picture.height));
    // Both tests are needed. A gap between sampled frames leaves every cell sound but adds a
    // problem, and a warning that only repeats the description adds no problem but leaves a cell
    // that is not sound.
    const bool whole =
        problems.empty() && counts[0] == static_cast<std::int64_t>(sheet.cells.size());
    return whole ? kExitDone : kExitProblemsFound;
}

}  // namespace

// Registers the command with its help texts and the two functions that serve it, then binds the
// options to the fields of one SheetOptions. CLI11 fills those in later, when the command line is
// parsed, before runSheet uses them.
void addSheetCommand(HostCommandLine& line)
{
    auto [command, options] = line.declare<SheetOptions>(
        {"sheet",
         "sheet FILE OUT.png [--columns N] [--every K] [--frames A-B | --numbers A-B] "
         "[--threads N] [-y]",
         "a contact sheet as one PNG file: numbered thumbnails, missing frames crossed, problem "
         "frames outlined by kind",
         "Writes a contact sheet of the series FILE opens as the PNG file OUT.png: a grid of\n"
         "thumbnails of the frames as the plug-in delivers them, each with its number, a\n"
         "line of counts at the top, missing numbers as crossed cells, and frames that are\n"
         "damaged, unreadable, of another size (so clipped or padded), greyscale, changed\n"
         "while read or delivered with a warning outlined in a colour and a line of their\n"
         "kind. The frames are the files of the series' name from FILE on, across gaps.\n"
         "Only every K-th frame is read: by default K keeps the sheet within 200 cells\n"
         "(1, 2 or 5 times a power of ten). OUT.png is written under a temporary name beside\n"
         "it and renamed when complete; an existing OUT.png is kept unless -y is given or,\n"
         "on a terminal, the answer to the question is yes. Each problem is said on standard\n"
         "error.",
         "exit status: 0 done, every cell sound, 1 failed and OUT.png was not written, 2 bad\n"
         "arguments, 3 a frame sampled, or a number within the frames, is missing, damaged,\n"
         "changed or was delivered with a warning, each listed",
         seriesPatternHint},
        runSheet, settleSheet);
    // CLI11 fills positional arguments in the order they are declared, so FILE has to come before
    // OUT.png.
    addFileArgument(*command, options.file);
    addOutputArgument(*command, "OUT.png", options.output);
    command
        ->add_option("--columns", options.columns,
                     "cells in a row, 1 to 100 (default: about as many as there are\n"
                     "rows, at most 10)")
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(wholeNumberValidator("--columns", 1, kMostColumns));
    // The lower bound of 1 also keeps the step from being 0, which runSheet takes as not given.
    command
        ->add_option("--every", options.every,
                     "read and show every K-th frame from the first (default: the\n"
                     "smallest of 1, 2, 5, 10, 20, ... that keeps 200 cells at most)")
        ->type_name("K")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(wholeNumberValidator("--every", 1, kLargest));
    // Of the shared reading options only the range and the threads are offered here; the rate, the
    // fit and the handling of bad frames keep their defaults in ReadingOptions.
    addFramesOption(*command, options.reading);
    addThreadsOption(*command, options.reading);
    addOverwriteOption(*command, options.overwrite);
}
