#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/core/errors.h"
#include "host/core/plugin_host.h"
#include "host/core/text_output.h"
#include "host/system/file_system.h"
#include "host/system/system.h"

namespace {

// The last word when even the words cannot be made: a literal, which needs no memory.
void sayOutOfMemory() noexcept
{
    std::fputs("qorix-host: out of memory\n", stderr);
    std::fflush(stderr);
}

// "qorix-host: " + what, and the hint after it, on standard error; when building the line itself
// fails, the fixed line instead, so a failure reports itself however little memory is left.
void sayFailure(const char* what, const HostCommandLine* line, const UsageError* usage) noexcept
{
    try {
        // The message may carry names: escaped whole, its own newlines included.
        printErrorLine(std::string("qorix-host: ") + what);
        if (line != nullptr && usage != nullptr) printError(line->usageHint(*usage));
    } catch (...) {
        sayOutOfMemory();
    }
}

// What ends the host when an exception finds no handler before main has begun: the libraries'
// objects at namespace scope (CLI11's validators) allocate while they are constructed, and no
// guard can surround them. Running out of memory there is said in the fixed line, status 1.
[[noreturn]] void endBeforeMain() noexcept
{
    if (std::current_exception() != nullptr) {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            sayOutOfMemory();
            std::_Exit(kExitFailure);
        } catch (...) {
        }
    }
    std::abort();
}

// Before the constructors of every object at namespace scope, which run at the default priority.
__attribute__((constructor(101))) void guardBeforeMain()
{
    std::set_terminate(endBeforeMain);
}

int runHost(int argc, char** argv)
{
    // From here on every failure is caught below, and one that is not is a fault of the host's
    // own: it ends as the C++ library ends it, naming the exception.
    std::set_terminate(__gnu_cxx::__verbose_terminate_handler);
    // Declared inside the guard: declaring the command line allocates, and may fail.
    std::optional<HostCommandLine> line;
    try {
        line.emplace(kHostCommands);
        if (const std::string refusal = namesOutsideTheCodePage(); !refusal.empty())
            throw HostError(refusal);
        const ParsedLine parsed = line->parse(argc, argv);
        int status = kExitDone;
        if (!parsed.run) {
            printOut(parsed.text);
        } else {
            keepFreedMemoryForReuse();
            prepareStandardOutput();
            const Plugin plugin(parsed.pluginPath.empty() ? defaultPluginPath() : parsed.pluginPath,
                                parsed.verbose);
            status = parsed.run(plugin);
        }
        // What is still in the C library's buffer is output too: lost, the run failed.
        finishStandardOutput();
        return status;
    } catch (const ReaderGone&) {
        // Every worker has been joined and the series closed on the way here.
        endForGoneReader();
    } catch (const UsageError& error) {
        sayFailure(error.what(), line ? &*line : nullptr, &error);
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        sayOutOfMemory();
        return kExitFailure;
    } catch (const std::exception& error) {
        sayFailure(error.what(), nullptr, nullptr);
        return kExitFailure;
    } catch (...) {
        sayFailure("an unknown failure", nullptr, nullptr);
        return kExitFailure;
    }
    return kExitFailure;
}

}  // namespace

int main(int argc, char** argv)
{
    return runHost(argc, argv);
}
