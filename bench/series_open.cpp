#include "bench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace {

// One black RGB pixel: the opened file must pass the signature check and describe a stream,
// so the count can be checked; the other frames are only tested for existence.
constexpr unsigned char kOnePixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0xc8, 0xea, 0xeb,
    0xf9, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
constexpr int kDigits = 6;
constexpr std::size_t kNameBufferSize = 4096;
constexpr char kCompleteMark[] = ".complete";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The mark is written last, so a series cut short by an interrupted run is made again.
bool makeSeries(const std::string& dir, const BenchSeries& name, std::int32_t count)
{
    const std::string mark = dir + "/" + kCompleteMark;
    {
        std::ifstream existing(mark);
        std::int32_t made = 0;
        if (existing >> made && made == count) return true;
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return false;
    char path[kNameBufferSize];
    for (std::int32_t i = 0; i < count; ++i) {
        if (!formatBenchName(name, name.firstNumber + i, path, sizeof(path))) return false;
        std::FILE* file = std::fopen(path, "wb");
        if (file == nullptr) return false;
        if (i == 0) std::fwrite(kOnePixelPng, 1, sizeof(kOnePixelPng), file);
        if (std::fclose(file) != 0) return false;
    }
    // A number past the end from an earlier, longer series would lengthen this one.
    if (!formatBenchName(name, name.firstNumber + count, path, sizeof(path))) return false;
    std::remove(path);
    std::ofstream(mark) << count << '\n';
    return true;
}

// The same names the plug-in forms, each tested the way it tests them, up to and including
// the first that is missing.
std::int32_t countBare(const BenchSeries& name)
{
    char path[kNameBufferSize];
    std::int32_t count = 0;
    while (formatBenchName(name, name.firstNumber + count, path, sizeof(path)) &&
           passesAccessTest(path))
        ++count;
    return count;
}

}  // namespace

bool measureSeriesOpen(const LoadedPlugin& plugin, const std::string& dir, std::int32_t count,
                       int rounds)
{
    BenchSeries name;
    name.prefix = dir + "/open";
    name.firstNumber = 1;
    name.digitWidth = kDigits;
    name.extension = ".png";
    if (!makeSeries(dir, name, count)) {
        std::fprintf(stderr, "open: cannot make the series in %s\n", dir.c_str());
        return false;
    }
    char first[kNameBufferSize];
    if (!formatBenchName(name, name.firstNumber, first, sizeof(first))) return false;

    const PluginFunc ops = plugin.table();
    if (ops.openFile == nullptr) return false;
    double bestPlugin = std::numeric_limits<double>::infinity();
    double bestBare = std::numeric_limits<double>::infinity();
    std::uint32_t pluginCount = 0;
    std::int32_t bareCount = 0;
    // Round 0 is a warm-up that fills the directory cache and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool pluginTurn = (turn == 0) == (round % 2 == 0);
            SequenceHandle* handle = nullptr;
            const Clock::time_point start = Clock::now();
            if (pluginTurn) {
                if (ops.openFile(first, &handle) != S_OK) {
                    std::fprintf(stderr, "open: the plug-in cannot open %s\n", first);
                    return false;
                }
            } else {
                bareCount = countBare(name);
            }
            const double seconds = secondsSince(start);
            if (pluginTurn) {
                StreamInfo info{};
                info.size = sizeof(StreamInfo);
                ops.getStreamInfo(handle, kOnlyStream, &info);
                pluginCount = info.frameCountLow;
                ops.closeFile(handle);
            }
            if (round == 0) continue;
            double& best = pluginTurn ? bestPlugin : bestBare;
            best = std::min(best, seconds);
            std::printf("round %d %s seconds=%.6f\n", round, pluginTurn ? "plugin" : "bare",
                        seconds);
        }
    }
    std::printf("open names=%d plugin_count=%u bare_count=%d rounds=%d plugin_seconds=%.6f "
                "bare_seconds=%.6f time_ratio=%.4f\n",
                count, pluginCount, bareCount, rounds, bestPlugin, bestBare, bestPlugin / bestBare);
    std::fflush(stdout);
    return pluginCount == static_cast<std::uint32_t>(count) && bareCount == count;
}
