#include "frame_reader.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plugin_host.h"

namespace {

void readSequentially(const OpenSeries& series, FrameRange range, unsigned rounds,
                      const FrameSink& sink)
{
    std::vector<std::uint8_t> frame(series.frameBytes());
    for (unsigned round = 0; round < rounds; ++round) {
        for (std::int64_t frameIndex = range.first; frameIndex <= range.last; ++frameIndex) {
            series.readPacked(frameIndex, frame.data());
            sink(frameIndex, frame.data());
        }
    }
}

// The frames to read form one stream of positions 0, 1, ... (the range once per round); the
// frame at position p lives in slot p % slots. A worker may claim position p only while
// p < delivered + slots, so it never overwrites a frame the sink has not had yet. The buffers
// are made once for the whole stream, and left uninitialised: readData fills each before it is
// handed on, and the workers, not this thread, then take the first touch of their pages.
class ReorderWindow {
public:
    ReorderWindow(const OpenSeries& series, FrameRange range, unsigned rounds, unsigned threads)
        : series_(series), range_(range), positions_(range.count() * rounds),
          slots_(static_cast<std::size_t>(std::min<std::int64_t>(std::int64_t{threads} * 2, positions_))),
          buffers_(slots_), results_(slots_, S_OK), ready_(slots_, false)
    {
        for (auto& buffer : buffers_) buffer.reset(new std::uint8_t[series.frameBytes()]);
    }

    void work()
    {
        for (;;) {
            std::int64_t frameIndex;
            std::size_t slot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                claimable_.wait(lock, [&] {
                    return stopped_ || nextToClaim_ >= positions_ ||
                           nextToClaim_ < nextToDeliver_ + static_cast<std::int64_t>(slots_);
                });
                if (stopped_ || nextToClaim_ >= positions_) return;
                const std::int64_t position = nextToClaim_++;
                frameIndex = frameAt(position);
                slot = slotOf(position);
            }
            const HRESULT result =
                series_.readFrame(frameIndex, buffers_[slot].get(),
                                  static_cast<std::int32_t>(series_.width() * 3));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                results_[slot] = result;
                ready_[slot] = true;
                // A failure ends the claiming: frames after it would never be delivered.
                if (result != S_OK) nextToClaim_ = positions_;
            }
            delivered_.notify_all();
        }
    }

    void deliver(const FrameSink& sink)
    {
        for (std::int64_t position = 0; position < positions_; ++position) {
            const std::int64_t frameIndex = frameAt(position);
            const std::size_t slot = slotOf(position);
            HRESULT result;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                delivered_.wait(lock, [&] { return ready_[slot]; });
                result = results_[slot];
            }
            if (result != S_OK) throw HostError(series_.readFailure(frameIndex, result));
            sink(frameIndex, buffers_[slot].get());
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready_[slot] = false;
                nextToDeliver_ = position + 1;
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
    std::int64_t frameAt(std::int64_t position) const
    {
        return range_.first + position % range_.count();
    }
    std::size_t slotOf(std::int64_t position) const
    {
        return static_cast<std::size_t>(position) % slots_;
    }

    const OpenSeries& series_;
    const FrameRange range_;
    const std::int64_t positions_;
    const std::size_t slots_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
    std::vector<HRESULT> results_;
    std::vector<bool> ready_;
    std::mutex mutex_;
    std::condition_variable claimable_;
    std::condition_variable delivered_;
    std::int64_t nextToClaim_ = 0;  // positions, not frame indices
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

void readFrames(const OpenSeries& series, FrameRange range, unsigned threads, const FrameSink& sink,
                unsigned rounds)
{
    if (range.count() <= 0 || rounds == 0) return;
    const std::int64_t frames = range.count() * rounds;
    if (threads <= 1 || frames == 1) {
        readSequentially(series, range, rounds, sink);
        return;
    }
    // More workers than frames would only wait.
    if (static_cast<std::int64_t>(threads) > frames) threads = static_cast<unsigned>(frames);
    ReorderWindow window(series, range, rounds, threads);
    WorkerGroup workers(window);
    workers.start(threads);
    window.deliver(sink);
}
