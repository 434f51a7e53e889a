#include "host/core/video_check.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "host/core/errors.h"
#include "host/lib/whole_number.h"
#include "host/system/file_system.h"

namespace {

// The level tag ffmpeg's "level" flag puts before a line's text, after the name of the part
// that speaks ("[matroska @ 0x...] [error] ..."): where it starts and whether it is a failure.
struct LevelTag {
    std::size_t start = std::string::npos;
    std::size_t length = 0;
    bool failure = false;
};

LevelTag levelTagOf(const std::string& line)
{
    struct Level {
        const char* tag;
        bool failure;
    };
    constexpr Level kLevels[] = {{"[panic] ", true},    {"[fatal] ", true}, {"[error] ", true},
                                 {"[warning] ", false}, {"[info] ", false}, {"[verbose] ", false},
                                 {"[debug] ", false},   {"[trace] ", false}};
    LevelTag found;
    for (const Level& level : kLevels) {
        const std::size_t at = line.find(level.tag);
        // The tag comes first or right after a bracketed name, never inside the text.
        if (at == std::string::npos || (at != 0 && line.compare(at - 2, 2, "] ") != 0)) continue;
        if (at < found.start)
            found = {at, std::char_traits<char>::length(level.tag), level.failure};
    }
    return found;
}

// "frame=30", "bitrate= 500.6kbits/s", "progress=end": one line of what -progress writes.
bool isProgressLine(const std::string& line)
{
    const std::size_t equals = line.find('=');
    if (equals == 0 || equals == std::string::npos) return false;
    for (std::size_t i = 0; i < equals; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (!std::islower(c) && !std::isdigit(c) && c != '_') return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> ffmpegReportingOptions()
{
    return {"-loglevel", "level+error", "-xerror", "-nostats", "-progress", "pipe:2"};
}

FfmpegListener::FfmpegListener(PipedProcess& ffmpeg)
    : ffmpeg_(ffmpeg), thread_([this] { listen(); })
{
}

FfmpegListener::~FfmpegListener()
{
    // On a way out that never finished ffmpeg: the end of its input lets it end, and with it
    // the thread that reads what it says.
    if (!thread_.joinable()) return;
    ffmpeg_.closeInput();
    thread_.join();
}

void FfmpegListener::wait()
{
    if (thread_.joinable()) thread_.join();
}

std::string FfmpegListener::failure() const
{
    if (!failure_) return {};
    try {
        std::rethrow_exception(failure_);
    } catch (const std::bad_alloc&) {
        return "out of memory reading what ffmpeg said";
    } catch (const std::exception& error) {
        return std::string(error.what()) + " reading what ffmpeg said";
    } catch (...) {
        return "an unknown failure reading what ffmpeg said";
    }
}

void FfmpegListener::listen() noexcept
{
    // Made before anything can fail, so that draining ffmpeg after a failure needs no memory.
    std::string rest;
    try {
        rest.reserve(8192);
    } catch (...) {
    }
    try {
        std::string text;
        bool more = true;
        while (more) {
            more = ffmpeg_.read(text);
            std::size_t start = 0;
            for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                std::string line = text.substr(start, end - start);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                take(line);
            }
            text.erase(0, start);
        }
        if (!text.empty()) take(text);
    } catch (...) {
        failure_ = std::current_exception();
        // What ffmpeg says is no longer kept, but still read, so that it never waits to say it.
        try {
            rest.clear();
            while (ffmpeg_.read(rest)) rest.clear();
        } catch (...) {
        }
    }
}

void FfmpegListener::take(const std::string& line)
{
    if (line.empty()) return;
    const LevelTag tag = levelTagOf(line);
    if (tag.start == std::string::npos && isProgressLine(line)) {
        std::uint64_t value = 0;
        if (line.compare(0, 6, "frame=") == 0 &&
            parseWholeNumber(line.substr(6), 0, UINT32_MAX, value))
            frames_ = static_cast<std::int64_t>(value);
        if (line == "progress=end") framesAtEnd_ = frames_;
        return;
    }
    std::string shown = line;
    if (tag.start != std::string::npos) shown.erase(tag.start, tag.length);
    lines_.push_back(shown);
    if (tag.failure) errors_.push_back(shown);
}

std::string ffprobeBeside(const std::string& ffmpeg)
{
    const std::size_t nameStart = fileNameStart(ffmpeg);
    const std::string name = ffmpeg.substr(nameStart);
    const std::size_t at = asciiLowerCase(name).find("ffmpeg");
    const std::string probe = at == std::string::npos
                                  ? "ffprobe" + extensionOf(name)
                                  : name.substr(0, at) + "ffprobe" + name.substr(at + 6);
    return ffmpeg.substr(0, nameStart) + probe;
}

std::chrono::milliseconds readBackTimeLimit(std::int64_t frames, std::uint64_t fileBytes)
{
    constexpr std::int64_t kFixedSeconds = 30;
    constexpr std::int64_t kFramesPerSecond = 100;
    constexpr std::uint64_t kBytesPerSecond = std::uint64_t{32} << 20;
    const std::int64_t seconds = kFixedSeconds +
                                 std::max<std::int64_t>(frames, 0) / kFramesPerSecond +
                                 static_cast<std::int64_t>(fileBytes / kBytesPerSecond);
    return std::chrono::seconds(seconds);
}

namespace {

// Ends process once timeLimit has passed, unless it is told before that the process has
// ended. Told and its thread waited for when it goes, so the process is never ended after the
// host has waited for it, when its id or handle may name another.
class Deadline {
public:
    Deadline(PipedProcess& process, std::chrono::milliseconds timeLimit)
        : thread_([this, &process, timeLimit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (ended_.wait_for(lock, timeLimit, [this] { return over_; })) return;
              passed_ = true;
              process.stop();
          })
    {
    }
    ~Deadline() { over(); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // Ends the wait; afterwards passed says whether the process was ended.
    void over()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        ended_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    bool passed() const { return passed_; }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    bool passed_ = false;
    std::thread thread_;
};

// "6/1" as "6"; another fraction as it is; "" for none ("0/0", nothing).
std::string shownRate(const std::string& rate)
{
    const std::size_t slash = rate.find('/');
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
    if (!parseWholeNumber(rate.substr(0, slash), 0, UINT32_MAX, numerator)) return {};
    if (slash != std::string::npos &&
        !parseWholeNumber(rate.substr(slash + 1), 0, UINT32_MAX, denominator))
        return {};
    if (numerator == 0 || denominator == 0) return {};
    if (numerator % denominator == 0) return std::to_string(numerator / denominator);
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

}  // namespace

ReadBack readBack(const std::string& program, const std::string& path,
                  std::chrono::milliseconds timeLimit)
{
    const std::vector<std::string> argv = {program,
                                           "-hide_banner",
                                           "-loglevel",
                                           "level+error",
                                           "-select_streams",
                                           "v:0",
                                           "-count_packets",
                                           "-show_entries",
                                           "stream=nb_read_packets,avg_frame_rate,r_frame_rate",
                                           "-of",
                                           "default=noprint_wrappers=1",
                                           "file:" + path};
    std::unique_ptr<PipedProcess> ffprobe;
    std::string error;
    switch (startPipedProcess(argv, ffprobe, error, Captured::StandardOutputAndError)) {
    case StartResult::Started: break;
    case StartResult::NotFound: return {};
    case StartResult::Failed: throw HostError("cannot start ffprobe: " + error);
    }
    ffprobe->closeInput();
    std::string said;
    {
        Deadline deadline(*ffprobe, timeLimit);
        while (ffprobe->read(said)) {}
        deadline.over();
        if (deadline.passed()) {
            ffprobe->finish();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeLimit);
            throw HostError("ffprobe had not read the finished file back after " +
                            (seconds.count() > 0 ? std::to_string(seconds.count()) + " s"
                                                 : std::to_string(timeLimit.count()) + " ms") +
                            ", and was ended");
        }
    }
    const int status = ffprobe->finish();
    ReadBack found;
    found.found = true;
    std::string averageRate;
    std::string baseRate;
    std::string complaints;
    std::size_t start = 0;
    while (start < said.size()) {
        std::size_t end = said.find('\n', start);
        if (end == std::string::npos) end = said.size();
        std::string line = said.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::uint64_t value = 0;
        const LevelTag tag = levelTagOf(line);
        if (tag.failure) {
            line.erase(tag.start, tag.length);
            complaints += (complaints.empty() ? "" : "; ") + line;
        } else if (tag.start != std::string::npos) {
            continue;
        } else if (line.compare(0, 16, "nb_read_packets=") == 0 &&
                   parseWholeNumber(line.substr(16), 0, UINT32_MAX, value)) {
            found.frames = static_cast<std::int64_t>(value);
        } else if (line.compare(0, 15, "avg_frame_rate=") == 0) {
            averageRate = shownRate(line.substr(15));
        } else if (line.compare(0, 13, "r_frame_rate=") == 0) {
            baseRate = shownRate(line.substr(13));
        }
    }
    if (status != 0 || !complaints.empty() || found.frames < 0)
        throw HostError("ffprobe cannot read the finished file back" +
                        (complaints.empty() ? " (exit status " + std::to_string(status) + ")"
                                            : ": " + complaints));
    // The average is what plays; a container that keeps none has the stream's base rate.
    found.rate = !averageRate.empty() ? averageRate : baseRate;
    return found;
}
