#pragma once

// What tells a video ffmpeg made whole from one cut short: what ffmpeg says while it writes, and
// what ffprobe reads back from the finished file.

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "host/system/processes.h"

// ffmpeg's options that make it say what the listener below reads: each line with its level,
// the progress on standard error, and an error that ends the run instead of a file cut short.
std::vector<std::string> ffmpegReportingOptions();

// Reads, on a thread of its own, what ffmpeg writes on its captured standard error while the
// host writes its input, so neither waits on the other.
class FfmpegListener {
public:
    explicit FfmpegListener(PipedProcess& ffmpeg);
    // Waits for the thread, closing ffmpeg's input first when wait was not called.
    ~FfmpegListener();
    FfmpegListener(const FfmpegListener&) = delete;
    FfmpegListener& operator=(const FfmpegListener&) = delete;

    // Waits until ffmpeg has closed its standard error; call once ffmpeg has been finished.
    void wait();

    // After wait: why not all ffmpeg said could be kept, or "" when it was.
    std::string failure() const;
    // After wait: the lines ffmpeg said that are no progress, level tags taken off.
    const std::vector<std::string>& lines() const { return lines_; }
    // After wait: the lines said at the levels error, fatal or panic, which count as failures
    // whatever ffmpeg's exit status.
    const std::vector<std::string>& errors() const { return errors_; }
    // After wait: the frames ffmpeg reported written when it said it had ended; -1 when it never
    // said so.
    std::int64_t framesAtEnd() const { return framesAtEnd_; }

private:
    void listen() noexcept;
    void take(const std::string& line);

    PipedProcess& ffmpeg_;
    std::vector<std::string> lines_;
    std::vector<std::string> errors_;
    std::int64_t frames_ = -1;
    std::int64_t framesAtEnd_ = -1;
    std::exception_ptr failure_;
    std::thread thread_;
};

// The ffprobe that belongs to the ffmpeg program given by path: in the same folder, named as it
// is with "ffprobe" for its first "ffmpeg" in any letter case (ffmpeg-6 gives ffprobe-6), or
// "ffprobe" with its extension when its name holds no "ffmpeg". A bare name stays a bare name,
// looked up on PATH as ffmpeg's is.
std::string ffprobeBeside(const std::string& ffmpeg);

// What ffprobe reads back from a finished file: its first video stream's frames (its packets
// counted) and their rate as ffprobe gives it ("6/1", "30000/1001"; empty when it gives none).
struct ReadBack {
    bool found = false;  // false: there is no such program, and nothing was read
    std::int64_t frames = -1;
    std::string rate;
};

// How long ffprobe may take to read back a file of fileBytes holding about frames frames: 30 s,
// and 1 s more for every 100 frames and for every 32 MiB, as a slow disk gives them. Counting
// packets reads the file once and decodes nothing, so a sound ffprobe ends far within it.
std::chrono::milliseconds readBackTimeLimit(std::int64_t frames, std::uint64_t fileBytes);

// The file at path as the ffprobe program (a path, or a name looked up on PATH) reads it back,
// ended at once when it has not ended within timeLimit. found is false when there is no such
// program. Throws HostError, with ffprobe's words, when it cannot read the file or is ended.
ReadBack readBack(const std::string& program, const std::string& path,
                  std::chrono::milliseconds timeLimit);
