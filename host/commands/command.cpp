/*
 * Declares the command-line options that commands share, then turns the parsed values into a
 * reading plan, a frame range and the messages printed before, during and after a read. Option
 * values are checked while the command line is parsed, but whether a range fits is known only once
 * the series is open, so that is checked later and refused with a HostError. The plan comes before
 * the choice of frames when gaps may be crossed, since it settles how many frames there are.
 * Messages go to standard error, and the closing reports return the exit code.
 */
#include "host/commands/command.h"

#include <cstdio>
#include <limits>

#include "host/core/errors.h"
#include "host/core/output_file.h"
#include "host/core/plugin_host.h"
#include "host/core/progress.h"
#include "host/core/report.h"
#include "host/core/series_files.h"
#include "host/core/text_output.h"
#include "host/lib/whole_number.h"
#include "host/system/file_system.h"
#include "host/system/system.h"

namespace {

// "" when text is FIRST-LAST or a single whole number, both within what the plug-in counts
// (frame indices and numbers alike stay below 2^31); otherwise why not, for the option named.
std::string parseRange(const std::string& option, const char* what, const std::string& text,
                       std::int64_t& first, std::int64_t& last)
{
    // The limit is 2^31 - 1, so later sums and differences of these values stay far from overflow
    // in 64 bits.
    constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
    const auto dash = text.find('-');
    std::uint64_t from = 0, to = 0;
    // Without a dash the comma expression copies the one number to both ends, so "7" means 7-7.
    // With one, the text is split at the first dash and both halves must parse.
    const bool parsed = dash == std::string::npos
                            ? parseWholeNumber(text, 0, kMax, from) && (to = from, true)
                            : parseWholeNumber(text.substr(0, dash), 0, kMax, from) &&
                                  parseWholeNumber(text.substr(dash + 1), 0, kMax, to);
    if (!parsed) return option + " needs FIRST-LAST (" + what + "), not '" + text + "'";
    if (from > to) return option + " " + text + ": FIRST is after LAST";
    // The results are written only on success; after a refusal first and last keep what they held.
    first = static_cast<std::int64_t>(from);
    last = static_cast<std::int64_t>(to);
    return "";
}

// The option's callback and its check pass the same wording to parseRange.
constexpr char kIndices[] = "frame indices from 0";
constexpr char kNumbers[] = "the numbers in the files' names";

// N, N/M or a decimal such as 29.97; ffmpeg reads all three as they are.
bool isRate(const std::string& text)
{
    // Nine digits at most keep a part at 999999999 or less, which fits 32 bits. An empty part is
    // refused, so ".5", "24." and "30/" are no rates.
    const auto isDigits = [](const std::string& part) {
        return !part.empty() && part.size() <= 9 &&
               part.find_first_not_of("0123456789") == std::string::npos;
    };
    // One character other than 0 and the dot is enough: "0.04" passes, "0.00" does not. For N/M
    // both parts are tested, which keeps out a zero divisor.
    const auto isPositive = [](const std::string& part) {
        return part.find_first_not_of("0.") != std::string::npos;
    };
    // The slash is looked for first, and the parts around it must be digits alone, so "30/1.5" is
    // refused and not read as a decimal.
    const auto slash = text.find('/');
    const auto dot = text.find('.');
    if (slash != std::string::npos)
        return isDigits(text.substr(0, slash)) && isDigits(text.substr(slash + 1)) &&
               isPositive(text.substr(0, slash)) && isPositive(text.substr(slash + 1));
    if (dot != std::string::npos)
        return isDigits(text.substr(0, dot)) && isDigits(text.substr(dot + 1)) && isPositive(text);
    return isDigits(text) && isPositive(text);
}

struct BadFramesName {
    const char* name;
    BadFrames badFrames;
};

// The --bad-frames check and its callback both search this table, so a new mode needs an entry
// here; the help and the refusal spell the names out by hand and must be changed with it.
constexpr BadFramesName kBadFrames[] = {
    {"stop", BadFrames::Stop}, {"black", BadFrames::Black}, {"previous", BadFrames::Previous}};

// A validator whose refusal is check's own message, whole.
CLI::Validator refusing(std::function<std::string(const std::string&)> check)
{
    // CLI11 takes an empty string from a validator as acceptance and anything else as the error.
    // The empty description adds nothing to the help.
    return CLI::Validator([check](std::string& text) { return check(text); }, "");
}

}  // namespace

CLI::Validator wholeNumberValidator(const std::string& name, std::uint64_t min, std::uint64_t max)
{
    // The values are captured by copy because the validator runs during parsing, after this
    // function has returned.
    return refusing([name, min, max](const std::string& text) {
        std::uint64_t value = 0;
        return parseWholeNumber(text, min, max, value) ? std::string()
                                                       : wholeNumberRefusal(name, text, min, max);
    });
}

void addFileArgument(CLI::App& command, std::string& file)
{
    // required() only asks that the argument is there; an empty one, as from "" in a shell, needs
    // this check of its own.
    command.add_option("FILE", file)->required()->check(refusing([](const std::string& text) {
        return text.empty() ? "FILE must not be empty" : "";
    }));
}

void addOutputArgument(CLI::App& command, const std::string& name, std::string& output)
{
    // name goes to CLI11 as it is, so its form decides whether the output is a positional argument
    // or an option with dashes.
    command.add_option(name, output)->required()->check(refusing([](const std::string& text) {
        return text.empty() ? "the output must not be empty" : "";
    }));
}

void addFramesOption(CLI::App& command, ReadingOptions& target)
{
    // The pointer is kept so that --numbers can exclude this option further down. target is
    // captured by reference and must outlive the parsing of command.
    CLI::Option* frames =
        command
            .add_option_function<std::string>(
                "--frames",
                [&target](const std::string& text) {
                    FrameRange range;
                    // The returned message can be dropped: CLI11 runs the check below before this
                    // callback, so text that does not parse never gets here.
                    parseRange("--frames", kIndices, text, range.first, range.last);
                    target.frames = range;
                },
                "frame indices A to B, both included, counting from 0 (default: all)")
            ->type_name("A-B")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->check(refusing([](const std::string& text) {
                std::int64_t first = 0, last = 0;
                return parseRange("--frames", kIndices, text, first, last);
            }));
    // As the two options exclude each other, parsing sets at most one of target.frames and
    // target.numbers, and later code need not weigh one against the other.
    command
        .add_option_function<std::string>(
            "--numbers",
            [&target](const std::string& text) {
                NumberRange range;
                parseRange("--numbers", kNumbers, text, range.first, range.last);
                target.numbers = range;
            },
            "the frames whose files are numbered A to B, both included, such as\n"
            "1001-1010 for shot1001.png to shot1010.png; instead of --frames")
        ->type_name("A-B")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(refusing([](const std::string& text) {
            std::int64_t first = 0, last = 0;
            return parseRange("--numbers", kNumbers, text, first, last);
        }))
        ->excludes(frames);
}

void addThreadsOption(CLI::App& command, ReadingOptions& target)
{
    // The least value accepted is 1, which leaves 0 free to mean that the option was not given;
    // readingThreads relies on that.
    command
        .add_option("--threads", target.threads,
                    "threads reading frames at once, 1 to 1024 (default: one per\n"
                    "processor the host may use, fewer if 2N frames would pass 1 GiB)")
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(wholeNumberValidator("--threads", 1, 1024));
}

void addFpsOption(CLI::App& command, ReadingOptions& target, const char* description)
{
    command.add_option("--fps", target.fps, description)
        ->type_name("RATE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(refusing([](const std::string& text) {
            return isRate(text) ? ""
                                : "--fps needs a positive rate such as 24, 30000/1001 or 29.97, "
                                  "not '" +
                                      text + "'";
        }));
}

void addBadFramesOption(CLI::App& command, ReadingOptions& target)
{
    command
        .add_option_function<std::string>(
            "--bad-frames",
            [&target](const std::string& text) {
                // The check has already found text in the same table, so one entry matches here.
                for (const BadFramesName& name : kBadFrames)
                    if (text == name.name) target.badFrames = name.badFrames;
            },
            "for a frame that cannot be read: stop (default), black, or previous;\n"
            "black and previous read on across gaps to the series' last file")
        ->type_name("WHAT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(refusing([](const std::string& text) {
            for (const BadFramesName& name : kBadFrames)
                if (text == name.name) return std::string();
            return "--bad-frames needs stop, black or previous, not '" + text + "'";
        }));
}

void addJsonOption(CLI::App& command, bool& json)
{
    // Without the override the flag can only be switched on: --json=false is refused.
    command.add_flag("--json", json, "one JSON document with the same facts on standard output")
        ->disable_flag_override();
}

void addOverwriteOption(CLI::App& command, bool& overwrite)
{
    command.add_flag("-y,--overwrite", overwrite, "replace OUT when it exists, without asking")
        ->disable_flag_override();
}

void allowReplacing(const TemporaryOutput& output, const std::string& shownName, bool overwrite)
{
    // A new output, or a replacement agreed to by option, needs no question.
    if (!output.replacesAFile() || overwrite) return;
    // A question nobody sees would hold the run up for good, so both ends must be a terminal.
    if (standardInputIsTerminal() && standardErrorIsTerminal()) {
        printError("qorix-host: " + shownText(shownName) + " exists; overwrite? [y/N] ");
        // The question does not end its line, so it is flushed to be seen before the wait for an
        // answer.
        std::fflush(stderr);
        char line[64] = {};
        std::string answer;
        // At the end of the input fgets gives null and the answer stays empty, which counts as no.
        if (std::fgets(line, sizeof(line), stdin) != nullptr) answer = line;
        // Line ends and trailing spaces go first and capitals after, so "Yes " and "Y" both agree.
        // Any other answer keeps the file.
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

unsigned readingThreads(const ReadingOptions& options, const OpenSeries& series)
{
    // A count given by the user is taken as it is; only the default depends on the size of a
    // frame.
    return options.threads != 0 ? options.threads : defaultReadingThreads(series.frameBytes());
}

namespace {

// "0-39, numbered 1001-1040 (shot1001.png to shot1040.png)": frameCount frames from the first.
std::string framesFrom(const OpenSeries& series, std::int64_t frameCount)
{
    // frameCount must be at least 1. A single frame numbered 5 reads "0-0, numbered 5-5" with one
    // file name and no "to".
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
    const FrameRange all{0, frameCount - 1};
    const std::int64_t firstNumber = series.names().firstNumber;
    // What lies past the series' end, when the frames stop there.
    const std::string pastWords = past && frameCount == series.frameCount()
                                      ? "; past them, " + describePastTheEnd(*past)
                                      : std::string();
    if (options.numbers) {
        const NumberRange numbers = *options.numbers;
        // Both ends are compared as numbers before they become indices. In a series of 40 frames
        // from 1001, 1005-1010 becomes 4-9, while 1000-1010 and 1035-1041 are refused.
        if (numbers.first < firstNumber || numbers.last > firstNumber + all.last)
            throw HostError("--numbers " + std::to_string(numbers.first) + "-" +
                            std::to_string(numbers.last) + " is outside the series of " +
                            series.file() + ", whose frames are " + framesFrom(series, frameCount) +
                            pastWords);
        return FrameRange{numbers.first - firstNumber, numbers.last - firstNumber};
    }
    if (!options.frames) return all;
    const FrameRange range = *options.frames;
    // Comparing the last index is enough, since parseRange lets through neither negative values
    // nor a FIRST after LAST.
    if (range.last > all.last) {
        // Numbers of the names given as indices: say how to give them.
        const bool numbers =
            range.first >= firstNumber && range.last <= firstNumber + all.last && firstNumber > 0;
        // For 40 frames from 1001, --frames 1001-1010 lies past index 39 but fits the files'
        // numbers, so the message offers --numbers 1001-1010. When the numbers start at 0 they
        // equal the indices, and the hint would only repeat the refused range.
        throw HostError("--frames " + std::to_string(range.first) + "-" +
                        std::to_string(range.last) + " is outside the series of " + series.file() +
                        ", whose frames are " + framesFrom(series, frameCount) +
                        (numbers
                             ? "; for the frames numbered " + std::to_string(range.first) + "-" +
                                   std::to_string(range.last) + ", give --numbers " +
                                   std::to_string(range.first) + "-" + std::to_string(range.last)
                             : std::string()) +
                        pastWords);
    }
    return range;
}

}  // namespace

std::string seriesFrames(const OpenSeries& series)
{
    return framesFrom(series, series.frameCount());
}

// Measures the range against the series' own frames, which end at its first gap; the overload
// taking SeriesAcrossGaps measures it against all the frames read on to.
FrameRange chosenFrames(const ReadingOptions& options, const OpenSeries& series,
                        const std::optional<PastTheEnd>& past)
{
    return chosenOf(options, series, series.frameCount(), past);
}

FrameRange chosenFrames(const ReadingOptions& options, const SeriesAcrossGaps& frames,
                        const std::optional<PastTheEnd>& past)
{
    return chosenOf(options, frames.first(), frames.frameCount(), past);
}

std::int64_t indexOfNumber(const OpenSeries& series, std::int64_t frameNumber)
{
    // The inverse of adding firstNumber: in a series from 1001, number 1005 is index 4. Numbers
    // past the series' own end are refused even where a file beyond a gap has them.
    const std::int64_t frameIndex = frameNumber - series.names().firstNumber;
    if (frameIndex < 0 || frameIndex >= series.frameCount())
        throw HostError("no frame of the series of " + series.file() + " is numbered " +
                        std::to_string(frameNumber) + "; its frames are " + seriesFrames(series));
    return frameIndex;
}

void reportSeriesEnd(const OpenSeries& series, const PastTheEnd& past, const std::string& goingOn)
{
    // goingOn follows directly on the description, so it has to bring its own "; ", or be empty.
    printErrorLine("qorix-host: the series ends after frame " +
                   std::to_string(series.frameCount() - 1) + ": " + describePastTheEnd(past) +
                   goingOn);
}

ReadingPlan planReading(const Plugin& plugin, const OpenSeries& series,
                        const ReadingOptions& options)
{
    ReadingPlan plan;
    plan.past = findPastTheEnd(series.names(), series.frameCount());
    // Gaps are crossed only when something lies past the end and bad frames are to be replaced,
    // since the missing numbers in between have no file to read.
    const bool readOn = plan.past && options.badFrames != BadFrames::Stop;
    // The last frame wanted, as an index whichever option gave it: --numbers 1001-1200 in a series
    // from 1001 gives 199. It is not yet checked against the frames there are; chosenFrames does
    // that with the finished plan.
    std::optional<std::int64_t> askedLast;
    if (options.numbers) askedLast = options.numbers->last - series.names().firstNumber;
    if (options.frames) askedLast = options.frames->last;
    plan.frames = readOn ? std::make_unique<SeriesAcrossGaps>(plugin, series, *plan.past, askedLast)
                         : std::make_unique<SeriesAcrossGaps>(series);
    // Only the file of frame 0 is looked at, so the plan's reduction speaks for that file and not
    // for later ones.
    plan.reduction = reductionOf(series.framePath(0));
    return plan;
}

void reportPlan(const OpenSeries& series, const ReadingPlan& plan, const ReadingOptions& options)
{
    if (plan.past) {
        const bool readOn = plan.frames->readsOnAcrossGaps();
        const std::int64_t last = plan.frames->frameCount() - 1;
        // Two names are enough: the word is used only when reading on, which planReading rules out
        // for Stop.
        const char* mode = options.badFrames == BadFrames::Black ? "black" : "previous";
        const auto& notCrossed = plan.frames->gapNotCrossed();
        // The end of the sentence depends on the plan: how far reading goes on, or that later
        // files stay unread and which option would read them. When a gap was not crossed the
        // second is left out, as the message below says more.
        reportSeriesEnd(series, *plan.past,
                        readOn ? "; reading on to frame " + std::to_string(last) + " (" +
                                     series.frameFileName(last) +
                                     "), each frame that cannot be read replaced (--bad-frames " +
                                     mode + ")"
                        : plan.past->files > 0 && !notCrossed
                            ? std::string("; they are not read (--bad-frames black or previous "
                                          "reads on across the gap)")
                            : std::string());
        if (notCrossed) {
            // The suggested range runs from the series' first number to the far side of the gap.
            // With files from 1001 and the next one at 1200, that is --numbers 1001-1200, which
            // makes the gap part of what was asked for.
            const std::int64_t firstNumber = series.names().firstNumber;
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

// The comparison is on the finished text, so the line must be built just as reportDescription
// builds it, with index 0 and frame 0's name. A change to one of the two needs the same change in
// the other, or messages are printed twice.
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
                            bool lookAtSizes, bool readerDraws)
{
    const bool terminal = standardErrorIsTerminal();
    // A frame counts once for each round: 40 frames in 3 rounds make a total of 120, and done runs
    // on across the rounds to match.
    ProgressLine progress(range.count() * rounds, terminal && !readerDraws, terminal);
    // Printed before reading starts, which is why a line from the reader that repeats one of these
    // can be dropped below.
    reportDescription(frames.first());
    std::int64_t done = 0;
    auto read = readFrames(
        frames, range, threads,
        [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
            // The frame goes to the sink before it is counted, so progress never shows a frame
            // whose sink threw.
            sink(frameIndex, bgr);
            progress.update(++done);
        },
        [&](const std::string& line) {
            if (!repeatsDescription(frames.first(), line)) progress.note(line);
        },
        badFrames, rounds, lookAtSizes);
    progress.finish();
    return read;
}

void refuseSeriesFileAsOutput(const SeriesAcrossGaps& frames, const std::string& output)
{
    FileStamp target;
    // An output that cannot be stamped, such as one that does not exist yet, has nothing to be
    // compared with.
    if (!stampOf(output, target)) return;
    const OpenSeries& series = frames.first();
    // Only the files read are looked at: a gap's missing numbers have none.
    frames.forEachFileFrame([&](std::int64_t frameIndex) {
        // Files are compared by their stamps and not by the text of their paths, so another
        // spelling of the same path does not hide a match. A frame that cannot be stamped is
        // passed over.
        FileStamp frame;
        if (stampOf(series.framePath(frameIndex), frame) && frame.sameFile(target))
            throw HostError(output + " is frame " + std::to_string(frameIndex) + " (" +
                            series.frameFileName(frameIndex) +
                            ") of the series being read; name an output outside the series");
    });
}

int reportReplaced(const OpenSeries& series, const std::vector<ReplacedFrames>& replaced,
                   BadFrames badFrames)
{
    if (replaced.empty()) return kExitDone;
    // With --bad-frames previous, a bad frame before any good one is black all the same.
    // Frames that follow one another, as a gap's do, are listed as one run: "5-6 (a to b)".
    std::string byBlack;
    std::string byPrevious;
    std::int64_t count = 0;
    for (const ReplacedFrames& run : replaced) {
        // The count adds up frames and not runs: runs 0-1 and 9 make 3 frames in two list entries.
        count += run.count();
        std::string& frames = run.byBlack ? byBlack : byPrevious;
        frames += (frames.empty() ? "" : ", ") + std::to_string(run.first);
        if (run.last != run.first) frames += "-" + std::to_string(run.last);
        frames += " (" + series.frameFileName(run.first);
        if (run.last != run.first) frames += " to " + series.frameFileName(run.last);
        frames += ")";
    }
    // With previous, frames 0-1 unreadable and 9 unreadable after good ones, this gives "the frame
    // before: 9 (...); by black, as no frame came before: 0-1 (...)". At least one of the two
    // lists is filled, as replaced is not empty here.
    std::string how;
    if (!byPrevious.empty()) how = "the frame before: " + byPrevious;
    if (!byBlack.empty())
        how += (how.empty() ? "" : "; by ") + std::string("black") +
               (badFrames == BadFrames::Previous ? ", as no frame came before: " : ": ") + byBlack;
    printErrorLine("qorix-host: " + countOf(count, "frame", "frames") + " could not be read and " +
                   (count == 1 ? "was" : "were") + " replaced by " + how);
    return kExitProblemsFound;
}

int reportRunEnd(const OpenSeries& series, const ReadingPlan& plan, const FramesRead& read,
                 BadFrames badFrames)
{
    // Takes the exit code from the replaced frames first; the steps after it can only turn it into
    // kExitProblemsFound, so no later success hides an earlier problem.
    int outcome = reportReplaced(series, read.replaced, badFrames);
    if (!read.resized.empty()) {
        std::string frames;
        for (const ResizedFrame& frame : read.resized)
            frames += (frames.empty() ? "" : ", ") + std::to_string(frame.frameIndex) + " (" +
                      series.frameFileName(frame.frameIndex) + ", " + std::to_string(frame.width) +
                      "x" + std::to_string(frame.height) + ", " + frame.effect + ")";
        printErrorLine("qorix-host: " +
                       countOf(static_cast<std::int64_t>(read.resized.size()), "frame", "frames") +
                       " of another size than " + std::to_string(series.width()) + "x" +
                       std::to_string(series.height()) + " " +
                       (read.resized.size() == 1 ? "was" : "were") +
                       " delivered clipped or padded with black: " + frames);
        outcome = kExitProblemsFound;
    }
    // reportPlan says this before the frames are read; here it is said again at the end and also
    // counts in the exit code.
    if (plan.reduction.any()) {
        printErrorLine("qorix-host: the frames were reduced to 8-bit BGR: " +
                       reductionWords(plan.reduction));
        outcome = kExitProblemsFound;
    }
    // What lies past the end was said before the frames: read on, or left out.
    if (plan.past) outcome = kExitProblemsFound;
    // kExitDone is left only when no frame was replaced or resized, nothing was reduced and
    // nothing lies past the series' end. Files beyond a gap count even if each one was read.
    return outcome;
}
