#include <cstdio>
#include <exception>

#include "command_line.h"
#include "errors.h"
#include "file_system.h"
#include "plugin_host.h"
#include "system.h"
#include "text_output.h"

int main(int argc, char** argv)
{
    HostCommandLine line;
    try {
        if (const std::string refusal = namesOutsideTheCodePage(); !refusal.empty())
            throw HostError(refusal);
        const ParsedLine parsed = line.parse(argc, argv);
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
        printError(std::string("qorix-host: ") + error.what() + "\n" + line.usageHint(error));
        return kExitUsage;
    } catch (const std::exception& error) {
        printError(std::string("qorix-host: ") + error.what() + "\n");
        return kExitFailure;
    }
}
