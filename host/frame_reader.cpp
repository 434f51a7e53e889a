#include "frame_reader.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "plugin_host.h"

namespace {

void readSequentially(const OpenSeries& series, FrameRange range, const FrameSink& sink)
{
    std::vector<std::uint8_t> frame(series.frameBytes());
    for (std::int64_t frameIndex = range.first; frameIndex <= range.last; ++frameIndex) {
        series.readPacked(frameIndex, frame.data());
        sink(frameIndex, frame.data());
    }
}

// Frame i lives in slot (i - first) % slots. A worker may claim frame i only while
// i < delivered + slots, so it never overwrites a frame the sink has not had yet.
class ReorderWindow {
public:
    ReorderWindow(const OpenSeries& series, FrameRange range, unsigned threads)
        : series_(series), range_(range), slots_(std::size_t{threads} * 2),
          buffers_(slots_), results_(slots_, S_OK), ready_(slots_, false)
    {
        for (auto& buffer : buffers_) buffer.resize(series.frameBytes());
        nextToClaim_ = range.first;
        nextToDeliver_ = range.first;
    }

    void work()
    {
        for (;;) {
            std::int64_t frameIndex;
            std::size_t slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                claimable_.wait(lock, [&] {
                    return stopped_ || nextToClaim_ > range_.last ||
                           nextToClaim_ < nextToDeliver_ + static_cast<std::int64_t>(slots_);
                });
                if (stopped_ || nextToClaim_ > range_.last) return;
                frameIndex = nextToClaim_++;
                slot = slotOf(frameIndex);
            }
            const HRESULT result =
                series_.readFrame(frameIndex, buffers_[slot].data(),
                                  static_cast<std::int32_t>(series_.width() * 3));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                results_[slot] = result;
                ready_[slot] = true;
                // A failure ends the claiming: frames after it would never be delivered.
                if (result != S_OK) nextToClaim_ = range_.last + 1;
            }
            delivered_.notify_all();
        }
    }

    void deliver(const FrameSink& sink)
    {
        for (std::int64_t frameIndex = range_.first; frameIndex <= range_.last; ++frameIndex) {
            const std::size_t slot = slotOf(frameIndex);
            HRESULT result;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                delivered_.wait(lock, [&] { return ready_[slot]; });
                result = results_[slot];
            }
            if (result != S_OK) throw HostError(series_.readFailure(frameIndex, result));
            sink(frameIndex, buffers_[slot].data());
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready_[slot] = false;
                nextToDeliver_ = frameIndex + 1;
            }
            claimable_.notify_all();
        }
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        claimable_.notify_all();
    }

private:
    std::size_t slotOf(std::int64_t frameIndex) const
    {
        return static_cast<std::size_t>(frameIndex - range_.first) % slots_;
    }

    const OpenSeries& series_;
    const FrameRange range_;
    const std::size_t slots_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::vector<HRESULT> results_;
    std::vector<bool> ready_;
    std::mutex mutex_;
    std::condition_variable claimable_;
    std::condition_variable delivered_;
    std::int64_t nextToClaim_ = 0;
    std::int64_t nextToDeliver_ = 0;
    bool stopped_ = false;
};

// Stops and joins the workers on every way out of readFrames, the sink's exceptions included.
class WorkerGroup {
public:
    explicit WorkerGroup(ReorderWindow& window) : window_(window) {}
    ~WorkerGroup()
    {
        window_.stop();
        for (auto& worker : workers_) worker.join();
    }
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    void start(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { window_.work(); });
    }

private:
    ReorderWindow& window_;
    std::vector<std::thread> workers_;
};

}  // namespace

void readFrames(const OpenSeries& series, FrameRange range, unsigned threads, const FrameSink& sink)
{
    if (range.count() <= 0) return;
    if (threads <= 1 || range.count() == 1) {
        readSequentially(series, range, sink);
        return;
    }
    // More workers than frames would only wait.
    if (static_cast<std::int64_t>(threads) > range.count())
        threads = static_cast<unsigned>(range.count());
    ReorderWindow window(series, range, threads);
    WorkerGroup workers(window);
    workers.start(threads);
    window.deliver(sink);
}
