// qorix-host check: reads every file of a series' name through the plug-in, from the opened file
// to the last one, across every gap, and reports each frame that is not delivered as it is on
// disk, each missing number, and what a host opening the file sees.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/command_line.h"
#include "host/commands/check_page.h"
#include "host/commands/check_runs.h"
#include "host/commands/commands.h"
#include "host/commands/output_guards.h"
#include "host/commands/reading_plan.h"
#include "host/commands/shared_options.h"
#include "host/core/finding_words.h"
#include "host/core/output_file.h"
#include "host/core/plugin_host.h"
#include "host/core/progress.h"
#include "host/core/report.h"
#include "host/core/series_across_gaps.h"
#include "host/core/series_files.h"
#include "host/core/text_output.h"
#include "host/system/file_system.h"
#include "host/system/processes.h"
#include "host/system/system.h"

namespace {

// The version of check's JSON document; a key whose meaning changes makes a new one.
constexpr int kDocumentVersion = 2;

struct CheckOptions {
    std::string file;
    ReadingOptions reading;
    bool json = false;
    bool asHost = false;
    std::string page;  // --html: the page's path, or empty
    bool overwrite = false;
};

struct KindName {
    NumberState kind;
    const char* summary;  // the kind in the summary
};

// The kinds the summary counts, in its order; a missing number comes first, as it is no file.
constexpr KindName kKinds[] = {
    {NumberState::Missing, "missing"},
    {NumberState::Damaged, "damaged"},
    {NumberState::OutOfMemory, "out of memory while read"},
    {NumberState::Unreadable, "unreadable"},
    {NumberState::Changed, "changed while read"},
    {NumberState::Size, "of another size"},
    {NumberState::Greyscale, "greyscale"},
    {NumberState::Warning, "with a warning"},
};

// What check finds wrong with a file, or a run of missing numbers (first to last).
struct Problem {
    std::int64_t number = 0;                 // the first number
    std::int64_t last = 0;                   // the last number: the same but for a missing run
    std::optional<std::int64_t> frameIndex;  // the stream's index, where it has one
    std::string file;                        // the first number's name
    NumberState kind = NumberState::Damaged;
    Finding finding;        // what the host found, worded after the frame's name in the report
    HRESULT result = S_OK;  // what readData gave for the frame
    bool read = true;       // readData was called for it
    bool notTaken = false;  // the file the stream's count stopped at, which the plug-in refused
};

// What is said once and never makes the check fail: facts of the series outside what was
// checked, or what the plug-in does by design.
struct Note {
    const char* kind;
    std::string words;
    JsonValue facts;  // the note's JSON object, kind and words added
};

// The first few frames of a kind the summary names; the JSON document has them all.
constexpr std::size_t kNamedInSummary = 5;

std::vector<const Problem*> ofKind(const std::vector<Problem>& problems, NumberState kind)
{
    std::vector<const Problem*> found;
    for (const Problem& problem : problems)
        if (problem.kind == kind) found.push_back(&problem);
    return found;
}

// The numbers of the problems of kind: a missing run counts each of its numbers.
std::int64_t numbersOfKind(const std::vector<Problem>& problems, NumberState kind)
{
    std::int64_t numbers = 0;
    for (const Problem& problem : problems)
        if (problem.kind == kind) numbers += problem.last - problem.number + 1;
    return numbers;
}

// Distinct numbers among the problems: a file may have more than one, and they come together.
std::int64_t numbersWithProblems(const std::vector<Problem>& problems)
{
    std::int64_t numbers = 0;
    for (std::size_t i = 0; i < problems.size(); ++i)
        if (i == 0 || problems[i].number != problems[i - 1].number)
            numbers += problems[i].last - problems[i].number + 1;
    return numbers;
}

// "10, 20-21": the numbers of the problems, at most kNamedInSummary of them and how many more.
std::string numberRanges(const std::vector<const Problem*>& found)
{
    std::string ranges;
    for (std::size_t i = 0; i < found.size() && i < kNamedInSummary; ++i) {
        ranges += (i == 0 ? "" : ", ") + std::to_string(found[i]->number);
        if (found[i]->last != found[i]->number) ranges += "-" + std::to_string(found[i]->last);
    }
    if (found.size() > kNamedInSummary)
        ranges += " and " + std::to_string(found.size() - kNamedInSummary) + " more";
    return ranges;
}

// "warning: gAMA: CRC error", as messageLine words it but for the frame's name.
std::string levelAndText(const PluginMessage& message)
{
    return std::string(levelName(message)) + ": " + message.text;
}

// "16-bit samples cut to 8 bits, alpha dropped (shot0001.png; the plug-in delivers 8-bit BGR)"
std::string reductionNote(const OpenSeries& series, const Reduction& reduction)
{
    return reductionWords(reduction) + " (" + series.frameFileName(0) +
           "; the plug-in delivers 8-bit BGR)";
}

// "shot0020.png to shot0021.png" or "shot0010.png": the names of the numbers first to last.
std::string namesOf(const SeriesNames& names, std::int64_t first, std::int64_t last)
{
    return names.fileName(first) + (last != first ? " to " + names.fileName(last) : "");
}

// What was checked, in numbers, and what a host opening FILE sees.
struct Checked {
    std::int64_t firstNumber = 0;
    std::int64_t lastNumber = 0;
    std::int64_t numbers = 0;   // the numbers settled, fewer than the range's when interrupted
    std::int64_t files = 0;     // of them, those with a file
    bool withinStream = false;  // only numbers the stream FILE opens holds were asked for
};

// The report's lines before the frames: what FILE opens as a host sees it, what the plug-in
// said while it described the stream, and what is checked.
void printHeading(const OpenSeries& stream, const Checked& checked)
{
    printOutLine("file:           " + stream.file());
    if (const std::string note = stream.unnumberedNote(); !note.empty())
        printOutLine("note:           " + note);
    printOutLine("series:         " + countOf(stream.frameCount(), "frame", "frames") + " of " +
                 std::to_string(stream.width()) + "x" + std::to_string(stream.height()));
    // What the plug-in said while it read the first frame's header to describe the stream.
    for (const PluginMessage& message : stream.descriptionMessages())
        printOutLine("description:    " + levelAndText(message) + " (" + stream.frameFileName(0) +
                     ")");
    const std::int64_t streamFirst = stream.names().firstNumber;
    if (checked.withinStream)
        printOutNow("checked:        frames " + std::to_string(checked.firstNumber - streamFirst) +
                    "-" + std::to_string(checked.lastNumber - streamFirst) + "\n");
    else
        printOutNow("checked:        numbers " + std::to_string(checked.firstNumber) + "-" +
                    std::to_string(checked.lastNumber) + " (" +
                    namesOf(stream.names(), checked.firstNumber, checked.lastNumber) +
                    "), every file of the series' name among them\n");
}

std::string problemLine(const Problem& problem, const SeriesNames& names)
{
    if (problem.kind == NumberState::Missing && problem.last != problem.number)
        return namesOf(names, problem.number, problem.last) + ": " +
               missingFilesWords(problem.last - problem.number + 1) + " (" +
               std::to_string(problem.last - problem.number + 1) + " numbers)";
    return (problem.frameIndex ? "frame " + std::to_string(*problem.frameIndex) + ", "
                               : std::string()) +
           problem.file + ": " +
           (problem.notTaken ? "it exists, but the plug-in could not take it: " : "") +
           wordsOf(problem.finding);
}

// The report's lines after the frames: the notes, then the summary, whose counts are what the
// exit status says.
void printSummary(const OpenSeries& stream, const Checked& checked,
                  const std::vector<Problem>& problems, const std::vector<Note>& notes,
                  bool interrupted, bool interruptedPastTheEnd)
{
    if (!notes.empty()) {
        printOutLine("notes:");
        // Facts said in one line, as the two a frame's reduction may be, are said once.
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (i == 0 || notes[i].words != notes[i - 1].words) printOutLine("  " + notes[i].words);
    }
    const std::int64_t range = checked.lastNumber - checked.firstNumber + 1;
    if (interrupted)
        printOutLine("interrupted after " + std::to_string(checked.numbers) + " of " +
                     countOf(range, "frame", "frames"));
    else if (interruptedPastTheEnd)
        printOutLine("interrupted while the folder was looked through past the end");
    const std::int64_t withProblems = numbersWithProblems(problems);
    const std::int64_t missing = numbersOfKind(problems, NumberState::Missing);
    const std::int64_t sound = checked.numbers - withProblems;
    std::string counts;
    for (const KindName& kind : kKinds) {
        const auto found = ofKind(problems, kind.kind);
        if (found.empty()) continue;
        counts += (counts.empty() ? ": " : ", ") +
                  std::to_string(numbersOfKind(problems, kind.kind)) + " " + kind.summary + " (" +
                  numberRanges(found) + ")";
    }
    const std::int64_t lastSettled =
        checked.firstNumber + std::max<std::int64_t>(checked.numbers, 1) - 1;
    printOutLine(countOf(checked.numbers - missing, "file", "files") + " checked (" +
                 (lastSettled == checked.firstNumber
                      ? "number " + std::to_string(lastSettled)
                      : "numbers " + std::to_string(checked.firstNumber) + "-" +
                            std::to_string(lastSettled)) +
                 "): " + std::to_string(sound) + " sound, " + std::to_string(withProblems) +
                 " with problems" + counts);
    if (!stream.descriptionMessages().empty())
        printOutLine("  stream description: " +
                     countOf(static_cast<std::int64_t>(stream.descriptionMessages().size()),
                             "message", "messages") +
                     " (" + stream.frameFileName(0) + ")");
    for (const KindName& kind : kKinds) {
        const auto found = ofKind(problems, kind.kind);
        if (found.empty()) continue;
        std::string names;
        for (std::size_t i = 0; i < found.size() && i < kNamedInSummary; ++i)
            names +=
                (i == 0 ? "" : ", ") + namesOf(stream.names(), found[i]->number, found[i]->last);
        if (found.size() > kNamedInSummary)
            names += " and " + std::to_string(found.size() - kNamedInSummary) + " more";
        const std::int64_t count = numbersOfKind(problems, kind.kind);
        printOutLine(std::string("  ") + kind.summary + ": " +
                     (kind.kind == NumberState::Missing ? countOf(count, "number", "numbers")
                                                        : countOf(count, "frame", "frames")) +
                     " (" + names + ")");
    }
}

JsonValue problemJson(const Problem& problem, const SeriesNames& names)
{
    const Finding& finding = problem.finding;
    JsonValue entry = JsonValue::object();
    if (problem.frameIndex) entry.set("frameIndex", *problem.frameIndex);
    entry.set("number", problem.number)
        .set("name", textAsUtf8(problem.file))
        .set("file", textAsUtf8(problem.file))
        .set("kind", stateKey(problem.kind))
        .set("detail",
             textAsUtf8(problem.kind == NumberState::Missing
                            ? problemLine(problem, names)
                                  .substr(namesOf(names, problem.number, problem.last).size() + 2)
                            : wordsOf(finding)))
        .set("finding", findingJson(finding));
    if (problem.kind == NumberState::Missing) {
        entry.set("first", problem.number)
            .set("last", problem.last)
            .set("lastName", textAsUtf8(names.fileName(problem.last)));
        return entry;
    }
    if (problem.read) {
        entry.set("call", "readData");
        entry.set("result", formatResult(problem.result));
    }
    if (problem.kind == NumberState::Damaged || problem.kind == NumberState::Warning ||
        problem.kind == NumberState::OutOfMemory)
        entry.set("message", textAsUtf8(finding.text));
    if (problem.kind == NumberState::Size) {
        entry.set("frameWidth", finding.width);
        entry.set("frameHeight", finding.height);
        entry.set("delivered", fittingEffect(finding.width, finding.height, finding.streamWidth,
                                             finding.streamHeight));
    }
    return entry;
}

// Everything check found, for the JSON document.
struct Findings {
    Checked checked;
    std::vector<Problem> problems;
    std::vector<Note> notes;
    const FrameRuns* runs = nullptr;
    std::optional<PastTheEnd> past;  // what lies past the stream's end
    bool interrupted = false;
    std::optional<int> status;  // none when an interrupt ends the host
};

JsonValue checkDocument(const OpenSeries& stream, const Findings& found, const Reduction& reduction)
{
    const SeriesNames& names = stream.names();
    const std::string note = stream.unnumberedNote();
    const std::int64_t streamFirst = names.firstNumber;
    JsonValue document = JsonValue::object();
    document.set("version", kDocumentVersion)
        .set("status", found.status ? JsonValue(*found.status) : JsonValue(nullptr))
        .set("file", textAsUtf8(stream.file()))
        .set("width", stream.width())
        .set("height", stream.height())
        .set("firstFrameFile", textAsUtf8(stream.frameFileName(0)))
        .set("unnumberedNote", note.empty() ? JsonValue(nullptr) : JsonValue(textAsUtf8(note)));
    document.set("stream", JsonValue::object()
                               .set("frames", stream.frameCount())
                               .set("width", stream.width())
                               .set("height", stream.height())
                               .set("bitsPerPixel", stream.bitsPerPixel())
                               .set("firstNumber", streamFirst)
                               .set("lastNumber", streamFirst + stream.frameCount() - 1));
    JsonValue described = JsonValue::array();
    for (const PluginMessage& message : stream.descriptionMessages()) {
        described.push(JsonValue::object()
                           .set("level", levelName(message))
                           .set("caption", textAsUtf8(message.caption))
                           .set("text", textAsUtf8(message.text))
                           .set("file", textAsUtf8(stream.frameFileName(0))));
    }
    document.set("descriptionMessages", std::move(described));
    document.set("reduced", reductionJson(reduction));
    const Checked& checked = found.checked;
    const std::int64_t firstIndex = checked.firstNumber - streamFirst;
    const std::int64_t lastIndex = checked.lastNumber - streamFirst;
    document.set("checked",
                 JsonValue::object()
                     .set("first", firstIndex >= 0 ? JsonValue(firstIndex) : JsonValue(nullptr))
                     .set("last", lastIndex >= 0 ? JsonValue(lastIndex) : JsonValue(nullptr))
                     .set("frames", checked.numbers)
                     .set("firstNumber", checked.firstNumber)
                     .set("lastNumber", checked.lastNumber)
                     .set("files", checked.files));
    document.set("interrupted", found.interrupted);
    const std::int64_t withProblems = numbersWithProblems(found.problems);
    document.set("sound", checked.numbers - withProblems);
    document.set("withProblems", withProblems);
    document.set("frames", found.runs->json(names));
    JsonValue gaps = JsonValue::array();
    JsonValue list = JsonValue::array();
    for (const Problem& problem : found.problems) {
        list.push(problemJson(problem, names));
        if (problem.kind != NumberState::Missing) continue;
        const bool fileBefore = problem.number > checked.firstNumber;
        gaps.push(JsonValue::object()
                      .set("first", problem.number)
                      .set("last", problem.last)
                      .set("before", fileBefore
                                         ? JsonValue(textAsUtf8(names.fileName(problem.number - 1)))
                                         : JsonValue(nullptr))
                      .set("after", textAsUtf8(names.fileName(problem.last + 1))));
    }
    document.set("problems", std::move(list));
    document.set("gaps", std::move(gaps));
    JsonValue counts = JsonValue::object();
    for (const KindName& kind : kKinds)
        counts.set(stateKey(kind.kind), numbersOfKind(found.problems, kind.kind));
    document.set("problemCounts", std::move(counts));
    JsonValue notes = JsonValue::array();
    for (const Note& each : found.notes) {
        JsonValue entry = each.facts;
        entry.set("kind", each.kind).set("words", textAsUtf8(each.words));
        notes.push(std::move(entry));
    }
    document.set("notes", std::move(notes));
    document.set("pastTheEnd", pastTheEndJson(found.past));
    return document;
}

// The page's pictures of the first kPicturedProblems problem numbers; the page lists the rest
// without them, so a series of many problems still makes a light page.
constexpr std::size_t kPicturedProblems = 100;

// The numbers the page has pictures of: each pictured problem's frame and the frames before
// and after it (a gap's the files on either side of it), and the sheet's, within what was
// checked and but for frames that have nothing to show. problemsPictured is how many of
// problems' entries come with them.
std::vector<std::int64_t> pageNumbers(const std::vector<Problem>& problems, const Checked& checked,
                                      const std::vector<std::int64_t>& sheet,
                                      std::size_t& problemsPictured)
{
    std::vector<std::int64_t> numbers(sheet);
    std::vector<std::int64_t> nothingToShow;
    std::size_t distinct = 0;
    problemsPictured = 0;
    for (std::size_t i = 0; i < problems.size(); ++i) {
        const Problem& problem = problems[i];
        if (problem.kind == NumberState::Unreadable || problem.kind == NumberState::OutOfMemory ||
            !problem.read)
            nothingToShow.push_back(problem.number);
        const bool newNumber = i == 0 || problem.number != problems[i - 1].number;
        if (newNumber && distinct == kPicturedProblems) continue;
        if (problemsPictured < i) continue;
        distinct += newNumber;
        ++problemsPictured;
        numbers.push_back(problem.number - 1);
        numbers.push_back(problem.last + 1);
        if (problem.kind != NumberState::Missing) numbers.push_back(problem.number);
    }
    std::sort(numbers.begin(), numbers.end());
    std::sort(nothingToShow.begin(), nothingToShow.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    numbers.erase(std::remove_if(numbers.begin(), numbers.end(),
                                 [&](std::int64_t number) {
                                     return number < checked.firstNumber ||
                                            number > checked.lastNumber ||
                                            std::binary_search(nothingToShow.begin(),
                                                               nothingToShow.end(), number);
                                 }),
                  numbers.end());
    return numbers;
}

// Writes the page of document, with its pictures read through frames, to output.
void writeCheckPage(const CheckOptions& options, TemporaryOutput& output, JsonValue document,
                    const SeriesAcrossGaps& frames, const Findings& found, unsigned threads)
{
    const Checked& checked = found.checked;
    std::uint32_t columns = 1;
    const std::vector<std::int64_t> sheet =
        pageSheetNumbers(checked.firstNumber, checked.lastNumber, columns);
    std::size_t problemsPictured = 0;
    const std::vector<std::int64_t> numbers =
        pageNumbers(found.problems, checked, sheet, problemsPictured);
    JsonValue pictures =
        pagePictures(frames, frames.first().names().firstNumber, numbers, sheet, columns, threads);
    pictures.set("problemsPictured", problemsPictured);
    document.set("pictures", std::move(pictures));
    const std::string page = checkPage(document);
    std::string error;
    if (!writePageFile(output.temporaryPath(), page, error))
        throw HostError("cannot write " + options.page + ": " + error);
    output.commit(options.overwrite);
    const std::string wrote =
        "wrote " + options.page + ": a page of numbers " + std::to_string(checked.firstNumber) +
        "-" + std::to_string(checked.lastNumber) + ", " +
        countOf(static_cast<std::int64_t>(found.problems.size()), "problem", "problems") + ", " +
        countOf(static_cast<std::int64_t>(numbers.size()), "frame pictured", "frames pictured") +
        ", " + countOf(static_cast<std::int64_t>(page.size()), "byte", "bytes");
    // With --json, standard output holds the document alone.
    if (options.json)
        printErrorLine("qorix-host: " + wrote);
    else
        sayWritten(output, wrote);
}

// One frame as check reads it: readData's outcome, and the host's own look at the frame's file
// just before and just after the call, on the reading thread, so a file that changed meanwhile
// shows as two looks that differ.
struct CheckedFrame {
    bool missing = false;   // no file has its number: not read at all
    bool unopened = false;  // past a gap, a file the plug-in opened no series at: not read
    FrameOutcome outcome;
    FrameHeader before;
    FrameHeader after;
    Finding look;  // the host's own look at a file the plug-in could not read
};

// The state of a frame whose file the plug-in could not read, by what was found.
NumberState stateOfUnread(const Finding& finding)
{
    switch (finding.kind) {
    case FindingKind::Missing:
    case FindingKind::MissingSinceOpened:
    case FindingKind::LinkToNothing:
    case FindingKind::Folder:
    case FindingKind::NotRegularFile:
    case FindingKind::CannotOpen:
    case FindingKind::UnreadableSinceOpened: return NumberState::Unreadable;
    case FindingKind::OutOfMemory: return NumberState::OutOfMemory;
    default: break;
    }
    return NumberState::Damaged;
}

// What is wrong with one frame, from readData's outcome and the host's own looks at the file
// just before and after the call. base is the series the frames are read through, frames the
// same read on across gaps.
std::vector<Problem> problemsOf(const OpenSeries& base, const SeriesAcrossGaps& frames,
                                Problem problem, std::int64_t frameIndex, const CheckedFrame& frame)
{
    const FrameOutcome& outcome = frame.outcome;
    const FrameHeader& header = frame.after;
    problem.result = outcome.result;
    if (frame.unopened) {
        problem.read = false;
        problem.finding = frames.readFinding(frameIndex, outcome);
        problem.kind = stateOfUnread(problem.finding);
        problem.notTaken = frameIndex == base.frameCount();
        return {problem};
    }
    // What the file was during the read is known only when both looks agree.
    if (frame.before != frame.after) {
        problem.kind = NumberState::Changed;
        problem.finding = findingOf(FindingKind::ChangedWhileRead);
        return {problem};
    }
    switch (header.state) {
    case HeaderState::Missing:
        problem.kind = NumberState::Unreadable;
        problem.finding = findingOf(FindingKind::MissingSinceOpened);
        return {problem};
    case HeaderState::NotAFile:
        // A FIFO or a folder counts as a readable name at open: it did not change since.
        problem.kind = NumberState::Unreadable;
        problem.finding = frame.look.found() ? frame.look : findingOf(FindingKind::NotRegularFile);
        return {problem};
    case HeaderState::Unreadable:
        problem.kind = NumberState::Unreadable;
        problem.finding = findingOf(FindingKind::UnreadableSinceOpened);
        problem.finding.systemReason = header.reason;
        return {problem};
    case HeaderState::NoHeader:
    case HeaderState::Read: break;
    }
    if (outcome.result != S_OK && saysOutOfMemory(outcome.messages)) {
        // Memory the decoder could not have says nothing of the file: it is not known.
        problem.kind = NumberState::OutOfMemory;
        problem.finding = findingOf(FindingKind::OutOfMemory);
        problem.finding.text = joinedTexts(outcome.messages);
        return {problem};
    }
    if (outcome.result != S_OK || header.state == HeaderState::NoHeader) {
        problem.kind = NumberState::Damaged;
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
    if (header.width != base.width() || header.height != base.height()) {
        Problem size = problem;
        size.kind = NumberState::Size;
        size.finding = findingOf(FindingKind::OtherSize);
        size.finding.width = header.width;
        size.finding.height = header.height;
        size.finding.streamWidth = base.width();
        size.finding.streamHeight = base.height();
        problems.push_back(size);
    }
    if (header.greyscale()) {
        Problem grey = problem;
        grey.kind = NumberState::Greyscale;
        grey.finding = findingOf(FindingKind::Greyscale);
        problems.push_back(grey);
    }
    if (!outcome.messages.empty()) {
        // Delivered, but a host shows each of these in a box and waits for it to be answered.
        Problem warned = problem;
        warned.kind = NumberState::Warning;
        warned.finding = findingOf(FindingKind::Warning);
        warned.finding.text = joinedTexts(outcome.messages);
        problems.push_back(warned);
    }
    return problems;
}

// Thrown from the sink when an interrupt came: the reading stops and the workers are joined.
struct CheckInterrupted {};

// "1 file of the series' name comes before ...": count files first to last, and what they are.
std::string filesWords(std::int64_t count, const SeriesNames& names, std::int64_t first,
                       std::int64_t last)
{
    return countOf(count, "file", "files") + " of the series' name (" +
           namesOf(names, first, last) + ")";
}

// The notes of files of the name outside the checked range and of gaps not crossed.
std::vector<Note> outsideNotes(const OpenSeries& stream, const OpenSeries& base,
                               const SeriesAcrossGaps& frames,
                               const std::vector<std::int64_t>& earlier,
                               const std::optional<PastTheEnd>& past, const Checked& checked,
                               bool asHost)
{
    const SeriesNames& names = stream.names();
    std::vector<Note> notes;
    std::vector<std::int64_t> before;
    for (const std::int64_t number : earlier)
        if (number < checked.firstNumber) before.push_back(number);
    if (!before.empty()) {
        const std::string give = "--numbers " + std::to_string(before.front()) + "-" +
                                 std::to_string(checked.lastNumber);
        notes.push_back({"earlierFiles",
                         "earlier: " +
                             filesWords(static_cast<std::int64_t>(before.size()), names,
                                        before.front(), before.back()) +
                             " before the checked numbers, which a host opening " +
                             names.fileName(names.firstNumber) +
                             " does not see; to check them too, give " + give,
                         JsonValue::object()
                             .set("files", before.size())
                             .set("firstNumber", before.front())
                             .set("lastNumber", before.back())
                             .set("first", textAsUtf8(names.fileName(before.front())))
                             .set("last", textAsUtf8(names.fileName(before.back())))
                             .set("numbers", give)});
    }
    if (asHost && past) {
        notes.push_back({"pastTheEnd",
                         "past the end: " + describePastTheEnd(*past) +
                             "; without --as-host, check reads on across the gap",
                         JsonValue::object().set("files", past->files)});
    }
    // The files of the name after the last number checked and before any gap not crossed.
    const auto& notCrossed = frames.gapNotCrossed();
    std::int64_t later = 0, firstLater = 0, lastLater = 0;
    const auto count = [&](std::int64_t number) {
        if (number <= checked.lastNumber) return;
        if (notCrossed && number >= notCrossed->farNumber) return;
        if (later++ == 0) firstLater = number;
        lastLater = number;
    };
    const std::int64_t baseFirst = base.names().firstNumber;
    for (std::int64_t index = checked.lastNumber - baseFirst + 1;
         index < base.frameCount() && index >= 0; ++index)
        count(baseFirst + index);
    if (past && !asHost) {
        if (past->firstMissingUnreadable) count(baseFirst + base.frameCount());
        for (const std::int64_t number : past->numbers) count(number);
    }
    if (later > 0)
        notes.push_back({"laterFiles",
                         "later: " + filesWords(later, names, firstLater, lastLater) +
                             " after the checked numbers",
                         JsonValue::object()
                             .set("files", later)
                             .set("firstNumber", firstLater)
                             .set("lastNumber", lastLater)});
    if (notCrossed) {
        std::int64_t beyond = 0;
        for (const std::int64_t number : past->numbers)
            if (number >= notCrossed->farNumber) ++beyond;
        const std::string give = "--numbers " + std::to_string(checked.firstNumber) + "-" +
                                 std::to_string(notCrossed->farNumber);
        notes.push_back({"farGap",
                         "far gap: the gap before " + names.fileName(notCrossed->farNumber) +
                             " is not read "
                             "across: its " +
                             std::to_string(notCrossed->missing) +
                             " missing numbers are more than the " +
                             std::to_string(notCrossed->longest) + " read across unasked, so " +
                             countOf(beyond, "file", "files") +
                             (beyond == 1 ? " from it on is" : " from it on are") +
                             " not checked; to check up to it, give " + give,
                         JsonValue::object()
                             .set("far", textAsUtf8(names.fileName(notCrossed->farNumber)))
                             .set("farNumber", notCrossed->farNumber)
                             .set("missing", notCrossed->missing)
                             .set("longest", notCrossed->longest)
                             .set("files", beyond)
                             .set("numbers", give)});
    }
    return notes;
}

// The notes of what the plug-in's 8-bit BGR takes from the frames, one a fact in JSON, one line
// in the report.
void addReductionNotes(const OpenSeries& stream, const Reduction& reduction,
                       std::vector<Note>& notes)
{
    if (reduction.sixteenBit) {
        Reduction one;
        one.sixteenBit = true;
        notes.push_back({"sixteenBit", "reduced: " + reductionNote(stream, one),
                         JsonValue::object().set("file", textAsUtf8(stream.frameFileName(0)))});
    }
    if (reduction.alpha) {
        Reduction one;
        one.alpha = true;
        notes.push_back({"alphaDropped", "reduced: " + reductionNote(stream, one),
                         JsonValue::object().set("file", textAsUtf8(stream.frameFileName(0)))});
    }
    if (reduction.sixteenBit && reduction.alpha) {
        // One line for both in the report, as info says it; both facts stay in the JSON.
        notes[notes.size() - 2].words = "reduced: " + reductionNote(stream, reduction);
        notes.back().words = notes[notes.size() - 2].words;
    }
}

// The series the numbers before FILE's are read through: one opened at the first earlier file
// of the numbers asked for that the plug-in opens. Each earlier file before it in the range that it
// cannot open becomes a problem.
std::unique_ptr<OpenSeries> openEarlier(const Plugin& plugin, const SeriesNames& names,
                                        const std::vector<std::int64_t>& earlier, NumberRange asked,
                                        std::vector<Problem>& unopened)
{
    for (const std::int64_t number : earlier) {
        if (number < asked.first) continue;
        if (number > asked.last) break;
        try {
            return std::make_unique<OpenSeries>(plugin, names.path(number));
        } catch (const HostError& error) {
            Problem problem;
            problem.number = problem.last = number;
            problem.file = names.fileName(number);
            problem.read = false;
            if (error.finding().found()) {
                problem.finding = error.finding();
            } else {
                problem.finding = findingOf(FindingKind::NotOpenedAsSeries);
                problem.finding.text = error.what();
            }
            problem.kind = stateOfUnread(problem.finding);
            unopened.push_back(std::move(problem));
        }
    }
    return nullptr;
}

// Reads the frames and reports on standard output, as text or as one JSON document. Returns 0
// when every number checked has a sound file and the plug-in said nothing while describing the
// stream, kExitProblemsFound otherwise; notes never change it. An interrupt ends the host after
// the report of what was read.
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
    const OpenSeries& stream = *opened;
    const SeriesNames& names = stream.names();
    catchInterrupts();
    const bool json = options.json;
    const ReadingOptions& reading = options.reading;
    const std::vector<std::int64_t> earlier =
        findEarlierFiles(names, [] { return interruptCame(); });

    // Numbers before FILE's asked for are read through a series opened at the first of them.
    std::vector<Problem> problems;
    std::unique_ptr<OpenSeries> earlierBase;
    const bool before =
        !options.asHost && reading.numbers && reading.numbers->first < names.firstNumber;
    if (before) earlierBase = openEarlier(plugin, names, earlier, *reading.numbers, problems);
    const OpenSeries& base = earlierBase ? *earlierBase : stream;
    const SeriesNames& baseNames = base.names();

    const auto stopNow = [] { return interruptCame(); };
    const auto past =
        interruptCame() ? std::nullopt : findPastTheEnd(baseNames, base.frameCount(), stopNow);
    std::optional<std::int64_t> askedLast;
    if (reading.numbers) askedLast = reading.numbers->last - baseNames.firstNumber;
    if (reading.frames) askedLast = reading.frames->last;
    const auto frames = options.asHost || !past
                            ? std::make_unique<SeriesAcrossGaps>(base)
                            : std::make_unique<SeriesAcrossGaps>(plugin, base, *past, askedLast);
    FrameRange range;
    if (before) {
        const std::int64_t last = reading.numbers->last - baseNames.firstNumber;
        if (last >= frames->frameCount())
            throw HostError(outsideTheSeries("--numbers " + std::to_string(reading.numbers->first) +
                                                 "-" + std::to_string(reading.numbers->last),
                                             base, frames->frameCount(), "", past));
        range = FrameRange{
            std::max<std::int64_t>(0, reading.numbers->first - baseNames.firstNumber), last};
    } else {
        range =
            options.asHost ? chosenFrames(reading, stream) : chosenFrames(reading, *frames, past);
    }
    // The page's name is settled, and a file there kept or replaced, before the long read.
    std::optional<TemporaryOutput> page;
    if (!options.page.empty()) {
        refuseSeriesFileAsOutput(*frames, options.page);
        page.emplace(options.page);
        allowReplacing(*page, options.page, options.overwrite);
    }
    Checked checked;
    checked.firstNumber = before ? reading.numbers->first : baseNames.firstNumber + range.first;
    checked.lastNumber = before ? reading.numbers->last : baseNames.firstNumber + range.last;
    checked.withinStream = !earlierBase && checked.firstNumber >= names.firstNumber &&
                           checked.lastNumber < names.firstNumber + stream.frameCount();
    const Reduction reduction = reductionOf(stream.framePath(0));
    const unsigned threads = readingThreads(reading, base);
    FrameRuns runs(names.firstNumber, stream.frameCount());
    for (const std::int64_t number : earlier)
        if (number < checked.firstNumber) runs.add(number, NumberState::Earlier);
    ProgressLine progress(std::max<std::int64_t>(0, range.count()), standardErrorIsTerminal());
    if (!json) printHeading(stream, checked);

    // Each number's lines go out as soon as it is settled, in number order; a run of missing
    // numbers is said once the file after it is.
    std::optional<Problem> missingRun;
    const auto settleMissing = [&] {
        if (!missingRun) return;
        if (!json) {
            progress.clear();
            printOutLine(problemLine(*missingRun, names));
        }
        runs.addRun(missingRun->number, missingRun->last, NumberState::Missing);
        problems.push_back(*missingRun);
        missingRun.reset();
    };
    const auto missingNumber = [&](std::int64_t number) {
        if (missingRun && missingRun->last + 1 == number) {
            missingRun->last = number;
        } else {
            settleMissing();
            Problem run;
            run.number = run.last = number;
            run.file = names.fileName(number);
            run.kind = NumberState::Missing;
            run.finding = findingOf(FindingKind::Missing);
            run.read = false;
            missingRun = run;
        }
        ++checked.numbers;
    };
    const auto settleFile = [&](std::vector<Problem> found, std::int64_t number) {
        settleMissing();
        ++checked.numbers;
        ++checked.files;
        if (found.empty()) {
            runs.add(number, NumberState::Sound);
            return;
        }
        std::vector<Finding> findings;
        for (const Problem& problem : found) findings.push_back(problem.finding);
        runs.addFile(number, found.front().kind, std::move(findings));
        if (!json) {
            progress.clear();
            for (const Problem& problem : found) printOutLine(problemLine(problem, names));
        }
        problems.insert(problems.end(), found.begin(), found.end());
    };
    // The earlier files the plug-in opened no series at, and the numbers before the first of
    // the rest that no file has.
    if (before) {
        std::vector<Problem> unopened = std::move(problems);
        problems.clear();
        auto next = unopened.begin();
        const std::int64_t end = std::min(baseNames.firstNumber - 1, checked.lastNumber);
        for (std::int64_t number = checked.firstNumber; number <= end; ++number) {
            if (next != unopened.end() && next->number == number) {
                settleFile({*next++}, number);
            } else {
                missingNumber(number);
            }
        }
        if (!json) finishStandardOutput();
    }

    std::int64_t done = 0;
    try {
        if (range.count() > 0)
            readEachFrame<CheckedFrame>(
                base, range, threads, 1,
                [&](std::int64_t frameIndex, std::uint8_t* buffer, CheckedFrame& frame) {
                    frame.missing = frames->isMissing(frameIndex);
                    frame.unopened = frames->opensNoSeriesAt(frameIndex);
                    if (frame.missing || frame.unopened) return true;
                    const std::string path = base.framePath(frameIndex);
                    frame.before = readFrameHeader(path);
                    frame.outcome = frames->readPacked(frameIndex, buffer);
                    frame.after = lookAgain(path, frame.before);
                    if (frame.outcome.result != S_OK) frame.look = frameFileLook(path);
                    // A frame that fails is reported like any other, and the check goes on.
                    return true;
                },
                [&](std::int64_t frameIndex, const std::uint8_t*, CheckedFrame& frame) {
                    if (interruptCame()) throw CheckInterrupted{};
                    const std::int64_t number = baseNames.firstNumber + frameIndex;
                    if (frame.missing) {
                        missingNumber(number);
                    } else {
                        Problem problem;
                        problem.number = problem.last = number;
                        problem.file = names.fileName(number);
                        const std::int64_t index = number - names.firstNumber;
                        if (index >= 0 && index < stream.frameCount()) problem.frameIndex = index;
                        settleFile(problemsOf(base, *frames, problem, frameIndex, frame), number);
                        if (!json) finishStandardOutput();
                    }
                    progress.update(++done);
                });
    } catch (const CheckInterrupted&) {
    }
    progress.finish();
    const bool interrupted = interruptCame();
    // A run cut short by an interrupt is still said: it is what was checked.
    settleMissing();
    const std::int64_t asked = checked.lastNumber - checked.firstNumber + 1;
    const bool cut = checked.numbers < asked;
    std::vector<Note> notes;
    addReductionNotes(stream, reduction, notes);
    if (!interrupted) {
        const auto outside =
            outsideNotes(stream, base, *frames, earlier, past, checked, options.asHost);
        notes.insert(notes.end(), outside.begin(), outside.end());
    }
    // What the stream ends in, as a host opening FILE sees it.
    const auto streamPast =
        &base == &stream
            ? past
            : (interrupted ? std::nullopt : findPastTheEnd(names, stream.frameCount(), stopNow));
    const auto unchecked = ofKind(problems, NumberState::OutOfMemory);
    const bool whole = problems.empty() && stream.descriptionMessages().empty();
    Findings found;
    found.checked = checked;
    found.problems = problems;
    found.notes = notes;
    found.runs = &runs;
    found.past = streamPast;
    found.interrupted = interrupted;
    if (!interrupted)
        found.status = !unchecked.empty() ? kExitFailure : whole ? kExitDone : kExitProblemsFound;
    if (json)
        // Made whole before any of it is written, so a failure leaves no part of it behind.
        printOutUtf8(checkDocument(stream, found, reduction).dump() + "\n");
    else
        printSummary(stream, checked, problems, notes, cut, interrupted && !cut);
    if (interrupted) {
        finishStandardOutput();
        endAsInterrupted();
    }
    // Frames that memory ran out on were not checked: the check failed, whatever it found.
    if (!unchecked.empty()) {
        const std::size_t more = unchecked.size() - 1;
        printErrorLine(
            "qorix-host: out of memory reading " +
            (unchecked[0]->frameIndex ? "frame " + std::to_string(*unchecked[0]->frameIndex) +
                                            " (" + unchecked[0]->file + ")"
                                      : unchecked[0]->file) +
            (more > 0
                 ? " and " + countOf(static_cast<std::int64_t>(more), "other frame", "other frames")
                 : std::string()) +
            ", so the check is incomplete");
    }
    if (page) {
        if (!json) finishStandardOutput();
        writeCheckPage(options, *page, checkDocument(stream, found, reduction), *frames, found,
                       threads);
    }
    return *found.status;
}

}  // namespace

void addCheckCommand(HostCommandLine& line)
{
    auto [command, options] = line.declare<CheckOptions>(
        {"check",
         "check FILE [--frames A-B | --numbers A-B] [--as-host] [--threads N] [--json] "
         "[--html OUT.html [-y]]",
         "reads every file of the series' name from FILE on, across every gap, and reports "
         "each missing number and each frame that is damaged or unreadable, of another size "
         "than the series' (so clipped or padded), greyscale, or delivered with a warning",
         "Reads every file of the series' name from FILE to the last one through the plug-in,\n"
         "as a host would, reading on after each gap through a series opened at the first file\n"
         "after it, and reports, as soon as each is settled, every missing number and every\n"
         "frame that is damaged or unreadable, changed while read, of another size than the\n"
         "first (so clipped or padded), greyscale, or delivered with a warning; then the notes\n"
         "and a summary. The series line says what a host opening FILE sees: the frames up to\n"
         "the first gap. Notes are said once and change no status: 16-bit samples or alpha,\n"
         "which the plug-in's 8-bit BGR leaves out; files of the name before FILE or outside\n"
         "the range asked for, with the --numbers that takes them in; a gap longer than\n"
         "max(1000, files of the name), which is read across only when --numbers or --frames\n"
         "reach into it. --numbers may start before FILE's number.\n"
         "--html OUT.html also writes one page that any browser opens from disk with nothing\n"
         "outside it: the counts and notes, a timeline of every frame checked, each problem\n"
         "frame's thumbnail (as the plug-in delivers it) beside the frames before and after it\n"
         "with the reason, the files on either side of each gap, and a sampled contact sheet.\n"
         "Ctrl-C prints the summary of what was checked so far.",
         "exit status: 0 every number checked has a sound file (notes allowed), 1 failed,\n"
         "2 bad arguments, 3 a number checked is missing or its frame has a problem; the same\n"
         "with --html, but 1 when the page cannot be written",
         seriesPatternHint},
        runCheck);
    addFileArgument(*command, options.file);
    addFramesOption(*command, options.reading);
    command
        ->add_flag("--as-host", options.asHost,
                   "only the frames a host opening FILE sees, up to the first gap")
        ->disable_flag_override();
    addThreadsOption(*command, options.reading);
    addJsonOption(*command, options.json);
    command
        ->add_option("--html", options.page,
                     "also write a page of the check to OUT.html: thumbnails of the problem\n"
                     "frames and their neighbours, a timeline and a contact sheet")
        ->type_name("OUT.html")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    addOverwriteOption(*command, options.overwrite);
}
