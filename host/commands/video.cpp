// qorix-host video: the frames encoded by ffmpeg into a file.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/commands/output_guards.h"
#include "host/commands/reading_plan.h"
#include "host/commands/run_report.h"
#include "host/commands/shared_options.h"
#include "host/commands/video_defaults.h"
#include "host/core/errors.h"
#include "host/core/file_look.h"
#include "host/core/output_file.h"
#include "host/core/plugin_host.h"
#include "host/core/report.h"
#include "host/core/text_output.h"
#include "host/core/video_check.h"
#include "host/system/file_system.h"
#include "host/system/processes.h"
#include "host/system/system.h"

namespace {

struct VideoOptions {
    std::string file;
    std::string output;
    ReadingOptions reading;
    std::string ffmpeg;                      // --ffmpeg; empty: ffmpeg on PATH
    bool noFfmpegDefaults = false;           // --no-ffmpeg-defaults
    bool overwrite = false;                  // -y, --overwrite
    std::vector<std::string> ffmpegOptions;  // after "--", after the defaults for OUT
};

// The name of an option of ffmpeg's without its dash, and without the slash of ffmpeg's
// "-/filter FILE" (the value read from a file).
std::string ffmpegOptionName(const std::string& word)
{
    if (word.size() < 2 || word[0] != '-') return {};
    return word.substr(word[1] == '/' ? 2 : 1);
}

bool startsWith(const std::string& text, const char* start)
{
    return text.compare(0, std::char_traits<char>::length(start), start) == 0;
}

// Whether words name a video encoder: -c:v, -vcodec, or -c and -codec for every stream.
bool namesVideoEncoder(const std::vector<std::string>& words)
{
    for (const std::string& word : words) {
        const std::string name = ffmpegOptionName(word);
        if (name == "c" || name == "codec" || name == "vcodec" || startsWith(name, "c:v") ||
            startsWith(name, "codec:v"))
            return true;
    }
    return false;
}

// Whether words give a video filter, which a default one would then stand beside.
bool givesVideoFilter(const std::vector<std::string>& words)
{
    for (const std::string& word : words) {
        const std::string name = ffmpegOptionName(word);
        if (name == "vf" || name == "lavfi" || name == "filter_complex" ||
            name == "filter_complex_script" || name == "filter" || name == "filter_script" ||
            startsWith(name, "filter:v") || startsWith(name, "filter_script:v"))
            return true;
    }
    return false;
}

// ffmpeg's output options for OUT's container: what plays where users expect such a file to
// play, followed by the options after "--", so that ffmpeg's rule that the last of an option
// wins lets a user change one thing. An encoder of the user's own takes the default encoder's
// place with the settings that belong to it; a filter of the user's own takes the padding's.
// Odd frame sizes are padded for yuv420p, which halves the chroma and so needs even ones; note
// says so.
std::vector<std::string> outputOptions(const VideoOptions& options, const OpenSeries& series,
                                       std::string& note)
{
    const std::vector<std::string>& given = options.ffmpegOptions;
    if (options.noFfmpegDefaults) return given;
    const VideoDefaults* defaults = videoDefaultsFor(asciiLowerCase(extensionOf(options.output)));
    std::vector<std::string> encoder;
    std::vector<std::string> format;
    if (defaults != nullptr) {
        for (const char* word : defaults->encoder)
            if (word != nullptr) encoder.push_back(word);
        for (const char* word : defaults->format)
            if (word != nullptr) format.push_back(word);
    }
    const bool evenSizes = defaults != nullptr && defaults->evenSizes;
    std::vector<std::string> chosen;
    if (!namesVideoEncoder(given)) chosen = encoder;
    chosen.insert(chosen.end(), format.begin(), format.end());
    const std::uint32_t width = series.width() + series.width() % 2;
    const std::uint32_t height = series.height() + series.height() % 2;
    if (evenSizes && !givesVideoFilter(given) &&
        (width != series.width() || height != series.height())) {
        chosen.insert(chosen.end(),
                      {"-vf", "pad=" + std::to_string(width) + ":" + std::to_string(height)});
        note = "qorix-host: frames of " + std::to_string(series.width()) + "x" +
               std::to_string(series.height()) + " padded with black to " + std::to_string(width) +
               "x" + std::to_string(height) + ", as " + defaults->name + " needs even sizes";
    }
    chosen.insert(chosen.end(), given.begin(), given.end());
    return chosen;
}

// The ffmpeg to run: --ffmpeg's, or the one on PATH.
std::string ffmpegProgram(const VideoOptions& options)
{
    return options.ffmpeg.empty() ? "ffmpeg" : options.ffmpeg;
}

// The ffprobes that may read OUT back, in turn: the one beside --ffmpeg's, then the one on PATH;
// or only the one on PATH.
std::vector<std::string> ffprobePrograms(const VideoOptions& options)
{
    if (options.ffmpeg.empty()) return {"ffprobe"};
    const std::string beside = ffprobeBeside(options.ffmpeg);
    if (beside == "ffprobe") return {beside};
    return {beside, "ffprobe"};
}

// "ffprobe on PATH", "ffprobe-6 nor ffprobe on PATH", "ffprobe beside /usr/local/bin/ffmpeg
// (/usr/local/bin/ffprobe) nor on PATH": where the ffprobe that was not found was looked for.
std::string whereFfprobeWasLooked(const VideoOptions& options)
{
    const std::vector<std::string> programs = ffprobePrograms(options);
    if (programs.size() == 1) return programs[0] + " on PATH";
    if (fileNameStart(programs[0]) == 0) return programs[0] + " nor " + programs[1] + " on PATH";
    return "ffprobe beside " + options.ffmpeg + " (" + programs[0] + ") nor on PATH";
}

// ffmpeg chooses OUT's container by its extension, or by -f after --; with neither it stops
// only once it is running, naming the temporary file. Refused before anything runs instead.
// Which extensions ffmpeg knows is ffmpeg's to say, so only a name without one is refused.
void settleVideo(VideoOptions& options, CLI::App& /*command*/)
{
    // A folder given as OUT is said to be one when the output is made.
    if (extensionOf(options.output).size() > 1 || pathKind(options.output) == PathKind::Directory)
        return;
    for (const std::string& word : options.ffmpegOptions)
        if (ffmpegOptionName(word) == "f") return;
    throw UsageError("the container of " + options.output +
                     " cannot be told from its name, which has no extension: name it with one, "
                     "such as .mkv (lossless), .mp4, .mov or .webm, or give the container as "
                     "-- -f FORMAT (-- -f matroska)");
}

// ffmpeg writes an image sequence for a name with a frame number pattern (out%04d.png), which it
// would fill in within the temporary name: refused before anything is made.
void refuseImageSequenceOutput(const VideoOptions& options, const OpenSeries& series)
{
    if (!numberPatternIn(options.output.substr(fileNameStart(options.output))).found()) return;
    throw HostError(options.output +
                    " names a sequence of images, which video does not make; raw makes one "
                    "through ffmpeg: qorix-host raw " +
                    options.file + " | ffmpeg -f rawvideo -pix_fmt bgr24 -video_size " +
                    std::to_string(series.width()) + "x" + std::to_string(series.height()) +
                    " -framerate " + options.reading.fps + " -i - " + options.output);
}

// What ffmpeg said while it ran, on standard error, where it would have said it itself.
void showFfmpegLines(const FfmpegListener& listener)
{
    for (const std::string& line : listener.lines()) printErrorLine(line);
}

// Why the video ffmpeg has finished with status 0 is not known to be whole, or "" when it is: no
// error line of ffmpeg's, its report of the end, every frame it was given (when the host chose
// the options, which keep one frame out for each in), and as many read back by ffprobe, which
// readBack then holds. A file under OUT from the start is not replaced by one nobody read back
// unless -y says so: HostError says it was kept.
std::string incompleteVideo(const FfmpegListener& listener, const TemporaryOutput& output,
                            const VideoOptions& options, std::int64_t frames, ReadBack& readBack)
{
    if (const std::string failure = listener.failure(); !failure.empty()) return failure;
    if (!listener.errors().empty())
        return "ffmpeg exited with status 0 but reported " +
               countOf(static_cast<std::int64_t>(listener.errors().size()), "error", "errors") +
               " (" + listener.errors().front() + ")";
    const std::int64_t written = listener.framesAtEnd();
    if (written < 0) return "ffmpeg exited with status 0 but never reported the end of its output";
    if (options.ffmpegOptions.empty() && written != frames)
        return "ffmpeg wrote " + std::to_string(written) + " of the " +
               countOf(frames, "frame", "frames") + " it was given";
    if (output.writesThrough()) return {};
    std::uint64_t bytes = 0;
    fileSize(output.temporaryPath(), bytes);
    try {
        for (const std::string& ffprobe : ffprobePrograms(options)) {
            readBack =
                ::readBack(ffprobe, output.temporaryPath(), readBackTimeLimit(written, bytes));
            if (readBack.found) break;
        }
    } catch (const HostError& error) {
        return error.what();
    }
    if (!readBack.found) {
        if (output.replacesAFile() && !options.overwrite)
            throw HostError("no " + whereFfprobeWasLooked(options) +
                            " to read the new video back, so " + options.output +
                            " was kept; give -y (or --overwrite) to replace it with a video not "
                            "read back");
        printErrorLine("qorix-host: no " + whereFfprobeWasLooked(options) + ", so " +
                       options.output + " was not read back; ffmpeg reported " +
                       countOf(written, "frame", "frames") + " written");
        return {};
    }
    if (readBack.frames != written)
        return "ffprobe reads back " + countOf(readBack.frames, "frame", "frames") + " of the " +
               std::to_string(written) + " ffmpeg reported written";
    return {};
}

// What says that program, the ffmpeg to run, is not there.
HostError missingFfmpeg(const VideoOptions& options, const std::string& program)
{
    if (options.ffmpeg.empty())
        return HostError(std::string("ffmpeg is not installed (no ffmpeg on PATH); ") +
                         ffmpegInstallAdvice() + ", or name it with --ffmpeg PATH");
    return HostError("--ffmpeg " + program + ": no such program" +
                     (fileNameStart(program) == 0 ? " on PATH" : ""));
}

int runVideo(const VideoOptions& options, const Plugin& plugin)
{
    cleanUpOnInterrupt();
    const OpenSeries series(plugin, options.file);
    const ReadingPlan plan = planReading(plugin, series, options.reading);
    const FrameRange range = chosenFrames(options.reading, *plan.frames, plan.past);
    refuseSeriesFileAsOutput(*plan.frames, options.output);
    refuseImageSequenceOutput(options, series);
    // Declared before the process, so ffmpeg has exited and closed the file before the
    // temporary file is removed on a failure.
    TemporaryOutput output(options.output);
    // Looked for once FILE and OUT are known to do, before anything is asked, said or run, so
    // that a missing ffmpeg is the one thing a user without it is told.
    const std::string program = ffmpegProgram(options);
    if (!programFound(program)) throw missingFfmpeg(options, program);
    allowReplacing(output, options.output, options.overwrite);

    std::vector<std::string> argv = {program, "-hide_banner"};
    const std::vector<std::string> reporting = ffmpegReportingOptions();
    argv.insert(argv.end(), reporting.begin(), reporting.end());
    argv.insert(argv.end(), {"-nostdin", "-f", "rawvideo", "-pix_fmt", "bgr24", "-video_size",
                             std::to_string(series.width()) + "x" + std::to_string(series.height()),
                             "-framerate", options.reading.fps, "-i", "pipe:0"});
    std::string paddingNote;
    const bool haveFfmpegOptions = !options.ffmpegOptions.empty();
    const std::vector<std::string> chosenOptions = outputOptions(options, series, paddingNote);
    if (!paddingNote.empty()) printErrorLine(paddingNote);
    // The size ffmpeg writes: the frames', or the even one the padding gives. A filter of the
    // user's may change it, and then it is not claimed.
    const std::uint32_t writtenWidth =
        paddingNote.empty() ? series.width() : series.width() + series.width() % 2;
    const std::uint32_t writtenHeight =
        paddingNote.empty() ? series.height() : series.height() + series.height() % 2;
    argv.insert(argv.end(), chosenOptions.begin(), chosenOptions.end());
    // "file:" keeps ffmpeg from reading a protocol name into a path that contains a colon.
    argv.insert(argv.end(), {"-y", "file:" + output.temporaryPath()});
    // The whole line, as it runs, so a user sees which defaults came with it.
    printErrorLine("qorix-host: running " + shownCommandLine(argv));

    std::unique_ptr<PipedProcess> ffmpeg;
    std::string error;
    switch (startPipedProcess(argv, ffmpeg, error, Captured::StandardError)) {
    case StartResult::Started: break;
    case StartResult::NotFound: throw missingFfmpeg(options, program);
    case StartResult::Failed: throw HostError("cannot start " + program + ": " + error);
    }
    FfmpegListener listener(*ffmpeg);
    const std::string notWritten = "; " + options.output + " was not written";

    bool stoppedReading = false;
    std::int64_t stoppedAt = 0;
    FramesRead read;
    reportPlan(series, plan, options.reading, range);
    try {
        read = readWithProgress(
            *plan.frames, range, readingThreads(options.reading, series), 1,
            options.reading.badFrames,
            [&](std::int64_t frameIndex, const std::uint8_t* bgr) {
                if (!ffmpeg->write(bgr, series.frameBytes())) {
                    stoppedReading = true;
                    stoppedAt = frameIndex;
                    throw HostError("ffmpeg stopped reading");
                }
            },
            true, false, refitFor(plugin, series, options.reading.fit));
    } catch (const HostError&) {
        const int status = ffmpeg->finish();
        listener.wait();
        showFfmpegLines(listener);
        if (!stoppedReading) throw;
        waitForInterruptBehindChild();
        throw HostError("ffmpeg stopped reading at frame " + std::to_string(stoppedAt) +
                        " and exited with status " + std::to_string(status) + notWritten);
    }
    const int status = ffmpeg->finish();
    listener.wait();
    showFfmpegLines(listener);
    if (status != 0) {
        waitForInterruptBehindChild();
        throw HostError("ffmpeg failed with exit status " + std::to_string(status) + notWritten);
    }
    ReadBack readBack;
    if (const std::string why = incompleteVideo(listener, output, options, range.count(), readBack);
        !why.empty())
        throw HostError(why + notWritten);
    output.commit(options.overwrite);
    const std::string size = std::to_string(writtenWidth) + "x" + std::to_string(writtenHeight);
    const std::string given =
        countOf(range.count(), "frame", "frames") + " of " + std::to_string(series.width()) + "x" +
        std::to_string(series.height()) + " at " + options.reading.fps + " frames/s";
    // The options after -- may change the frames and their rate (-r, filters): then what is
    // said is what ffprobe reads back, or nothing when it was not read back.
    std::string wrote = "wrote " + options.output;
    if (!haveFfmpegOptions)
        wrote += ": " + countOf(range.count(), "frame", "frames") + " of " + size + " at " +
                 options.reading.fps + " frames/s";
    else if (readBack.found)
        wrote += ": " + countOf(readBack.frames, "frame", "frames") +
                 (readBack.rate.empty() ? "" : " at " + readBack.rate + " frames/s") +
                 " as ffprobe reads it back (from " + given + ")";
    else
        wrote += " from " + given +
                 "; it was not read back, so what the options after -- made of them is not known";
    const int outcome = reportRunEnd(series, read, options.reading.badFrames);
    sayWritten(output, wrote);
    return outcome;
}

// An option of ffmpeg's, such as -crf or -c:v: one dash, then a letter.
bool looksLikeFfmpegOption(const std::string& word)
{
    return word.size() >= 2 && word[0] == '-' &&
           ((word[1] >= 'a' && word[1] <= 'z') || (word[1] >= 'A' && word[1] <= 'Z'));
}

// ffmpeg's options before "--" are ffmpeg's, never a misspelt option of the host's.
std::string videoStrayWordHint(const StrayWord& stray)
{
    if (stray.option && looksLikeFfmpegOption(stray.word))
        return "unknown option " + stray.word +
               "; ffmpeg's options go after --, as in qorix-host video FILE OUT -- " + stray.word +
               " ...";
    return seriesPatternHint(stray);
}

}  // namespace

std::string videoDefaultsWords()
{
    std::string words;
    for (const VideoDefaults& defaults : kVideoDefaults) {
        words += (words.empty() ? "" : ", ") + std::string(defaults.name) + " for " +
                 defaults.extensions[0];
        if (defaults.extensions[1] != nullptr)
            words += std::string(" and ") + defaults.extensions[1];
        if (defaults.note != nullptr) words += std::string(" (") + defaults.note + ")";
    }
    return words;
}

const VideoDefaults* videoDefaultsFor(const std::string& extension)
{
    for (const VideoDefaults& defaults : kVideoDefaults)
        for (const char* known : defaults.extensions)
            if (known != nullptr && extension == known) return &defaults;
    return nullptr;
}

void addVideoCommand(HostCommandLine& line)
{
    auto [command, options] = line.declare<VideoOptions>(
        {"video", "video FILE OUT [OPTIONS] [-- FFMPEG-OUTPUT-OPTIONS...]",
         "the frames encoded by ffmpeg into OUT, by default " + videoDefaultsWords() +
             "; options after -- come after the defaults; the ffmpeg line is shown",
         "Has ffmpeg (on PATH, or --ffmpeg PATH) encode the frames into OUT, written under a\n"
         "temporary name beside it and renamed when complete; the ffmpeg command line that runs\n"
         "is shown on standard error. The defaults: FFV1 for .mkv (lossless for the 8-bit BGR\n"
         "frames the plug-in delivers), H.264 in yuv420p for .mp4 and .mov (odd sizes padded\n"
         "to even), VP9 in yuv420p for .webm; OUT needs an extension, or -- -f FORMAT, for\n"
         "ffmpeg to choose its container. Options after -- are ffmpeg's output options and\n"
         "come after the defaults, so the last of each wins: an encoder given (-c:v) leaves\n"
         "out the default one with its settings, a filter given (-vf, -filter_complex) leaves\n"
         "out the padding, and --no-ffmpeg-defaults leaves out every default. An existing OUT\n"
         "is kept unless -y is given or, on a terminal, the answer to the question is yes.\n"
         "The frames are the files of the series' name from FILE on, across gaps: a missing\n"
         "number is a frame that cannot be read. Frames that are replaced, clipped or padded,\n"
         "and what the plug-in's 8-bit BGR leaves out of them, are said on standard error. An\n"
         "interrupt (Ctrl-C) says that OUT was not written, and that an earlier OUT is kept.",
         "exit status: 0 done, the frames asked for whole (alpha dropped, 16-bit samples\n"
         "reduced and files outside the frames asked for are notes), 1 failed and OUT was not\n"
         "written, an earlier OUT kept (a frame that cannot be read, a missing number too,\n"
         "stops the run unless --bad-frames replaces it), 2 bad arguments, 3 OUT was written,\n"
         "but frames were replaced, clipped or padded, or delivered while the plug-in warned,\n"
         "each listed",
         videoStrayWordHint},
        runVideo, settleVideo);
    addFileArgument(*command, options.file);
    addOutputArgument(*command, "OUT", options.output);
    addFramesOption(*command, options.reading);
    addThreadsOption(*command, options.reading);
    addFpsOption(*command, options.reading);
    addBadFramesOption(*command, options.reading);
    addFitOption(*command, options.reading);
    command
        ->add_option("--ffmpeg", options.ffmpeg,
                     "the ffmpeg to run (default: ffmpeg on PATH); OUT is read back by the\n"
                     "ffprobe beside it")
        ->type_name("PATH")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Validator(
            [](std::string& path) { return path.empty() ? "--ffmpeg needs a path" : ""; }, ""));
    command
        ->add_flag("--no-ffmpeg-defaults", options.noFfmpegDefaults,
                   "no output options of the host's: only those after -- (ffmpeg's own\n"
                   "defaults for OUT)")
        ->disable_flag_override();
    addOverwriteOption(*command, options.overwrite);
    line.addAfterSeparator(*command, "FFMPEG-OUTPUT-OPTIONS", options.ffmpegOptions);
}
