/*
 * Turns the command line into a SeriesOptions, hands it to makeSeries and prints one line naming
 * the first and last path. parse walks the words once and sends numeric values through number,
 * which checks their range before they are narrowed. Bad input and a request for help both reach
 * main as a UsageError, whose message decides the stream and the exit status.
 */
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "series_maker.h"

namespace {

constexpr char kUsage[] =
    "usage: qorix-make-series DIR PREFIX --frames N --width W --height H\n"
    "                         [--variant rgb8|rgba8|rgb16|palette] [--start NUMBER] [--digits D]\n"
    "Writes DIR/PREFIX<number>.png for N consecutive numbers from NUMBER (default 1), zero-padded\n"
    "to D digits (default 4).\n";

// An empty message stands for a request for help, so every real complaint must carry text.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::uint64_t number(const std::string& option, const std::string& text, std::uint64_t min,
                     std::uint64_t max)
{
    std::uint64_t value = 0;
    // Ten digits at most keep value below 10^10, far from overflowing 64 bits. Longer text is
    // refused even if it is only leading zeros; signs and spaces fail the digit test below.
    bool valid = !text.empty() && text.size() <= 10;
    for (char c : text) {
        if (c < '0' || c > '9') valid = false;
        else value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!valid || value < min || value > max)
        throw UsageError(option + " needs a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + text + "'");
    return value;
}

SeriesOptions parse(int argc, char** argv)
{
    SeriesOptions options;
    std::vector<std::string> positionals;
    bool haveFrames = false, haveWidth = false, haveHeight = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Seen only where an option or positional may stand: in "--frames --help" the second word
        // is taken as the value and refused as a number.
        if (word == "--help" || word == "-h") throw UsageError("");
        // Only two dashes mark an option, so a word such as "-x" counts as a positional.
        if (word.compare(0, 2, "--") != 0) {
            positionals.push_back(word);
            continue;
        }
        if (i + 1 >= argc) throw UsageError(word + " needs a value");
        // Steps past the value, so the loop never reads it as a word of its own. An option given
        // twice keeps its last value.
        const std::string value = argv[++i];
        constexpr std::uint64_t kMaxNumber = std::numeric_limits<std::int32_t>::max();
        if (word == "--frames") {
            options.frames = static_cast<std::uint32_t>(number(word, value, 1, 1000000));
            haveFrames = true;
        } else if (word == "--width") {
            options.width = static_cast<std::uint32_t>(number(word, value, 1, 65535));
            haveWidth = true;
        } else if (word == "--height") {
            options.height = static_cast<std::uint32_t>(number(word, value, 1, 65535));
            haveHeight = true;
        } else if (word == "--variant") {
            if (!parseSeriesVariant(value, options.variant))
                throw UsageError("--variant is rgb8, rgba8, rgb16 or palette, not '" + value + "'");
        } else if (word == "--start") {
            options.startNumber = static_cast<std::int64_t>(number(word, value, 0, kMaxNumber));
        } else if (word == "--digits") {
            options.digits = static_cast<int>(number(word, value, 1, 9));
        } else {
            throw UsageError("unknown option " + word);
        }
    }
    if (positionals.size() != 2) throw UsageError("DIR and PREFIX are needed");
    // Flags rather than the fields are tested, so this holds whatever defaults SeriesOptions has.
    if (!haveFrames || !haveWidth || !haveHeight) throw UsageError("--frames, --width and --height are needed");
    options.directory = positionals[0];
    options.prefix = positionals[1];
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const SeriesOptions options = parse(argc, argv);
        const std::vector<std::string> paths = makeSeries(options);
        std::printf("%s ... %s (%u frames, %ux%u, %s)\n", paths.front().c_str(), paths.back().c_str(),
                    options.frames, options.width, options.height, seriesVariantName(options.variant));
        return 0;
    } catch (const UsageError& error) {
        // Help prints the usage alone on standard output and returns 0; a usage error goes to
        // standard error and returns 2, apart from the 1 of other failures.
        if (error.what()[0] != '\0') std::fprintf(stderr, "qorix-make-series: %s\n\n", error.what());
        std::fputs(kUsage, error.what()[0] != '\0' ? stderr : stdout);
        return error.what()[0] != '\0' ? 2 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qorix-make-series: %s\n", error.what());
        return 1;
    }
}
