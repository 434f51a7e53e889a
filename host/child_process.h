#pragma once

// Starting a program (ffmpeg) with its standard input on a pipe the host writes.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// What a user without ffmpeg does on this system, as the end of a sentence that starts
// "ffmpeg is not installed (no ffmpeg on PATH); ".
const char* ffmpegInstallAdvice();

// A program started with its standard input on a pipe that this object writes; its standard
// output and error are the host's.
class PipedProcess {
public:
    virtual ~PipedProcess() = default;
    // Writes all bytes; false when the program has stopped reading.
    virtual bool write(const void* bytes, std::size_t count) = 0;
    // Closes the pipe, waits for the program and returns its exit status (-1 when it died
    // from a signal or could not be waited for). Called at most once.
    virtual int finish() = 0;
};

enum class StartResult { Started, NotFound, Failed };

// Starts argv[0], looked up on PATH, with the arguments as they are: no shell sees them.
// NotFound when no such program is on PATH; Failed (with the reason in error) otherwise.
StartResult startPipedProcess(const std::vector<std::string>& argv,
                              std::unique_ptr<PipedProcess>& process, std::string& error);
