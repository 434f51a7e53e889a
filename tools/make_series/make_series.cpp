/*
 * Turns a command line into a SeriesOptions, has makeSeries write the PNG files, and prints the
 * first and last path with the frame count, size and variant. Bad input and the request for help
 * both leave parse() as a BadCommandLine, which main() turns into output and an exit code: 0 for
 * success or help, 2 for a bad command line, 1 for any other standard exception.
 */
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/lib/whole_number.h"
#include "series_maker.h"

namespace {

constexpr char kUsage[] =
    "usage: qorix-make-series DIR PREFIX --frames N --width W --height H\n"
    "                         [--variant rgb8|rgba8|rgb16|palette] [--start NUMBER] [--digits D]\n"
    "Writes DIR/PREFIX<number>.png for N consecutive numbers from NUMBER (default 1), zero-padded\n"
    "to D digits (default 4).\n";

// An empty message means that help was asked for, not that something was wrong; main() tells the
// two apart by the first character.
class BadCommandLine : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::uint64_t number(const std::string& option, const std::string& text, std::uint64_t min,
                     std::uint64_t max)
{
    std::uint64_t value = 0;
    if (!parseWholeNumber(text, min, max, value))
        throw BadCommandLine(wholeNumberRefusal(option, text, min, max));
    return value;
}

SeriesOptions parse(int argc, char** argv)
{
    CLI::App app("", "qorix-make-series");
    // Drops the library's own help flag, so that --help can be an ordinary bool and does not end
    // parsing with an exception.
    app.set_help_flag();
    app.allow_extras();
    bool help = false;
    // Numbers are taken as text so that number() does the range checks and words the refusals.
    std::string frames, width, height, variant, start, digits;
    std::vector<std::string> positionals;
    app.add_flag("--help,-h", help);
    app.add_option("--frames", frames);
    app.add_option("--width", width);
    app.add_option("--height", height);
    app.add_option("--variant", variant);
    app.add_option("--start", start);
    app.add_option("--digits", digits);
    app.add_option("DIR PREFIX", positionals);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ArgumentMismatch& error) {
        // Keeps only what precedes the first colon, so "--frames: ..." becomes "--frames needs a
        // value". Text without a colon is kept whole.
        const std::string text = error.what();
        throw BadCommandLine(text.substr(0, text.find(':')) + " needs a value");
    } catch (const CLI::ParseError& error) {
        throw BadCommandLine(error.what());
    }
    // Comes before the checks for required arguments, so --help works on its own.
    if (help) throw BadCommandLine("");
    // Throws on the first leftover. A lone "-" counts as an argument, not an option.
    for (const std::string& extra : app.remaining())
        throw BadCommandLine(extra.size() > 1 && extra[0] == '-'
                                 ? "unknown option " + extra
                                 : "unexpected argument '" + extra + "'");
    if (positionals.size() != 2) throw BadCommandLine("DIR and PREFIX are needed");
    if (app.count("--frames") == 0 || app.count("--width") == 0 || app.count("--height") == 0)
        throw BadCommandLine("--frames, --width and --height are needed");
    SeriesOptions options;
    constexpr std::uint64_t kMaxNumber = std::numeric_limits<std::int32_t>::max();
    options.frames = static_cast<std::uint32_t>(number("--frames", frames, 1, 1000000));
    options.width = static_cast<std::uint32_t>(number("--width", width, 1, 65535));
    options.height = static_cast<std::uint32_t>(number("--height", height, 1, 65535));
    // Options that were not given are skipped, which leaves the defaults of SeriesOptions in
    // place.
    if (app.count("--variant") > 0 && !parseSeriesVariant(variant, options.variant))
        throw BadCommandLine("--variant is rgb8, rgba8, rgb16 or palette, not '" + variant + "'");
    if (app.count("--start") > 0)
        options.startNumber = static_cast<std::int64_t>(number("--start", start, 0, kMaxNumber));
    if (app.count("--digits") > 0)
        options.digits = static_cast<int>(number("--digits", digits, 1, 9));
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
        // front() and back() need a non-empty list; parse() refuses fewer than 1 frame.
        std::printf("%s ... %s (%u frames, %ux%u, %s)\n", paths.front().c_str(),
                    paths.back().c_str(), options.frames, options.width, options.height,
                    seriesVariantName(options.variant));
        return 0;
    } catch (const BadCommandLine& error) {
        if (error.what()[0] != '\0')
            std::fprintf(stderr, "qorix-make-series: %s\n\n", error.what());
        std::fputs(kUsage, error.what()[0] != '\0' ? stderr : stdout);
        return error.what()[0] != '\0' ? 2 : 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qorix-make-series: %s\n", error.what());
        return 1;
    }
}
