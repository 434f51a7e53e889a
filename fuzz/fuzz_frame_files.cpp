// getStreamInfo and readData over arbitrary frame files: the input is cut into up to three
// files of one series (see splitFrames), and the series is opened, described and read.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin/plugin.h"
#include "scratch.h"
#include "series_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PluginFunc ops{};
    ops.size = sizeof(PluginFunc);
    if (vfGetPluginFunc(&ops) != S_OK) std::abort();
    const std::string finding = driveFrameFiles(ops, fuzzScratchDir(), data, size);
    if (!finding.empty()) {
        std::fprintf(stderr, "contract broken: %s\n", finding.c_str());
        std::abort();
    }
    return 0;
}
