#include "command_line.h"

#include <limits>
#include <thread>

namespace {

constexpr char kUsage[] =
    "usage: qorix-host [--plugin PATH] COMMAND FILE ...\n"
    "\n"
    "  info  FILE                   the plug-in's description and the series FILE opens\n"
    "  raw   FILE [--frames FIRST-LAST] [--threads N] [--fps N]\n"
    "                               frames as packed bgr24 on standard output; the matching\n"
    "                               ffmpeg input options on standard error\n"
    "  video FILE OUT [--fps N] [--frames FIRST-LAST] [--threads N] [-- FFMPEG-OUTPUT-OPTIONS...]\n"
    "                               the frames encoded by ffmpeg into OUT (lossless FFV1 for .mkv\n"
    "                               unless options follow --)\n"
    "  frame FILE INDEX OUT.png     one frame as a PNG file\n"
    "  bench FILE [--frames FIRST-LAST] [--threads N] [--repeat K]\n"
    "                               reads the frames, discards them and prints the rate\n"
    "\n"
    "  --plugin PATH   the plug-in to load (default: qorix.vfp beside qorix-host)\n"
    "  --frames A-B    frame indices A to B, both included, counting from 0\n"
    "  --threads N     threads reading frames at once (default: one per core)\n"
    "  --fps N         frame rate, N or N/M (default 24)\n";

struct CommandName {
    const char* name;
    Command command;
    int positionals;  // FILE and what follows it
    bool takesFrames, takesThreads, takesFps, takesRepeat, takesFfmpegOptions;
};

constexpr CommandName kCommands[] = {
    {"info", Command::Info, 1, false, false, false, false, false},
    {"raw", Command::Raw, 1, true, true, true, false, false},
    {"video", Command::Video, 2, true, true, true, false, true},
    {"frame", Command::Frame, 3, false, false, false, false, false},
    {"bench", Command::Bench, 1, true, true, false, true, false},
};

// A decimal number of at most max, digits only.
bool parseCount(const std::string& text, std::uint64_t max, std::uint64_t& value)
{
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= max;
}

std::uint64_t countOption(const std::string& option, const std::string& text, std::uint64_t min,
                          std::uint64_t max)
{
    std::uint64_t value = 0;
    if (!parseCount(text, max, value) || value < min)
        throw UsageError(option + " needs a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + text + "'");
    return value;
}

FrameRange rangeOption(const std::string& text)
{
    constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::int32_t>::max();
    const auto dash = text.find('-');
    std::uint64_t first = 0, last = 0;
    const bool parsed = dash == std::string::npos
                            ? parseCount(text, kMaxIndex, first) && (last = first, true)
                            : parseCount(text.substr(0, dash), kMaxIndex, first) &&
                                  parseCount(text.substr(dash + 1), kMaxIndex, last);
    if (!parsed) throw UsageError("--frames needs FIRST-LAST (frame indices from 0), not '" + text + "'");
    if (first > last) throw UsageError("--frames " + text + ": FIRST is after LAST");
    return FrameRange{static_cast<std::int64_t>(first), static_cast<std::int64_t>(last)};
}

// N, N/M or a decimal such as 29.97; ffmpeg reads all three as they are.
std::string fpsOption(const std::string& text)
{
    const auto isDigits = [](const std::string& part) {
        return !part.empty() && part.size() <= 9 &&
               part.find_first_not_of("0123456789") == std::string::npos;
    };
    const auto isPositive = [](const std::string& part) {
        return part.find_first_not_of("0.") != std::string::npos;
    };
    const auto slash = text.find('/');
    const auto dot = text.find('.');
    bool valid;
    if (slash != std::string::npos) {
        valid = isDigits(text.substr(0, slash)) && isDigits(text.substr(slash + 1)) &&
                isPositive(text.substr(0, slash)) && isPositive(text.substr(slash + 1));
    } else if (dot != std::string::npos) {
        valid = isDigits(text.substr(0, dot)) && isDigits(text.substr(dot + 1)) && isPositive(text);
    } else {
        valid = isDigits(text) && isPositive(text);
    }
    if (!valid) throw UsageError("--fps needs a positive rate such as 24, 30000/1001 or 29.97, not '" + text + "'");
    return text;
}

}  // namespace

const char* hostUsage()
{
    return kUsage;
}

HostArguments parseHostArguments(int argc, const char* const* argv)
{
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    HostArguments arguments;
    // --plugin may also come before the command, as it belongs to none of them.
    while (!words.empty() && words[0].compare(0, 8, "--plugin") == 0) {
        std::string value;
        if (words[0] == "--plugin" && words.size() >= 2) {
            value = words[1];
            words.erase(words.begin(), words.begin() + 2);
        } else if (words[0].compare(0, 9, "--plugin=") == 0) {
            value = words[0].substr(9);
            words.erase(words.begin());
        } else {
            throw UsageError(words[0] == "--plugin" ? "--plugin needs a value"
                                                    : "unknown option " + words[0]);
        }
        if (value.empty()) throw UsageError("--plugin needs a path");
        arguments.pluginPath = value;
    }
    if (words.empty()) throw UsageError("no command given");
    if (words[0] == "help" || words[0] == "--help" || words[0] == "-h") {
        arguments.command = Command::Help;
        return arguments;
    }
    const CommandName* command = nullptr;
    for (const CommandName& candidate : kCommands)
        if (words[0] == candidate.name) command = &candidate;
    if (command == nullptr) throw UsageError("unknown command '" + words[0] + "'");
    arguments.command = command->command;

    std::vector<std::string> positionals;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string word = words[i];
        if (word == "--") {
            if (!command->takesFfmpegOptions)
                throw UsageError(std::string("'") + command->name + "' takes no ffmpeg options");
            arguments.haveFfmpegOptions = true;
            arguments.ffmpegOptions.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            break;
        }
        if (word == "--help" || word == "-h") {
            arguments.command = Command::Help;
            return arguments;
        }
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            positionals.push_back(word);
            continue;
        }
        std::string value;
        const auto equals = word.find('=');
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
            word.erase(equals);
        } else {
            if (i + 1 >= words.size()) throw UsageError(word + " needs a value");
            value = words[++i];
        }
        if (word == "--plugin") {
            if (value.empty()) throw UsageError("--plugin needs a path");
            arguments.pluginPath = value;
        } else if (word == "--frames" && command->takesFrames) {
            arguments.frames = rangeOption(value);
        } else if (word == "--threads" && command->takesThreads) {
            arguments.threads = static_cast<unsigned>(countOption(word, value, 1, 1024));
            arguments.threadsGiven = true;
        } else if (word == "--fps" && command->takesFps) {
            arguments.fps = fpsOption(value);
        } else if (word == "--repeat" && command->takesRepeat) {
            arguments.repeat = static_cast<unsigned>(countOption(word, value, 1, 1000000));
        } else {
            throw UsageError("'" + std::string(command->name) + "' has no option " + word);
        }
    }
    if (static_cast<int>(positionals.size()) < command->positionals)
        throw UsageError(std::string("'") + command->name + "' needs " +
                         (command->positionals == 1 ? "FILE"
                          : command->command == Command::Video ? "FILE and OUT"
                                                               : "FILE, INDEX and OUT.png"));
    if (static_cast<int>(positionals.size()) > command->positionals)
        throw UsageError("unexpected argument '" + positionals[static_cast<std::size_t>(command->positionals)] + "'");
    arguments.file = positionals[0];
    if (command->command == Command::Video) arguments.output = positionals[1];
    if (command->command == Command::Frame) {
        arguments.frameIndex = static_cast<std::int64_t>(
            countOption("INDEX", positionals[1], 0, std::numeric_limits<std::int32_t>::max()));
        arguments.output = positionals[2];
    }
    if (arguments.file.empty()) throw UsageError("FILE must not be empty");
    if (command->positionals > 1 && arguments.output.empty()) throw UsageError("the output must not be empty");
    if (!arguments.threadsGiven) {
        const unsigned cores = std::thread::hardware_concurrency();
        arguments.threads = cores != 0 ? cores : 1;
    }
    return arguments;
}
