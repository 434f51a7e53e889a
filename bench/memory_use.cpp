/*
 * Shows whether reading frames makes the process grow. One handle and one host buffer serve every
 * read, so growth beyond the baseline comes from the reading and not from the benchmark's own
 * frame storage. The order matters: the buffer is filled, the baseline taken and the peak reset
 * before the first read, and the final figures are taken while the handle is still open.
 */
#include "bench.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBytesPerPixel = 3;
// Set beside the figure after the last read, the one taken here tells a steady level from
// continuing growth. With fewer reads than this it is printed as 0.
constexpr std::uint32_t kEarlyRead = 100;
// Any value but zero, so every page of the host's buffer is really written.
constexpr int kTouchByte = 0x5a;

}  // namespace

bool measureMemoryUse(const LoadedPlugin& plugin, const std::string& firstFile, std::uint32_t reads)
{
    const PluginFunc ops = plugin.table();
    SequenceHandle* handle = nullptr;
    if (ops.openFile == nullptr || ops.openFile(firstFile.c_str(), &handle) != S_OK) {
        std::fprintf(stderr, "memory: the plug-in cannot open %s\n", firstFile.c_str());
        return false;
    }
    StreamInfo info{};
    info.size = sizeof(StreamInfo);
    if (ops.getStreamInfo(handle, kOnlyStream, &info) != S_OK || info.frameCountLow == 0) {
        ops.closeFile(handle);
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(info.width) * kBytesPerPixel;
    const std::size_t frameBytes = rowBytes * info.height;
    std::vector<unsigned char> hostBuffer(frameBytes);
    std::memset(hostBuffer.data(), kTouchByte, hostBuffer.size());

    const std::size_t baseline = residentBytes();
    // Where the peak cannot be reset it may stem from before the baseline, so the printed source
    // then gets the suffix "(since-start)".
    const bool peakReset = resetResidentPeak();
    std::size_t afterEarly = 0;
    FrameRequest request{};
    request.size = sizeof(FrameRequest);
    request.buffer = hostBuffer.data();
    request.lineStep = static_cast<std::int32_t>(rowBytes);
    bool ok = true;
    for (std::uint32_t read = 0; ok && read < reads; ++read) {
        request.frameLow = read % info.frameCountLow;
        ok = ops.readData(handle, kOnlyStream, &request) == S_OK;
        if (read + 1 == kEarlyRead) afterEarly = residentBytes();
    }
    const std::size_t afterLast = residentBytes();
    const std::size_t peak = peakResidentBytes();
    ops.closeFile(handle);
    if (!ok) {
        std::fprintf(stderr, "memory: a frame of %s could not be read\n", firstFile.c_str());
        return false;
    }
    // One frame plus 4 MiB, printed beside the growth for comparison and not enforced here. For
    // 1920 x 1080 that is 6220800 + 4194304 = 10415104 bytes.
    const std::size_t allowance = frameBytes + (std::size_t{4} << 20);
    // The sizes are unsigned, so a peak below the baseline must give 0 instead of wrapping round.
    const std::size_t growth = peak > baseline ? peak - baseline : 0;
    std::printf("memory reads=%u series_frames=%u width=%u height=%u frame_bytes=%zu "
                "baseline=%zu peak=%zu peak_growth=%zu allowance=%zu rss_after_%u=%zu "
                "rss_after_last=%zu peak_source=%s%s\n",
                reads, info.frameCountLow, info.width, info.height, frameBytes, baseline, peak,
                growth, allowance, kEarlyRead, afterEarly, afterLast, residentPeakSource(),
                peakReset ? "" : "(since-start)");
    std::fflush(stdout);
    return true;
}
