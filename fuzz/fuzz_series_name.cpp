// openFile and frame naming over arbitrary path bytes, inside a scratch directory in which the
// input creates a few files first (see driveSeriesName), so that series can form.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/plugin.h"
#include "scratch.h"
#include "sequence/sequence.h"
#include "series_driver.h"

namespace {

[[noreturn]] void report(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "contract broken: %s: %s\n", what, detail.c_str());
    std::abort();
}

// What the handle must say about the path it was opened from: a path ending in digits names its
// own file first, so the series counts at least that one, and every name fits its buffer.
void checkHandle(const SequenceHandle& handle, const std::string& path)
{
    if (std::strlen(handle.prefix) >= kNameSize) report("prefix unterminated", path);
    if (handle.digitWidth < 0 || handle.firstNumber < 0 || handle.frameCount < 0)
        report("negative field", path);
    char name[kNameSize];
    if (!formatFrameName(handle, handle.firstNumber, name)) {
        if (handle.frameCount != 0) report("a counted frame has no name", path);
        return;
    }
    if (handle.digitWidth > 0) {
        if (path != name) report("the first frame is not the opened file", path + " / " + name);
        if (handle.frameCount < 1) report("the opened file was not counted", path);
    }
    if (handle.frameCount > 0) {
        const std::int64_t last = std::int64_t{handle.firstNumber} + handle.frameCount - 1;
        if (last > INT32_MAX) report("the count passes the largest number", path);
        if (!formatFrameName(handle, static_cast<std::int32_t>(last), name))
            report("the last counted frame has no name", path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PluginFunc ops{};
    ops.size = sizeof(PluginFunc);
    if (vfGetPluginFunc(&ops) != S_OK) std::abort();
    const auto dir = fuzzScratchDir();
    SequenceHandle* handle = nullptr;
    const std::string finding = driveSeriesName(ops, dir, data, size, &handle);
    if (!finding.empty()) report(finding.c_str(), seriesNamePath(dir, data, size));
    if (handle != nullptr) {
        checkHandle(*handle, seriesNamePath(dir, data, size));
        ops.closeFile(handle);
    }
    return 0;
}
