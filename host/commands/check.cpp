// qorix-host check: reads every frame of a series through the plug-in, as a host would, and
// reports each one that is not delivered as it is on disk.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/commands/reading_plan.h"
#include "host/commands/shared_options.h"
#include "host/core/finding_words.h"
#include "host/core/plugin_host.h"
#include "host/core/progress.h"
#include "host/core/report.h"
#include "host/core/series_files.h"
#include "host/core/text_output.h"
#include "host/system/file_system.h"
#include "host/system/processes.h"
#include "host/system/system.h"

namespace {

struct CheckOptions {
    std::string file;
    ReadingOptions reading;
    bool json = false;
};

// What check finds wrong with a frame.
enum class Kind { Damaged, OutOfMemory, Missing, Changed, Size, Greyscale, Warning };

struct KindName {
    Kind kind;
    const char* json;     // the kind in the JSON document
    const char* summary;  // the kind in the summary
};

constexpr KindName kKinds[] = {
    {Kind::Damaged, "damaged", "damaged"},
    {Kind::OutOfMemory, "outOfMemory", "out of memory while read"},
    {Kind::Missing, "missing", "missing or unreadable"},
    {Kind::Changed, "changed", "changed while read"},
    {Kind::Size, "size", "of another size"},
    {Kind::Greyscale, "greyscale", "greyscale"},
    {Kind::Warning, "warning", "with a warning"},
};

struct Problem {
    std::int64_t frameIndex = 0;
    std::string file;
    Kind kind = Kind::Damaged;
    Finding finding;        // what the host found, worded after the frame's name in the report
    HRESULT result = S_OK;  // what readData gave for the frame
};

// The first few frames of a kind the summary names; the JSON document has them all.
constexpr std::size_t kNamedInSummary = 5;

const char* jsonName(Kind kind)
{
    for (const KindName& name : kKinds)
        if (name.kind == kind) return name.json;
    return "";
}

std::vector<const Problem*> ofKind(const std::vector<Problem>& problems, Kind kind)
{
    std::vector<const Problem*> found;
    for (const Problem& problem : problems)
        if (problem.kind == kind) found.push_back(&problem);
    return found;
}

// Distinct frames among the problems: a frame may have more than one.
std::int64_t framesWithProblems(const std::vector<Problem>& problems)
{
    std::int64_t frames = 0;
    for (std::size_t i = 0; i < problems.size(); ++i)
        if (i == 0 || problems[i].frameIndex != problems[i - 1].frameIndex) ++frames;
    return frames;
}

// "warning: gAMA: CRC error", as messageLine words it but for the frame's name.
std::string levelAndText(const PluginMessage& message)
{
    return std::string(levelName(message)) + ": " + message.text;
}

// "16-bit samples cut to 8 bits, alpha dropped (shot0001.png; the plug-in delivers 8-bit BGR)"
std::string reductionLine(const OpenSeries& series, const Reduction& reduction)
{
    return reductionWords(reduction) + " (" + series.frameFileName(0) +
           "; the plug-in delivers 8-bit BGR)";
}

// The report's lines before the frames: what is checked, what the plug-in's 8-bit BGR leaves
// out of it, and what describing it drew.
void printHeading(const OpenSeries& series, FrameRange range, const Reduction& reduction)
{
    printOutLine("file:           " + series.file());
    if (const std::string note = series.unnumberedNote(); !note.empty())
        printOutLine("note:           " + note);
    printOutLine("series:         " + countOf(series.frameCount(), "frame", "frames") + " of " +
                 std::to_string(series.width()) + "x" + std::to_string(series.height()));
    if (reduction.any()) printOutLine("reduced:        " + reductionLine(series, reduction));
    // What the plug-in said while it read the first frame's header to describe the stream.
    for (const PluginMessage& message : series.descriptionMessages())
        printOutLine("description:    " + levelAndText(message) + " (" + series.frameFileName(0) +
                     ")");
    printOutNow("checked:        frames " + std::to_string(range.first) + "-" +
                std::to_string(range.last) + "\n");
}

std::string problemLine(const Problem& problem)
{
    return "frame " + std::to_string(problem.frameIndex) + ", " + problem.file + ": " +
           wordsOf(problem.finding);
}

// The report's lines after the frames; checked is how many were, fewer than the range's when
// an interrupt ended the check, which may also have come while the folder was looked through
// past the end.
void printSummary(const OpenSeries& series, FrameRange range, std::int64_t checked,
                  const std::vector<Problem>& problems, const std::optional<PastTheEnd>& past,
                  bool interrupted, const Reduction& reduction)
{
    if (past) printOutLine("past the end:   " + describePastTheEnd(*past));
    const std::int64_t withProblems = framesWithProblems(problems);
    const std::int64_t sound = checked - withProblems;
    if (checked < range.count())
        printOutLine("interrupted after " + std::to_string(checked) + " of " +
                     countOf(range.count(), "frame", "frames"));
    else if (interrupted)
        printOutLine("interrupted while the folder was looked through past the end");
    printOutLine(countOf(checked, "frame", "frames") + " checked: " + std::to_string(sound) +
                 " sound, " + std::to_string(withProblems) + " with problems");
    if (!series.descriptionMessages().empty())
        printOutLine("  stream description: " +
                     countOf(static_cast<std::int64_t>(series.descriptionMessages().size()),
                             "message", "messages") +
                     " (" + series.frameFileName(0) + ")");
    if (reduction.any()) printOutLine("  reduced: " + reductionLine(series, reduction));
    for (const KindName& kind : kKinds) {
        const auto found = ofKind(problems, kind.kind);
        if (found.empty()) continue;
        std::string names;
        for (std::size_t i = 0; i < found.size() && i < kNamedInSummary; ++i)
            names += (i == 0 ? "" : ", ") + found[i]->file;
        if (found.size() > kNamedInSummary)
            names += " and " + std::to_string(found.size() - kNamedInSummary) + " more";
        printOutLine(std::string("  ") + kind.summary + ": " +
                     countOf(static_cast<std::int64_t>(found.size()), "frame", "frames") + " (" +
                     names + ")");
    }
}

// The facts of the series that every document of check's has.
JsonValue seriesJson(const OpenSeries& series)
{
    const std::string note = series.unnumberedNote();
    return JsonValue::object()
        .set("file", textAsUtf8(series.file()))
        .set("frames", series.frameCount())
        .set("width", series.width())
        .set("height", series.height())
        .set("firstFrameFile", textAsUtf8(series.frameFileName(0)))
        .set("unnumberedNote", note.empty() ? JsonValue(nullptr) : JsonValue(textAsUtf8(note)));
}

void printJson(const OpenSeries& series, FrameRange range, std::int64_t checked,
               const std::vector<Problem>& problems, const std::optional<PastTheEnd>& past,
               bool interrupted, const Reduction& reduction)
{
    JsonValue document = seriesJson(series);
    JsonValue described = JsonValue::array();
    for (const PluginMessage& message : series.descriptionMessages()) {
        described.push(JsonValue::object()
                           .set("level", levelName(message))
                           .set("caption", textAsUtf8(message.caption))
                           .set("text", textAsUtf8(message.text))
                           .set("file", textAsUtf8(series.frameFileName(0))));
    }
    document.set("descriptionMessages", std::move(described));
    document.set("reduced", reductionJson(reduction));
    document.set("checked", JsonValue::object()
                                .set("first", range.first)
                                .set("last", range.last)
                                .set("frames", checked));
    document.set("interrupted", interrupted);
    const std::int64_t withProblems = framesWithProblems(problems);
    document.set("sound", checked - withProblems);
    document.set("withProblems", withProblems);
    JsonValue list = JsonValue::array();
    for (const Problem& problem : problems) {
        const Finding& finding = problem.finding;
        JsonValue entry = JsonValue::object()
                              .set("frameIndex", problem.frameIndex)
                              .set("file", textAsUtf8(problem.file))
                              .set("kind", jsonName(problem.kind))
                              .set("detail", textAsUtf8(wordsOf(finding)))
                              .set("finding", findingJson(finding))
                              .set("call", "readData")
                              .set("result", formatResult(problem.result));
        if (problem.kind == Kind::Damaged || problem.kind == Kind::Warning ||
            problem.kind == Kind::OutOfMemory)
            entry.set("message", textAsUtf8(finding.text));
        if (problem.kind == Kind::Size) {
            entry.set("frameWidth", finding.width);
            entry.set("frameHeight", finding.height);
            entry.set("delivered", fittingEffect(finding.width, finding.height, finding.streamWidth,
                                                 finding.streamHeight));
        }
        list.push(std::move(entry));
    }
    document.set("problems", std::move(list));
    JsonValue counts = JsonValue::object();
    for (const KindName& kind : kKinds) counts.set(kind.json, ofKind(problems, kind.kind).size());
    document.set("problemCounts", std::move(counts));
    document.set("pastTheEnd", pastTheEndJson(past));
    // Made whole before any of it is written, so a failure leaves no part of it behind.
    printOutUtf8(document.dump() + "\n");
}

// One frame as check reads it: readData's outcome, and the host's own look at the frame's file
// just before and just after the call, on the reading thread, so a file that changed meanwhile
// shows as two looks that differ.
struct CheckedFrame {
    FrameOutcome outcome;
    FrameHeader before;
    FrameHeader after;
    Finding look;  // the host's own look at a file the plug-in could not read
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
    problem.result = outcome.result;
    // What the file was during the read is known only when both looks agree.
    if (frame.before != frame.after) {
        problem.kind = Kind::Changed;
        problem.finding = findingOf(FindingKind::ChangedWhileRead);
        return {problem};
    }
    switch (header.state) {
    case HeaderState::Missing:
        problem.kind = Kind::Missing;
        problem.finding = findingOf(FindingKind::MissingSinceOpened);
        return {problem};
    case HeaderState::NotAFile:
        // A FIFO or a folder counts as a readable name at open: it did not change since.
        problem.kind = Kind::Missing;
        problem.finding = frame.look.found() ? frame.look : findingOf(FindingKind::NotRegularFile);
        return {problem};
    case HeaderState::Unreadable:
        problem.kind = Kind::Missing;
        problem.finding = findingOf(FindingKind::UnreadableSinceOpened);
        problem.finding.systemReason = header.reason;
        return {problem};
    case HeaderState::NoHeader:
    case HeaderState::Read: break;
    }
    if (outcome.result != S_OK && saysOutOfMemory(outcome.messages)) {
        // Memory the decoder could not have says nothing of the file: it is not known.
        problem.kind = Kind::OutOfMemory;
        problem.finding = findingOf(FindingKind::OutOfMemory);
        problem.finding.text = joinedTexts(outcome.messages);
        return {problem};
    }
    if (outcome.result != S_OK || header.state == HeaderState::NoHeader) {
        problem.kind = Kind::Damaged;
        // The host's look first: "Read Error" stands for a file cut short and an empty one.
        problem.finding = frame.look.found() ? frame.look : findingOf(FindingKind::Damaged);
        problem.finding.text = joinedTexts(outcome.messages);
        if (problem.finding.text.empty())
            problem.finding.text = header.state == HeaderState::NoHeader
                                       ? "no PNG header"
                                       : "readData failed with " + formatResult(outcome.result);
        return {problem};
    }
    std::vector<Problem> problems;
    if (header.width != series.width() || header.height != series.height()) {
        Problem size = problem;
        size.kind = Kind::Size;
        size.finding = findingOf(FindingKind::OtherSize);
        size.finding.width = header.width;
        size.finding.height = header.height;
        size.finding.streamWidth = series.width();
        size.finding.streamHeight = series.height();
        problems.push_back(size);
    }
    if (header.greyscale()) {
        Problem grey = problem;
        grey.kind = Kind::Greyscale;
        grey.finding = findingOf(FindingKind::Greyscale);
        problems.push_back(grey);
    }
    if (!outcome.messages.empty()) {
        // Delivered, but a host shows each of these in a box and waits for it to be answered.
        Problem warned = problem;
        warned.kind = Kind::Warning;
        warned.finding = findingOf(FindingKind::Warning);
        warned.finding.text = joinedTexts(outcome.messages);
        problems.push_back(warned);
    }
    return problems;
}

// Thrown from the sink when an interrupt came: the reading stops and the workers are joined.
struct CheckInterrupted {};

// Reads the frames and reports on standard output, as text or as one JSON document. Returns 0
// when every frame is sound, no files lie past the end and the plug-in said nothing while
// describing the stream, kExitProblemsFound otherwise; an interrupt ends the host after the
// report of what was read.
int runCheck(const CheckOptions& options, const Plugin& plugin)
{
    std::optional<OpenSeries> opened;
    try {
        opened.emplace(plugin, options.file);
    } catch (const HostError& error) {
        // A series that cannot be described is still one document with --json.
        if (options.json)
            printErrorDocument(JsonValue::object().set("file", textAsUtf8(options.file)), error);
        throw;
    }
    const OpenSeries& series = *opened;
    const FrameRange range = chosenFrames(options.reading, series);
    const unsigned threads = readingThreads(options.reading, series);
    catchInterrupts();
    const bool json = options.json;
    std::vector<Problem> problems;
    ProgressLine progress(range.count(), standardErrorIsTerminal());
    std::int64_t done = 0;
    const Reduction reduction = reductionOf(series.framePath(0));
    // Each frame's lines go out as soon as it is settled, in frame order.
    if (!json) printHeading(series, range, reduction);
    try {
        readEachFrame<CheckedFrame>(
            series, range, threads, 1,
            [&](std::int64_t frameIndex, std::uint8_t* buffer, CheckedFrame& frame) {
                const std::string path = series.framePath(frameIndex);
                frame.before = readFrameHeader(path);
                frame.outcome = series.readPacked(frameIndex, buffer);
                frame.after = readFrameHeader(path);
                if (frame.outcome.result != S_OK) frame.look = frameFileLook(path);
                // A frame that fails is reported like any other, and the check goes on.
                return true;
            },
            [&](std::int64_t frameIndex, const std::uint8_t*, CheckedFrame& frame) {
                if (interruptCame()) throw CheckInterrupted{};
                const auto found =
                    problemsOf(series, frameIndex, series.frameFileName(frameIndex), frame);
                if (!json && !found.empty()) {
                    progress.clear();
                    for (const Problem& problem : found) {
                        printOutLine(problemLine(problem));
                        finishStandardOutput();
                    }
                }
                problems.insert(problems.end(), found.begin(), found.end());
                progress.update(++done);
            });
    } catch (const CheckInterrupted&) {
    }
    progress.finish();
    // The folder is not looked through once the user has asked to stop, and an interrupt while
    // it is ends the look there: a folder of many names takes a while.
    const auto past = interruptCame() ? std::nullopt
                                      : findPastTheEnd(series.names(), series.frameCount(),
                                                       [] { return interruptCame(); });
    const bool interrupted = interruptCame();
    if (json)
        printJson(series, range, done, problems, past, interrupted, reduction);
    else
        printSummary(series, range, done, problems, past, interrupted, reduction);
    if (interrupted) {
        finishStandardOutput();
        endAsInterrupted();
    }
    // Frames that memory ran out on were not checked: the check failed, whatever it found.
    if (const auto unchecked = ofKind(problems, Kind::OutOfMemory); !unchecked.empty()) {
        const std::size_t more = unchecked.size() - 1;
        printErrorLine("qorix-host: out of memory reading frame " +
                       std::to_string(unchecked[0]->frameIndex) + " (" + unchecked[0]->file + ")" +
                       (more > 0 ? " and " + countOf(static_cast<std::int64_t>(more), "other frame",
                                                     "other frames")
                                 : std::string()) +
                       ", so the check is incomplete");
        return kExitFailure;
    }
    const bool sound =
        problems.empty() && !past && series.descriptionMessages().empty() && !reduction.any();
    return sound ? kExitDone : kExitProblemsFound;
}

}  // namespace

void addCheckCommand(HostCommandLine& line)
{
    auto [command, options] = line.declare<CheckOptions>(
        {"check", "check FILE [--frames A-B | --numbers A-B] [--threads N] [--json]",
         "reads every frame and reports each one that is damaged, missing or unreadable, of "
         "another size than the series' (so clipped or padded) or greyscale, and files of the "
         "series' name past a gap that ends it",
         "Reads every frame through the plug-in as a host would and reports, as soon as each\n"
         "is settled, every frame that is damaged, missing or unreadable, changed while read,\n"
         "of another size than the first (so clipped or padded), greyscale, or delivered with\n"
         "a warning, then files of the series' name past a gap that ends it, and a summary.\n"
         "A first frame with 16-bit samples or alpha, which the plug-in's 8-bit BGR leaves\n"
         "out, is said too.\n"
         "Ctrl-C prints the summary of what was checked so far.",
         "exit status: 0 every frame sound, nothing reduced and nothing past the end, 1 failed,\n"
         "2 bad arguments, 3 a problem found",
         seriesPatternHint},
        runCheck);
    addFileArgument(*command, options.file);
    addFramesOption(*command, options.reading);
    addThreadsOption(*command, options.reading);
    addJsonOption(*command, options.json);
}
