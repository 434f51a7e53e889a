#include "host/core/frame_reader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/core/errors.h"
#include "host/core/plugin_host.h"
#include "host/system/system.h"

namespace {

// What failed while frameIndex was read, in words for the user: a HostError as it is, running out
// of memory as such, anything else with the frame it happened at.
[[noreturn]] void throwReadingFailure(const OpenSeries& series, std::int64_t frameIndex,
                                      const std::exception_ptr& failure)
{
    const std::string frame =
        "frame " + std::to_string(frameIndex) + " (" + series.frameFileName(frameIndex) + ")";
    try {
        std::rethrow_exception(failure);
    } catch (const HostError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw HostError("out of memory reading " + frame, FailureKind::OutOfMemory);
    } catch (const std::exception& error) {
        throw HostError(std::string(error.what()) + " reading " + frame);
    } catch (...) {
        throw HostError("an unknown failure reading " + frame);
    }
}

// read, with whatever it throws kept for the thread that delivers the frame: an exception must
// never leave a worker, where it would end the process.
bool readKeepingFailure(const ReadHook& read, std::int64_t frameIndex, std::uint8_t* buffer,
                        std::size_t slot, std::exception_ptr& failure) noexcept
{
    try {
        return read(frameIndex, buffer, slot);
    } catch (...) {
        failure = std::current_exception();
        return false;
    }
}

// The frames to read form one stream of positions 0, 1, ... (the range once per round). Worker w
// of n reads positions w, w + n, w + 2n, ... and position p goes into slot p % slots of a ring
// of slots, n + 2 or more, so that the caller takes them in order going round the ring. The
// caller waits only for the one frame it delivers next, and a worker only for the caller to take
// what the slot of its next position holds; each wakes only the one thread its step lets go on,
// and no worker ever waits on another. A slot is never read into before the caller has had what
// it held. The buffers are made once for the whole stream, and left uninitialised: readData fills
// each before it is handed on, and the workers, not this thread, then take the first touch of
// their pages.
class ReorderWindow {
public:
    ReorderWindow(const OpenSeries& series, FrameRange range, unsigned rounds, unsigned workers,
                  std::size_t slots, const ReadHook& read)
        : series_(series), range_(range), read_(read), workers_(workers),
          slots_(static_cast<std::int64_t>(slots)), end_(range.count() * rounds), lanes_(workers),
          ring_(slots), buffers_(slots), failures_(slots)
    {
        for (std::size_t slot = 0; slot < slots; ++slot) {
            ring_[slot].position = static_cast<std::int64_t>(slot);
            if (ring_[slot].position < end_)
                buffers_[slot].reset(new std::uint8_t[series.frameBytes()]);
        }
    }

    void work(unsigned worker)
    {
        Lane& lane = lanes_[worker];
        for (std::int64_t position = worker;; position += workers_) {
            const std::size_t slot = slotOf(position);
            Slot& place = ring_[slot];
            {
                std::unique_lock<std::mutex> lock(lane.mutex);
                if (stopped_ || position >= end_) return;
                if (place.position != position) {
                    lane.waitingFor = position;
                    lane.workerWaits = true;
                    lane.taken.wait(lock, [&] { return stopped_ || place.position == position; });
                    lane.workerWaits = false;
                }
                if (stopped_ || position >= end_) return;
            }
            const bool goOn = readKeepingFailure(read_, frameAt(position), buffers_[slot].get(),
                                                 slot, failures_[slot]);
            bool callerWaits;
            {
                std::lock_guard<std::mutex> lock(lane.mutex);
                // Frames after one that ends the reading are never delivered. The end is
                // changed before the frame is marked full, so the caller sees it when it
                // takes the frame.
                if (!goOn) shortenEnd(position + 1);
                place.full = true;
                callerWaits = lane.callerWaits;
            }
            if (callerWaits) lane.filled.notify_one();
        }
    }

    void deliver(const DeliverHook& deliver)
    {
        for (std::int64_t position = 0; position < end_; ++position) {
            Lane& lane = laneOf(position);
            const std::size_t slot = slotOf(position);
            Slot& place = ring_[slot];
            {
                std::unique_lock<std::mutex> lock(lane.mutex);
                if (!place.full) {
                    lastWait_ = position;
                    lane.callerWaits = true;
                    lane.filled.wait(lock, [&] { return place.full; });
                    lane.callerWaits = false;
                }
            }
            if (failures_[slot]) throwReadingFailure(series_, frameAt(position), failures_[slot]);
            deliver(frameAt(position), buffers_[slot].get(), slot);
            // The slot is the next position's to read into, and that position's worker's to
            // guard from now on.
            const std::int64_t next = position + slots_;
            Lane& nextLane = laneOf(next);
            bool workerWaits;
            {
                std::lock_guard<std::mutex> lock(nextLane.mutex);
                place.full = false;
                place.position = next;
                // While the caller finds its frames ready, the workers are ahead of it, and a
                // waiting worker is woken only once the slots of two positions of its are free:
                // waking one for each frame would cost the caller more than small frames take to
                // read. Once the caller has waited within the last round of the workers, they
                // are behind, and one is woken as soon as a slot of its is free.
                workerWaits = nextLane.workerWaits && (nextLane.waitingFor + workers_ <= next ||
                                                       position - lastWait_ < workers_);
            }
            if (workerWaits) nextLane.taken.notify_one();
        }
    }

    void stop()
    {
        for (Lane& lane : lanes_) {
            {
                std::lock_guard<std::mutex> lock(lane.mutex);
                stopped_ = true;
            }
            lane.taken.notify_one();
        }
    }

private:
    // One worker, and who waits on it. Its mutex guards the slot of each position of the worker's
    // from the moment the caller frees the slot for it until the caller has taken its frame.
    struct Lane {
        std::mutex mutex;
        std::condition_variable filled;
        std::condition_variable taken;
        bool callerWaits = false;
        bool workerWaits = false;
        std::int64_t waitingFor = 0;  // the position whose slot the worker waits for
    };
    // A slot of the ring: the position it is for, and whether its frame is read.
    struct Slot {
        std::int64_t position = 0;
        bool full = false;
    };

    std::int64_t frameAt(std::int64_t position) const
    {
        return range_.first + position % range_.count();
    }
    std::size_t slotOf(std::int64_t position) const
    {
        return static_cast<std::size_t>(position % slots_);
    }
    Lane& laneOf(std::int64_t position)
    {
        return lanes_[static_cast<std::size_t>(position % workers_)];
    }
    void shortenEnd(std::int64_t end)
    {
        std::int64_t current = end_.load();
        while (end < current && !end_.compare_exchange_weak(current, end)) {}
    }

    const OpenSeries& series_;
    const FrameRange range_;
    const ReadHook& read_;
    const std::int64_t workers_;
    const std::int64_t slots_;
    std::atomic<std::int64_t> end_;  // a position, not a frame index
    std::atomic<bool> stopped_{false};
    std::int64_t lastWait_ = 0;  // the last position the caller waited for; the caller's own
    std::vector<Lane> lanes_;
    std::vector<Slot> ring_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
    // What the read of a slot's frame threw; the frame is the last one the stream delivers.
    std::vector<std::exception_ptr> failures_;
};

// Stops and joins the workers on every way out of readInOrder, the caller's exceptions included.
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

    // Throws HostError when the system gives fewer threads; those started are stopped and
    // joined by the destructor.
    void start(unsigned count)
    {
        workers_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            try {
                workers_.emplace_back([this, i] { window_.work(i); });
            } catch (const std::system_error& error) {
                throw HostError("the system gives no more than " + std::to_string(i) + " of the " +
                                std::to_string(count) + " reading threads asked for (" +
                                error.what() + "); give fewer with --threads");
            }
        }
    }

private:
    ReorderWindow& window_;
    std::vector<std::thread> workers_;
};

// The workers for the arguments: none reads on the calling thread, and more workers than
// frames would only wait.
unsigned workersFor(FrameRange range, unsigned threads, unsigned rounds)
{
    const std::int64_t frames = range.count() * rounds;
    if (threads <= 1 || frames <= 1) return 0;
    return static_cast<std::int64_t>(threads) > frames ? static_cast<unsigned>(frames) : threads;
}

// Beyond the one slot a worker reads into, the window keeps as many frames ready as fit in this,
// one a worker at most and two at least. Frames read faster than a thread wakes need one spare
// slot a worker, or the caller would wake one for each frame; large frames need no more than
// two, and fewer buffers are fewer pages to fault in.
constexpr std::size_t kSpareSlotBytes = 16 * 1024 * 1024;

// With one thread per processor and very large frames the window could be gigabytes.
constexpr double kDefaultWindowBytes = 1024.0 * 1024 * 1024;

// The frame buffers take at most this share of what the process can hold: the plug-in decodes
// each frame into rows of its own beside them, up to 8 bytes a pixel where a buffer has 3.
double memoryForFrameBuffers()
{
    return static_cast<double>(memoryThisProcessCanHold()) / 4;
}

std::string bytesInWords(double bytes)
{
    constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof(text), unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

// Refuses, before anything is allocated, frame buffers this process cannot hold: in words that
// name the frame size and the --threads that would fit.
void refuseBuffersBeyondMemory(const OpenSeries& series, unsigned threads, std::size_t buffers)
{
    const double frameBytes = static_cast<double>(series.frameBytes());
    const double available = memoryForFrameBuffers();
    if (frameBytes * static_cast<double>(buffers) <= available) return;
    const std::string frame = "frames of " + std::to_string(series.width()) + "x" +
                              std::to_string(series.height()) + " take " +
                              bytesInWords(frameBytes) + " each";
    const std::string can =
        "what this process can hold for frames (" + bytesInWords(available) + ")";
    if (frameBytes > available) throw HostError(frame + ", more than " + can);
    const double fitting = available / (2 * frameBytes);
    throw HostError(frame + ", and the " + std::to_string(buffers) + " buffers of " +
                    std::to_string(threads) + " reading threads (" +
                    bytesInWords(frameBytes * static_cast<double>(buffers)) + ") are more than " +
                    can + "; " +
                    (fitting >= 1 ? "--threads " + std::to_string(static_cast<unsigned>(fitting))
                                  : std::string("--threads 1")) +
                    " would fit");
}

}  // namespace

unsigned defaultReadingThreads(std::size_t frameBytes)
{
    const double window = std::min(kDefaultWindowBytes, memoryForFrameBuffers());
    const double fitting = window / (2.0 * static_cast<double>(frameBytes));
    const unsigned limit = fitting < 1      ? 1u
                           : fitting > 1024 ? 1024u
                                            : static_cast<unsigned>(fitting);
    const unsigned processors = usableProcessors();
    return processors < limit ? processors : limit;
}

std::size_t readingSlots(FrameRange range, unsigned threads, unsigned rounds,
                         std::size_t frameBytes)
{
    const unsigned workers = workersFor(range, threads, rounds);
    if (workers == 0) return 1;
    const std::size_t spare =
        std::clamp<std::size_t>(kSpareSlotBytes / std::max<std::size_t>(frameBytes, 1), 2, workers);
    return workers + spare;
}

void readInOrder(const OpenSeries& series, FrameRange range, unsigned threads, unsigned rounds,
                 const ReadHook& read, const DeliverHook& deliver)
{
    if (range.count() <= 0 || rounds == 0) return;
    const unsigned workers = workersFor(range, threads, rounds);
    const std::size_t slots = readingSlots(range, threads, rounds, series.frameBytes());
    refuseBuffersBeyondMemory(series, workers == 0 ? 1 : workers, slots);
    if (workers == 0) {
        std::vector<std::uint8_t> frame(series.frameBytes());
        for (unsigned round = 0; round < rounds; ++round)
            for (std::int64_t frameIndex = range.first; frameIndex <= range.last; ++frameIndex) {
                std::exception_ptr failure;
                const bool goOn = readKeepingFailure(read, frameIndex, frame.data(), 0, failure);
                if (failure) throwReadingFailure(series, frameIndex, failure);
                deliver(frameIndex, frame.data(), 0);
                if (!goOn) return;
            }
        return;
    }
    ReorderWindow window(series, range, rounds, workers, slots, read);
    WorkerGroup group(window);
    group.start(workers);
    window.deliver(deliver);
}
