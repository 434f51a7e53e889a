/*
 * Turns the command line into one measurement run: the options are parsed before the plug-in is
 * loaded, and the command word then picks the measure function that gets the plug-in, the target
 * and the options it uses. The exit status is 0 when the measurement succeeds, 1 when the plug-in
 * does not load or the measurement fails, and 2 for a usage error.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"

namespace {

constexpr char kUsage[] =
    "usage: qorix-bench reads PLUGIN FIRST_FILE [--frames N] [--rounds R]\n"
    "       qorix-bench threads PLUGIN FIRST_FILE [--frames N] [--threads N] [--repeat K]\n"
    "       qorix-bench open PLUGIN DIR [--names N] [--rounds R]\n"
    "       qorix-bench memory PLUGIN FIRST_FILE [--reads N]\n"
    "Each prints one line of key=value fields (and one line per round) on standard output.\n";

struct Options {
    std::string command;
    std::string pluginPath;
    std::string target;
    std::uint32_t frames = 60;
    int rounds = 5;
    std::int32_t names = 100000;
    std::uint32_t reads = 1000;
    unsigned threads = 1;
    std::uint32_t repeat = 1;
};

// The whole text must be a number from 1 to INT32_MAX: "60x" fails because end stops at the x, and
// an empty text because end never moves. strtoll clamps a number too large for it, which the upper
// bound then refuses. That bound also lets parseOptions narrow the value to each option's type
// without loss.
bool parsePositive(const char* text, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value > 0 && value <= INT32_MAX;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    if (argc < 4) return false;
    options.command = argv[1];
    options.pluginPath = argv[2];
    options.target = argv[3];
    for (int i = 4; i < argc; i += 2) {
        const std::string option = argv[i];
        long long value = 0;
        // Options come in pairs of name and value; a last name without a value is refused here,
        // before strtoll could be given argv's closing null pointer.
        if (i + 1 >= argc || !parsePositive(argv[i + 1], value)) return false;
        if (option == "--frames") {
            options.frames = static_cast<std::uint32_t>(value);
        } else if (option == "--rounds") {
            options.rounds = static_cast<int>(value);
        } else if (option == "--names") {
            options.names = static_cast<std::int32_t>(value);
        } else if (option == "--threads") {
            options.threads = static_cast<unsigned>(value);
        } else if (option == "--repeat") {
            options.repeat = static_cast<std::uint32_t>(value);
        } else if (option == "--reads") {
            options.reads = static_cast<std::uint32_t>(value);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const LoadedPlugin plugin(options.pluginPath);
    if (!plugin.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", options.pluginPath.c_str(),
                     plugin.error().c_str());
        return 1;
    }
    bool ok = false;
    if (options.command == "reads") {
        ok = measureFrameReads(plugin, options.target, options.frames, options.rounds);
    } else if (options.command == "threads") {
        ok = measureConcurrentReads(plugin, options.target, options.frames, options.threads,
                                    options.repeat);
    } else if (options.command == "open") {
        ok = measureSeriesOpen(plugin, options.target, options.names, options.rounds);
    } else if (options.command == "memory") {
        ok = measureMemoryUse(plugin, options.target, options.reads);
    } else {
        // The command word is checked only here, after loading, so a plug-in that cannot be loaded
        // is reported before a misspelt command.
        std::fputs(kUsage, stderr);
        return 2;
    }
    return ok ? 0 : 1;
}
