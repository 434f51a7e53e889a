#include "bench.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <png.h>

namespace {

// The plug-in's frame transforms: the bare loop asks libpng for exactly the same pixels.
constexpr int kFrameTransforms = PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_STRIP_ALPHA |
                                 PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_BGR |
                                 PNG_TRANSFORM_GRAY_TO_RGB;
constexpr std::size_t kBytesPerPixel = 3;
constexpr std::size_t kNameBufferSize = 4096;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct OpenStream {
    PluginFunc ops{};
    SequenceHandle* handle = nullptr;
    StreamInfo info{};
};

bool openStream(const LoadedPlugin& plugin, const std::string& firstFile, OpenStream& stream)
{
    stream.ops = plugin.table();
    if (stream.ops.openFile == nullptr) return false;
    if (stream.ops.openFile(firstFile.c_str(), &stream.handle) != S_OK) return false;
    stream.info.size = sizeof(StreamInfo);
    return stream.ops.getStreamInfo(stream.handle, kOnlyStream, &stream.info) == S_OK;
}

bool readThroughPlugin(const OpenStream& stream, std::uint32_t frameIndex, unsigned char* buffer)
{
    FrameRequest request{};
    request.size = sizeof(FrameRequest);
    request.frameLow = frameIndex;
    request.buffer = buffer;
    request.lineStep = static_cast<std::int32_t>(stream.info.width * kBytesPerPixel);
    return stream.ops.readData(stream.handle, kOnlyStream, &request) == S_OK;
}

// The least a reader of this design does for one frame: open, decode completely with the
// same transforms, copy the rows into one buffer, close. libpng's default error handler aborts
// the benchmark on a damaged file, which is the right outcome for generated input.
bool decodeBare(const char* name, std::uint32_t width, std::uint32_t height, unsigned char* out)
{
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_png(png, info, kFrameTransforms, nullptr);
    png_bytepp rows = png_get_rows(png, info);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kBytesPerPixel;
    const std::size_t bytes = std::min(rowBytes, png_get_rowbytes(png, info));
    const std::uint32_t rowCount = std::min(height, png_get_image_height(png, info));
    for (std::uint32_t row = 0; row < rowCount; ++row)
        std::memcpy(out + static_cast<std::size_t>(row) * rowBytes, rows[row], bytes);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

bool readBare(const BenchSeries& name, std::uint32_t frameIndex, std::uint32_t width,
              std::uint32_t height, unsigned char* buffer)
{
    char path[kNameBufferSize];
    const auto frameNumber = static_cast<std::int32_t>(name.firstNumber + frameIndex);
    if (!formatBenchName(name, frameNumber, path, sizeof(path))) return false;
    return decodeBare(path, width, height, buffer);
}

}  // namespace

bool measureFrameReads(const LoadedPlugin& plugin, const std::string& firstFile,
                       std::uint32_t frames, int rounds)
{
    BenchSeries name;
    if (!parseSeriesName(firstFile, name)) {
        std::fprintf(stderr, "reads: %s does not name a numbered series\n", firstFile.c_str());
        return false;
    }
    OpenStream stream;
    if (!openStream(plugin, firstFile, stream)) {
        std::fprintf(stderr, "reads: the plug-in cannot open %s\n", firstFile.c_str());
        return false;
    }
    frames = std::min(frames, stream.info.frameCountLow);
    const std::uint32_t width = stream.info.width;
    const std::uint32_t height = stream.info.height;
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * kBytesPerPixel;
    std::vector<unsigned char> hostBuffer(frameBytes, 0);
    std::vector<unsigned char> bareBuffer(frameBytes, 0);

    // One untimed pass of each brings the files into the page cache and checks that both
    // deliver the same pixels.
    bool ok = true;
    bool identical = true;
    for (std::uint32_t frameIndex = 0; ok && frameIndex < frames; ++frameIndex) {
        ok = readThroughPlugin(stream, frameIndex, hostBuffer.data()) &&
             readBare(name, frameIndex, width, height, bareBuffer.data());
        identical = identical && ok && hostBuffer == bareBuffer;
    }

    // Each frame is read by both, one right after the other, and each frame's best time of the
    // rounds counts: a drift in the machine's speed then reaches both alike. Who goes first
    // alternates, as the second finds the file's bytes warmer in the caches.
    std::vector<double> bestPlugin(frames, std::numeric_limits<double>::infinity());
    std::vector<double> bestBare(frames, std::numeric_limits<double>::infinity());
    for (int round = 0; ok && round < rounds; ++round) {
        double roundPlugin = 0;
        double roundBare = 0;
        for (std::uint32_t frameIndex = 0; ok && frameIndex < frames; ++frameIndex) {
            for (int turn = 0; ok && turn < 2; ++turn) {
                const bool pluginTurn = (turn == 0) == ((frameIndex + round) % 2 == 0);
                const Clock::time_point start = Clock::now();
                ok = pluginTurn ? readThroughPlugin(stream, frameIndex, hostBuffer.data())
                                : readBare(name, frameIndex, width, height, bareBuffer.data());
                const double seconds = secondsSince(start);
                double& best = (pluginTurn ? bestPlugin : bestBare)[frameIndex];
                best = std::min(best, seconds);
                (pluginTurn ? roundPlugin : roundBare) += seconds;
            }
        }
        std::printf("round %d plugin_seconds=%.6f bare_seconds=%.6f\n", round + 1, roundPlugin,
                    roundBare);
    }
    double pluginSeconds = 0;
    double bareSeconds = 0;
    for (std::uint32_t frameIndex = 0; frameIndex < frames; ++frameIndex) {
        pluginSeconds += bestPlugin[frameIndex];
        bareSeconds += bestBare[frameIndex];
    }

    // The handle keeps its description, so after the first call neither getStreamInfo nor
    // readData opens the first frame again: the cost of one more description, beside a frame.
    constexpr int kHeaderLooks = 200;
    const Clock::time_point lookStart = Clock::now();
    for (int look = 0; ok && look < kHeaderLooks; ++look) {
        StreamInfo info{};
        info.size = sizeof(StreamInfo);
        ok = stream.ops.getStreamInfo(stream.handle, kOnlyStream, &info) == S_OK;
    }
    const double headerSeconds = secondsSince(lookStart) / kHeaderLooks;
    stream.ops.closeFile(stream.handle);
    if (!ok) {
        std::fprintf(stderr, "reads: a frame of %s could not be read\n", firstFile.c_str());
        return false;
    }
    const double megabytes = static_cast<double>(frameBytes) * frames / 1e6;
    std::printf("reads frames=%u width=%u height=%u rounds=%d plugin_seconds=%.6f "
                "plugin_fps=%.2f plugin_mbps=%.1f bare_seconds=%.6f bare_fps=%.2f "
                "bare_mbps=%.1f speed_ratio=%.4f identical=%s header_us=%.1f header_share=%.5f\n",
                frames, width, height, rounds, pluginSeconds, frames / pluginSeconds,
                megabytes / pluginSeconds, bareSeconds, frames / bareSeconds,
                megabytes / bareSeconds, bareSeconds / pluginSeconds, identical ? "yes" : "no",
                headerSeconds * 1e6, headerSeconds * frames / pluginSeconds);
    std::fflush(stdout);
    return identical;
}
