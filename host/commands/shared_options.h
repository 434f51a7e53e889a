#pragma once

// The options and arguments several commands take, each declared with its validator and its
// help here alone: a command adds them to its subcommand, and every help that names one gives
// the words below.

#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "host/core/bad_frames.h"
#include "host/core/frame_reader.h"

// Frames chosen by the numbers in their files' names, both included.
struct NumberRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// How raw and video put a frame of another size than the stream's into the stream.
enum class FrameFit {
    Pad,    // as the plug-in delivers it: from the top left, clipped, black where it ends
    Scale,  // scaled to the stream's size with its aspect kept, centred, the rest black
};

// The options of the commands that read frames, as given.
struct ReadingOptions {
    std::optional<FrameRange> frames;    // --frames FIRST-LAST; all frames when both are absent
    std::optional<NumberRange> numbers;  // --numbers FIRST-LAST, which excludes --frames
    unsigned threads = 0;                // --threads; 0: defaultReadingThreads
    std::string fps = "24";              // --fps, checked to be a positive rate
    BadFrames badFrames = BadFrames::Stop;
    FrameFit fit = FrameFit::Pad;  // --fit
};

// The help of each shared option, as the commands that take it declare it; the program's
// overview lists the options the commands declare, so it gives the same words.
extern const char kFramesHelp[];
extern const char kNumbersHelp[];
extern const char kThreadsHelp[];
extern const char kBadFramesHelp[];
extern const char kFpsHelp[];
extern const char kFitHelp[];
extern const char kJsonHelp[];
extern const char kOverwriteHelp[];

// Declare FILE (which must not be empty), an output (likewise) and the options on command; each
// stores into target. addFramesOption declares --frames and --numbers, of which one may be given.
void addFileArgument(CLI::App& command, std::string& file);
void addOutputArgument(CLI::App& command, const std::string& name, std::string& output);
void addFramesOption(CLI::App& command, ReadingOptions& target);
void addThreadsOption(CLI::App& command, ReadingOptions& target);
void addFpsOption(CLI::App& command, ReadingOptions& target);
void addBadFramesOption(CLI::App& command, ReadingOptions& target);
void addFitOption(CLI::App& command, ReadingOptions& target);
void addJsonOption(CLI::App& command, bool& json);
// -y, --overwrite: an existing OUT may be replaced without a question.
void addOverwriteOption(CLI::App& command, bool& overwrite);

// A validator of whole numbers from min to max, named name in its refusal.
CLI::Validator wholeNumberValidator(const std::string& name, std::uint64_t min, std::uint64_t max);
