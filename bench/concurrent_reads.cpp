/*
 * Measures how fast several threads can read frames through one shared plug-in handle. The main
 * thread opens the series, fixes the frame range and the number of reads, and prepares one buffer
 * per worker; the workers then draw read numbers from a shared atomic counter until it passes the
 * total. The handle is closed only after all workers have been joined, and the rate is printed
 * only if no read failed.
 */
#include "bench.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBytesPerPixel = 3;

using Clock = std::chrono::steady_clock;

// Shared by the workers of one measurement: the claim counter and the first failure.
struct SharedRun {
    PluginFunc ops{};
    SequenceHandle* handle = nullptr;
    std::uint32_t frames = 0;
    std::uint64_t reads = 0;
    std::int32_t lineStep = 0;
    // Ends above reads, as each worker that runs out of work has claimed one number too many.
    std::atomic<std::uint64_t> nextRead{0};
    std::atomic<bool> failed{false};
};

void readClaimed(SharedRun& run, unsigned char* buffer)
{
    FrameRequest request{};
    request.size = sizeof(FrameRequest);
    request.buffer = buffer;
    request.lineStep = run.lineStep;
    for (;;) {
        // The counter only hands out distinct numbers and publishes no other data, so relaxed
        // order is enough; the other fields are set before the threads start.
        const std::uint64_t read = run.nextRead.fetch_add(1, std::memory_order_relaxed);
        if (read >= run.reads) return;
        // Wraps the claim onto the series: with 60 frames and repeat 2, read 75 is frame 15 of the
        // second pass.
        request.frameLow = static_cast<std::uint32_t>(read % run.frames);
        if (run.ops.readData(run.handle, kOnlyStream, &request) != S_OK) {
            // Stops this worker alone; the others read on, and the flag is looked at after the
            // join.
            run.failed.store(true);
            return;
        }
    }
}

}  // namespace

bool measureConcurrentReads(const LoadedPlugin& plugin, const std::string& firstFile,
                            std::uint32_t frames, unsigned threads, std::uint32_t repeat)
{
    SharedRun run;
    run.ops = plugin.table();
    if (run.ops.openFile == nullptr || run.ops.openFile(firstFile.c_str(), &run.handle) != S_OK) {
        std::fprintf(stderr, "threads: the plug-in cannot open %s\n", firstFile.c_str());
        return false;
    }
    StreamInfo info{};
    info.size = sizeof(StreamInfo);
    // An empty series is refused here because readClaimed divides by the frame count.
    if (run.ops.getStreamInfo(run.handle, kOnlyStream, &info) != S_OK || info.frameCountLow == 0) {
        run.ops.closeFile(run.handle);
        return false;
    }
    run.frames = std::min(frames, info.frameCountLow);
    // Widened before multiplying, since frames times repeat can exceed 32 bits.
    run.reads = std::uint64_t{run.frames} * repeat;
    const std::size_t rowBytes = static_cast<std::size_t>(info.width) * kBytesPerPixel;
    run.lineStep = static_cast<std::int32_t>(rowBytes);
    // Every worker's buffer is written once before the clock starts, so first-touch page
    // faults are not counted against the plug-in.
    std::vector<std::vector<unsigned char>> buffers(threads);
    for (auto& buffer : buffers) {
        buffer.resize(rowBytes * info.height);
        std::memset(buffer.data(), 1, buffer.size());
    }
    const Clock::time_point start = Clock::now();
    {
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back(readClaimed, std::ref(run), buffers[i].data());
        // The workers use run and the buffers by reference, so they must end before either goes
        // away. The measured time therefore includes starting and joining the threads.
        for (auto& worker : workers) worker.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ops.closeFile(run.handle);
    if (run.failed.load()) {
        std::fprintf(stderr, "threads: a frame of %s could not be read\n", firstFile.c_str());
        return false;
    }
    const double megabytes = static_cast<double>(rowBytes) * info.height * run.reads / 1e6;
    std::printf("threads threads=%u frames=%u reads=%llu seconds=%.6f fps=%.2f mbps=%.1f\n",
                threads, run.frames, static_cast<unsigned long long>(run.reads), seconds,
                run.reads / seconds, megabytes / seconds);
    std::fflush(stdout);
    return true;
}
