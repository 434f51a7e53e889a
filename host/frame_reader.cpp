#include "frame_reader.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plugin_host.h"
#include "system_resources.h"

namespace {

// What the reading does around each readData call: whether a failure ends the claiming (the
// frames after it would never be delivered), and whether the frame's file is looked at.
struct ReadMode {
    bool stopAtFailure = true;
    bool lookAtFiles = false;
};

// One readData call into a packed frame buffer, with the looks at its file when asked for.
CheckedFrame readOne(const OpenSeries& series, std::int64_t frameIndex, std::uint8_t* buffer,
                     ReadMode mode)
{
    CheckedFrame frame;
    if (!mode.lookAtFiles) {
        frame.outcome = series.readPacked(frameIndex, buffer);
        return frame;
    }
    const std::string path = series.framePath(frameIndex);
    frame.before = readFrameHeader(path);
    frame.outcome = series.readPacked(frameIndex, buffer);
    frame.after = readFrameHeader(path);
    return frame;
}

void readSequentially(const OpenSeries& series, FrameRange range, unsigned rounds, ReadMode mode,
                      const CheckedSink& sink)
{
    std::vector<std::uint8_t> frame(series.frameBytes());
    for (unsigned round = 0; round < rounds; ++round) {
        for (std::int64_t frameIndex = range.first; frameIndex <= range.last; ++frameIndex)
            sink(frameIndex, frame.data(), readOne(series, frameIndex, frame.data(), mode));
    }
}

// The frames to read form one stream of positions 0, 1, ... (the range once per round); the
// frame at position p lives in slot p % slots. A worker may claim position p only while
// p < delivered + slots, so it never overwrites a frame the sink has not had yet. The buffers
// are made once for the whole stream, and left uninitialised: readData fills each before it is
// handed on, and the workers, not this thread, then take the first touch of their pages.
class ReorderWindow {
public:
    ReorderWindow(const OpenSeries& series, FrameRange range, unsigned rounds, unsigned threads,
                  ReadMode mode)
        : series_(series), range_(range), positions_(range.count() * rounds),
          slots_(static_cast<std::size_t>(
              std::min<std::int64_t>(std::int64_t{threads} * 2, positions_))),
          mode_(mode), buffers_(slots_), outcomes_(slots_), ready_(slots_, false)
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
            CheckedFrame frame = readOne(series_, frameIndex, buffers_[slot].get(), mode_);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A failure that stops the reading ends the claiming: frames after it would
                // never be delivered.
                if (frame.outcome.result != S_OK && mode_.stopAtFailure) nextToClaim_ = positions_;
                outcomes_[slot] = std::move(frame);
                ready_[slot] = true;
            }
            delivered_.notify_all();
        }
    }

    void deliver(const CheckedSink& sink)
    {
        for (std::int64_t position = 0; position < positions_; ++position) {
            const std::int64_t frameIndex = frameAt(position);
            const std::size_t slot = slotOf(position);
            CheckedFrame frame;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                delivered_.wait(lock, [&] { return ready_[slot]; });
                frame = std::move(outcomes_[slot]);
            }
            sink(frameIndex, buffers_[slot].get(), frame);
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
    const ReadMode mode_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
    std::vector<CheckedFrame> outcomes_;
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

void readWith(const OpenSeries& series, FrameRange range, unsigned threads, unsigned rounds,
              ReadMode mode, const CheckedSink& sink)
{
    if (range.count() <= 0 || rounds == 0) return;
    const std::int64_t frames = range.count() * rounds;
    if (threads <= 1 || frames == 1) {
        readSequentially(series, range, rounds, mode, sink);
        return;
    }
    // More workers than frames would only wait.
    if (static_cast<std::int64_t>(threads) > frames) threads = static_cast<unsigned>(frames);
    ReorderWindow window(series, range, rounds, threads, mode);
    WorkerGroup workers(window);
    workers.start(threads);
    window.deliver(sink);
}

// With one thread per processor and very large frames the window could be gigabytes.
constexpr double kDefaultWindowBytes = 1024.0 * 1024 * 1024;

}  // namespace

unsigned defaultReadingThreads(std::size_t frameBytes)
{
    const double fitting = kDefaultWindowBytes / (2.0 * static_cast<double>(frameBytes));
    const unsigned limit = fitting < 1      ? 1u
                           : fitting > 1024 ? 1024u
                                            : static_cast<unsigned>(fitting);
    const unsigned processors = usableProcessors();
    return processors < limit ? processors : limit;
}

std::vector<ReplacedFrame> readFrames(const OpenSeries& series, FrameRange range, unsigned threads,
                                      const FrameSink& sink,
                                      const std::function<void(const std::string&)>& report,
                                      BadFrames badFrames, unsigned rounds)
{
    std::vector<ReplacedFrame> replaced;
    // The frame handed on in place of a bad one: black, or a copy of the last one delivered.
    std::vector<std::uint8_t> standIn;
    if (badFrames != BadFrames::Stop) standIn.assign(series.frameBytes(), 0);
    ReadMode mode;
    mode.stopAtFailure = badFrames == BadFrames::Stop;
    readWith(series, range, threads, rounds, mode,
             [&](std::int64_t frameIndex, const std::uint8_t* bgr, const CheckedFrame& frame) {
                 for (const PluginMessage& message : frame.outcome.messages)
                     report(messageLine(message, frameIndex, series.frameFileName(frameIndex)));
                 if (frame.outcome.result == S_OK) {
                     if (badFrames == BadFrames::Previous)
                         std::copy(bgr, bgr + series.frameBytes(), standIn.begin());
                     sink(frameIndex, bgr);
                     return;
                 }
                 const std::string reason = series.readFailure(frameIndex, frame.outcome);
                 if (badFrames == BadFrames::Stop) throw HostError(reason);
                 replaced.push_back({frameIndex, reason});
                 report("qorix-host: " + reason + "; " +
                        (badFrames == BadFrames::Black ? "black" : "the frame before it") +
                        " stands in for it");
                 sink(frameIndex, standIn.data());
             });
    return replaced;
}

void readEveryFrame(const OpenSeries& series, FrameRange range, unsigned threads,
                    const CheckedSink& sink)
{
    ReadMode mode;
    mode.stopAtFailure = false;
    mode.lookAtFiles = true;
    readWith(series, range, threads, 1, mode, sink);
}
