#include "check.h"

#include <optional>
#include <string>
#include <vector>

#include "interrupt_flag.h"
#include "plugin_host.h"
#include "progress.h"
#include "report.h"
#include "series_files.h"
#include "standard_streams.h"
#include "text_output.h"

namespace {

// One frame as check reads it: readData's outcome, and the host's own look at the frame's file
// just before and just after the call, on the reading thread, so a file that changed meanwhile
// shows as two looks that differ.
struct CheckedFrame {
    FrameOutcome outcome;
    FrameHeader before;
    FrameHeader after;
};

// What is wrong with one delivered frame, from readData's outcome and the host's own looks at
// the file just before and after the call.
std::vector<Problem> problemsOf(const OpenSeries& series, std::int64_t frameIndex,
                                const std::string& file, const CheckedFrame& frame)
{
    const FrameOutcome& outcome = frame.outcome;
    const FrameHeader& header = frame.after;
    Problem problem;
    problem.frameIndex = frameIndex;
    problem.file = file;
    // What the file was during the read is known only when both looks agree.
    if (frame.before != frame.after) {
        problem.kind = Kind::Changed;
        problem.detail = "changed while it was read, so what it holds is not known; check it again";
        return {problem};
    }
    switch (header.state) {
    case HeaderState::Missing:
        problem.kind = Kind::Missing;
        problem.detail = "missing since the series was opened";
        return {problem};
    case HeaderState::NotAFile:
        problem.kind = Kind::Missing;
        problem.detail = "unreadable since the series was opened: not a regular file";
        return {problem};
    case HeaderState::Unreadable:
        problem.kind = Kind::Missing;
        problem.detail = "unreadable since the series was opened: it cannot be opened";
        if (!header.reason.empty()) problem.detail += " (" + header.reason + ")";
        return {problem};
    case HeaderState::NoHeader:
    case HeaderState::Read: break;
    }
    if (outcome.result != S_OK || header.state == HeaderState::NoHeader) {
        problem.kind = Kind::Damaged;
        problem.message = joinedTexts(outcome.messages);
        if (problem.message.empty())
            problem.message = header.state == HeaderState::NoHeader
                                  ? "no PNG header"
                                  : "readData failed with " + formatResult(outcome.result);
        problem.detail = "damaged: " + problem.message;
        return {problem};
    }
    std::vector<Problem> problems;
    if (header.width != series.width() || header.height != series.height()) {
        const bool clipped = header.width > series.width() || header.height > series.height();
        const bool padded = header.width < series.width() || header.height < series.height();
        Problem size = problem;
        size.kind = Kind::Size;
        size.width = header.width;
        size.height = header.height;
        size.effect = clipped && padded ? "clipped and padded" : clipped ? "clipped" : "padded";
        size.detail = std::to_string(header.width) + "x" + std::to_string(header.height) +
                      " instead of " + std::to_string(series.width()) + "x" +
                      std::to_string(series.height()) + ", delivered " + size.effect;
        problems.push_back(size);
    }
    if (header.greyscale()) {
        Problem grey = problem;
        grey.kind = Kind::Greyscale;
        grey.detail = "greyscale, delivered as grey";
        problems.push_back(grey);
    }
    if (!outcome.messages.empty()) {
        // Delivered, but a host shows each of these in a box and waits for it to be answered.
        Problem warned = problem;
        warned.kind = Kind::Warning;
        warned.message = joinedTexts(outcome.messages);
        warned.detail = "delivered with a warning, which a host shows in a box: " + warned.message;
        problems.push_back(warned);
    }
    return problems;
}

// Thrown from the sink when an interrupt came: the reading stops and the workers are joined.
struct CheckInterrupted {};

}  // namespace

int runCheck(const OpenSeries& series, FrameRange range, unsigned threads, bool json)
{
    catchInterrupts();
    std::vector<Problem> problems;
    ProgressLine progress(range.count(), standardErrorIsTerminal());
    std::int64_t done = 0;
    // Each frame's lines go out as soon as it is settled, in frame order.
    if (!json) printHeading(series, range);
    try {
        readEachFrame<CheckedFrame>(
            series, range, threads, 1,
            [&](std::int64_t frameIndex, std::uint8_t* buffer, CheckedFrame& frame) {
                const std::string path = series.framePath(frameIndex);
                frame.before = readFrameHeader(path);
                frame.outcome = series.readPacked(frameIndex, buffer);
                frame.after = readFrameHeader(path);
                // A frame that fails is reported like any other, and the check goes on.
                return true;
            },
            [&](std::int64_t frameIndex, const std::uint8_t*, CheckedFrame& frame) {
                if (interruptCame()) throw CheckInterrupted{};
                const auto found =
                    problemsOf(series, frameIndex, series.frameFileName(frameIndex), frame);
                if (!json && !found.empty()) {
                    progress.clear();
                    for (const Problem& problem : found) printOutNow(problemLine(problem));
                }
                problems.insert(problems.end(), found.begin(), found.end());
                progress.update(++done);
            });
    } catch (const CheckInterrupted&) {
    }
    progress.finish();
    const bool interrupted = interruptCame();
    // The folder is not looked through once the user has asked to stop.
    const auto past =
        interrupted ? std::nullopt : findPastTheEnd(series.names(), series.frameCount());
    if (json)
        printJson(series, range, done, problems, past);
    else
        printSummary(series, range, done, problems, past);
    if (interrupted) {
        finishStandardOutput();
        endAsInterrupted();
    }
    const bool sound = problems.empty() && !past && series.descriptionMessages().empty();
    return sound ? kExitDone : kExitProblemsFound;
}
