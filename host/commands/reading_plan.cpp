/*
 * Turns the frames asked for into a range of indices, decides whether to read on past a gap, and
 * runs the reading with its messages and progress. planReading has to come before chosenFrames
 * when gaps may be crossed, because the range is checked against the plan's frame count, and
 * reportPlan needs the results of both. readWithProgress then passes frames to the caller's sink
 * and messages to the progress line. Indices count from 0 and numbers are those in the file names,
 * so the two differ by the series' firstNumber; ranges include both ends.
 */
#include "host/commands/reading_plan.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/errors.h"
#include "host/core/plugin_host.h"
#include "host/core/progress.h"
#include "host/core/report.h"
#include "host/core/series_files.h"
#include "host/core/text_output.h"
#include "host/pictures/picture.h"
#include "host/system/system.h"

unsigned readingThreads(const ReadingOptions& options, const OpenSeries& series)
{
    // 0 stands for no count given; the default then goes by the bytes in one frame.
    return options.threads != 0 ? options.threads : defaultReadingThreads(series.frameBytes());
}

namespace {

// "0-39, numbered 1001-1040 (shot1001.png to shot1040.png)": frameCount frames from the first.
std::string framesFrom(const OpenSeries& series, std::int64_t frameCount)
{
    // For a single frame numbered 1001 this is 0, giving "0-0, numbered 1001-1001" and one file
    // name without the "to" part.
    const std::int64_t last = frameCount - 1;
    const std::int64_t firstNumber = series.names().firstNumber;
    return "0-" + std::to_string(last) + ", numbered " + std::to_string(firstNumber) + "-" +
           std::to_string(firstNumber + last) + " (" + series.frameFileName(0) +
           (last > 0 ? " to " + series.frameFileName(last) : std::string()) + ")";
}

// The frames asked for among frameCount from the first (more than the series' own when read on
// across gaps); past, when given, is what lies past the series' end.
FrameRange chosenOf(const ReadingOptions& options, const OpenSeries& series,
                    std::int64_t frameCount, const std::optional<PastTheEnd>& past)
{
    // Both ends are included, so 40 frames make 0-39.
    const FrameRange all{0, frameCount - 1};
    const std::int64_t firstNumber = series.names().firstNumber;
    const auto rangeWords = [](std::int64_t first, std::int64_t last) {
        return std::to_string(first) + "-" + std::to_string(last);
    };
    // Compared as numbers before anything is subtracted, so a range starting below firstNumber is
    // refused and cannot become a negative index.
    if (options.numbers) {
        const NumberRange numbers = *options.numbers;
        if (numbers.first < firstNumber || numbers.last > firstNumber + all.last)
            throw HostError(outsideTheSeries("--numbers " + rangeWords(numbers.first, numbers.last),
                                             series, frameCount, "", past));
        // With firstNumber 1001, numbers 1003-1005 become indices 2-4.
        return FrameRange{numbers.first - firstNumber, numbers.last - firstNumber};
    }
    if (!options.frames) return all;
    const FrameRange range = *options.frames;
    // Only the upper end is tested, so the indices have to arrive in order and not negative.
    if (range.last > all.last) {
        // Numbers of the names given as indices: say how to give them.
        const bool numbers =
            range.first >= firstNumber && range.last <= firstNumber + all.last && firstNumber > 0;
        const std::string asked = rangeWords(range.first, range.last);
        // In a series numbered 1001-1040, --frames 1005-1010 fails because 1010 is above 39, yet
        // both ends are numbers of the series, so the hint offers --numbers 1005-1010. With
        // firstNumber 0 index and number are the same and no hint is given.
        throw HostError(outsideTheSeries(
            "--frames " + asked, series, frameCount,
            numbers ? "; for the frames numbered " + asked + ", give --numbers " + asked : "",
            past));
    }
    return range;
}

}  // namespace

std::string outsideTheSeries(const std::string& asked, const OpenSeries& series,
                             std::int64_t frameCount, const std::string& hint,
                             const std::optional<PastTheEnd>& past)
{
    // What lies past the series' end, when the frames stop there.
    const bool atTheEnd = past && frameCount == series.frameCount();
    // framesFrom gets the caller's count, so after reading on across gaps the message names the
    // longer run. What lies past the series' own end is then left out, as that run already reaches
    // beyond it.
    return asked + " is outside the series of " + series.file() + ", whose frames are " +
           framesFrom(series, frameCount) + hint +
           (atTheEnd ? "; past them, " + describePastTheEnd(*past) : std::string());
}

std::string seriesFrames(const OpenSeries& series)
{
    return framesFrom(series, series.frameCount());
}

FrameRange chosenFrames(const ReadingOptions& options, const OpenSeries& series,
                        const std::optional<PastTheEnd>& past)
{
    return chosenOf(options, series, series.frameCount(), past);
}

FrameRange chosenFrames(const ReadingOptions& options, const SeriesAcrossGaps& frames,
                        const std::optional<PastTheEnd>& past)
{
    // Numbers are still counted from the first series, so index 0 is the same frame in both
    // overloads and only the upper limit differs.
    return chosenOf(options, frames.first(), frames.frameCount(), past);
}

std::int64_t indexOfNumber(const OpenSeries& series, std::int64_t frameNumber)
{
    const std::int64_t frameIndex = frameNumber - series.names().firstNumber;
    // With firstNumber 1001, number 1003 gives index 2 and number 1000 gives -1, which is refused.
    // Only the series' own frames count here, not those past a gap.
    if (frameIndex < 0 || frameIndex >= series.frameCount())
        throw HostError("no frame of the series of " + series.file() + " is numbered " +
                        std::to_string(frameNumber) + "; its frames are " + seriesFrames(series));
    return frameIndex;
}

void reportSeriesEnd(const OpenSeries& series, const PastTheEnd& past, const std::string& goingOn)
{
    printErrorLine("qorix-host: the series ends after frame " +
                   std::to_string(series.frameCount() - 1) + ": " + describePastTheEnd(past) +
                   goingOn);
}

ReadingPlan planReading(const Plugin& plugin, const OpenSeries& series,
                        const ReadingOptions& options)
{
    ReadingPlan plan;
    plan.past = findPastTheEnd(series.names(), series.frameCount());
    // Stays empty when no range was given, which below means reading as far as the plan allows.
    std::optional<std::int64_t> askedLast;
    if (options.numbers) askedLast = options.numbers->last - series.names().firstNumber;
    if (options.frames) askedLast = options.frames->last;
    // Frames asked for within the series never meet what lies past its end.
    const bool readOn = plan.past && !(askedLast && *askedLast < series.frameCount());
    // For a series of 4 frames with more files past a gap, a range ending at index 3 stays within
    // the series, while one ending at 6, or no range, reads on. askedLast goes along because a gap
    // too long to cross unasked may be crossed when the range asks for it.
    plan.frames = readOn ? std::make_unique<SeriesAcrossGaps>(plugin, series, *plan.past, askedLast)
                         : std::make_unique<SeriesAcrossGaps>(series);
    plan.reduction = reductionOf(series.framePath(0));
    return plan;
}

void reportPlan(const OpenSeries& series, const ReadingPlan& plan, const ReadingOptions& options,
                FrameRange range)
{
    // With --bad-frames stop, a range reaching past the series' end stops at the frame after it,
    // which cannot be read: that stop is the one line said of it.
    const bool stopsThere =
        options.badFrames == BadFrames::Stop && range.last >= series.frameCount();
    // Nothing past the end means nothing to say of it; the reduction further down is reported
    // either way.
    if (plan.past && !stopsThere) {
        // Both parts are needed: a plan able to cross gaps may still be given a range that ends
        // within the series.
        const bool readOn = plan.frames->readsOnAcrossGaps() && range.last >= series.frameCount();
        const std::int64_t last = range.last;
        // Used only in the words for reading on. With Stop, such a range has already been kept out
        // of this block, so the mode is one that replaces frames.
        const char* mode = options.badFrames == BadFrames::Black ? "black" : "previous";
        const bool asked = options.frames || options.numbers;
        const auto& notCrossed = plan.frames->gapNotCrossed();
        // With 4 frames in the series, a range to 6 that is read on names frame 6 and its file, an
        // asked range to 2 is said to end before the gap, and in other cases the end stands
        // without an addition.
        reportSeriesEnd(series, *plan.past,
                        readOn ? "; reading on to frame " + std::to_string(last) + " (" +
                                     series.frameFileName(last) +
                                     "), each frame that cannot be read replaced (--bad-frames " +
                                     mode + ")"
                        : asked && range.last < series.frameCount()
                            ? std::string("; the frames asked for end before that")
                            : std::string());
        if (notCrossed) {
            const std::int64_t firstNumber = series.names().firstNumber;
            // The suggested range starts at the series' first number, so with firstNumber 1001 and
            // the far file numbered 2000 it reads --numbers 1001-2000.
            printErrorLine(
                "qorix-host: reading stops at the gap before " +
                series.names().fileName(notCrossed->farNumber) + ": its " +
                std::to_string(notCrossed->missing) + " missing numbers are more than the " +
                std::to_string(notCrossed->longest) +
                " read across unasked; to read up to it, give --numbers " +
                std::to_string(firstNumber) + "-" + std::to_string(notCrossed->farNumber));
        }
    }
    if (plan.reduction.any())
        printErrorLine(reductionLine(series.frameFileName(0), plan.reduction));
}

// Compares whole lines, built with index 0 and the first file's name just as reportDescription
// builds them. The two have to be changed together, or the repeats would be printed again.
bool repeatsDescription(const OpenSeries& series, const std::string& line)
{
    // Reading frame 0 makes the plug-in say again what it said of it while it described the
    // stream.
    for (const PluginMessage& message : series.descriptionMessages())
        if (messageLine(message, 0, series.frameFileName(0)) == line) return true;
    return false;
}

std::string reductionLine(const std::string& fileName, const Reduction& reduction)
{
    return "qorix-host: the plug-in delivers 8-bit BGR, so what " + fileName +
           " holds beyond that is lost: " + reductionWords(reduction);
}

void reportDescription(const OpenSeries& series)
{
    if (const std::string note = series.unnumberedNote(); !note.empty())
        printErrorLine("qorix-host: " + note);
    for (const PluginMessage& message : series.descriptionMessages())
        printErrorLine(messageLine(message, 0, series.frameFileName(0)));
}

FramesRead readWithProgress(const SeriesAcrossGaps& frames, FrameRange range, unsigned threads,
                            unsigned rounds, BadFrames badFrames, const FrameSink& sink,
                            bool lookAtSizes, bool readerDraws, const FrameRefit& refit)
{
    const bool terminal = standardErrorIsTerminal();
    // The total covers all rounds: 40 frames read 3 times count to 120.
    ProgressLine progress(range.count() * rounds, terminal && !readerDraws, terminal);
    // Said before any frame is read, which is what lets the message handler below drop the same
    // lines when frame 0 brings them again.
    reportDescription(frames.first());
    std::int64_t done = 0;
    auto read = readFrames(
        frames, range, threads,
        [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
            // The sink goes first, so a frame counts as done only once it was taken; if the sink
            // throws, the count stays. The counter has no lock, so frames have to be handed over
            // one at a time.
            sink(frameIndex, bgr);
            progress.update(++done);
        },
        [&](const std::string& line) {
            // Goes through the progress line, which knows whether a drawn line is in the way of
            // the message.
            if (!repeatsDescription(frames.first(), line)) progress.note(line);
        },
        badFrames, rounds, lookAtSizes, refit);
    progress.finish();
    return read;
}

FrameRefit refitFor(const Plugin& plugin, const OpenSeries& series, FrameFit fit)
{
    // An empty function tells the reading that there is nothing to refit.
    if (fit == FrameFit::Pad) return {};
    return [&plugin, &series](std::int64_t frameIndex, const FrameHeader&, std::uint8_t* buffer) {
        try {
            // The series opened at the frame's file is described by that file alone.
            const OpenSeries own(plugin, series.framePath(frameIndex));
            // A buffer of the frame's own size is needed, since buffer is laid out for the
            // stream's width and height.
            std::vector<std::uint8_t> frame(own.frameBytes());
            // Index 0 is the wanted frame because the series was opened at its file. buffer is
            // written only after this read succeeds, so returning false leaves the delivered
            // picture untouched.
            if (own.readPacked(0, frame.data()).result != S_OK) return false;
            letterboxBgr(frame.data(), own.width(), own.height(), buffer, series.width(),
                         series.height());
            return true;
        } catch (const HostError&) {
            // A frame that cannot be opened on its own costs only its refit, not the run;
            // exceptions of other types still pass through.
            return false;
        }
    };
}
