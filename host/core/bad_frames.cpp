#include "host/core/bad_frames.h"
#include "host/core/finding_words.h"

#include <algorithm>

#include "host/core/errors.h"
#include "host/core/report.h"
#include "host/core/series_files.h"

namespace {

// The one line said when a frame is replaced: why it cannot be read, in plain words first, and
// what stands in for it.
std::string replacedFrameLine(const std::string& reason, bool byBlack, BadFrames badFrames)
{
    return "qorix-host: " + reason + "; " +
           (badFrames == BadFrames::Black ? "black"
            : byBlack                     ? "black, as no frame came before it,"
                                          : "the frame before it") +
           " stands in for it";
}

// The one line said for missing numbers that follow one another, first to last: one gap, one
// problem, however many frames it holds.
std::string missingFramesLine(const OpenSeries& series, std::int64_t first, std::int64_t last,
                              bool byBlack, BadFrames badFrames)
{
    return "qorix-host: frames " + std::to_string(first) + "-" + std::to_string(last) + " (" +
           series.frameFileName(first) + " to " + series.frameFileName(last) +
           ") cannot be read: " + missingFilesWords(last - first + 1) + "; " +
           (badFrames == BadFrames::Black ? "black"
            : byBlack                     ? "black, as no frame came before them,"
                                          : "the frame before them") +
           " stands in for each";
}

// The ways on from a stop at frameIndex within range, as the line of a gap names them: reading
// on with the frame replaced, or reading the part before it.
std::string waysPastAStop(const OpenSeries& series, FrameRange range, std::int64_t frameIndex)
{
    std::string ways = "; --bad-frames black or previous reads on with it replaced";
    if (frameIndex > range.first) {
        const std::int64_t firstNumber = series.names().firstNumber;
        const auto span = [](std::int64_t first, std::int64_t last) {
            return first == last ? std::to_string(first)
                                 : std::to_string(first) + "-" + std::to_string(last);
        };
        ways += ", or --frames " + span(range.first, frameIndex - 1) + " (--numbers " +
                span(firstNumber + range.first, firstNumber + frameIndex - 1) +
                ") reads the frames before it";
    }
    return ways;
}

}  // namespace

std::string frameSize(std::uint32_t width, std::uint32_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string sizeInsteadOf(std::uint32_t width, std::uint32_t height, const OpenSeries& series)
{
    return frameSize(width, height) + " instead of " + frameSize(series.width(), series.height());
}

std::string resizedFrameLine(const OpenSeries& series, const ResizedFrame& frame)
{
    return "frame " + std::to_string(frame.frameIndex) + " (" +
           series.frameFileName(frame.frameIndex) + ") is " +
           sizeInsteadOf(frame.width, frame.height, series) + ", so it is delivered " +
           frame.effect;
}

FramesRead readFrames(const SeriesAcrossGaps& frames, FrameRange range, unsigned threads,
                      const FrameSink& sink, const std::function<void(const std::string&)>& report,
                      BadFrames badFrames, unsigned rounds, bool lookAtSizes,
                      const FrameRefit& refit)
{
    const OpenSeries& series = frames.first();
    FramesRead read;
    // The frame handed on in place of a bad one: black, or a copy of the last one delivered.
    std::vector<std::uint8_t> standIn;
    if (badFrames != BadFrames::Stop) standIn.assign(series.frameBytes(), 0);
    bool delivered = false;
    // The missing numbers replaced last, one after another, not yet said, and why the first of
    // them cannot be read: read.replaced ends with them.
    std::int64_t missingFirst = -1;
    std::int64_t missingLast = -1;
    std::string missingReason;
    const auto sayMissing = [&] {
        if (missingFirst < 0) return;
        const bool byBlack = read.replaced.back().byBlack;
        report(missingFirst == missingLast
                   ? replacedFrameLine(missingReason, byBlack, badFrames)
                   : missingFramesLine(series, missingFirst, missingLast, byBlack, badFrames));
        missingFirst = -1;
    };
    // A frame replaced goes on the run before it when it follows that run's last frame.
    // A later round over the range reads the same frames again: they are kept once.
    const auto keepReplaced = [&](std::int64_t frameIndex, bool byBlack) {
        if (!read.replaced.empty() && read.replaced.back().last >= frameIndex) return;
        if (!read.replaced.empty() && read.replaced.back().last + 1 == frameIndex &&
            read.replaced.back().byBlack == byBlack)
            read.replaced.back().last = frameIndex;
        else
            read.replaced.push_back({frameIndex, frameIndex, byBlack});
    };
    // readData's outcome, and the host's own look at the file's size once the frame is read.
    struct Read {
        FrameOutcome outcome;
        FrameHeader header;
        bool refitted = false;
    };
    readEachFrame<Read>(
        series, range, threads, rounds,
        [&](std::int64_t frameIndex, std::uint8_t* buffer, Read& found) {
            found.outcome = frames.readPacked(frameIndex, buffer);
            found.header = FrameHeader{};
            found.refitted = false;
            if (lookAtSizes && found.outcome.result == S_OK) {
                found.header = readFrameHeader(series.framePath(frameIndex));
                if (refit && found.header.state == HeaderState::Read &&
                    (found.header.width != series.width() ||
                     found.header.height != series.height()))
                    found.refitted = refit(frameIndex, found.header, buffer);
            }
            // After a failure that stops the reading, frames after it would never be delivered.
            return found.outcome.result == S_OK || badFrames != BadFrames::Stop;
        },
        [&](std::int64_t frameIndex, const std::uint8_t* bgr, Read& found) {
            const FrameOutcome& outcome = found.outcome;
            const bool missing = outcome.result != S_OK && badFrames != BadFrames::Stop &&
                                 frames.isMissing(frameIndex);
            const bool byBlack = badFrames == BadFrames::Black || !delivered;
            const bool goesOnTheGap = missingFirst >= 0 && missing &&
                                      frameIndex == missingLast + 1 &&
                                      read.replaced.back().byBlack == byBlack;
            if (!goesOnTheGap) sayMissing();
            // A failed frame's errors are in its one line (readFailure), not in lines of their own.
            for (const PluginMessage& message : outcome.messages)
                if (outcome.result == S_OK || message.level != MessageLevel::Error)
                    report(messageLine(message, frameIndex, series.frameFileName(frameIndex)));
            if (outcome.result == S_OK) {
                const FrameHeader& header = found.header;
                if (header.state == HeaderState::Read &&
                    (header.width != series.width() || header.height != series.height())) {
                    const ResizedFrame resized{frameIndex, header.width, header.height,
                                               found.refitted
                                                   ? "scaled"
                                                   : fittingEffect(header.width, header.height,
                                                                   series.width(), series.height()),
                                               found.refitted};
                    read.resized.push_back(resized);
                    report("qorix-host: " + resizedFrameLine(series, resized));
                }
                if (std::any_of(outcome.messages.begin(), outcome.messages.end(),
                                [](const PluginMessage& message) {
                                    return message.level == MessageLevel::Warning;
                                }) &&
                    (read.warned.empty() || read.warned.back() < frameIndex))
                    read.warned.push_back(frameIndex);
                if (badFrames == BadFrames::Previous)
                    std::copy(bgr, bgr + series.frameBytes(), standIn.begin());
                delivered = true;
                sink(frameIndex, bgr);
                return;
            }
            // The words of a missing number are needed only for the first of a gap.
            const bool worded = !missing || missingFirst < 0;
            const std::string reason = worded ? frames.readFailure(frameIndex, outcome) : "";
            if (badFrames == BadFrames::Stop)
                throw HostError(reason + waysPastAStop(series, range, frameIndex));
            keepReplaced(frameIndex, byBlack);
            if (missing) {
                if (missingFirst < 0) {
                    missingFirst = frameIndex;
                    missingReason = reason;
                }
                missingLast = frameIndex;
            } else {
                report(replacedFrameLine(reason, byBlack, badFrames));
            }
            sink(frameIndex, standIn.data());
        });
    // A failure above ends the run with nothing more said, as the list of the frames replaced.
    sayMissing();
    return read;
}
