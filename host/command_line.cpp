/*
 * Turns the command line into a HostArguments, or throws a UsageError that carries the command's
 * name once one is known. Two tables, kOptions and kCommands, say which options exist and which
 * command takes them; CLI11 is set up from them and sorts the words before a bare --. The
 * positionals are then put back together with the command first, and help and version return
 * early. After that the options are checked against the command, their text is converted by small
 * parsers, and the positionals are counted and stored. usageHint and commandHelp take their texts
 * from the same command table.
 */
#include "command_line.h"

#include <algorithm>
#include <limits>

#include <CLI/CLI.hpp>

#include "file_system.h"
#include "qorix_build.h"
#include "whole_number.h"

namespace {

// README.md quotes this text in a block of its own, and a test holds the two equal.
constexpr char kUsage[] =
    "usage: qorix-host [--plugin PATH] COMMAND FILE ... [OPTIONS]\n"
    "       qorix-host --help | --version\n"
    "\n"
    "commands:\n"
    "  info  FILE [--json]        the plug-in's description and the series FILE opens, and\n"
    "                             files of the series' name past a gap that ends it\n"
    "  raw   FILE [--frames A-B] [--threads N] [--fps RATE] [--bad-frames WHAT]\n"
    "                             the frames as packed bgr24 on standard output, the matching\n"
    "                             ffmpeg input options on standard error\n"
    "  video FILE OUT [--frames A-B] [--threads N] [--fps RATE] [--bad-frames WHAT]\n"
    "                 [-- FFMPEG-OUTPUT-OPTIONS...]\n"
    "                             the frames encoded by ffmpeg into OUT; unless options\n"
    "                             follow --: lossless FFV1 for .mkv, H.264 in yuv420p for\n"
    "                             .mp4 and .mov (odd sizes padded), VP9 in yuv420p for .webm\n"
    "  frame FILE INDEX OUT.png   frame INDEX (counting from 0) as a PNG file\n"
    "  bench FILE [--frames A-B] [--threads N] [--repeat K]\n"
    "                             reads the frames, discards them and prints the rate\n"
    "  check FILE [--frames A-B] [--threads N] [--json]\n"
    "                             reads every frame and reports each one that is damaged,\n"
    "                             missing or unreadable, of another size than the series'\n"
    "                             (so clipped or padded) or greyscale, and files of the\n"
    "                             series' name past a gap that ends it\n"
    "\n"
    "options, anywhere before --, which ends them (what follows it are arguments, or for\n"
    "video ffmpeg's output options):\n"
    "  --plugin PATH   the plug-in to load (default: qorix.vfp beside qorix-host)\n"
    "  --frames A-B    frame indices A to B, both included, counting from 0 (default: all)\n"
    "  --threads N     threads reading frames at once, 1 to 1024 (default: one per\n"
    "                  processor the host may use, but fewer if their window of 2N frame\n"
    "                  buffers would pass 1 GiB)\n"
    "  --fps RATE      frames per second: whole (24), a fraction (30000/1001) or a decimal\n"
    "                  (29.97); default 24\n"
    "  --repeat K      read the frames K times over (default 1)\n"
    "  --bad-frames WHAT\n"
    "                  what stands in for a frame that cannot be read (damaged, missing,\n"
    "                  unreadable): stop (default: end with an error), black, or previous\n"
    "                  (the frame delivered before it; black for the first)\n"
    "  --json          one JSON document with the same facts on standard output\n"
    "  --help, -h      this text; after a command, that command's own\n"
    "  --version       qorix-host's version\n"
    "\n"
    "exit status: 0 done (for check: every frame sound and nothing past the end),\n"
    "1 failed, 2 bad arguments, 3 check found a problem, or raw or video replaced\n"
    "frames that could not be read\n";

enum class Option { Plugin, Frames, Threads, Fps, Repeat, BadFrames, Json, Help, Version };

struct OptionName {
    const char* name;
    Option option;
    // Decides whether CLI11 is given a value option or a flag.
    bool takesValue;
};

// parseHostArguments keeps its values and flags in arrays indexed like this table. "-h" has a row
// of its own that registration skips, since CLI11 gets it as a second name of "--help"; the row
// still serves the suggestions for unknown options.
constexpr OptionName kOptions[] = {
    {"--plugin", Option::Plugin, true},   {"--frames", Option::Frames, true},
    {"--threads", Option::Threads, true}, {"--fps", Option::Fps, true},
    {"--repeat", Option::Repeat, true},   {"--bad-frames", Option::BadFrames, true},
    {"--json", Option::Json, false},      {"--help", Option::Help, false},
    {"-h", Option::Help, false},          {"--version", Option::Version, false},
};

struct CommandName {
    const char* name;
    const char* usage;  // the words after "qorix-host"
    const char* help;   // what COMMAND --help prints after the usage line; README.md quotes it
    Command command;
    int positionals;  // FILE and what follows it
    // The rows below fill these by position, so a new one put in the middle shifts the meaning of
    // what follows it. The bench row's true, true, false, true stands for frames, threads and
    // repeat.
    bool takesFrames, takesThreads, takesFps, takesRepeat, takesJson, takesFfmpegOptions,
        takesBadFrames;
};

// The subcommands are registered in this order, and a parsed one is mapped back to its row by
// index.
constexpr CommandName kCommands[] = {
    {"info", "info FILE [--json]",
     "\n"
     "Opens FILE through the plug-in as a host would and prints the plug-in's description\n"
     "and file filter, the series FILE opens (frames, width, height, bits per pixel), what\n"
     "the plug-in said while it read the first frame's header, and the files of the\n"
     "series' name that lie past a missing number ending the series.\n"
     "\n"
     "  --json          one JSON document with the same facts on standard output\n"
     "  --plugin PATH   the plug-in to load (default: qorix.vfp beside qorix-host)\n"
     "\n"
     "exit status: 0 done, 1 failed, 2 bad arguments\n",
     Command::Info, 1, false, false, false, false, true, false, false},
    {"raw", "raw FILE [--frames A-B] [--threads N] [--fps RATE] [--bad-frames WHAT]",
     "\n"
     "Writes the frames as packed bgr24, top row first, on standard output, and the\n"
     "matching ffmpeg input options on standard error, for example:\n"
     "  qorix-host raw FILE | ffmpeg -f rawvideo -pix_fmt bgr24 -video_size WxH\n"
     "      -framerate 24 -i - -c:v libx264 -pix_fmt yuv420p out.mp4\n"
     "\n"
     "  --frames A-B    frame indices A to B, both included, counting from 0 (default: all)\n"
     "  --threads N     threads reading frames at once, 1 to 1024 (default: one per\n"
     "                  processor the host may use, fewer if 2N frames would pass 1 GiB)\n"
     "  --fps RATE      frames per second in the ffmpeg options: 24, 30000/1001 or 29.97\n"
     "                  (default 24)\n"
     "  --bad-frames WHAT\n"
     "                  for a frame that cannot be read: stop (default), black, or previous\n"
     "  --plugin PATH   the plug-in to load (default: qorix.vfp beside qorix-host)\n"
     "\n"
     "exit status: 0 done, 1 failed, 2 bad arguments, 3 frames were replaced; 141 when\n"
     "the reader of standard output has gone\n",
     Command::Raw, 1, true, true, true, false, false, false, true},
    {"video", "video FILE OUT [OPTIONS] [-- FFMPEG-OUTPUT-OPTIONS...]",
     "\n"
     "Has ffmpeg (on PATH) encode the frames into OUT, written under a temporary name beside\n"
     "it and renamed when complete. Unless options follow --: lossless FFV1 for .mkv, H.264\n"
     "in yuv420p for .mp4 and .mov (odd sizes padded to even), VP9 in yuv420p for .webm.\n"
     "Options after -- are ffmpeg's output options and replace those defaults.\n"
     "\n"
     "  --frames A-B    frame indices A to B, both included, counting from 0 (default: all)\n"
     "  --threads N     threads reading frames at once, 1 to 1024 (default: one per\n"
     "                  processor the host may use, fewer if 2N frames would pass 1 GiB)\n"
     "  --fps RATE      frames per second: 24, 30000/1001 or 29.97 (default 24)\n"
     "  --bad-frames WHAT\n"
     "                  for a frame that cannot be read: stop (default), black, or previous\n"
     "  --plugin PATH   the plug-in to load (default: qorix.vfp beside qorix-host)\n"
     "\n"
     "exit status: 0 done, 1 failed, 2 bad arguments, 3 frames were replaced\n",
     Command::Video, 2, true, true, true, false, false, true, true},
    {"frame", "frame FILE INDEX OUT.png",
     "\n"
     "Writes frame INDEX (counting from 0) of the series FILE opens as the PNG file OUT.png,\n"
     "under a temporary name beside it, renamed when complete. OUT.png may not be a file\n"
     "of the series.\n"
     "\n"
     "  --plugin PATH   the plug-in to load (default: qorix.vfp beside qorix-host)\n"
     "\n"
     "exit status: 0 done, 1 failed, 2 bad arguments\n",
     Command::Frame, 3, false, false, false, false, false, false, false},
    {"bench", "bench FILE [--frames A-B] [--threads N] [--repeat K]",
     "\n"
     "Reads the frames through the plug-in, discards them and prints frames, seconds,\n"
     "frames/s and MB/s, also as one line of key=value pairs.\n"
     "\n"
     "  --frames A-B    frame indices A to B, both included, counting from 0 (default: all)\n"
     "  --threads N     threads reading frames at once, 1 to 1024 (default: one per\n"
     "                  processor the host may use, fewer if 2N frames would pass 1 GiB)\n"
     "  --repeat K      read the frames K times over (default 1)\n"
     "  --plugin PATH   the plug-in to load (default: qorix.vfp beside qorix-host)\n"
     "\n"
     "exit status: 0 done, 1 failed, 2 bad arguments\n",
     Command::Bench, 1, true, true, false, true, false, false, false},
    {"check", "check FILE [--frames A-B] [--threads N] [--json]",
     "\n"
     "Reads every frame through the plug-in as a host would and reports, as soon as each\n"
     "is settled, every frame that is damaged, missing or unreadable, changed while read,\n"
     "of another size than the first (so clipped or padded), greyscale, or delivered with\n"
     "a warning, then files of the series' name past a gap that ends it, and a summary.\n"
     "Ctrl-C prints the summary of what was checked so far.\n"
     "\n"
     "  --frames A-B    frame indices A to B, both included, counting from 0 (default: all)\n"
     "  --threads N     threads reading frames at once, 1 to 1024 (default: one per\n"
     "                  processor the host may use, fewer if 2N frames would pass 1 GiB)\n"
     "  --json          one JSON document with the same facts on standard output\n"
     "  --plugin PATH   the plug-in to load (default: qorix.vfp beside qorix-host)\n"
     "\n"
     "exit status: 0 every frame sound and nothing past the end, 1 failed, 2 bad\n"
     "arguments, 3 a problem found\n",
     Command::Check, 1, true, true, false, false, true, false, false},
};

// Edits (insertions, deletions, substitutions) that turn one word into the other.
std::size_t editDistance(const std::string& from, const std::string& to)
{
    // One row of the usual distance table is enough: before pass i, row[j] is the cost of turning
    // the first i - 1 letters of from into the first j of to. "chek" and "check" come out 1 apart.
    std::vector<std::size_t> row(to.size() + 1);
    // From nothing, the first j letters take j insertions.
    for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        // The previous pass's value one column to the left, which row[j - 1] no longer holds by
        // the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t above = row[j];
            // The three candidates are deleting from[i - 1], inserting to[j - 1], and keeping or
            // substituting the letter; keeping an equal one is free.
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

// "; did you mean 'check'?" for the nearest of names within two edits of word, or "".
template <typename Names>
std::string suggestion(const std::string& word, const Names& names)
{
    std::string best;
    // One more than the largest distance accepted. The comparison below is strict, so on a tie the
    // earlier row of the table wins: "vid" still finds "video" at 2, while a word 3 edits from its
    // nearest name gets no suggestion.
    std::size_t bestDistance = 3;
    for (const auto& name : names) {
        const std::size_t distance = editDistance(word, name.name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name.name;
        }
    }
    return best.empty() ? "" : "; did you mean '" + best + "'?";
}

struct BadFramesName {
    const char* name;
    BadFrames badFrames;
};

// The words --bad-frames takes. The refusal in badFramesOption spells them out again, so a new one
// has to be added there too.
constexpr BadFramesName kBadFrames[] = {
    {"stop", BadFrames::Stop}, {"black", BadFrames::Black}, {"previous", BadFrames::Previous}};

BadFrames badFramesOption(const std::string& text)
{
    // The match is exact: "Black" and an empty value are both refused.
    for (const BadFramesName& name : kBadFrames)
        if (text == name.name) return name.badFrames;
    throw UsageError("--bad-frames needs stop, black or previous, not '" + text + "'");
}

bool accepts(const CommandName& command, Option option)
{
    // There is no default case, so a compiler that checks switches over enumerations can point out
    // an Option added without a decision here.
    switch (option) {
    case Option::Frames: return command.takesFrames;
    case Option::Threads: return command.takesThreads;
    case Option::Fps: return command.takesFps;
    case Option::Repeat: return command.takesRepeat;
    case Option::Json: return command.takesJson;
    case Option::BadFrames: return command.takesBadFrames;
    // These concern the whole line and not one command, so no command refuses them.
    case Option::Plugin:
    case Option::Help:
    case Option::Version: return true;
    }
    return false;
}

// "-" alone and negative numbers ("-1" as a frame INDEX) are arguments; any other word that
// starts with '-' is an option, so a misspelt one is never taken for a file name.
bool isOptionWord(const std::string& word)
{
    // Two characters decide: "-" is too short, and "-1" has a digit second. "-x" and "--frame" are
    // option words.
    return word.size() >= 2 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

std::uint64_t countOption(const std::string& option, const std::string& text, std::uint64_t min,
                          std::uint64_t max)
{
    // option is just the name shown in the refusal, which lets the frame command's INDEX go
    // through here as well. Callers narrow the result, relying on the max they pass to fit their
    // type.
    std::uint64_t value = 0;
    if (!parseWholeNumber(text, min, max, value))
        throw UsageError(wholeNumberRefusal(option, text, min, max));
    return value;
}

FrameRange rangeOption(const std::string& text)
{
    // An index has to fit a signed 32-bit integer. Whether the series has that many frames is not
    // checked here.
    constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::int32_t>::max();
    const auto dash = text.find('-');
    std::uint64_t first = 0, last = 0;
    // Without a dash the one number is both ends, so "7" means 7 to 7; the comma expression copies
    // it once it has parsed and then yields true. "10-20" is split at its first dash.
    const bool parsed = dash == std::string::npos
                            ? parseWholeNumber(text, 0, kMaxIndex, first) && (last = first, true)
                            : parseWholeNumber(text.substr(0, dash), 0, kMaxIndex, first) &&
                                  parseWholeNumber(text.substr(dash + 1), 0, kMaxIndex, last);
    if (!parsed)
        throw UsageError("--frames needs FIRST-LAST (frame indices from 0), not '" + text + "'");
    // Equal ends are fine and give one frame.
    if (first > last) throw UsageError("--frames " + text + ": FIRST is after LAST");
    return FrameRange{static_cast<std::int64_t>(first), static_cast<std::int64_t>(last)};
}

// N, N/M or a decimal such as 29.97; ffmpeg reads all three as they are.
std::string fpsOption(const std::string& text)
{
    const auto isDigits = [](const std::string& part) {
        // Nine digits at most, so each part stays below 999999999 + 1 and fits a 32-bit integer.
        return !part.empty() && part.size() <= 9 &&
               part.find_first_not_of("0123456789") == std::string::npos;
    };
    const auto isPositive = [](const std::string& part) {
        // Looks for a character that is neither a zero nor the point, which means a nonzero digit
        // only after isDigits has passed. "0.00" has none; "0.5" has one.
        return part.find_first_not_of("0.") != std::string::npos;
    };
    const auto slash = text.find('/');
    const auto dot = text.find('.');
    bool valid;
    // The slash is tested first, so a mix such as "29.97/1" comes here and fails on the point in
    // its left part. Both sides must be nonzero, which also rules out a zero denominator.
    if (slash != std::string::npos) {
        valid = isDigits(text.substr(0, slash)) && isDigits(text.substr(slash + 1)) &&
                isPositive(text.substr(0, slash)) && isPositive(text.substr(slash + 1));
    } else if (dot != std::string::npos) {
        // Digits are required on both sides of the point: ".5" and "24." are refused. The number
        // is judged as a whole, so one side may be zero, as in "0.5".
        valid = isDigits(text.substr(0, dot)) && isDigits(text.substr(dot + 1)) && isPositive(text);
    } else {
        valid = isDigits(text) && isPositive(text);
    }
    if (!valid)
        throw UsageError("--fps needs a positive rate such as 24, 30000/1001 or 29.97, not '" +
                         text + "'");
    // The text is kept as typed, so no fraction or decimal is rounded on the way to ffmpeg.
    return text;
}

}  // namespace

std::string usageHint(const UsageError& error)
{
    // An error thrown before a command was known has an empty name, matches no row and gets the
    // general line below.
    for (const CommandName& command : kCommands)
        if (error.command() == command.name)
            return std::string("usage: qorix-host ") + command.usage + " (more: qorix-host " +
                   command.name + " --help)\n";
    return "usage: qorix-host [--plugin PATH] COMMAND FILE ... [OPTIONS] (more: qorix-host "
           "--help)\n";
}

std::string commandHelp(const std::string& name)
{
    // A name that is not in the table, an empty one included, gets the full usage instead of an
    // error.
    for (const CommandName& command : kCommands)
        if (name == command.name)
            return std::string("usage: qorix-host ") + command.usage + "\n" + command.help;
    return hostUsage();
}

const char* hostUsage()
{
    return kUsage;
}

std::string hostVersionLine()
{
    return std::string("qorix-host ") + kProjectVersion + "\n";
}

// The order of the checks decides which complaint the user sees. Unknown options and missing
// values are refused even beside --help, but help and version come before the command's own
// checks, so "raw --fps x --help" prints help and does not complain about the rate.
HostArguments parseHostArguments(int argc, const char* const* argv)
{
    struct GivenOption {
        const OptionName* name;
        // Stays empty for a flag.
        std::string value;
    };
    // Drops the program's name. With argc 0 both ends are argv itself, so the list is empty and
    // nothing is read.
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    HostArguments arguments;
    std::vector<GivenOption> given;
    std::vector<std::string> positionals;
    bool help = false, version = false;

    // "--" ends the host's options. What follows it is kept apart: for video ffmpeg's output
    // options, for every other command arguments, even when they start with '-'.
    const auto separator = std::find(words.begin(), words.end(), std::string("--"));
    // Only the first "--" separates; a later one stays among these words. When "--" is the last
    // word, the list is empty.
    const std::vector<std::string> afterSeparator(
        separator == words.end() ? words.end() : separator + 1, words.end());

    // CLI11 splits the line into the command, the options with their values and the words
    // left. Every option belongs to the line as a whole, so it may stand before the command
    // or after it; whether the command takes it is checked below, and what CLI11 does not
    // accept stays among the extras. The messages are the host's own.
    CLI::App app("", "qorix-host");
    // Takes away CLI11's built-in help flag, which would end the parse with an exception of its
    // own; --help is then registered from the table like any other flag.
    app.set_help_flag();
    // Unknown words are collected for remaining() instead of being thrown as errors, so the host
    // can add a suggestion.
    app.allow_extras();
    constexpr std::size_t kOptionCount = sizeof(kOptions) / sizeof(kOptions[0]);
    // CLI11 writes into these during the parse through the references given below, so they must
    // live at least as long as that call.
    std::string values[kOptionCount];
    bool flags[kOptionCount] = {};
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        // "-h" is the short name of "--help".
        if (kOptions[i].name[1] != '-') continue;
        const std::string names =
            kOptions[i].option == Option::Help ? "--help,-h" : kOptions[i].name;
        // A repeated option is not an error and the last value counts: "--fps 24 --fps 30" gives
        // 30.
        if (kOptions[i].takesValue)
            app.add_option(names, values[i])->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        else
            app.add_flag(names, flags[i]);
    }
    // Filled by whichever command was found, in the order the words stand.
    std::vector<std::string> commandWords;
    std::vector<CLI::App*> subcommands;
    for (const CommandName& command : kCommands) {
        CLI::App* sub = app.add_subcommand(command.name);
        sub->set_help_flag();
        sub->allow_extras();
        // Options after the command go to the line's.
        sub->fallthrough();
        // A name without dashes makes this a positional, and the vector lets it take any number of
        // words. How many the command really wants is checked at the end, with the host's own
        // message.
        sub->add_option("ARGUMENTS", commandWords);
        subcommands.push_back(sub);
    }
    const auto parsedCommand = [&]() -> const CommandName* {
        for (std::size_t i = 0; i < subcommands.size(); ++i)
            if (subcommands[i]->parsed()) return &kCommands[i];
        // Null means that CLI11 saw no command; the callers below must allow for it.
        return nullptr;
    };
    const auto usageOfParsed = [&] {
        const CommandName* command = parsedCommand();
        // An empty name makes usageHint fall back to the general usage line.
        return command != nullptr ? std::string(command->name) : std::string();
    };
    // The name an option has in a message of CLI11's ("--threads: 1 required TEXT missing",
    // "Could not convert: --help = all").
    const auto optionNameIn = [](const std::string& text) {
        const auto dash = text.find('-');
        if (dash == std::string::npos) return std::string();
        // When no delimiter follows, the end is npos and the count is still large enough to take
        // the rest of the text.
        return text.substr(dash, text.find_first_of(" :=", dash) - dash);
    };
    // "help COMMAND" is the same as "COMMAND --help".
    const bool helpWord = !words.empty() && words[0] == "help";
    // CLI11 takes a vector from its back, so the words go in reversed. "help" is no subcommand and
    // is left out here, then put back among the positionals below.
    std::vector<std::string> reversed(words.begin() + (helpWord ? 1 : 0), separator);
    std::reverse(reversed.begin(), reversed.end());
    try {
        // The handlers for a mismatch and a failed conversion stand before the one for ParseError,
        // their base class, which would otherwise catch them first.
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& error) {
        // An option the command does not take is that, whether or not its value is there.
        const std::string name = optionNameIn(error.what());
        const CommandName* command = parsedCommand();
        // For "info --fps" this says that 'info' has no option --fps; asking for a value would
        // send the user after something the command refuses anyway.
        for (const OptionName& option : kOptions)
            if (command != nullptr && name == option.name && !accepts(*command, option.option))
                throw UsageError(std::string("'") + command->name + "' has no option " + name,
                                 command->name);
        throw UsageError(name + " needs a value", usageOfParsed());
    } catch (const CLI::ConversionError& error) {
        throw UsageError(optionNameIn(error.what()) + " takes no value", usageOfParsed());
    } catch (const CLI::ParseError& error) {
        throw UsageError(error.what(), usageOfParsed());
    }
    const CommandName* parsed = parsedCommand();
    // The words CLI11 did not take: options no one knows, or words before any command.
    std::vector<std::string> extras = app.remaining();
    // remaining() on the app does not include what a subcommand kept for itself, so the lists are
    // joined.
    for (CLI::App* sub : subcommands) {
        const auto own = sub->remaining();
        extras.insert(extras.end(), own.begin(), own.end());
    }
    for (const std::string& extra : extras) {
        if (!isOptionWord(extra)) {
            // A mistyped command such as "chek" ends up here. It becomes the first positional and
            // is refused further down, with a suggestion.
            positionals.push_back(extra);
            continue;
        }
        // A long option is cut at its '=' so that the value does not count as edits: "--thread=4"
        // is compared as "--thread" and finds "--threads". Without '=' the whole word is the name.
        const std::string name =
            extra.substr(0, extra.compare(0, 2, "--") == 0 ? extra.find('=') : std::string::npos);
        throw UsageError("unknown option " + name + suggestion(name, kOptions), usageOfParsed());
    }
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        if (kOptions[i].name[1] != '-' || app.count(kOptions[i].name) == 0) continue;
        if (kOptions[i].option == Option::Help) help = true;
        if (kOptions[i].option == Option::Version) version = true;
        // Collected in table order, not in the order typed, so with two bad values the complaint
        // is about the one whose row comes first.
        given.push_back({&kOptions[i], values[i]});
    }
    if (helpWord) positionals.insert(positionals.begin(), "help");
    // Placed in front of the leftover words, but behind "help" if that was there, so "help check"
    // gives {"help", "check"} and "raw a.png" gives {"raw", "a.png"}.
    if (parsed != nullptr)
        positionals.insert(positionals.begin() + (helpWord ? 1 : 0), parsed->name);
    positionals.insert(positionals.end(), commandWords.begin(), commandWords.end());
    if (separator != words.end()) {
        if (parsed != nullptr && parsed->command == Command::Video) {
            arguments.ffmpegOptions = afterSeparator;
            // A bare "--" gives no options, so the defaults stay.
            arguments.haveFfmpegOptions = !arguments.ffmpegOptions.empty();
        } else {
            // These skip the test for option words, which is how a file whose name starts with '-'
            // can be given: "check -- -a.png".
            positionals.insert(positionals.end(), afterSeparator.begin(), afterSeparator.end());
        }
    }
    if (help || (!positionals.empty() && positionals[0] == "help")) {
        // helpTopic is set only on an exact match with a command's name, so "chek --help" still
        // shows help and is not refused.
        arguments.command = Command::Help;
        // "check --help" and "help check": that command's help; anything else the overview.
        const std::size_t topic = !positionals.empty() && positionals[0] == "help" ? 1 : 0;
        if (positionals.size() > topic)
            for (const CommandName& candidate : kCommands)
                if (positionals[topic] == candidate.name) arguments.helpTopic = candidate.name;
        return arguments;
    }
    // Comes after help, so help wins when both are given, and before the command is looked at, so
    // no FILE is needed.
    if (version) {
        arguments.command = Command::Version;
        return arguments;
    }
    if (positionals.empty()) throw UsageError("no command given");
    // Looked up again by name, not taken from parsed, because the command may stand after "--",
    // where CLI11 never saw it.
    const CommandName* command = nullptr;
    for (const CommandName& candidate : kCommands)
        if (positionals[0] == candidate.name) command = &candidate;
    if (command == nullptr)
        throw UsageError("unknown command '" + positionals[0] + "'" +
                         suggestion(positionals[0], kCommands));
    arguments.command = command->command;
    // From here on every complaint comes with the command's own usage.
    try {
        // From here positionals[0] is FILE, and the size can be compared with the table's count.
        positionals.erase(positionals.begin());
        for (const GivenOption& option : given) {
            // Tested before the value is read, so "info --fps x" is told that the option does not
            // belong, not that the rate is wrong.
            if (!accepts(*command, option.name->option))
                throw UsageError(std::string("'") + command->name + "' has no option " +
                                 option.name->name);
            switch (option.name->option) {
            case Option::Plugin:
                if (option.value.empty()) throw UsageError("--plugin needs a path");
                arguments.pluginPath = option.value;
                break;
            case Option::Frames: arguments.frames = rangeOption(option.value); break;
            case Option::Threads:
                arguments.threads =
                    static_cast<unsigned>(countOption("--threads", option.value, 1, 1024));
                // Lets the caller tell a count the user chose from the default.
                arguments.threadsGiven = true;
                break;
            case Option::Fps: arguments.fps = fpsOption(option.value); break;
            case Option::Repeat:
                arguments.repeat =
                    static_cast<unsigned>(countOption("--repeat", option.value, 1, 1000000));
                break;
            case Option::Json: arguments.json = true; break;
            case Option::BadFrames: arguments.badFrames = badFramesOption(option.value); break;
            // Both have returned by now; the cases only keep the switch complete.
            case Option::Help:
            case Option::Version: break;
            }
        }
        // The wording follows the counts in the table: 1 is FILE, video has 2, and what is left is
        // frame with 3. A command with another set of arguments needs its own text here.
        if (static_cast<int>(positionals.size()) < command->positionals)
            throw UsageError(std::string("'") + command->name + "' needs " +
                             (command->positionals == 1            ? "FILE"
                              : command->command == Command::Video ? "FILE and OUT"
                                                                   : "FILE, INDEX and OUT.png"));
        if (static_cast<int>(positionals.size()) > command->positionals) {
            // The first word too many. The index is valid because the size is greater than the
            // count.
            const std::string extra = positionals[static_cast<std::size_t>(command->positionals)];
            // A pattern such as shots/*.png that the shell has expanded into every file.
            const bool manyFiles = command->command != Command::Frame &&
                                   endsInPng(positionals[0]) && endsInPng(positionals[1]);
            // At least two words are present here, so positionals[1] exists. frame is left out
            // because PNG names are normal among its arguments, where they do not point to an
            // expanded pattern.
            if (manyFiles)
                throw UsageError("unexpected argument '" + extra +
                                 "': give one file of the series, such as " + positionals[0] +
                                 ", and the whole series is read (a pattern such as "
                                 "*.png is expanded by the shell into every file)");
            throw UsageError("unexpected argument '" + extra + "'");
        }
        arguments.file = positionals[0];
        if (command->command == Command::Video) arguments.output = positionals[1];
        if (command->command == Command::Frame) {
            // The limit is the same as for --frames; whether the series reaches that index is not
            // known yet.
            arguments.frameIndex = static_cast<std::int64_t>(
                countOption("INDEX", positionals[1], 0, std::numeric_limits<std::int32_t>::max()));
            arguments.output = positionals[2];
            if (!endsInPng(arguments.output))
                throw UsageError("'frame' writes a PNG file, so OUT must end in .png, not '" +
                                 arguments.output + "'");
        }
        // An empty argument, as from an unset shell variable in quotes, still counts as a word and
        // so passes the counts above.
        if (arguments.file.empty()) throw UsageError("FILE must not be empty");
        if (command->positionals > 1 && arguments.output.empty())
            throw UsageError("the output must not be empty");
    } catch (const UsageError& error) {
        // An error that names its command goes on unchanged. Helpers such as fpsOption do not know
        // the command, so theirs are thrown anew with the same text and its name, from which
        // usageHint picks the usage line.
        if (!error.command().empty()) throw;
        throw UsageError(error.what(), command->name);
    }
    return arguments;
}
