#pragma once

// The command line of qorix-host: which subcommand, on which file, with which options.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "errors.h"
#include "frame_reader.h"

// The line that follows a usage error's message: the short usage and where to read more.
std::string usageHint(const UsageError& error);

enum class Command { Help, Version, Info, Raw, Video, Frame, Bench, Check };

struct HostArguments {
    Command command = Command::Help;
    std::string helpTopic;                   // Help: the command whose help was asked for, or empty
    std::string pluginPath;                  // empty: the qorix.vfp beside the host
    std::string file;                        // the series' file to open
    std::string output;                      // video's OUT and frame's OUT.png
    std::int64_t frameIndex = 0;             // frame's INDEX
    std::optional<FrameRange> frames;        // --frames FIRST-LAST; all frames when absent
    unsigned threads = 0;                    // --threads; without it, defaultReadingThreads
    bool threadsGiven = false;               // whether --threads was on the command line
    std::string fps = "24";                  // --fps, checked to be a positive rational
    unsigned repeat = 1;                     // bench's --repeat
    bool json = false;                       // info's and check's --json
    BadFrames badFrames = BadFrames::Stop;   // raw's and video's --bad-frames
    std::vector<std::string> ffmpegOptions;  // after "--"
    bool haveFfmpegOptions = false;
};

// Parses argv[1..argc-1]. Options may stand anywhere before "--", the command's own ones before
// the command too. Throws UsageError for anything it does not accept, an unknown option as
// unknown wherever it stands. threads stays 0 when no --threads was given.
HostArguments parseHostArguments(int argc, const char* const* argv);

// The usage text, ending in a newline.
const char* hostUsage();

// The help of the command called name: its usage line and what it does; the usage text for a
// name that is no command.
std::string commandHelp(const std::string& name);

// "qorix-host VERSION" and a newline, the version being the project's.
std::string hostVersionLine();
