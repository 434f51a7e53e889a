/*
 * Declares command-line options on a CLI11 command, each option that takes a value with a check
 * that refuses bad text before it is stored. A check returns the whole refusal, or an empty string
 * to accept. Ranges and named choices are handled twice: the check tests the text and throws its
 * result away, then the callback converts the same text into the target, relying on the check
 * having passed. CLI11 keeps references to the targets and writes to them while parsing, so they
 * must outlive the add functions and the parse.
 */
#include "host/commands/shared_options.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "host/lib/whole_number.h"

namespace {

// "" when text is FIRST-LAST or a single whole number, both within what the plug-in counts
// (frame indices and numbers alike stay below 2^31); otherwise why not, for the option named.
std::string parseRange(const std::string& option, const char* what, const std::string& text,
                       std::int64_t& first, std::int64_t& last)
{
    // Both ends are at most 2147483647, so the casts to a signed 64-bit number below cannot change
    // a value.
    constexpr std::uint64_t kMax = std::numeric_limits<std::int32_t>::max();
    // Only the first dash splits the text: "1001-1010" gives 1001 and 1010, while "1-2-3" hands
    // "2-3" whole to parseWholeNumber as the second part.
    const auto dash = text.find('-');
    std::uint64_t from = 0, to = 0;
    // A single number is both ends, so "7" means 7 to 7; the comma expression copies it and yields
    // true, to keep the whole test one condition.
    const bool parsed = dash == std::string::npos
                            ? parseWholeNumber(text, 0, kMax, from) && (to = from, true)
                            : parseWholeNumber(text.substr(0, dash), 0, kMax, from) &&
                                  parseWholeNumber(text.substr(dash + 1), 0, kMax, to);
    if (!parsed) return option + " needs FIRST-LAST (" + what + "), not '" + text + "'";
    if (from > to) return option + " " + text + ": FIRST is after LAST";
    // first and last are written only after both tests pass, so a refusal leaves the caller's
    // values as they were.
    first = static_cast<std::int64_t>(from);
    last = static_cast<std::int64_t>(to);
    return "";
}

constexpr char kIndices[] = "frame indices from 0";
constexpr char kNumbers[] = "the numbers in the files' names";

// N, N/M or a decimal such as 29.97; ffmpeg reads all three as they are.
bool isRate(const std::string& text)
{
    // Refuses an empty part, so "24.", ".5" and "24/" fail, and limits each part to nine digits.
    const auto isDigits = [](const std::string& part) {
        return !part.empty() && part.size() <= 9 &&
               part.find_first_not_of("0123456789") == std::string::npos;
    };
    // Means something only after isDigits has passed: it looks for any character other than 0 and
    // the dot, so "0.0" is not positive and "0.5" is.
    const auto isPositive = [](const std::string& part) {
        return part.find_first_not_of("0.") != std::string::npos;
    };
    const auto slash = text.find('/');
    const auto dot = text.find('.');
    // Both parts must be positive on their own, which refuses "24/0" as well as "0/1001". A
    // decimal is tested whole instead, as "0.5" has a zero part and is still a rate.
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

// The check and the callback of --bad-frames both search this table, so a row added here is
// accepted and stored at once; the refusal and the help spell the names out and must be changed
// with it.
constexpr BadFramesName kBadFrames[] = {
    {"stop", BadFrames::Stop}, {"black", BadFrames::Black}, {"previous", BadFrames::Previous}};

struct FitName {
    const char* name;
    FrameFit fit;
};

// Searched by both the check and the callback of --fit, in the same way as kBadFrames.
constexpr FitName kFits[] = {{"pad", FrameFit::Pad}, {"scale", FrameFit::Scale}};

// A validator whose refusal is check's own message, whole.
CLI::Validator refusing(std::function<std::string(const std::string&)> check)
{
    // CLI11 takes a non-empty return as a refusal. The inner lambda holds its own copy of check,
    // so callers may pass a temporary; the empty description adds no words to the option's help.
    return CLI::Validator([check](std::string& text) { return check(text); }, "");
}

}  // namespace

// These constants are visible to other sources only because the header declares them extern first;
// a const at namespace scope is otherwise private to its source.
const char kFramesHelp[] = "frame indices A to B, both included, counting from 0 (default: all)";
const char kNumbersHelp[] = "the frames whose files are numbered A to B, both included, such as\n"
                            "1001-1010 for shot1001.png to shot1010.png; instead of --frames";
const char kThreadsHelp[] = "threads reading frames at once, 1 to 1024 (default: one per\n"
                            "processor the host may use, fewer if 2N frames would pass 1 GiB)";
const char kBadFramesHelp[] =
    "for a frame that cannot be read (damaged, unreadable, or a missing\n"
    "number): stop (default: end with status 1), black, or previous (the\n"
    "frame delivered before it; black for the first), which read on";
const char kFpsHelp[] = "frames per second: 24, 30000/1001 or 29.97 (default 24)";
const char kFitHelp[] = "for a frame of another size than the stream's: pad (default: from the\n"
                        "top left, clipped, black where it ends, as the plug-in delivers it) or\n"
                        "scale (to the stream's size, its aspect kept, centred, the rest black)";
const char kJsonHelp[] = "one JSON document with the same facts on standard output";
const char kOverwriteHelp[] = "replace OUT when it exists, without asking (otherwise it is kept,\n"
                              "or on a terminal the user is asked)";

CLI::Validator wholeNumberValidator(const std::string& name, std::uint64_t min, std::uint64_t max)
{
    // Captured by value, since the validator is run long after this call has returned. The parsed
    // value is dropped: CLI11 converts the text into the option's variable itself.
    return refusing([name, min, max](const std::string& text) {
        std::uint64_t value = 0;
        return parseWholeNumber(text, min, max, value) ? std::string()
                                                       : wholeNumberRefusal(name, text, min, max);
    });
}

void addFileArgument(CLI::App& command, std::string& file)
{
    // required() refuses a command line without FILE; the check catches one that gives it as an
    // empty string.
    command.add_option("FILE", file)->required()->check(refusing([](const std::string& text) {
        return text.empty() ? "FILE must not be empty" : "";
    }));
}

void addOutputArgument(CLI::App& command, const std::string& name, std::string& output)
{
    command.add_option(name, output)->required()->check(refusing([](const std::string& text) {
        return text.empty() ? "the output must not be empty" : "";
    }));
}

void addFramesOption(CLI::App& command, ReadingOptions& target)
{
    // Kept so that --numbers can name it in excludes(), which makes CLI11 refuse the two together.
    CLI::Option* frames =
        command
            .add_option_function<std::string>(
                "--frames",
                [&target](const std::string& text) {
                    FrameRange range;
                    // The returned message can be ignored, as the check has already accepted this
                    // very text.
                    parseRange("--frames", kIndices, text, range.first, range.last);
                    target.frames = range;
                },
                kFramesHelp)
            ->type_name("A-B")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
            ->check(refusing([](const std::string& text) {
                std::int64_t first = 0, last = 0;
                return parseRange("--frames", kIndices, text, first, last);
            }));
    command
        .add_option_function<std::string>(
            "--numbers",
            [&target](const std::string& text) {
                // Stored as the numbers in the file names, not turned into frame indices here.
                NumberRange range;
                parseRange("--numbers", kNumbers, text, range.first, range.last);
                target.numbers = range;
            },
            kNumbersHelp)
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
    // The lower bound of 1 keeps 0 free to mean that the option was not given.
    command.add_option("--threads", target.threads, kThreadsHelp)
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(wholeNumberValidator("--threads", 1, 1024));
}

void addFpsOption(CLI::App& command, ReadingOptions& target)
{
    // The rate stays text, so 30000/1001 is not rounded; without the option the target keeps its
    // own default.
    command.add_option("--fps", target.fps, kFpsHelp)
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
                // No match would leave badFrames unchanged, but the check lets only names from the
                // table get here.
                for (const BadFramesName& name : kBadFrames)
                    if (text == name.name) target.badFrames = name.badFrames;
            },
            kBadFramesHelp)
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
    // disable_flag_override refuses a value such as --json=false, so the flag can only switch json
    // on.
    command.add_flag("--json", json, kJsonHelp)->disable_flag_override();
}

void addOverwriteOption(CLI::App& command, bool& overwrite)
{
    command.add_flag("-y,--overwrite", overwrite, kOverwriteHelp)->disable_flag_override();
}

void addFitOption(CLI::App& command, ReadingOptions& target)
{
    command
        .add_option_function<std::string>(
            "--fit",
            [&target](const std::string& text) {
                // Like --bad-frames, this relies on the check to have refused a name that is not
                // in the table.
                for (const FitName& name : kFits)
                    if (text == name.name) target.fit = name.fit;
            },
            kFitHelp)
        ->type_name("HOW")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(refusing([](const std::string& text) {
            for (const FitName& name : kFits)
                if (text == name.name) return std::string();
            return "--fit needs pad or scale, not '" + text + "'";
        }));
}
