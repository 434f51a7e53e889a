#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/system/file_system.h"
#include "host_program_test.h"
#include "message_capture.h"
#include "plugin_loader.h"
#include "png_writer.h"
#include "reference_decoder.h"
#include "run_program.h"
#include "series_maker.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kAllFrames = -1;

std::string text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The key=value lines a program printed, as a map.
std::map<std::string, std::string> keyValues(const std::string& output)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            const auto equals = word.find('=');
            if (equals != std::string::npos)
                values[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    return values;
}

// What video said on standard error without the line that shows the ffmpeg command it runs,
// which is there once, or at most once when not required (ffmpeg may not have been started).
std::string withoutFfmpegLine(const std::string& err, bool required = true)
{
    constexpr char kShown[] = "qorix-host: running ";
    const std::size_t at = err.find(kShown);
    if (required) {
        EXPECT_NE(at, std::string::npos) << err;
    }
    if (at == std::string::npos) return err;
    const std::size_t end = err.find('\n', at);
    std::string rest =
        err.substr(0, at) + err.substr(end == std::string::npos ? err.size() : end + 1);
    EXPECT_EQ(rest.find(kShown), std::string::npos) << err;
    return rest;
}

// Cuts the PNG file at path to half its size. Returns what the host should see in it: where it
// ends now, and where the chunk it ends in runs to, from the whole file's chunks.
std::string cutInHalf(const std::string& path)
{
    const std::vector<std::uint8_t> whole = readFileBytes(path);
    const std::size_t end = whole.size() / 2;
    std::size_t offset = 8;
    for (const PngChunk& chunk : splitChunks(whole)) {
        const std::size_t chunkEnd = offset + 12 + chunk.data.size();
        if (chunkEnd > end) {
            fs::resize_file(path, end);
            return "it is cut short: it ends at byte " + std::to_string(end) + ", inside its " +
                   chunk.type + " chunk, which runs to byte " + std::to_string(chunkEnd);
        }
        offset = chunkEnd;
    }
    ADD_FAILURE() << path << " ends before its middle";
    return {};
}

// Drives the built qorix-host as a user would (HostProgramTest), and compares what comes out
// with the independent decoder.
class HostCli : public HostProgramTest {
protected:
    // What the frames first..last should deliver, by the independent decoder, concatenated.
    std::vector<std::uint8_t> reference(const std::vector<std::string>& files, std::int64_t first,
                                        std::int64_t last)
    {
        if (last == kAllFrames) last = static_cast<std::int64_t>(files.size()) - 1;
        std::vector<std::uint8_t> bytes;
        for (std::int64_t frameIndex = first; frameIndex <= last; ++frameIndex) {
            ReferenceFrame frame;
            std::string error;
            const auto& file = files.at(static_cast<std::size_t>(frameIndex));
            EXPECT_TRUE(decodeReference(file, frame, error)) << file << ": " << error;
            bytes.insert(bytes.end(), frame.bgr.begin(), frame.bgr.end());
        }
        return bytes;
    }
};

struct RawCase {
    const char* name;
    SeriesVariant variant;
    std::uint32_t frames, width, height;
    const char* threads;
    std::int64_t first, last;  // --frames, or kAllFrames for last without the option
    const char* reduced;       // what the plug-in's 8-bit BGR leaves out, said; nullptr: nothing
};

// Odd widths give rows that are no multiple of four bytes; more threads than frames, one frame
// and a range inside the series check the reorder window's edges. The sample palettes carry
// transparency (tRNS), which the plug-in drops as it drops an alpha channel.
constexpr RawCase kRawCases[] = {
    {"Rgb8Sequential", SeriesVariant::Rgb8, 6, 33, 17, "1", 0, kAllFrames, nullptr},
    {"Rgb8FourThreads", SeriesVariant::Rgb8, 9, 33, 17, "4", 0, kAllFrames, nullptr},
    {"Rgba8", SeriesVariant::Rgba8, 5, 20, 11, "3", 0, kAllFrames, "alpha dropped"},
    {"Rgb16", SeriesVariant::Rgb16, 5, 19, 8, "2", 0, kAllFrames, "16-bit samples cut to 8 bits"},
    {"Palette", SeriesVariant::Palette, 5, 31, 9, "4", 0, kAllFrames, "alpha dropped"},
    {"RangeInside", SeriesVariant::Rgb8, 10, 16, 16, "4", 3, 7, nullptr},
    {"LastFrameOnly", SeriesVariant::Rgb8, 4, 16, 16, "2", 3, 3, nullptr},
    {"OneFrameSeries", SeriesVariant::Rgb8, 1, 8, 8, "4", 0, kAllFrames, nullptr},
    {"MoreThreadsThanFrames", SeriesVariant::Rgb8, 3, 8, 8, "16", 0, kAllFrames, nullptr},
};

// gtest names the case instead of dumping its bytes.
void PrintTo(const RawCase& c, std::ostream* os)
{
    *os << c.name;
}

class RawOutput : public HostCli, public testing::WithParamInterface<RawCase> {};

TEST_P(RawOutput, BytesEqualTheReferenceDecoder)
{
    const RawCase& c = GetParam();
    const auto files = makeFrames("take_", c.variant, c.frames, c.width, c.height);
    std::vector<std::string> arguments = {"raw", files[0], "--threads", c.threads};
    if (c.last != kAllFrames) {
        arguments.push_back("--frames");
        arguments.push_back(std::to_string(c.first) + "-" + std::to_string(c.last));
    }
    const ProgramResult result = host(arguments);
    ASSERT_TRUE(result.started) << result.startError;
    // The frames are what a host receives all the same; a reduction is a note, said once before
    // the frames, and the frames asked for are whole.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, reference(files, c.first, c.last));
    // Standard error is no terminal here: the options line and no progress line.
    std::string err = "-f rawvideo -pix_fmt bgr24 -video_size " + std::to_string(c.width) + "x" +
                      std::to_string(c.height) + " -framerate 24\n";
    if (c.reduced != nullptr)
        err += std::string("qorix-host: the plug-in delivers 8-bit BGR, so what take_0001.png "
                           "holds beyond that is lost: ") +
               c.reduced + "\n";
    EXPECT_EQ(result.err, err);
}

INSTANTIATE_TEST_SUITE_P(Series, RawOutput, testing::ValuesIn(kRawCases),
                         [](const testing::TestParamInfo<RawCase>& info) {
                             return info.param.name;
                         });

TEST_F(HostCli, ThreadCountsGiveIdenticalBytes)
{
    const auto files = makeFrames("many_", SeriesVariant::Rgb8, 24, 40, 30);
    const ProgramResult sequential = host({"raw", files[0], "--threads", "1"});
    ASSERT_EQ(sequential.exitCode, 0) << sequential.err;
    ASSERT_EQ(sequential.out.size(), std::size_t{24} * 40 * 30 * 3);
    for (const char* threads : {"2", "4", "7", "24"}) {
        SCOPED_TRACE(threads);
        const ProgramResult parallel = host({"raw", files[0], "--threads", threads});
        ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
        EXPECT_EQ(parallel.out, sequential.out);
    }
}

TEST_F(HostCli, InfoShowsThePluginAndTheSeries)
{
    const auto files = makeFrames("info_", SeriesVariant::Palette, 7, 23, 12);
    LoadedPlugin plugin(builtPluginPath());
    ASSERT_TRUE(plugin.loaded()) << plugin.error();
    PluginInfo info{};
    info.size = sizeof(PluginInfo);
    ASSERT_EQ(plugin.getPluginInfo(&info), S_OK);

    // The default plug-in beside the host, and the same one named with --plugin.
    const std::vector<std::string> commandLines[] = {
        {"info", files[2]},
        {"info", files[2], "--plugin", builtPluginPath()},
        {"--plugin", builtPluginPath(), "info", files[2]},
        {"info", "--plugin=" + builtPluginPath(), files[2]},
    };
    for (const auto& arguments : commandLines) {
        SCOPED_TRACE(arguments.size() > 2 ? arguments[0] + " " + arguments[1] : "default plug-in");
        const ProgramResult result = host(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string shown = text(result.out);
        EXPECT_NE(shown.find(std::string("plug-in:        ") + info.description + "\n"),
                  std::string::npos)
            << shown;
        EXPECT_NE(shown.find(std::string("file filter:    ") + info.fileFilter + "\n"),
                  std::string::npos)
            << shown;
        // Opened at the third file, the series has five frames left.
        EXPECT_NE(shown.find("frames:         5\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("width:          23\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("height:         12\n"), std::string::npos) << shown;
        EXPECT_NE(shown.find("bits per pixel: 24\n"), std::string::npos) << shown;
    }
}

TEST_F(HostCli, ProgressLineOnlyOnATerminal)
{
    const auto files = makeFrames("progress_", SeriesVariant::Rgb8, 12, 16, 8);
    ProgramRun run;
    run.argv = {QORIX_HOST_PATH, "bench", files[0], "--threads", "2", "--repeat", "2"};
    const ProgramResult onTerminal = runProgramOnTerminal(run, captureDir_);
    if (!onTerminal.started) GTEST_SKIP() << "no terminal: " << onTerminal.startError;
    ASSERT_FALSE(onTerminal.timedOut);
    ASSERT_EQ(onTerminal.exitCode, 0) << onTerminal.err;
    // One line over both rounds, redrawn in place, ending at the total.
    EXPECT_NE(onTerminal.err.find("\rframe 24 of 24 "), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find(" frames/s "), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find(" left"), std::string::npos) << onTerminal.err;
    EXPECT_EQ(onTerminal.err.find("of 12"), std::string::npos) << onTerminal.err;
    EXPECT_EQ(keyValues(text(onTerminal.out))["frames"], "24");

    const ProgramResult offTerminal = host({"bench", files[0], "--threads", "2", "--repeat", "2"});
    ASSERT_EQ(offTerminal.exitCode, 0) << offTerminal.err;
    EXPECT_EQ(offTerminal.err, "");
}

TEST_F(HostCli, VersionIsTheProjectVersion)
{
    const ProgramResult result = host({"--version"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(lines(result.out), std::string("qorix-host ") + QORIX_PROJECT_VERSION + "\n");
}

// What --help prints, through the programs themselves, is the text on file; the host's other
// help texts are compared in process (command_line_test).
TEST_F(HostCli, HelpIsTheTextOnFile)
{
    struct HelpCase {
        std::vector<std::string> argv;
        const char* file;
    };
    const HelpCase cases[] = {{{QORIX_HOST_PATH, "--help"}, "qorix-host.txt"},
                              {{QORIX_HOST_PATH, "check", "--help"}, "check.txt"},
                              {{QORIX_MAKE_SERIES_PATH, "--help"}, "qorix-make-series.txt"}};
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramResult help = program(c.argv);
        ASSERT_EQ(help.exitCode, 0) << help.err;
        std::ifstream in(std::string(QORIX_HELP_DIR) + "/" + c.file, std::ios::binary);
        ASSERT_TRUE(in) << c.file;
        EXPECT_EQ(lines(help.out), std::string(std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>()));
    }
}

// Every example in the guides that pipes raw into ffmpeg for an .mp4 or .mov asks for yuv420p:
// ffmpeg's own choice for H.264 from bgr24 is yuv444p, which browsers and players refuse.
TEST_F(HostCli, GuidesRawExamplesMakeVideoThatPlays)
{
    int examples = 0;
    for (const char* guide : {"README.md", "docs/qorix-host.md", "packaging/README-Windows.txt"}) {
        std::ifstream in(std::string(QORIX_SOURCE_DIR) + "/" + guide, std::ios::binary);
        ASSERT_TRUE(in) << guide;
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::size_t pipe = line.find("| ffmpeg ");
            if (pipe == std::string::npos) continue;
            const std::size_t input = line.find(" -i - ", pipe);
            if (input == std::string::npos) continue;
            const std::size_t output = line.find_first_of(".", line.find_last_of(" ") + 1);
            const std::string extension = output == std::string::npos ? "" : line.substr(output);
            if (extension.rfind(".mp4", 0) != 0 && extension.rfind(".mov", 0) != 0) continue;
            ++examples;
            EXPECT_NE(line.find(" -pix_fmt yuv420p ", input), std::string::npos)
                << guide << ":" << number << ": " << line;
        }
    }
    EXPECT_GE(examples, 2);
}

// A reader that has read what it wants and closes the pipe, as `head -c` or a player closed
// early: the host stops at once and quietly, as a pipe's producer does by SIGPIPE. The frames
// are far more than the pipe holds, so the host is still writing when it is closed.
TEST_F(HostCli, RawEndsAsByBrokenPipeWhenTheReaderGoes)
{
    const auto files = makeFrames("gone_", SeriesVariant::Rgb8, 30, 256, 192);
    const std::size_t frameBytes = std::size_t{256} * 192 * 3;
    const auto firstFrame = reference(files, 0, 0);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        ProgramRun run;
        run.argv = {QORIX_HOST_PATH, "raw", files[0], "--threads", threads};
        const ProgramResult result = runProgramClosingOutput(run, captureDir_, frameBytes);
        ASSERT_TRUE(result.started) << result.startError;
        ASSERT_FALSE(result.timedOut);
        // 128 + SIGPIPE; where there are signals, by the signal itself.
        EXPECT_EQ(result.shellStatus(), 141) << result.err;
        EXPECT_EQ(result.signal != 0, programsEndBySignals()) << result.signal;
        EXPECT_EQ(result.err, "-f rawvideo -pix_fmt bgr24 -video_size 256x192 -framerate 24\n");
        ASSERT_GE(result.out.size(), firstFrame.size());
        EXPECT_TRUE(std::equal(firstFrame.begin(), firstFrame.end(), result.out.begin()));
    }
}

// Any other failure to write is an error: a device that is always full.
TEST_F(HostCli, RawReportsAFullDevice)
{
    if (!fs::exists(QORIX_FULL_DEVICE)) GTEST_SKIP() << "no " << QORIX_FULL_DEVICE << " here";
    const auto files = makeFrames("full_", SeriesVariant::Rgb8, 4, 16, 16);
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        ProgramRun run;
        run.argv = {QORIX_HOST_PATH, "raw", files[0], "--threads", threads};
        run.standardOutput = QORIX_FULL_DEVICE;
        const ProgramResult result = runProgram(run, captureDir_);
        ASSERT_TRUE(result.started) << result.startError;
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("qorix-host: cannot write frame 0 to standard output: "),
                  std::string::npos)
            << result.err;
    }
}

// A signal that ends the host while ffmpeg writes the video (SIGINT, SIGTERM, a closed
// terminal's SIGHUP 1, SIGQUIT 3, SIGUSR1 10 and SIGUSR2 12, SIGALRM 14, a file size limit's
// SIGXFSZ 25): the host ends
// ffmpeg, removes the temporary file and ends by the signal. A stand-in for ffmpeg on PATH makes
// the file ffmpeg would, names it on standard output and then only sleeps, so the host is held up
// until the signal comes. A stand-in left running would hold the output pipe open and the run to
// its time limit. The host says that OUT was not written, and that an earlier OUT is kept.
TEST_F(HostCli, InterruptRemovesTheTemporaryOutput)
{
    if (!programsEndBySignals())
        GTEST_SKIP()
            << "no signals here, and a console control event cannot be sent to one program";
    const fs::path standIns = scratch_.path() / "stand-ins";
    fs::create_directories(standIns);
    std::ofstream(standIns / "ffmpeg") << "#!/bin/sh\n"
                                          "set -e\n"
                                          "for last in \"$@\"; do :; done\n"
                                          ": > \"${last#file:}\"\n"
                                          "echo \"${last#file:}\"\n"
                                          "exec sleep 300\n";
    fs::permissions(standIns / "ffmpeg", fs::perms::owner_all);
    const auto files = makeFrames("stopped_", SeriesVariant::Rgb8, 6, 64, 48);
    const char* path = std::getenv("PATH");
    struct InterruptCase {
        int signal;
        int shellStatus;
        bool earlierOut;  // a clip.mkv of the user's there from the start
    };
    // Numbered as Linux numbers them: the Win32 build never runs this far.
    constexpr InterruptCase kInterrupts[] = {
        {SIGINT, 130, false}, {SIGTERM, 143, false}, {1, 129, false},
        {3, 131, false},      {10, 138, false},      {12, 140, false},
        {14, 142, false},     {25, 153, false},      {SIGINT, 130, true},
    };
    for (const InterruptCase& c : kInterrupts) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.earlierOut ? " over an earlier OUT" : ""));
        if (c.earlierOut) std::ofstream(out("clip.mkv")) << "the user's own";
        ProgramRun run;
        run.argv = {QORIX_HOST_PATH, "video", files[0], out("clip.mkv"), "--threads", "2"};
        if (c.earlierOut) run.argv.push_back("-y");
        run.path = standIns.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        const ProgramResult result = runProgramSignalled(run, captureDir_, 1, c.signal);
        ASSERT_TRUE(result.started) << result.startError;
        ASSERT_FALSE(result.timedOut) << "the stand-in for ffmpeg was left running";
        EXPECT_EQ(result.signal, c.signal) << result.err;
        EXPECT_EQ(result.shellStatus(), c.shellStatus);
        EXPECT_NE(text(result.out).find((outDir_ / ".clip.qorix-").string()), std::string::npos)
            << "the stand-in made no temporary file: " << text(result.out) << result.err;
        EXPECT_EQ(withoutFfmpegLine(result.err),
                  "qorix-host: interrupted; " + out("clip.mkv") + " not written" +
                      (c.earlierOut ? " (the earlier " + out("clip.mkv") + " is kept)" : "") +
                      "\n");
        if (c.earlierOut) {
            EXPECT_EQ(outputNames(), std::vector<std::string>{"clip.mkv"});
            EXPECT_EQ(text(readFileBytes(out("clip.mkv"))), "the user's own");
        } else {
            EXPECT_TRUE(outputNames().empty()) << outputNames().front();
        }
    }
}

// Options after -- that change the rate: the wrote line says the frames and rate ffprobe reads
// back from OUT, not those the host gave ffmpeg.
TEST_F(HostCli, WroteLineSaysWhatFfprobeReadsBack)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const auto files = makeFrames("rate_", SeriesVariant::Rgb8, 30, 16, 12);
    const std::string video = out("rate.mkv");
    const ProgramResult result = host({"video", files[0], video, "--", "-r", "6"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const ProgramResult probe =
        program({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                 "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", video});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    std::string packets = text(probe.out);
    while (!packets.empty() && (packets.back() == '\n' || packets.back() == '\r'))
        packets.pop_back();
    EXPECT_NE(packets, "30");
    EXPECT_EQ(lines(result.out), "wrote " + video + ": " + packets +
                                     " frames at 6 frames/s as ffprobe reads it back (from 30 "
                                     "frames of 16x12 at 24 frames/s)\n");
}

struct FrameCase {
    const char* name;
    SeriesVariant variant;
    const char* index;
    bool reduced;  // the plug-in's 8-bit BGR leaves out what the file holds: a note
};

constexpr FrameCase kFrameCases[] = {
    {"FirstRgb8", SeriesVariant::Rgb8, "0", false},
    {"MiddleRgb16", SeriesVariant::Rgb16, "3", true},
    {"LastPalette", SeriesVariant::Palette, "5", true},
    {"LastRgba8", SeriesVariant::Rgba8, "5", true},
};

void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameOutput : public HostCli, public testing::WithParamInterface<FrameCase> {};

TEST_P(FrameOutput, WritesThePngOfTheDeliveredFrame)
{
    const FrameCase& c = GetParam();
    const auto files = makeFrames("still_", c.variant, 6, 29, 13);
    const ProgramResult result = host({"frame", files[0], c.index, out("still.png")});
    // What the plug-in's 8-bit BGR leaves out is said once, as raw says it: a note, and the
    // frame is whole, with raw's exit status.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string frameFile = fs::path(files[std::stoul(c.index)]).filename().string();
    const std::string note = "qorix-host: the plug-in delivers 8-bit BGR, so what " + frameFile +
                             " holds beyond that is lost: ";
    if (!c.reduced)
        EXPECT_EQ(result.err, "");
    else
        EXPECT_EQ(result.err.find(note), 0u) << result.err;
    EXPECT_LE(timesSaid(result.err, note), 1u) << result.err;
    ReferenceFrame written;
    std::string error;
    ASSERT_TRUE(decodeReference(out("still.png"), written, error)) << error;
    EXPECT_EQ(written.colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(written.bitDepth, 8);
    EXPECT_EQ(written.width, 29u);
    EXPECT_EQ(written.height, 13u);
    const std::int64_t frameIndex = std::stoll(c.index);
    EXPECT_EQ(written.bgr, reference(files, frameIndex, frameIndex));
    // The delivered frame equals what readData gives the host, byte for byte.
    const ProgramResult raw =
        host({"raw", files[0], "--frames", std::string(c.index) + "-" + c.index});
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(written.bgr, raw.out);
    EXPECT_EQ(outputNames(), std::vector<std::string>{"still.png"});
    // What was written is said on standard output, as video's wrote line is.
    EXPECT_EQ(lines(result.out), "wrote " + out("still.png") + ": frame " + c.index +
                                     " (still_000" + std::to_string(frameIndex + 1) +
                                     ".png) of 29x13\n");
}

// --number N finds the file numbered N past a gap, read from the series the plug-in opens at
// it, as raw and video read on across gaps; a number no file has is still refused.
TEST_F(HostCli, FrameByNumberPastAGap)
{
    const auto files = makeFrames("gap_", SeriesVariant::Rgb8, 12, 12, 10);
    fs::remove(files[4]);
    const ProgramResult result = host({"frame", files[0], "--number", "9", out("past.png")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ReferenceFrame written;
    std::string error;
    ASSERT_TRUE(decodeReference(out("past.png"), written, error)) << error;
    EXPECT_EQ(written.bgr, reference(files, 8, 8));
    EXPECT_EQ(lines(result.out), "wrote " + out("past.png") + ": gap_0009.png of 12x10\n");
    EXPECT_EQ(result.err, "qorix-host: gap_0009.png lies past a gap after frame 3 of the series "
                          "of " +
                              files[0] +
                              ", so it is read from the series the plug-in opens at "
                              "it\n");
    const ProgramResult none = host({"frame", files[0], "--number", "20", out("none.png")});
    EXPECT_EQ(none.exitCode, 1) << none.err;
    EXPECT_NE(none.err.find("is numbered 20"), std::string::npos) << none.err;
    const ProgramResult gone = host({"frame", files[0], "--number", "5", out("none.png")});
    EXPECT_EQ(gone.exitCode, 1) << gone.err;
    EXPECT_NE(gone.err.find("is numbered 5"), std::string::npos) << gone.err;
    EXPECT_EQ(outputNames(), std::vector<std::string>{"past.png"});
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameOutput, testing::ValuesIn(kFrameCases),
                         [](const testing::TestParamInfo<FrameCase>& info) {
                             return info.param.name;
                         });

// frame says a frame of another size than the series' first as raw says it, with raw's exit
// status, and writes it as the plug-in fits it.
struct ResizedStillCase {
    const char* name;
    const char* index;
    const char* said;  // the line raw and frame both say
};

constexpr ResizedStillCase kResizedStillCases[] = {
    {"Larger", "1",
     "qorix-host: frame 1 (sized0002.png) is 20x7 instead of 16x8, so it is delivered clipped "
     "and padded\n"},
    {"Smaller", "2",
     "qorix-host: frame 2 (sized0003.png) is 10x6 instead of 16x8, so it is delivered padded\n"},
};

void PrintTo(const ResizedStillCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizedStill : public HostCli, public testing::WithParamInterface<ResizedStillCase> {};

TEST_P(ResizedStill, IsSaidAsRawSaysIt)
{
    const ResizedStillCase& c = GetParam();
    const auto files = makeFrames("sized", SeriesVariant::Rgb8, 3, 16, 8);
    writePng(files[1], makeImage(20, 7, PNG_COLOR_TYPE_RGB));
    writePng(files[2], makeImage(10, 6, PNG_COLOR_TYPE_RGB));
    const ProgramResult result = host({"frame", files[0], c.index, out("still.png")});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_EQ(result.err, c.said);
    const ProgramResult raw =
        host({"raw", files[0], "--frames", std::string(c.index) + "-" + c.index});
    EXPECT_EQ(raw.exitCode, 3) << raw.err;
    EXPECT_NE(raw.err.find(c.said), std::string::npos) << raw.err;
    ReferenceFrame written;
    std::string error;
    ASSERT_TRUE(decodeReference(out("still.png"), written, error)) << error;
    EXPECT_EQ(written.width, 16u);
    EXPECT_EQ(written.height, 8u);
    EXPECT_EQ(written.bgr, raw.out);
}

INSTANTIATE_TEST_SUITE_P(Frames, ResizedStill, testing::ValuesIn(kResizedStillCases),
                         [](const testing::TestParamInfo<ResizedStillCase>& info) {
                             return info.param.name;
                         });

// A whole series of RGBA or 16-bit frames, as renderers leave them: every reading command ends
// with 0, and the reduction to 8-bit BGR is said once, a note.
struct ReducedSeriesCase {
    const char* name;
    SeriesVariant variant;
    const char* command;
};

constexpr ReducedSeriesCase kReducedSeriesCases[] = {
    {"RawRgba8", SeriesVariant::Rgba8, "raw"},     {"RawRgb16", SeriesVariant::Rgb16, "raw"},
    {"VideoRgba8", SeriesVariant::Rgba8, "video"}, {"VideoRgb16", SeriesVariant::Rgb16, "video"},
    {"BenchRgba8", SeriesVariant::Rgba8, "bench"}, {"BenchRgb16", SeriesVariant::Rgb16, "bench"},
    {"FrameRgba8", SeriesVariant::Rgba8, "frame"}, {"FrameRgb16", SeriesVariant::Rgb16, "frame"},
};

void PrintTo(const ReducedSeriesCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReducedSeries : public HostCli, public testing::WithParamInterface<ReducedSeriesCase> {};

TEST_P(ReducedSeries, EndsWholeWithTheNoteOnce)
{
    const ReducedSeriesCase& c = GetParam();
    const std::string command = c.command;
    if (command == "video" && !haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto files = makeFrames("render_", c.variant, 4, 16, 8);
    std::vector<std::string> arguments = {command, files[0]};
    if (command == "video") arguments.push_back(out("render.mkv"));
    if (command == "frame") arguments.insert(arguments.end(), {"2", out("render.png")});
    const ProgramResult result = host(arguments);
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(timesSaid(result.err, "8-bit BGR"), 1u) << result.err;
    EXPECT_EQ(timesSaid(result.err, c.variant == SeriesVariant::Rgba8
                                        ? "alpha dropped"
                                        : "16-bit samples cut to 8 bits"),
              1u)
        << result.err;
}

INSTANTIATE_TEST_SUITE_P(Renders, ReducedSeries, testing::ValuesIn(kReducedSeriesCases),
                         [](const testing::TestParamInfo<ReducedSeriesCase>& info) {
                             return info.param.name;
                         });

TEST_F(HostCli, BenchReportsEveryFrameOfEveryRound)
{
    const auto files = makeFrames("bench_", SeriesVariant::Rgb8, 8, 32, 24);
    struct BenchCase {
        std::vector<std::string> options;
        const char* frames;
    };
    const BenchCase cases[] = {{{"--threads", "1"}, "8"},
                               {{"--threads", "3", "--repeat", "3"}, "24"},
                               {{"--frames", "2-5", "--repeat", "2"}, "8"},
                               {{"--repeat", "2", "--frames=1-3"}, "6"}};
    for (const BenchCase& c : cases) {
        SCOPED_TRACE(c.frames);
        std::vector<std::string> arguments = {"bench", files[0]};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramResult result = host(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        auto values = keyValues(text(result.out));
        EXPECT_EQ(values["frames"], c.frames) << text(result.out);
        EXPECT_GT(std::atof(values["seconds"].c_str()), 0.0);
        EXPECT_GT(std::atof(values["fps"].c_str()), 0.0);
        EXPECT_GT(std::atof(values["mbps"].c_str()), 0.0);
    }
}

struct VideoCase {
    const char* name;
    SeriesVariant variant;
    std::uint32_t frames, width, height;
    const char* fps;
    const char* probedRate;  // r_frame_rate as ffprobe reads it back
    std::int64_t first, last;
    const char* extension;
    std::vector<std::string> ffmpegOptions;  // after "--"; none means the host's defaults
    int exitCode = 0;  // 0 where the frames are reduced too: said once, a note
};

const VideoCase kVideoCases[] = {
    {"MatroskaDefault", SeriesVariant::Rgb8, 12, 48, 32, "24", "24/1", 0, kAllFrames, ".mkv", {}},
    {"MatroskaOddSizeFromPalette",
     SeriesVariant::Palette,
     7,
     35,
     21,
     "25",
     "25/1",
     0,
     kAllFrames,
     ".mkv",
     {}},
    {"MatroskaRange", SeriesVariant::Rgb16, 12, 40, 24, "10", "10/1", 2, 9, ".mkv", {}},
    {"NutWithUserOptions",
     SeriesVariant::Rgba8,
     5,
     30,
     20,
     "30000/1001",
     "30000/1001",
     0,
     kAllFrames,
     ".nut",
     {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}},
};

void PrintTo(const VideoCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoOutput : public HostCli, public testing::WithParamInterface<VideoCase> {};

TEST_P(VideoOutput, FfmpegGetsEveryFrameLosslessly)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const VideoCase& c = GetParam();
    const auto files = makeFrames("clip_", c.variant, c.frames, c.width, c.height);
    const std::string video = out(std::string("clip") + c.extension);
    std::vector<std::string> arguments = {"video", files[0],    video, "--fps",
                                          c.fps,   "--threads", "3"};
    if (c.last != kAllFrames) {
        arguments.push_back("--frames");
        arguments.push_back(std::to_string(c.first) + "-" + std::to_string(c.last));
    }
    if (!c.ffmpegOptions.empty()) {
        arguments.push_back("--");
        arguments.insert(arguments.end(), c.ffmpegOptions.begin(), c.ffmpegOptions.end());
    }
    const ProgramResult result = host(arguments);
    ASSERT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(outputNames(), std::vector<std::string>{std::string("clip") + c.extension});

    const ProgramResult probe =
        program({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                 "-show_entries", "stream=nb_read_frames,width,height,r_frame_rate", "-of",
                 "default=noprint_wrappers=1", video});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    auto stream = keyValues(text(probe.out));
    const std::int64_t last = c.last == kAllFrames ? c.frames - 1 : c.last;
    EXPECT_EQ(stream["nb_read_frames"], std::to_string(last - c.first + 1));
    EXPECT_EQ(stream["width"], std::to_string(c.width));
    EXPECT_EQ(stream["height"], std::to_string(c.height));
    EXPECT_EQ(stream["r_frame_rate"], c.probedRate);

    const ProgramResult decoded =
        program({"ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.out, reference(files, c.first, last));
}

INSTANTIATE_TEST_SUITE_P(Videos, VideoOutput, testing::ValuesIn(kVideoCases),
                         [](const testing::TestParamInfo<VideoCase>& info) {
                             return info.param.name;
                         });

// What video gives each container: what plays where such files are expected to, H.264 and VP9
// in yuv420p, with odd sizes padded for H.264, and lossless FFV1 for Matroska. ffmpeg's options
// after "--" come after these, so one of them changes one thing; an encoder of the user's own
// leaves out the default one, a filter of the user's own the padding, and --no-ffmpeg-defaults
// leaves ffmpeg's own defaults.
struct ContainerCase {
    const char* name;
    const char* extension;
    std::uint32_t width, height;
    std::vector<std::string> after;  // what follows OUT
    const char* codec;
    const char* pixelFormat;  // as ffprobe names it; nullptr: not checked
    const char* profile;      // likewise
    std::uint32_t probedWidth, probedHeight;
    const char* padded;  // the line that says so; "": none
};

const ContainerCase kContainerCases[] = {
    {"MatroskaAfterBareSeparator", ".mkv", 35, 21, {"--"}, "ffv1", nullptr, nullptr, 35, 21, ""},
    {"Mp4EvenSize", ".mp4", 34, 20, {}, "h264", "yuv420p", "High", 34, 20, ""},
    {"Mp4OddSizePadded",
     ".MP4",
     35,
     21,
     {"--"},
     "h264",
     "yuv420p",
     "High",
     36,
     22,
     "qorix-host: frames of 35x21 padded with black to 36x22, as H.264 in yuv420p needs even "
     "sizes\n"},
    {"MovOddWidth",
     ".mov",
     33,
     18,
     {},
     "h264",
     "yuv420p",
     nullptr,
     34,
     18,
     "qorix-host: frames of 33x18 padded with black to 34x18, as H.264 in yuv420p needs even "
     "sizes\n"},
    {"WebmOddSize", ".webm", 35, 21, {}, "vp9", "yuv420p", nullptr, 35, 21, ""},
    // One option changed, the rest kept: still yuv420p, which browsers take.
    {"Mp4OneOptionChanged",
     ".mp4",
     34,
     20,
     {"--", "-crf", "18"},
     "h264",
     "yuv420p",
     "High",
     34,
     20,
     ""},
    {"Mp4OddSizeWithTheUsersEncoder",
     ".mp4",
     641,
     359,
     {"--", "-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p"},
     "h264",
     "yuv420p",
     nullptr,
     642,
     360,
     "qorix-host: frames of 641x359 padded with black to 642x360, as H.264 in yuv420p needs "
     "even sizes\n"},
    {"Mp4TheUsersFilter",
     ".mp4",
     35,
     21,
     {"--", "-vf", "pad=40:24"},
     "h264",
     "yuv420p",
     nullptr,
     40,
     24,
     ""},
    {"MatroskaTheUsersEncoder",
     ".mkv",
     34,
     20,
     {"--", "-c:v", "libx264"},
     "h264",
     nullptr,
     nullptr,
     34,
     20,
     ""},
    {"Mp4WithoutDefaults",
     ".mp4",
     34,
     20,
     {"--no-ffmpeg-defaults"},
     "h264",
     "yuv444p",
     "High 4:4:4 Predictive",
     34,
     20,
     ""},
    {"Mp4OddWithoutDefaults",
     ".mp4",
     35,
     21,
     {"--no-ffmpeg-defaults", "--", "-c:v", "libx264rgb"},
     "h264",
     "gbrp",
     nullptr,
     35,
     21,
     ""},
};

void PrintTo(const ContainerCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContainerDefaults : public HostCli, public testing::WithParamInterface<ContainerCase> {};

TEST_P(ContainerDefaults, PlayWhereUsersExpect)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    const ContainerCase& c = GetParam();
    const auto files = makeFrames("box_", SeriesVariant::Rgb8, 3, c.width, c.height);
    const std::string video = out(std::string("box") + c.extension);
    std::vector<std::string> arguments = {"video", files[0], video};
    arguments.insert(arguments.end(), c.after.begin(), c.after.end());
    const ProgramResult result = host(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string said = withoutFfmpegLine(result.err);
    if (*c.padded != '\0') {
        EXPECT_EQ(said.rfind(c.padded, 0), 0u) << said;
    } else {
        EXPECT_EQ(said.find("padded"), std::string::npos) << said;
    }
    // The size said is the size written, padded or not; a filter of the user's may change it,
    // so then the size given to ffmpeg is said as such.
    // With options after --, what ffprobe reads back.
    const auto separator = std::find(c.after.begin(), c.after.end(), "--");
    const bool userOptions = separator != c.after.end() && separator + 1 != c.after.end();
    EXPECT_EQ(lines(result.out),
              "wrote " + video + ": 3 frames " +
                  (userOptions ? "at 24 frames/s as ffprobe reads it back (from 3 frames of " +
                                     std::to_string(c.width) + "x" + std::to_string(c.height) +
                                     " at 24 frames/s)\n"
                               : "of " + std::to_string(c.probedWidth) + "x" +
                                     std::to_string(c.probedHeight) + " at 24 frames/s\n"));
    const ProgramResult probe =
        program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                 "stream=codec_name,pix_fmt,profile,width,height", "-of",
                 "default=noprint_wrappers=1", video});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    std::map<std::string, std::string> stream;
    std::istringstream probed(text(probe.out));
    for (std::string line; std::getline(probed, line);)
        if (line.find('=') != std::string::npos)
            stream[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    EXPECT_EQ(stream["codec_name"], c.codec);
    if (c.pixelFormat != nullptr) {
        EXPECT_EQ(stream["pix_fmt"], c.pixelFormat);
    }
    if (c.profile != nullptr) {
        EXPECT_EQ(stream["profile"], c.profile);
    }
    EXPECT_EQ(stream["width"], std::to_string(c.probedWidth));
    EXPECT_EQ(stream["height"], std::to_string(c.probedHeight));
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerDefaults, testing::ValuesIn(kContainerCases),
                         [](const testing::TestParamInfo<ContainerCase>& info) {
                             return info.param.name;
                         });

// "--" ends the host's options for every command: what follows is an argument, even a name
// that starts with '-'.
TEST_F(HostCli, SeparatorEndsTheOptions)
{
    makeFrames("-dash", SeriesVariant::Rgb8, 2, 8, 8);
    ProgramRun run;
    run.workingDirectory = seriesDir_;
    run.argv = {QORIX_HOST_PATH, "info", "--", "-dash0001.png"};
    const ProgramResult info = runProgram(run, captureDir_);
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(lines(info.out).find("frames:         2\n"), std::string::npos) << lines(info.out);
    run.argv = {QORIX_HOST_PATH, "frame", "--", "-dash0001.png", "1", out("f.png")};
    const ProgramResult frame = runProgram(run, captureDir_);
    EXPECT_EQ(frame.exitCode, 0) << frame.err;
    EXPECT_EQ(outputNames(), std::vector<std::string>{"f.png"});
}

// Failures. Arguments name fixture files through placeholders: {series}/ is the input
// directory, {out}/ the output directory, {empty}/ a directory with no programs in it.
struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> messages;  // each must appear on standard error
    bool needsFfmpeg = false;
    bool emptyPath = false;  // PATH holds no program at all
};

const FailureCase kFailureCases[] = {
    {"MissingFile",
     {"info", "{series}/absent0001.png"},
     1,
     {"openFile failed with 0x80004005 for ", "absent0001.png", "the file is missing"}},
    {"MissingFileForVideo",
     {"video", "{series}/absent0001.png", "{out}/v.mkv"},
     1,
     {"openFile failed with 0x80004005", "the file is missing"}},
    {"NotPng",
     {"raw", "{series}/notes0001.png"},
     1,
     {"openFile failed with 0x80004005", "not a PNG"}},
    {"EmptySeriesFile",
     {"frame", "{series}/empty0001.png", "0", "{out}/f.png"},
     1,
     {"openFile failed with 0x80004005", "the file is empty"}},
    // A first frame of some hundred bytes whose header claims gigabytes: refused at once, before
    // the host allocates a frame or writes a black one.
    {"FirstFrameClaimsMoreThanItsFileHolds",
     {"check", "{series}/wide0001.png"},
     1,
     {"qorix-host: the first frame, wide0001.png, cannot be read: it is damaged: IHDR: image "
      "larger than the file can hold (getStreamInfo failed with 0x80004005"}},
    {"LargestFirstFrameClaimWritesNoBlack",
     {"raw", "{series}/huge0001.png", "--bad-frames", "black"},
     1,
     {"the first frame, huge0001.png, cannot be read: it is damaged: IHDR: image larger than the "
      "file can hold (getStreamInfo failed"}},
    {"NumberPastTheLargestFrame",
     {"info", "{series}/shot3000000000.png"},
     1,
     {"shot3000000000.png: the number in its name passes 2147483647, the largest a frame can "
      "have (openFile failed with 0x80004005"}},
    {"GreyscaleFirstFrame",
     {"video", "{series}/grey0001.png", "{out}/v.mkv"},
     1,
     {"getStreamInfo failed with 0x80004005", "grey0001.png", "greyscale"}},
    // Counting at open sees a name; reading finds no file there, as when a frame is deleted
    // after the series was opened.
    {"FrameGoneAfterOpenRaw",
     {"raw", "{series}/holey0001.png", "--threads", "3"},
     1,
     {"readData failed with 0x80004005 for frame 2 of ", "holey0001.png"}},
    {"FrameGoneAfterOpenVideo",
     {"video", "{series}/holey0001.png", "{out}/v.mkv"},
     1,
     {"readData failed with 0x80004005 for frame 2"},
     true},
    {"FrameGoneAfterOpenFrame",
     {"frame", "{series}/holey0001.png", "2", "{out}/f.png"},
     1,
     {"readData failed with 0x80004005 for frame 2"}},
    {"DamagedFrameVideo",
     {"video", "{series}/cut0001.png", "{out}/v.mkv", "--threads", "1"},
     1,
     {"readData failed with 0x80004005 for frame 3"},
     true},
    // The stop names the ways on: reading on, or the part of the range before the frame.
    {"DamagedFrameNamesTheWaysOn",
     {"raw", "{series}/cut0001.png", "--frames", "2-5", "--threads", "2"},
     1,
     {"frame 3 (cut0004.png) cannot be read: ", "cut0001.png); --bad-frames black or previous "
                                                "reads on with it replaced, or --frames 2 "
                                                "(--numbers 3) reads the frames before it\n"}},
    {"DamagedFirstFrameOfTheRange",
     {"video", "{series}/cut0001.png", "{out}/v.mkv", "--frames", "3-5"},
     1,
     {"frame 3 (cut0004.png) cannot be read: ",
      "cut0001.png); --bad-frames black or previous reads on with it replaced\n"},
     true},
    {"DamagedFrameBench",
     {"bench", "{series}/cut0001.png", "--threads", "4"},
     1,
     {"readData failed with 0x80004005 for frame 3"}},
    {"FrameIndexOutside",
     {"frame", "{series}/good0001.png", "6", "{out}/f.png"},
     1,
     {"frame 6 is outside", "0-5"}},
    {"FramesOutside",
     {"raw", "{series}/good0001.png", "--frames", "2-6"},
     1,
     {"--frames 2-6 is outside"}},
    {"FfmpegMissing",
     {"video", "{series}/good0001.png", "{out}/v.mkv"},
     1,
     {"ffmpeg is not installed"},
     false,
     true},
    {"FfmpegRefusesOptions",
     {"video", "{series}/good0001.png", "{out}/v.mkv", "--", "-c:v", "no-such-codec"},
     1,
     {"ffmpeg failed with exit status"},
     true},
    {"OutputDirectoryMissing",
     {"video", "{series}/good0001.png", "{out}/absent/v.mkv"},
     1,
     {"does not exist"}},
    {"OutputIsADirectory", {"video", "{series}/good0001.png", "{out}"}, 1, {"is a directory"}},
    {"PluginMissing",
     {"info", "{series}/good0001.png", "--plugin", "{series}/absent.vfp"},
     1,
     {"cannot load the plug-in ",
      "absent.vfp: there is no such file; keep qorix-host in the folder it was "
      "unpacked or installed in, beside the plug-in, or name the plug-in with --plugin PATH"}},
    {"PluginNotLoadable",
     {"info", "{series}/good0001.png", "--plugin", "{series}/notes0001.png"},
     1,
     {"cannot load the plug-in", "notes0001.png"}},
    {"NoCommand", {}, 2, {"no command given", "usage: qorix-host"}},
    {"FolderGiven",
     {"info", "{series}"},
     1,
     {"qorix-host: cannot open ",
      ": it is a folder, not a regular file; give one file of the series, such as ",
      "cut0001.png (openFile failed"}},
    {"NameWithoutNumber",
     {"check", "{series}/cover.png"},
     1,
     {"qorix-host: cover.png has no number, so its series is cover0.png, cover1.png, ...; "
      "cover0.png does not "
      "exist (getStreamInfo failed with 0x80004005"}},
    {"NotPngSignature",
     {"info", "{series}/notes0001.png"},
     1,
     {"notes0001.png: it is not a PNG file (it does not start with the PNG signature) (openFile "
      "failed"}},
    {"GreyscaleFirstFramePlainly",
     {"info", "{series}/grey0001.png"},
     1,
     {"qorix-host: the first frame, grey0001.png, cannot be read: it is greyscale, and a series "
      "must start "
      "with a colour frame: open the series at a later colour file, or convert the files to RGB "
      "first (getStreamInfo failed"}},
    {"MistypedCommand",
     {"chek", "{series}/good0001.png"},
     2,
     {"unknown command 'chek'; did you mean 'check'?\n"}},
    {"ErrorWithTheCommandsUsage",
     {"check"},
     2,
     {"qorix-host: 'check' needs FILE\nusage: qorix-host check FILE [--frames A-B | --numbers "
      "A-B] [--as-host] [--threads N] [--json] [--html OUT.html [-y]] (more: qorix-host check "
      "--help)\n"}},
    // What the shell makes of an unquoted shots/*.png.
    {"ExpandedPattern",
     {"check", "{series}/good0001.png", "{series}/good0002.png", "{series}/good0003.png"},
     2,
     {"unexpected argument '", "good0002.png': give one file of the series, such as ",
      "good0001.png, and the "
      "whole series is read"}},
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostFailure : public HostCli, public testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override
    {
        HostCli::SetUp();
        makeFrames("good", SeriesVariant::Rgb8, 6, 12, 10);
        makeFrames("holey", SeriesVariant::Rgb8, 5, 12, 10);
        fs::remove(series("holey0003.png"));
        fs::create_directory(series("holey0003.png"));
        const auto cut = makeFrames("cut", SeriesVariant::Rgb8, 6, 12, 10);
        fs::resize_file(cut[3], fs::file_size(cut[3]) / 2);
        writePng(series("grey0001.png"), makeImage(12, 10, PNG_COLOR_TYPE_GRAY));
        writePng(series("grey0002.png"), makeImage(12, 10, PNG_COLOR_TYPE_GRAY));
        std::ofstream(series("notes0001.png")) << "these are notes, not a picture\n";
        std::ofstream(series("empty0001.png"));
        fs::copy_file(series("good0001.png"), series("cover.png"));
        fs::copy_file(series("good0001.png"), series("shot3000000000.png"));
        writeClaiming(series("wide0001.png"), 1000000, 2000);
        writeClaiming(series("huge0001.png"), 1000000, 1000000);
        fs::create_directories(emptyDir_);
    }

    // A sound 12 x 10 frame whose header claims width x height.
    static void writeClaiming(const fs::path& path, std::uint32_t width, std::uint32_t height)
    {
        writePng(path, makeImage(12, 10, PNG_COLOR_TYPE_RGB));
        std::vector<PngChunk> chunks = splitChunks(readFileBytes(path));
        for (int byte = 0; byte < 4; ++byte) {
            chunks[0].data[byte] = static_cast<std::uint8_t>(width >> (24 - 8 * byte));
            chunks[0].data[4 + byte] = static_cast<std::uint8_t>(height >> (24 - 8 * byte));
        }
        writeFileBytes(path, joinChunks(chunks));
    }

    std::string expand(std::string argument) const
    {
        const std::pair<std::string, std::string> places[] = {{"{series}", seriesDir_.string()},
                                                              {"{out}", outDir_.string()},
                                                              {"{empty}", emptyDir_.string()}};
        for (const auto& [placeholder, value] : places) {
            const auto at = argument.find(placeholder);
            if (at != std::string::npos) argument.replace(at, placeholder.size(), value);
        }
        return argument;
    }

    const fs::path emptyDir_ = scratch_.path() / "empty";
};

// With --verbose, so each message names the plug-in's call and its result too.
TEST_P(HostFailure, SaysWhatFailedAndLeavesNoOutput)
{
    const FailureCase& c = GetParam();
    if (c.needsFfmpeg && !haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<std::string> arguments = {"--verbose"};
    for (const std::string& argument : c.arguments) arguments.push_back(expand(argument));
    const ProgramResult result = host(
        arguments, c.emptyPath ? std::optional<std::string>(emptyDir_.string()) : std::nullopt);
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    for (const std::string& message : c.messages)
        EXPECT_NE(result.err.find(message), std::string::npos) << "missing: " << message << "\n"
                                                               << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
    EXPECT_TRUE(outputNames().empty()) << outputNames().front();
}

// Without ffmpeg, that is the first thing video says and the only one: nothing runs, and no
// ffmpeg command line is shown for a program that is not there.
TEST_F(HostFailure, MissingFfmpegIsSaidBeforeAnythingElse)
{
    const ProgramResult result =
        host({"video", series("good0001.png"), out("v.mkv")}, emptyDir_.string());
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err.rfind("qorix-host: ffmpeg is not installed (no ffmpeg on PATH); ", 0), 0u)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(outputNames().empty()) << outputNames().front();
}

// An OUT whose container cannot be told from its name is refused as a usage error before
// anything runs (PATH holds no ffmpeg, which would be said otherwise), naming OUT and -f.
TEST_F(HostFailure, OutWithoutExtensionIsRefusedBeforeFfmpegRuns)
{
    const std::vector<std::vector<std::string>> cases = {
        {"clip"}, {"clip."}, {"clip", "--", "-c:v", "ffv1"}, {"clip", "--", "-format", "x"}};
    for (const std::vector<std::string>& words : cases) {
        std::vector<std::string> arguments = {"video", series("good0001.png"), out(words[0])};
        arguments.insert(arguments.end(), words.begin() + 1, words.end());
        SCOPED_TRACE(arguments.back());
        const ProgramResult result = host(arguments, emptyDir_.string());
        ASSERT_TRUE(result.started) << result.startError;
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_EQ(result.err.rfind("qorix-host: the container of " + out(words[0]) +
                                       " cannot be told from its name, which has no extension",
                                   0),
                  0u)
            << result.err;
        EXPECT_NE(result.err.find("or give the container as -- -f FORMAT"), std::string::npos)
            << result.err;
        EXPECT_TRUE(outputNames().empty()) << outputNames().front();
    }
    // With the container given, the refusal is not made: ffmpeg is looked for instead.
    const ProgramResult given = host(
        {"video", series("good0001.png"), out("clip"), "--", "-f", "matroska"}, emptyDir_.string());
    EXPECT_EQ(given.exitCode, 1) << given.err;
    EXPECT_NE(given.err.find("ffmpeg is not installed"), std::string::npos) << given.err;
}

// A frame file deleted while the host is reading the series: the host is held up writing
// frames into a pipe that the test has stopped reading, and the last frame goes meanwhile.
// The read-ahead (2 frames a thread) plus the pipe's contents stay short of that frame.
TEST_F(HostFailure, FrameDeletedWhileReading)
{
    const auto files = makeFrames("going", SeriesVariant::Rgb8, 10, 256, 192);
    const std::size_t frameBytes = std::size_t{256} * 192 * 3;
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(threads);
        if (!fs::exists(files[8])) makeFrames("going", SeriesVariant::Rgb8, 10, 256, 192);
        ProgramRun run;
        run.argv = {QORIX_HOST_PATH, "raw", files[0], "--threads", threads};
        bool deleted = false;
        const ProgramResult result = runProgramWithHook(run, captureDir_, frameBytes,
                                                        [&] { deleted = fs::remove(files[8]); });
        ASSERT_TRUE(result.started) << result.startError;
        ASSERT_FALSE(result.timedOut);
        EXPECT_TRUE(deleted);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("qorix-host: frame 8 (going0009.png) cannot be read: the file is "
                                  "missing; --bad-frames black or previous reads on with it "
                                  "replaced, or --frames 0-7 (--numbers 1-8) reads the frames "
                                  "before it\n"),
                  std::string::npos)
            << result.err;
        // Every frame before the missing one came through, in order.
        const auto before = reference(files, 0, 7);
        ASSERT_GE(result.out.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), result.out.begin()));
        EXPECT_EQ(result.out.size(), before.size());
    }
}

TEST_F(HostFailure, KeepsAnEarlierOutputUntilTheNewOneIsComplete)
{
    const std::string earlier = "an earlier output";
    std::ofstream(out("f.png"), std::ios::binary) << earlier;
    const auto contents = [&] {
        std::ifstream in(out("f.png"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const ProgramResult failed = host({"frame", series("holey0001.png"), "2", out("f.png")});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_EQ(contents(), earlier);
    const ProgramResult replaced = host({"frame", series("good0001.png"), "2", out("f.png"), "-y"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    ReferenceFrame written;
    std::string error;
    ASSERT_TRUE(decodeReference(out("f.png"), written, error)) << error;
    EXPECT_EQ(
        written.bgr,
        reference({series("good0001.png"), series("good0002.png"), series("good0003.png")}, 2, 2));
    EXPECT_EQ(outputNames(), std::vector<std::string>{"f.png"});
}

INSTANTIATE_TEST_SUITE_P(Cases, HostFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return info.param.name;
                         });

// One series with every kind of problem check reports: shot0001 and shot0006 are sound,
// shot0002 is cut short, shot0003 greyscale, shot0004 wider than the rest, shot0005 a
// directory (counted at open, as a readable name, but no frame file when read), shot0007 is
// missing, and shot0008 and shot0009 lie past that gap.
class CheckSeries : public HostCli {
protected:
    void SetUp() override
    {
        HostCli::SetUp();
        files_ = makeFrames("shot", SeriesVariant::Rgb8, 9, 64, 48);
        cut_ = cutInHalf(files_[1]);
        writePng(files_[2], makeImage(64, 48, PNG_COLOR_TYPE_GRAY));
        writePng(files_[3], makeImage(80, 48, PNG_COLOR_TYPE_RGB));
        fs::remove(files_[4]);
        fs::create_directory(files_[4]);
        fs::remove(files_[6]);
    }

    // What the plug-in tells a host that reads the cut frame, caught where the user would see it.
    std::string damagedFrameMessage()
    {
        LoadedPlugin plugin(builtPluginPath());
        EXPECT_TRUE(plugin.loaded()) << plugin.error();
        const PluginFunc table = plugin.table();
        SequenceHandle* handle = nullptr;
        EXPECT_EQ(table.openFile(files_[0].c_str(), &handle), S_OK);
        std::vector<std::uint8_t> frame(std::size_t{64} * 48 * 3);
        FrameRequest request{};
        request.size = sizeof(FrameRequest);
        request.frameLow = 1;
        request.buffer = frame.data();
        request.lineStep = 64 * 3;
        MessageCapture capture;
        EXPECT_EQ(table.readData(handle, kOnlyStream, &request), E_FAIL);
        const auto messages = capture.stop();
        table.closeFile(handle);
        std::string text;
        for (const CapturedMessage& message : messages)
            text += (text.empty() ? "" : "; ") + message.text;
        EXPECT_FALSE(text.empty());
        return text;
    }

    std::vector<std::string> files_;
    std::string cut_;  // what the host sees in shot0002.png
};

TEST_F(CheckSeries, ReportsEveryProblemAndGoesOn)
{
    const std::string message = damagedFrameMessage();
    const std::string report =
        "file:           " + files_[0] +
        "\n"
        "series:         6 frames of 64x48\n"
        "checked:        numbers 1-9 (shot0001.png to shot0009.png), every file of the series' "
        "name among them\n"
        "frame 1, shot0002.png: " +
        cut_ + "; the decoder says: " + message +
        "\n"
        "frame 2, shot0003.png: greyscale, delivered as grey\n"
        "frame 3, shot0004.png: 80x48 instead of 64x48, delivered clipped\n"
        "frame 4, shot0005.png: it is a folder, not a regular file\n"
        "shot0007.png: the file is missing\n"
        "8 files checked (numbers 1-9): 4 sound, 5 with problems: 1 missing (7), 1 damaged (2), "
        "1 unreadable (5), 1 of another size (4), 1 greyscale (3)\n"
        "  missing: 1 number (shot0007.png)\n"
        "  damaged: 1 frame (shot0002.png)\n"
        "  unreadable: 1 frame (shot0005.png)\n"
        "  of another size: 1 frame (shot0004.png)\n"
        "  greyscale: 1 frame (shot0003.png)\n";
    // The workers' order of reading must not show: one thread, some, more than frames.
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(threads);
        const ProgramResult result = host({"check", files_[0], "--threads", threads});
        ASSERT_TRUE(result.started) << result.startError;
        EXPECT_EQ(result.exitCode, 3) << result.err;
        EXPECT_EQ(lines(result.out), report);
        // The decoder's message went into the report, not to the user beside it.
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CheckSeries, ChecksARangeOfFrames)
{
    const ProgramResult result = host({"check", files_[0], "--frames", "3-5", "--threads", "2"});
    ASSERT_EQ(result.exitCode, 3) << result.err;
    EXPECT_EQ(lines(result.out),
              "file:           " + files_[0] +
                  "\n"
                  "series:         6 frames of 64x48\n"
                  "checked:        frames 3-5\n"
                  "frame 3, shot0004.png: 80x48 instead of 64x48, delivered clipped\n"
                  "frame 4, shot0005.png: it is a folder, not a regular file\n"
                  "notes:\n"
                  "  later: 2 files of the series' name (shot0008.png to shot0009.png) after the "
                  "checked numbers\n"
                  "3 files checked (numbers 4-6): 1 sound, 2 with problems: 1 unreadable (5), 1 of "
                  "another size (4)\n"
                  "  unreadable: 1 frame (shot0005.png)\n"
                  "  of another size: 1 frame (shot0004.png)\n");
}

TEST_F(CheckSeries, JsonHoldsTheSameFacts)
{
    const std::string message = damagedFrameMessage();
    const ProgramResult result = host({"check", "--json", files_[0], "--threads", "2"});
    ASSERT_EQ(result.exitCode, 3) << result.err;
    const auto document = nlohmann::json::parse(lines(result.out));
    EXPECT_EQ(document.at("file"), files_[0]);
    EXPECT_EQ(document.at("version"), 2);
    EXPECT_EQ(document.at("status"), 3);
    EXPECT_EQ(document.at("stream").at("frames"), 6);
    EXPECT_EQ(document.at("width"), 64);
    EXPECT_EQ(document.at("height"), 48);
    EXPECT_EQ(document.at("checked"), nlohmann::json({{"first", 0},
                                                      {"last", 8},
                                                      {"frames", 9},
                                                      {"firstNumber", 1},
                                                      {"lastNumber", 9},
                                                      {"files", 8}}));
    EXPECT_EQ(document.at("sound"), 4);
    EXPECT_EQ(document.at("withProblems"), 5);
    EXPECT_EQ(document.at("problemCounts"), nlohmann::json({{"damaged", 1},
                                                            {"outOfMemory", 0},
                                                            {"missing", 1},
                                                            {"unreadable", 1},
                                                            {"changed", 0},
                                                            {"size", 1},
                                                            {"greyscale", 1},
                                                            {"warning", 0}}));
    EXPECT_EQ(document.at("descriptionMessages"), nlohmann::json::array());
    EXPECT_EQ(document.at("pastTheEnd"), nlohmann::json({{"firstMissing", "shot0007.png"},
                                                         {"firstMissingUnreadable", false},
                                                         {"firstMissingNotTakenBecause", nullptr},
                                                         {"firstMissingFinding", nullptr},
                                                         {"files", 2},
                                                         {"first", "shot0008.png"},
                                                         {"last", "shot0009.png"}}));
    struct Expected {
        int frameIndex;
        const char* file;
        const char* kind;
    };
    const Expected expected[] = {{1, "shot0002.png", "damaged"},
                                 {2, "shot0003.png", "greyscale"},
                                 {3, "shot0004.png", "size"},
                                 {4, "shot0005.png", "unreadable"}};
    const auto& problems = document.at("problems");
    // The missing number past the gap is a problem too, one entry with its numbers.
    ASSERT_EQ(problems.size(), std::size(expected) + 1);
    EXPECT_EQ(problems[4].at("kind"), "missing");
    EXPECT_EQ(problems[4].at("first"), 7);
    EXPECT_EQ(problems[4].at("last"), 7);
    EXPECT_EQ(problems[4].at("name"), "shot0007.png");
    EXPECT_FALSE(problems[4].contains("frameIndex"));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(problems[i].at("frameIndex"), expected[i].frameIndex);
        EXPECT_EQ(problems[i].at("file"), expected[i].file);
        EXPECT_EQ(problems[i].at("name"), expected[i].file);
        EXPECT_EQ(problems[i].at("number"), expected[i].frameIndex + 1);
        EXPECT_EQ(problems[i].at("kind"), expected[i].kind);
    }
    EXPECT_EQ(problems[0].at("message"), message);
    EXPECT_EQ(problems[0].at("detail"), cut_ + "; the decoder says: " + message);
    // The call and its result, which the text leaves out.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(problems[i].at("call"), "readData");
        EXPECT_EQ(problems[i].at("result"), expected[i].kind == std::string("damaged") ||
                                                    expected[i].kind == std::string("unreadable")
                                                ? "0x80004005"
                                                : "0x00000000");
    }
    EXPECT_EQ(document.at("firstFrameFile"), "shot0001.png");
    EXPECT_EQ(problems[2].at("frameWidth"), 80);
    EXPECT_EQ(problems[2].at("frameHeight"), 48);
    EXPECT_EQ(problems[2].at("delivered"), "clipped");
}

// What the plug-in says while a command reads: a warning for a bad check value of an ancillary
// chunk, an error for a frame that ends after its signature, no word for a frame that is no
// file. Each series has 3 frames, the odd one first ("...First") or second ("...Second").
// Every command catches it and says it on standard error as one line naming the frame and its
// file; none waits for a user (the run's time limit would fail the case). A frame that cannot be
// read is one line, in plain words, with what the host itself sees in the file first; with
// --verbose the line ends with the plug-in's call and its result.
struct SpokenCase {
    std::string name;
    const char* prefix;  // of the series; its first file is <prefix>0001.png
    const char* command;
    int exitCode;
    std::string err;  // {file} is the path the command was given
    bool verbose = false;
    bool frameZero = false;  // frame: frame 0 instead of 1
};

const char kWarnedFirst[] = "warning: frame 0 (wf0001.png): gAMA: CRC error\n";
const char kWarnedSecond[] = "warning: frame 1 (ws0002.png): gAMA: CRC error\n";
const char kRawOptions[] = "-f rawvideo -pix_fmt bgr24 -video_size 16x8 -framerate 24\n";
const char kFirstDamaged[] =
    "qorix-host: the first frame, df0001.png, cannot be read: it is cut short: it ends at byte 8, "
    "right after the PNG signature; the decoder says: Read Error\n";
const char kFirstDamagedCall[] = " (getStreamInfo failed with 0x80004005 for {file})\n";
const char kSecondDamaged[] =
    "qorix-host: frame 1 (ds0002.png) cannot be read: it is cut short: it ends at byte 8, right "
    "after the PNG signature; the decoder says: Read Error\n";
const char kSecondNoFile[] =
    "qorix-host: frame 1 (ms0002.png) cannot be read: it is a folder, not a regular file\n";
const char kSecondCall[] = " (readData failed with 0x80004005 for frame 1 of {file})\n";

// line, its newline replaced by the call that --verbose adds.
std::string withCall(const std::string& line, const char* call)
{
    return line.substr(0, line.size() - 1) + call;
}

// line, a stop at frame 1 of a series read from frame 0, with the ways on it names before its
// newline; frame, which reads one frame, names none.
std::string withWaysOn(const std::string& command, const std::string& line)
{
    if (command == "frame") return line;
    return line.substr(0, line.size() - 1) +
           "; --bad-frames black or previous reads on with it replaced, or --frames 0 "
           "(--numbers 1) reads the frames before it\n";
}

const std::vector<SpokenCase> kSpokenCases = [] {
    std::vector<SpokenCase> cases;
    const auto add = [&](const std::string& name, const char* prefix, const char* command,
                         int exitCode, const std::string& err) {
        cases.push_back({name, prefix, command, exitCode, err});
    };
    for (const char* command : {"info", "check"}) {
        // Said in their reports, not beside them.
        for (const char* prefix : {"wf", "ws", "ds", "ms"})
            add(std::string(command) + "_" + prefix, prefix, command,
                std::string(command) == "check" ? 3 : 0, "");
        add(std::string(command) + "_df", "df", command, 1, kFirstDamaged);
    }
    const char* readers[] = {"bench", "raw", "frame", "video"};
    for (const char* command : readers) {
        const std::string lead = std::string(command) == "raw" ? kRawOptions : "";
        const std::string name = command;
        // The plug-in warns of frame 0 when it describes the stream and again when it reads the
        // frame; the warning is said once. A frame read with a warning ends with 3, listed at
        // the end of a run; frame's one line is its list.
        const auto warnedList = [&](const char* frame) {
            return name == "frame" ? std::string()
                                   : std::string("qorix-host: 1 frame was delivered while the "
                                                 "plug-in warned: ") +
                                         frame + "\n";
        };
        if (name == "frame") {
            add(name + "_wf", "wf", command, 0, kWarnedFirst);
            add(name + "_wf_frameZero", "wf", command, 3, kWarnedFirst);
            cases.back().frameZero = true;
        } else {
            add(name + "_wf", "wf", command, 3, lead + kWarnedFirst + warnedList("0 (wf0001.png)"));
        }
        add(name + "_ws", "ws", command, 3, lead + kWarnedSecond + warnedList("1 (ws0002.png)"));
        add(name + "_df", "df", command, 1, kFirstDamaged);
        add(name + "_ds", "ds", command, 1, lead + withWaysOn(name, kSecondDamaged));
        add(name + "_ms", "ms", command, 1, lead + withWaysOn(name, kSecondNoFile));
        add(name + "_df_verbose", "df", command, 1, withCall(kFirstDamaged, kFirstDamagedCall));
        cases.back().verbose = true;
        add(name + "_ds_verbose", "ds", command, 1,
            lead + withWaysOn(name, withCall(kSecondDamaged, kSecondCall)));
        cases.back().verbose = true;
    }
    return cases;
}();

void PrintTo(const SpokenCase& c, std::ostream* os)
{
    *os << c.name;
}

void setGamma(png_structp png, png_infop info)
{
    png_set_gAMA_fixed(png, info, 45455);
}

class PluginSpeaks : public HostCli, public testing::WithParamInterface<SpokenCase> {
protected:
    void SetUp() override
    {
        HostCli::SetUp();
        for (const char* prefix : {"wf", "ws", "df", "ds", "ms"})
            makeFrames(prefix, SeriesVariant::Rgb8, 3, 16, 8);
        for (const char* name : {"wf0001.png", "ws0002.png"}) {
            PngImage image = makeImage(16, 8, PNG_COLOR_TYPE_RGB);
            image.configure = setGamma;
            writePng(series(name), image);
            spoilChunkCrc(series(name), "gAMA");
        }
        for (const char* name : {"df0001.png", "ds0002.png"}) truncateFile(series(name), 8);
        fs::remove(series("ms0002.png"));
        fs::create_directory(series("ms0002.png"));
    }
};

TEST_P(PluginSpeaks, EveryCommandSaysItOnceAndWaitsForNoOne)
{
    const SpokenCase& c = GetParam();
    const std::string command = c.command;
    if (command == "video" && !haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string file = series(std::string(c.prefix) + "0001.png");
    std::vector<std::string> arguments = {command, file};
    if (c.verbose) arguments.push_back("--verbose");
    if (command == "frame")
        arguments.insert(arguments.end(), {c.frameZero ? "0" : "1", out("f.png")});
    if (command == "video") arguments.push_back(out("v.mkv"));
    if (command != "info" && command != "frame")
        arguments.insert(arguments.end(), {"--threads", "2"});
    const ProgramResult result = host(arguments);
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    std::string expected = c.err;
    for (auto at = expected.find("{file}"); at != std::string::npos; at = expected.find("{file}"))
        expected.replace(at, 6, file);
    EXPECT_EQ(command == "video" ? withoutFfmpegLine(result.err, false) : result.err, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginSpeaks, testing::ValuesIn(kSpokenCases),
                         [](const testing::TestParamInfo<SpokenCase>& info) {
                             return info.param.name;
                         });

// check and info carry what the first frame's header made the plug-in say; check counts a
// frame that warned as a problem of its own.
TEST_F(PluginSpeaks, CheckAndInfoReportWarnings)
{
    const std::string file = series("wf0001.png");
    const ProgramResult check = host({"check", file, "--threads", "2"});
    EXPECT_EQ(check.exitCode, 3) << check.err;
    EXPECT_EQ(lines(check.out), "file:           " + file +
                                    "\n"
                                    "series:         3 frames of 16x8\n"
                                    "description:    warning: gAMA: CRC error (wf0001.png)\n"
                                    "checked:        frames 0-2\n"
                                    "frame 0, wf0001.png: delivered with a warning, which a host "
                                    "shows in a box: gAMA: CRC error\n"
                                    "3 files checked (numbers 1-3): 2 sound, 1 with problems: 1 "
                                    "with a warning (1)\n"
                                    "  stream description: 1 message (wf0001.png)\n"
                                    "  with a warning: 1 frame (wf0001.png)\n");
    const ProgramResult json = host({"check", "--json", series("ws0001.png")});
    EXPECT_EQ(json.exitCode, 3) << json.err;
    const auto document = nlohmann::json::parse(lines(json.out));
    EXPECT_EQ(document.at("descriptionMessages"), nlohmann::json::array());
    ASSERT_EQ(document.at("problems").size(), 1u);
    EXPECT_EQ(document.at("problems")[0].at("kind"), "warning");
    EXPECT_EQ(document.at("problems")[0].at("message"), "gAMA: CRC error");
    EXPECT_EQ(document.at("problemCounts").at("warning"), 1);
    const ProgramResult info = host({"info", "--json", file});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(nlohmann::json::parse(lines(info.out)).at("descriptionMessages"),
              nlohmann::json::array(
                  {{{"caption", "Warning"}, {"text", "gAMA: CRC error"}, {"file", "wf0001.png"}}}));
}

// raw and video can carry on past a frame that cannot be read; the end of the run says which
// frames stood in, and the exit status tells a script.
TEST_F(PluginSpeaks, BadFramesReplacedWhenAsked)
{
    const std::vector<std::string> files = {series("ds0001.png"), series("ds0002.png"),
                                            series("ds0003.png")};
    const auto first = reference(files, 0, 0);
    const auto last = reference(files, 2, 2);
    struct Replacement {
        const char* mode;
        std::vector<std::uint8_t> standIn;
        const char* by;
    };
    const Replacement replacements[] = {
        {"black", std::vector<std::uint8_t>(first.size(), 0), "black"},
        {"previous", first, "the frame before"}};
    for (const Replacement& replacement : replacements) {
        SCOPED_TRACE(replacement.mode);
        const ProgramResult result =
            host({"raw", files[0], "--bad-frames", replacement.mode, "--threads", "2"});
        EXPECT_EQ(result.exitCode, 3) << result.err;
        std::vector<std::uint8_t> expected = first;
        expected.insert(expected.end(), replacement.standIn.begin(), replacement.standIn.end());
        expected.insert(expected.end(), last.begin(), last.end());
        EXPECT_EQ(result.out, expected);
        EXPECT_NE(result.err.find(
                      std::string("qorix-host: 1 frame could not be read and was replaced by ") +
                      replacement.by + ": 1 (ds0002.png)\n"),
                  std::string::npos)
            << result.err;
    }
    const ProgramResult wrong = host({"raw", files[0], "--bad-frames", "skip"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("--bad-frames needs stop, black or previous, not 'skip'"),
              std::string::npos);
}

// Output that cannot be written is a failure with the system's reason, never a success.
TEST_F(HostCli, EveryCommandReportsAFullDevice)
{
    if (!fs::exists(QORIX_FULL_DEVICE)) GTEST_SKIP() << "no " << QORIX_FULL_DEVICE << " here";
    const auto files = makeFrames("full_", SeriesVariant::Rgb8, 3, 16, 16);
    std::vector<std::vector<std::string>> commandLines = {
        {"info", files[0]},  {"info", "--json", files[0]},
        {"check", files[0]}, {"check", "--json", files[0]},
        {"bench", files[0]}, {"--help"},
        {"--version"}};
    for (const auto& arguments : commandLines) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1 % arguments.size()]);
        ProgramRun run;
        run.argv = {QORIX_HOST_PATH};
        run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
        run.standardOutput = QORIX_FULL_DEVICE;
        const ProgramResult result = runProgram(run, captureDir_);
        ASSERT_TRUE(result.started) << result.startError;
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("qorix-host: cannot write to standard output: "),
                  std::string::npos)
            << result.err;
    }
}

// frame and video never write over a file of the series they read, however OUT spells it; the
// files themselves are compared.
TEST_F(HostCli, OutputThatIsAFileOfTheSeriesIsRefused)
{
    const auto files = makeFrames("own", SeriesVariant::Rgb8, 4, 16, 8);
    const auto before = readFileBytes(files[2]);
    std::vector<std::string> spellings = {
        files[2], (seriesDir_ / "." / "own0003.png").string(),
        (seriesDir_ / ".." / seriesDir_.filename() / "own0003.png").string()};
    std::error_code error;
    if (fs::create_symlink(files[2], out("link.png"), error), !error)
        spellings.push_back(out("link.png"));
    // Where names ignore letter case, the upper-case name is the same file.
    const std::string upper = (seriesDir_ / "OWN0003.PNG").string();
    if (fs::equivalent(upper, files[2], error)) spellings.push_back(upper);
    for (const std::string& output : spellings) {
        SCOPED_TRACE(output);
        const std::vector<std::vector<std::string>> commandLines = {
            {"frame", files[0], "0", output}, {"video", files[0], output, "--", "-f", "image2"}};
        for (const auto& arguments : commandLines) {
            SCOPED_TRACE(arguments[0]);
            const ProgramResult result = host(arguments);
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_NE(result.err.find(" is frame 2 (own0003.png) of the series being read; name an "
                                      "output outside the series"),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(readFileBytes(files[2]), before);
        }
    }
    const std::vector<std::string> seriesNames = {"own0001.png", "own0002.png", "own0003.png",
                                                  "own0004.png"};
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(seriesDir_))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, seriesNames);
}

// A FIFO under a frame's name passes the count at open (it may be read) but is no frame file.
// The host's own look at it opens without waiting, where a plain open would wait for a writer
// that never comes.
TEST_F(HostCli, CheckNeverWaitsOnAFifo)
{
    const auto files = makeFrames("pipe", SeriesVariant::Rgb8, 3, 8, 8);
    fs::remove(files[1]);
    std::string error;
    if (!makeFifo(files[1], error)) GTEST_SKIP() << error;
    const ProgramResult result = host({"check", files[0], "--threads", "1"});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_NE(lines(result.out).find("frame 1, pipe0002.png: it is not a regular file\n"),
              std::string::npos)
        << lines(result.out);
}

// check writes each frame's line as soon as it is settled, so a reader has the first ones long
// before the last frame is read; an interrupt then ends the check with the summary of what was
// checked, and the host ends by that signal.
TEST_F(HostCli, CheckStreamsAndSumsUpOnInterrupt)
{
    const auto files = makeFrames("long", SeriesVariant::Rgb8, 800, 96, 64);
    truncateFile(files[1], 100);
    ProgramRun run;
    run.argv = {QORIX_HOST_PATH, "check", files[0], "--threads", "1"};
    const std::string firstProblem = "frame 1, long0002.png: it is cut short: ";
    const std::size_t through = ("file:           " + files[0] +
                                 "\nseries:         800 frames of 96x64\nchecked:        frames "
                                 "0-799\n" +
                                 firstProblem)
                                    .size();
    const ProgramResult result = runProgramSignalled(run, captureDir_, through, SIGINT);
    if (!result.started) GTEST_SKIP() << result.startError;
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.shellStatus(), 128 + SIGINT) << result.err;
    const std::string report = lines(result.out);
    EXPECT_NE(report.find("checked:        frames 0-799\n" + firstProblem), std::string::npos)
        << report;
    EXPECT_NE(report.find("interrupted after "), std::string::npos) << report;
    EXPECT_NE(report.find(" of 800 frames\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  damaged: 1 frame (long0002.png)\n"), std::string::npos) << report;
}

// A name longer than the plug-in takes (259 bytes) is named as such, not as a file that is
// not a PNG. Natively only: Windows' own calls stop at 260 characters before the plug-in does.
TEST_F(HostCli, NameLongerThanThePluginTakes)
{
    if (!fileNamesAreBytes()) GTEST_SKIP() << "Windows' calls stop at 260 characters themselves";
    const fs::path deep = seriesDir_ / std::string(240, 'd');
    fs::create_directories(deep);
    SeriesOptions options;
    options.directory = deep.string();
    options.prefix = "long";
    options.frames = 2;
    options.width = 8;
    options.height = 8;
    const auto files = makeSeries(options);
    const ProgramResult result = host({"info", files[0]});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(": its name is " + std::to_string(files[0].size()) +
                              " bytes long, and the plug-in takes names of at most 259 bytes"),
              std::string::npos)
        << result.err;
}

// On Windows the plug-in takes libpng16.dll from its own folder; one copied without it says so.
TEST_F(HostCli, PluginWithoutItsLibrarySaysWhatIsMissing)
{
    if (programsEndBySignals()) GTEST_SKIP() << "the system finds libpng for the plug-in here";
    const fs::path hostProgram(QORIX_HOST_PATH);
    const fs::path lonely = scratch_.path() / "lonely";
    fs::create_directories(lonely);
    fs::copy_file(hostProgram.parent_path() / "qorix.vfp", lonely / "qorix.vfp");
    const auto files = makeFrames("alone", SeriesVariant::Rgb8, 2, 8, 8);
    const ProgramResult result =
        host({"--plugin", (lonely / "qorix.vfp").string(), "info", files[0]});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("(the plug-in needs libpng16.dll in its own folder, and "),
              std::string::npos)
        << result.err;
}

// A frame whose image data fails its check value (libpng's error) and one whose gAMA chunk
// does (libpng's warning), the second of three: check names libpng's words for each and ends
// with status 3 on any desktop, one that can show message boxes or one that cannot make a window
// at all. The Win32 build also runs these cases in a Wine prefix of their own without a display
// or the null graphics driver (QORIX_TEST_NO_DESKTOP is set there), where a box the host did not
// take from the plug-in's call would never come up, and the run's time limit bounds each case.
struct DesktopCase {
    const char* name;
    const char* chunk;  // whose check value is spoilt
    const char* line;   // what check says of the frame
};

constexpr DesktopCase kDesktopCases[] = {
    {"DamagedFrame", "IDAT", "frame 1, desk0002.png: it is damaged: IDAT: CRC error\n"},
    {"BadGamma", "gAMA",
     "frame 1, desk0002.png: delivered with a warning, which a host shows in a box: gAMA: CRC "
     "error\n"},
};

void PrintTo(const DesktopCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessagesOnAnyDesktop : public HostCli, public testing::WithParamInterface<DesktopCase> {};

TEST_P(MessagesOnAnyDesktop, CheckReportsLibpngsWords)
{
    const DesktopCase& c = GetParam();
    if (std::getenv("QORIX_TEST_NO_DESKTOP") != nullptr) {
        ASSERT_FALSE(windowsCanBeMade()) << "this desktop can make windows: the case shows nothing";
    }
    const auto files = makeFrames("desk", SeriesVariant::Rgb8, 3, 16, 8);
    PngImage image = makeImage(16, 8, PNG_COLOR_TYPE_RGB);
    image.configure = setGamma;
    writePng(files[1], image);
    spoilChunkCrc(files[1], c.chunk);
    const ProgramResult result = host({"check", files[0], "--threads", "2"});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    const std::string report = lines(result.out);
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
    EXPECT_NE(report.find("3 files checked (numbers 1-3): 2 sound, 1 with problems: 1 "),
              std::string::npos)
        << report;
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Desktops, MessagesOnAnyDesktop, testing::ValuesIn(kDesktopCases),
                         [](const testing::TestParamInfo<DesktopCase>& info) {
                             return info.param.name;
                         });

// The host copied into a folder of its own with the plug-in but not the plug-in's library, as
// a user might keep it: it starts all the same (it carries its own libpng), --version and
// --help answer, and a command says what the plug-in lacks.
class HostAlone : public HostCli {
protected:
    void SetUp() override
    {
        HostCli::SetUp();
        const fs::path hostProgram(QORIX_HOST_PATH);
        fs::create_directories(alone_);
        fs::copy_file(hostProgram, alone_ / hostProgram.filename());
        fs::copy_file(hostProgram.parent_path() / "qorix.vfp", alone_ / "qorix.vfp");
    }

    ProgramResult hostAlone(const std::vector<std::string>& arguments)
    {
        ProgramRun copy;
        copy.argv = {(alone_ / fs::path(QORIX_HOST_PATH).filename()).string()};
        copy.argv.insert(copy.argv.end(), arguments.begin(), arguments.end());
        return run(copy);
    }

    const fs::path alone_ = scratch_.path() / "alone";
};

TEST_F(HostAlone, VersionAndHelpAnswerWithoutTheLibrary)
{
    ASSERT_FALSE(fs::exists(alone_ / "libpng16.dll"));
    const ProgramResult version = hostAlone({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(lines(version.out), std::string("qorix-host ") + QORIX_PROJECT_VERSION + "\n");
    const ProgramResult help = hostAlone({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    std::ifstream in(std::string(QORIX_HELP_DIR) + "/qorix-host.txt", std::ios::binary);
    EXPECT_EQ(lines(help.out),
              std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

TEST_F(HostAlone, CommandSaysThePluginLacksItsLibrary)
{
    if (programsEndBySignals()) GTEST_SKIP() << "the system finds libpng for the plug-in here";
    const auto files = makeFrames("alone", SeriesVariant::Rgb8, 2, 8, 8);
    const ProgramResult result = hostAlone({"check", files[0]});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind("qorix-host: cannot load the plug-in ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("(the plug-in needs libpng16.dll in its own folder, and " +
                              (alone_ / "libpng16.dll").string() + " does not exist)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, std::vector<std::uint8_t>{});
}

// frame writes PNG, so OUT must say so, in any letter case.
TEST_F(HostCli, FrameWritesOnlyToPngNames)
{
    const auto files = makeFrames("ext", SeriesVariant::Rgb8, 2, 8, 8);
    const ProgramResult jpeg = host({"frame", files[0], "0", out("f.jpg")});
    EXPECT_EQ(jpeg.exitCode, 2);
    EXPECT_NE(jpeg.err.find("'frame' writes a PNG file, so OUT must end in .png, not '"),
              std::string::npos)
        << jpeg.err;
    const ProgramResult upper = host({"frame", files[0], "0", out("F.PNG")});
    EXPECT_EQ(upper.exitCode, 0) << upper.err;
    EXPECT_EQ(outputNames(), std::vector<std::string>{"F.PNG"});
}

TEST_F(HostCli, CheckOfASoundSeries)
{
    const auto files = makeFrames("sound", SeriesVariant::Rgb8, 3, 20, 10);
    const ProgramResult result = host({"check", files[0], "--threads", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(lines(result.out), "file:           " + files[0] +
                                     "\n"
                                     "series:         3 frames of 20x10\n"
                                     "checked:        frames 0-2\n"
                                     "3 files checked (numbers 1-3): 3 sound, 0 with problems\n");
    const ProgramResult json = host({"check", files[0], "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto document = nlohmann::json::parse(lines(json.out));
    EXPECT_EQ(document.at("problems"), nlohmann::json::array());
    EXPECT_EQ(document.at("pastTheEnd"), nullptr);
    EXPECT_EQ(document.at("sound"), 3);
}

// What info says past the end: frames 1-3 are there, 4 is not; what follows 4 varies.
TEST_F(HostCli, InfoNamesFilesPastTheGap)
{
    struct GapCase {
        const char* name;
        std::vector<std::string> after;  // files made past the gap
        const char* line;                // info's last line past "bits per pixel", or ""
        int files;
        const char* first;
        const char* last;
    };
    const GapCase cases[] = {
        {"Nothing", {}, "", 0, "", ""},
        // Other patterns are no frames of this series: other digits, another extension.
        {"OtherPatternsOnly", {"gap05.png", "gap0007.jpg", "gapx0007.png"}, "", 0, "", ""},
        {"OneFile",
         {"gap0006.png"},
         "gap0004.png is missing; 1 file follows it: gap0006.png",
         1,
         "gap0006.png",
         "gap0006.png"},
        {"Several",
         {"gap0012.png", "gap0005.png", "gap0009.png", "gap12.png"},
         "gap0004.png is missing; 3 files follow it: gap0005.png to gap0012.png",
         3,
         "gap0005.png",
         "gap0012.png"},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(seriesDir_);
        const auto files = makeFrames("gap", SeriesVariant::Rgb8, 3, 8, 8);
        for (const std::string& name : c.after) fs::copy_file(files[0], series(name));
        const ProgramResult result = host({"info", files[0]});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string shown = lines(result.out);
        const std::string tail = shown.substr(shown.find("bits per pixel: 24\n") + 19);
        EXPECT_EQ(tail, *c.line ? std::string("past the end:   ") + c.line + "\n" : "") << shown;

        const ProgramResult json = host({"info", files[0], "--json"});
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const auto document = nlohmann::json::parse(lines(json.out));
        EXPECT_EQ(document.at("frames"), 3);
        EXPECT_EQ(document.at("width"), 8);
        EXPECT_EQ(document.at("bitsPerPixel"), 24);
        EXPECT_EQ(document.at("file"), files[0]);
        if (c.files == 0) {
            EXPECT_EQ(document.at("pastTheEnd"), nullptr);
        } else {
            EXPECT_EQ(document.at("pastTheEnd"),
                      nlohmann::json({{"firstMissing", "gap0004.png"},
                                      {"firstMissingUnreadable", false},
                                      {"firstMissingNotTakenBecause", nullptr},
                                      {"firstMissingFinding", nullptr},
                                      {"files", c.files},
                                      {"first", c.first},
                                      {"last", c.last}}));
        }
        // check reads on across the gap: its missing number is a problem, even when the frames
        // themselves are sound; --as-host checks the frames a host sees, and the gap is a note.
        EXPECT_EQ(host({"check", files[0]}).exitCode, c.files == 0 ? 0 : 3);
        EXPECT_EQ(host({"check", files[0], "--as-host"}).exitCode, 0);
    }
}

// Names a JSON document must escape or mend: quotes, backslashes, letters outside ASCII, and
// bytes that are no UTF-8, which come out as U+FFFD. Where the system refuses such a name,
// the case is skipped; where names are ANSI text, what a byte outside ASCII is depends on the
// code page, so only the document's validity and its finding are checked for those.
TEST_F(HostCli, JsonTakesAnyFileName)
{
    struct NameCase {
        const char* prefix;
        const char* shown;  // the prefix as the document gives it
    };
    const NameCase cases[] = {
        {"say \"cheese\" ", "say \"cheese\" "},
        {"back\\slash_", "back\\slash_"},
        {"caf\xC3\xA9 ", "caf\xC3\xA9 "},
        {"raw\xFF byte_", "raw\xEF\xBF\xBD byte_"},
    };
    const std::string plain = makeFrames("plain", SeriesVariant::Rgb8, 1, 8, 8)[0];
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string first = series(std::string(c.prefix) + "0001.png");
        std::error_code error;
        fs::copy_file(plain, first, error);
        if (error || !fs::exists(first)) {
            std::cout << "skipped: the system takes no file named " << c.shown << "\n";
            continue;
        }
        fs::copy_file(first, series(std::string(c.prefix) + "0003.png"));
        const ProgramResult result = host({"info", first, "--json"});
        if (result.exitCode == 1) {
            std::cout << "skipped: the host cannot be given a file named " << c.shown << "\n";
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto document = nlohmann::json::parse(lines(result.out));
        EXPECT_EQ(document.at("pastTheEnd").at("files"), 1);
        const std::string prefix = c.prefix;
        const bool ascii =
            std::all_of(prefix.begin(), prefix.end(), [](char ch) { return ch > 0; });
        if (!ascii && !fileNamesAreBytes()) continue;
        EXPECT_EQ(document.at("file"), series(c.shown) + "0001.png");
        EXPECT_EQ(document.at("pastTheEnd").at("firstMissing"), std::string(c.shown) + "0002.png");
        EXPECT_EQ(document.at("pastTheEnd").at("first"), std::string(c.shown) + "0003.png");
    }
}

TEST_F(HostCli, MessagesCountInSingularAndPlural)
{
    const auto files = makeFrames("single", SeriesVariant::Rgb8, 1, 8, 8);
    const ProgramResult bench = host({"bench", files[0], "--threads", "1"});
    ASSERT_EQ(bench.exitCode, 0) << bench.err;
    EXPECT_EQ(lines(bench.out).rfind("1 frame of 8x8 in ", 0), 0u) << lines(bench.out);
    EXPECT_NE(lines(bench.out).find(" s with 1 thread: "), std::string::npos) << lines(bench.out);
    const ProgramResult check = host({"check", files[0]});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(lines(check.out).find("series:         1 frame of 8x8\n"), std::string::npos);
    EXPECT_NE(lines(check.out).find("1 file checked (number 1): 1 sound, 0 with problems\n"),
              std::string::npos);
}

// --plugin with a bare file name is the file in the current directory, not a name for the
// system's library search (which finds nothing, or on Windows the copy beside the host).
TEST_F(HostCli, PluginGivenByABareName)
{
    const auto files = makeFrames("bare", SeriesVariant::Rgb8, 2, 8, 8);
    const fs::path plugins = scratch_.path() / "plugins";
    fs::create_directories(plugins);
    const fs::path built(builtPluginPath());
    for (const auto& entry : fs::directory_iterator(built.parent_path())) {
        // The plug-in, and on Windows the libpng DLL it binds beside it.
        const std::string name = entry.path().filename().string();
        if (name == built.filename().string() || name == "libpng16.dll")
            fs::copy_file(entry.path(),
                          plugins / (name == built.filename().string() ? "reader.vfp" : name));
    }
    ProgramRun run;
    run.argv = {QORIX_HOST_PATH, "--plugin", "reader.vfp", "info", files[0]};
    run.workingDirectory = plugins;
    const ProgramResult result = runProgram(run, captureDir_);
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(lines(result.out).find("frames:         2\n"), std::string::npos)
        << lines(result.out);
}

// frame and video write into what OUT names when it is no regular file, and replace a regular
// file a link names, leaving the link. Each device is reached through a link in the scratch
// directory, so that a host replacing OUT would replace the link, never the device itself.
class OutputInPlace : public HostCli {
protected:
    void SetUp() override
    {
        HostCli::SetUp();
        files_ = makeFrames("place", SeriesVariant::Rgb8, 3, 16, 12);
    }

    std::vector<std::string> files_;
};

TEST_F(OutputInPlace, LinkToACharacterDevice)
{
    ASSERT_TRUE(fs::is_character_file("/dev/null"));
    fs::create_symlink("/dev/null", out("null.png"));
    fs::create_symlink("/dev/null", out("null.mkv"));
    std::vector<std::vector<std::string>> commandLines = {
        {"frame", files_[0], "1", out("null.png")}};
    if (haveFfmpeg()) commandLines.push_back({"video", files_[0], out("null.mkv")});
    for (const auto& arguments : commandLines) {
        SCOPED_TRACE(arguments[0]);
        const ProgramResult result = host(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
        EXPECT_TRUE(fs::is_symlink(arguments.back()));
        EXPECT_TRUE(fs::is_character_file(arguments.back()));
    }
    std::vector<std::string> names = outputNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"null.mkv", "null.png"}));
}

TEST_F(OutputInPlace, Fifo)
{
    ProgramRun run;
    run.argv = {QORIX_HOST_PATH, "frame", files_[0], "2", out("pipe.png")};
    std::vector<std::uint8_t> received;
    const ProgramResult result = runProgramWritingFifo(run, captureDir_, out("pipe.png"), received);
    if (!result.started) GTEST_SKIP() << result.startError;
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::is_fifo(out("pipe.png")));
    const fs::path copy = scratch_.path() / "received.png";
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(received.data()),
               static_cast<std::streamsize>(received.size()));
    ReferenceFrame frame;
    std::string error;
    ASSERT_TRUE(decodeReference(copy.string(), frame, error)) << error;
    EXPECT_EQ(frame.bgr, reference(files_, 2, 2));
    EXPECT_EQ(outputNames(), std::vector<std::string>{"pipe.png"});
}

TEST_F(OutputInPlace, LinkToARegularFileIsKept)
{
    const fs::path elsewhere = scratch_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "target.png") << "an earlier output";
    fs::create_symlink(elsewhere / "target.png", out("link.png"));
    const ProgramResult result = host({"frame", files_[0], "0", out("link.png"), "--overwrite"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(out("link.png")));
    ReferenceFrame frame;
    std::string error;
    ASSERT_TRUE(decodeReference((elsewhere / "target.png").string(), frame, error)) << error;
    EXPECT_EQ(frame.bgr, reference(files_, 0, 0));
    // The temporary file was made beside the target and is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    EXPECT_EQ(outputNames(), std::vector<std::string>{"link.png"});
}

// Names, devices and processors as each system has them: the ANSI code page, NUL, the
// affinity mask, console events.

// Standard output on the null device is no terminal, though the C runtime on Windows counts
// NUL as one: raw is not refused there.
TEST_F(HostCli, RawToTheNullDevice)
{
    const auto files = makeFrames("null_", SeriesVariant::Rgb8, 3, 16, 8);
    ProgramRun run;
    run.argv = {QORIX_HOST_PATH, "raw", files[0]};
    run.standardOutput = nullDevice();
    const ProgramResult result = runProgram(run, captureDir_);
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "-f rawvideo -pix_fmt bgr24 -video_size 16x8 -framerate 24\n");
}

// Without --threads, one thread per processor the host may run on, not per processor the
// machine has.
TEST_F(HostCli, DefaultThreadsFollowTheAffinity)
{
    const auto files = makeFrames("affine_", SeriesVariant::Rgb8, 4, 16, 8);
    ProgramRun run;
    run.argv = {QORIX_HOST_PATH, "bench", files[0]};
    run.oneProcessor = true;
    const ProgramResult result = runProgram(run, captureDir_);
    if (!result.setupError.empty())
        GTEST_SKIP() << "no child on one processor here: " << result.setupError;
    ASSERT_TRUE(result.started) << result.startError;
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(keyValues(text(result.out))["threads"], "1") << text(result.out);
}

// A path in the folder, joined as text: std::filesystem would take a name outside ASCII for
// another encoding on Windows (each byte a letter of its own going in, UTF-8 coming out).
constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);

std::string joined(const std::string& folder, const std::string& name)
{
    return folder + kSeparator + name;
}

// OUT names in the system's character set with a letter outside ASCII (on Windows in the ANSI
// code page, where 0xE9 is a letter), in the file's name, its folder's or both: the PNG is
// written under that name, and no temporary file stays beside it, after a success or a failure.
class CodePageOutput : public HostCli {
protected:
    void SetUp() override
    {
        HostCli::SetUp();
        files_ = makeFrames("good", SeriesVariant::Rgb8, 3, 12, 10);
        makeFrames("holey", SeriesVariant::Rgb8, 4, 12, 10);
        fs::remove(series("holey0003.png"));
        fs::create_directory(series("holey0003.png"));
    }

    // folder within out/ ("" for out/ itself), made here when missing.
    std::string outFolder(const std::string& folder)
    {
        const std::string path =
            folder.empty() ? outDir_.string() : joined(outDir_.string(), folder);
        if (!folder.empty() && !pathExists(path)) {
            EXPECT_TRUE(makeFolder(path)) << path;
        }
        return path;
    }

    std::vector<std::string> namesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        EXPECT_TRUE(listFolder(folder, names)) << folder;
        std::sort(names.begin(), names.end());
        return names;
    }

    // The PNG at path, named in the system's character set, decoded through a copy with an
    // ASCII name, which the reference decoder's std::filesystem takes on every system.
    std::vector<std::uint8_t> decodedFrame(const std::string& path)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr) << path;
        if (file == nullptr) return {};
        std::vector<char> bytes;
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + count);
        std::fclose(file);
        const fs::path copy = captureDir_ / "copy.png";
        std::ofstream(copy, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ReferenceFrame frame;
        std::string error;
        EXPECT_TRUE(decodeReference(copy, frame, error)) << error;
        fs::remove(copy);
        return frame.bgr;
    }

    std::vector<std::string> files_;
};

TEST_F(CodePageOutput, WritesUnderTheNameGiven)
{
    struct OutCase {
        const char* folder;
        const char* file;
    };
    constexpr OutCase kCases[] = {
        {"", "sorti\xE9.png"}, {"My Renders \xE9", "x.png"}, {"My Renders \xE9", "sorti\xE9.png"}};
    for (const OutCase& c : kCases) {
        SCOPED_TRACE(std::string(c.folder) + kSeparator + c.file);
        const std::string folder = outFolder(c.folder);
        const std::string output = joined(folder, c.file);
        const ProgramResult result = host({"frame", files_[1], "0", output});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{c.file}));
        EXPECT_EQ(decodedFrame(output), reference(files_, 1, 1));
        std::remove(output.c_str());
    }
}

TEST_F(CodePageOutput, FailureLeavesNothingBehind)
{
    const std::string folder = outFolder("My Renders \xE9");
    for (const char* name : {"sorti\xE9.png", "x.png"}) {
        SCOPED_TRACE(name);
        const ProgramResult result =
            host({"frame", series("holey0001.png"), "2", joined(folder, name)});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find("frame 2 (holey0003.png) cannot be read"), std::string::npos)
            << result.err;
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
    }
}

// Names given as Unicode text, as a shell hands them to a program: on Windows the host gets
// its arguments in the ANSI code page, which has no Greek letters (they become '?') and no
// o with a double acute (its best fit is a plain 'o', which names another file that exists).
// Such a name is refused for what it is; on POSIX names are bytes and every one is taken.
TEST_F(HostCli, NamesOutsideTheCodePage)
{
    const auto files = makeFrames("shot", SeriesVariant::Rgb8, 2, 8, 8);
    for (const char* name : {"\xCE\xA9mega0001.png", "sh\xC5\x91t0001.png"})
        fs::copy_file(files[0], fs::u8path(joined(seriesDir_.string(), name)));
    struct NameCase {
        const char* name;
        std::vector<std::string> arguments;
        const char* shown;    // on POSIX, on standard output
        const char* refused;  // on Windows, the letter the refusal names
    };
    const NameCase cases[] = {
        {"GreekLetter",
         {"info", joined(seriesDir_.string(), "\xCE\xA9mega0001.png")},
         "frames:         1\n",
         "U+03A9"},
        {"BestFitLetter",
         {"info", joined(seriesDir_.string(), "sh\xC5\x91t0001.png")},
         "frames:         1\n",
         "U+0151"},
        {"Output",
         {"frame", files[0], "0", joined(outDir_.string(), "\xCE\xA9.png")},
         "",
         "U+03A9"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        run.argv = {QORIX_HOST_PATH};
        run.argv.insert(run.argv.end(), c.arguments.begin(), c.arguments.end());
        run.unicodeArguments = true;
        const ProgramResult result = runProgram(run, captureDir_);
        ASSERT_TRUE(result.started) << result.startError;
        ASSERT_FALSE(result.timedOut);
        if (fileNamesAreBytes()) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_NE(lines(result.out).find(c.shown), std::string::npos) << lines(result.out);
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.err.rfind("qorix-host: the name '", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("' has letters that the system's code page ("), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(std::string(") cannot hold: ") + c.refused +
                                  ", shown as '?'; the plug-in takes names in that code page "
                                  "only, so rename the file or folder\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, std::vector<std::uint8_t>{});
        EXPECT_TRUE(outputNames().empty()) << outputNames().front();
    }
}

// Names with letters outside ASCII that the code page holds (e, acute and sharp s under code page
// 1252, the tests' one on Windows) and one it does not (U+3042), given as a shell hands them
// over. On a console the host shows every name as it was typed, and a refusal names the letter
// it cannot take; output sent to a file keeps the bytes the names came in (the code page's on
// Windows), and the JSON document is UTF-8 everywhere.
class NamesInLetters : public HostCli {
protected:
    void SetUp() override
    {
        HostCli::SetUp();
        const auto files = makeFrames("plain", SeriesVariant::Rgb8, 2, 8, 8);
        for (const std::string& folder : {kHeld, kNotHeld}) {
            fs::create_directories(fs::u8path(joined(seriesDir_.string(), folder)));
            for (std::size_t i = 0; i < files.size(); ++i)
                fs::copy_file(files[i],
                              fs::u8path(joined(seriesDir_.string(), folder) + kSeparator +
                                         "plan_\xC3\xA9_000" + std::to_string(i + 1) + ".png"));
        }
    }

    // The first frame in folder, as UTF-8.
    std::string firstFrame(const std::string& folder) const
    {
        return joined(seriesDir_.string(), folder) + kSeparator + "plan_\xC3\xA9_0001.png";
    }

    ProgramResult hostGivenLetters(const std::vector<std::string>& arguments, bool onConsole)
    {
        ProgramRun run;
        run.argv = {QORIX_HOST_PATH};
        run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
        run.unicodeArguments = true;
        const ProgramResult result =
            onConsole ? runProgramOnConsole(run, captureDir_) : runProgram(run, captureDir_);
        EXPECT_FALSE(result.timedOut);
        return result;
    }

    const std::string kHeld = "Rendu \xC3\xA9t\xC3\xA9 \xC3\x9F";
    const std::string kNotHeld = "Rendu \xC3\xA9t\xC3\xA9 \xC3\x9F \xE3\x81\x82";
};

TEST_F(NamesInLetters, ConsoleShowsNamesAsTyped)
{
    const ProgramResult result = hostGivenLetters({"check", firstFrame(kHeld)}, true);
    if (!result.started) GTEST_SKIP() << result.startError;
    EXPECT_EQ(result.exitCode, 0) << text(result.out);
    EXPECT_NE(text(result.out).find("file:           " + firstFrame(kHeld) + "\n"),
              std::string::npos)
        << text(result.out);
    EXPECT_NE(text(result.out).find("2 files checked (numbers 1-2): 2 sound, 0 with problems\n"),
              std::string::npos)
        << text(result.out);
}

TEST_F(NamesInLetters, ConsoleRefusalNamesTheLetter)
{
    const ProgramResult result = hostGivenLetters({"check", firstFrame(kNotHeld)}, true);
    if (!result.started) GTEST_SKIP() << result.startError;
    EXPECT_EQ(result.exitCode, 1) << text(result.out);
    // The letter the code page lacks is a '?' in the name as the host got it, and named after it.
    std::string shown = firstFrame(kNotHeld);
    shown.replace(shown.find("\xE3\x81\x82"), 3, "?");
    EXPECT_NE(text(result.out)
                  .find("qorix-host: the name '" + shown +
                        "' has letters that the system's code page (1252) cannot "
                        "hold: U+3042, shown as '?'; the plug-in takes names in "
                        "that code page only, so rename the file or folder\n"),
              std::string::npos)
        << text(result.out);
}

TEST_F(NamesInLetters, RedirectedTextKeepsTheNamesBytesAndJsonIsUtf8)
{
    const ProgramResult report = hostGivenLetters({"info", firstFrame(kHeld)}, false);
    ASSERT_EQ(report.exitCode, 0) << report.err;
    // On Windows the names came in the ANSI code page, 1252, where e acute is 0xE9 and sharp s
    // 0xDF; on POSIX they are the bytes given.
    const std::string bytes = fileNamesAreBytes()
                                  ? firstFrame(kHeld)
                                  : joined(seriesDir_.string(), "Rendu \xE9t\xE9 \xDF") +
                                        kSeparator + "plan_\xE9_0001.png";
    EXPECT_NE(lines(report.out).find("file:           " + bytes + "\n"), std::string::npos)
        << lines(report.out);
    const ProgramResult json = hostGivenLetters({"info", "--json", firstFrame(kHeld)}, false);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(lines(json.out)).at("file"), firstFrame(kHeld));
}

// A folder given where a file is wanted: the name the hint makes up is joined to it with the
// separator its path already has, so no message mixes two.
TEST_F(NamesInLetters, FolderHintKeepsOneSeparator)
{
    const std::string hint =
        "give one file of the series, such as " + joined(seriesDir_.string(), "plain0001.png");
    const ProgramResult result = host({"info", seriesDir_.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(hint + "\n"), std::string::npos) << result.err;
    // With --verbose the call follows the hint.
    const ProgramResult verbose = host({"--verbose", "info", seriesDir_.string()});
    EXPECT_EQ(verbose.exitCode, 1);
    EXPECT_NE(verbose.err.find(hint + " (openFile"), std::string::npos) << verbose.err;
}

// Ctrl-Break to the host in a process group of its own, and Ctrl-C to the host in a console
// of its own, while ffmpeg writes the video: the host ends ffmpeg, removes the temporary file
// and ends with STATUS_CONTROL_C_EXIT. A copy of qorix-test-child named ffmpeg stands in for
// it: it makes the file, names it on standard output and sleeps. Ctrl-C reaches the stand-in
// too; one stand-in leaves it to the host, the other ends at once with 255, as ffmpeg does, so
// the host may find it gone before its own handler runs, and must still end as interrupted,
// saying that OUT was not written.
enum class StandIn { LeavesInterruptsToTheHost, EndsOnInterrupt };

class ConsoleInterrupt : public HostCli,
                         public testing::WithParamInterface<std::tuple<ConsoleEvent, StandIn>> {};

TEST_P(ConsoleInterrupt, RemovesTheTemporaryOutput)
{
    const auto [event, standIn] = GetParam();
    const fs::path child(QORIX_TEST_CHILD_PATH);
    const fs::path standIns = scratch_.path() / "stand-ins";
    fs::create_directories(standIns);
    fs::copy_file(child, standIns / ("ffmpeg" + child.extension().string()));
    const auto files = makeFrames("broken_", SeriesVariant::Rgb8, 6, 64, 48);
    const char* path = std::getenv("PATH");
    const char listSeparator = fs::path::preferred_separator == '/' ? ':' : ';';
    const std::string name =
        standIn == StandIn::EndsOnInterrupt ? "clip.ends-on-interrupt.mkv" : "clip.mkv";
    ProgramRun run;
    run.argv = {QORIX_HOST_PATH, "video", files[0], out(name), "--threads", "2"};
    run.path = standIns.string() + listSeparator + (path != nullptr ? path : "");
    const ProgramResult result = runProgramWithConsoleEvent(run, captureDir_, 1, event);
    if (!result.started) GTEST_SKIP() << result.startError;
    ASSERT_FALSE(result.timedOut) << "the stand-in for ffmpeg was left running";
    if (!result.setupError.empty())
        GTEST_SKIP()
            << "the event cannot be sent here: " << result.setupError
            << " (Wine 8's console server passes CTRL_C_EVENT on only: for CTRL_BREAK_EVENT it "
               "answers STATUS_NOT_IMPLEMENTED, which GenerateConsoleCtrlEvent gives as error 6)";
    constexpr int kStatusControlCExit = static_cast<int>(0xC000013Au);
    EXPECT_EQ(result.exitCode, kStatusControlCExit) << result.err;
    EXPECT_NE(text(result.out)
                  .find((outDir_ / ("." + name.substr(0, name.size() - 4) + ".qorix-")).string()),
              std::string::npos)
        << "the stand-in made no temporary file: " << text(result.out) << result.err;
    EXPECT_TRUE(outputNames().empty()) << outputNames().front();
    EXPECT_EQ(withoutFfmpegLine(result.err),
              "qorix-host: interrupted; " + out(name) + " not written\n");
}

INSTANTIATE_TEST_SUITE_P(
    Events, ConsoleInterrupt,
    testing::Combine(testing::Values(ConsoleEvent::CtrlBreak, ConsoleEvent::CtrlC),
                     testing::Values(StandIn::LeavesInterruptsToTheHost, StandIn::EndsOnInterrupt)),
    [](const testing::TestParamInfo<std::tuple<ConsoleEvent, StandIn>>& info) {
        return std::string(std::get<0>(info.param) == ConsoleEvent::CtrlBreak ? "CtrlBreak"
                                                                              : "CtrlC") +
               (std::get<1>(info.param) == StandIn::EndsOnInterrupt ? "_FfmpegEndsOnIt" : "");
    });

// A pattern of names, as ffmpeg takes them or as a shell would expand them, given quoted (on
// Windows no shell expands them): the host takes one file of the series, and names the first
// file that matches. Numbered names first, lower numbers before higher: take9.png before
// take10.png, and before shot0001.png, whose name is longer.
struct PatternCase {
    const char* name;
    const char* given;  // in series/
    const char* kind;   // "a frame number pattern" or "a wildcard"
    const char* first;  // the file named, in series/; nullptr when none matches
};

const PatternCase kPatternCases[] = {
    {"Printf", "shot%04d.png", "a frame number pattern", "shot0001.png"},
    {"PrintfUnpadded", "take%d.png", "a frame number pattern", "take9.png"},
    {"PrintfPaddedNeedsTheWidth", "take%02d.png", "a frame number pattern", "take10.png"},
    {"PrintfOfNoFile", "shot%04d.jpg", "a frame number pattern", nullptr},
    {"Star", "*.png", "a wildcard", "take9.png"},
    {"Questions", "shot????.png", "a wildcard", "shot0001.png"},
    {"Set", "shot[0-9]*.png", "a wildcard", "shot0001.png"},
    {"SetOutside", "take[!0-8]*.png", "a wildcard", "take9.png"},
    {"StarOfNoFile", "none*.png", "a wildcard", nullptr},
};

void PrintTo(const PatternCase& c, std::ostream* os)
{
    *os << c.name;
}

class NamePattern : public HostCli, public testing::WithParamInterface<PatternCase> {
protected:
    void SetUp() override
    {
        HostCli::SetUp();
        makeFrames("shot", SeriesVariant::Rgb8, 3, 8, 8);
        SeriesOptions take;
        take.directory = seriesDir_.string();
        take.prefix = "take";
        take.frames = 3;
        take.width = 8;
        take.height = 8;
        take.startNumber = 9;
        take.digits = 1;
        take.threads = 1;
        makeSeries(take);
        // Not a series' file, and first by name: never the one named.
        std::ofstream(series("a.png")) << "not a picture";
    }
};

TEST_P(NamePattern, GetsTheHintToGiveOneFile)
{
    const PatternCase& c = GetParam();
    for (const char* command : {"info", "check", "raw"}) {
        SCOPED_TRACE(command);
        const ProgramResult result = host({command, series(c.given)});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        const std::string lead = "qorix-host: cannot open " + series(c.given) +
                                 ": qorix-host takes one file of the series, not " + c.kind + "; ";
        EXPECT_EQ(result.err,
                  lead + (c.first != nullptr
                              ? "give its first file, such as " + series(c.first) +
                                    ", and the whole series is read\n"
                              : "no file in " + folderOf(series(c.given)) + " matches it\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NamePattern, testing::ValuesIn(kPatternCases),
                         [](const testing::TestParamInfo<PatternCase>& info) {
                             return info.param.name;
                         });

// A wildcard of many stars beside a long name: the hint is found as soon as for one star.
TEST_F(HostCli, WildcardOfManyStarsGetsTheHint)
{
    std::ofstream(series(std::string(60, 'a') + ".png")) << "not a picture";
    const std::string given = series("*a*a*a*a*a*a*a*a*a*a*x.png");
    const ProgramResult result = host({"info", given});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, "qorix-host: cannot open " + given +
                              ": qorix-host takes one file of the series, not a wildcard; no file "
                              "in " +
                              folderOf(given) + " matches it\n");
}

// A name without a number opens the series from number 0 of its name on; the file itself is no
// frame. Every command says so, not only when that frame is missing.
TEST_F(HostCli, NameWithoutNumberIsExplainedWheneverOpened)
{
    writePng(series("title.png"), makeImage(20, 10, PNG_COLOR_TYPE_RGB));
    writePng(series("title0.png"), makeImage(12, 6, PNG_COLOR_TYPE_RGB));
    const std::string note =
        "title.png has no number before its extension, so the plug-in reads the series "
        "title0.png, title1.png, ...: frame 0 is title0.png, and title.png's own picture is no "
        "frame of it";
    const ProgramResult info = host({"info", series("title.png")});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(lines(info.out).find("file:           " + series("title.png") + "\nnote:           " +
                                   note + "\nframes:         1\nwidth:          12\n"),
              std::string::npos)
        << lines(info.out);
    const ProgramResult check = host({"check", series("title.png")});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(lines(check.out).find("\nnote:           " + note + "\n"), std::string::npos)
        << lines(check.out);
    for (const char* command : {"info", "check"}) {
        SCOPED_TRACE(command);
        const ProgramResult json = host({command, "--json", series("title.png")});
        EXPECT_EQ(json.exitCode, 0) << json.err;
        const auto document = nlohmann::json::parse(lines(json.out));
        EXPECT_EQ(document.at("unnumberedNote"), note);
        EXPECT_EQ(document.at("firstFrameFile"), "title0.png");
    }
    const ProgramResult raw = host({"raw", series("title.png")});
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(raw.out, reference({series("title0.png")}, 0, 0));
    EXPECT_EQ(raw.err, "-f rawvideo -pix_fmt bgr24 -video_size 12x6 -framerate 24\nqorix-host: " +
                           note + "\n");
    // A numbered name has no such note.
    const auto files = makeFrames("shot", SeriesVariant::Rgb8, 2, 8, 8);
    const ProgramResult numbered = host({"info", "--json", files[0]});
    EXPECT_EQ(nlohmann::json::parse(lines(numbered.out)).at("unnumberedNote"), nullptr);
}

// Frames given by the numbers of their names, beside the indices from 0.
TEST_F(HostCli, FramesByTheNumbersOfTheirNames)
{
    SeriesOptions options;
    options.directory = seriesDir_.string();
    options.prefix = "shot";
    options.frames = 6;
    options.width = 10;
    options.height = 8;
    options.startNumber = 1001;
    options.threads = 2;
    const auto files = makeSeries(options);
    // Opened at its second file, the series counts its indices from there.
    const std::string opened = files[1];
    const ProgramResult raw = host({"raw", opened, "--numbers", "1003-1005", "--threads", "2"});
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(raw.out, reference(files, 2, 4));
    const ProgramResult one = host({"raw", opened, "--numbers", "1006"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out, reference(files, 5, 5));
    const ProgramResult bench = host({"bench", opened, "--numbers", "1002-1003"});
    EXPECT_EQ(keyValues(text(bench.out))["frames"], "2") << bench.err;
    const ProgramResult check = host({"check", opened, "--numbers", "1004-1006"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(lines(check.out).find("checked:        frames 2-4\n"), std::string::npos)
        << lines(check.out);
    const ProgramResult frame = host({"frame", opened, "--number", "1004", out("f.png")});
    ASSERT_EQ(frame.exitCode, 0) << frame.err;
    ReferenceFrame written;
    std::string error;
    ASSERT_TRUE(decodeReference(out("f.png"), written, error)) << error;
    EXPECT_EQ(written.bgr, reference(files, 3, 3));

    const std::string frames =
        ", whose frames are 0-4, numbered 1002-1006 (shot1002.png to shot1006.png)";
    struct Refusal {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Refusal refusals[] = {
        {{"raw", opened, "--numbers", "1001-1003"},
         "qorix-host: --numbers 1001-1003 is outside the series of " + opened + frames + "\n"},
        {{"raw", opened, "--numbers", "1006-1007"},
         "qorix-host: --numbers 1006-1007 is outside the series of " + opened + frames + "\n"},
        // Numbers given as indices are pointed to --numbers.
        {{"check", opened, "--frames", "1002-1004"},
         "qorix-host: --frames 1002-1004 is outside the series of " + opened + frames +
             "; for the frames numbered 1002-1004, give --numbers 1002-1004\n"},
        {{"frame", opened, "--number", "1001", out("g.png")},
         "qorix-host: no frame of the series of " + opened +
             " is numbered 1001; its frames are 0-4, numbered 1002-1006 (shot1002.png to "
             "shot1006.png)\n"},
        {{"frame", opened, "5", out("g.png")},
         "qorix-host: frame 5 is outside the series of " + opened + frames + "\n"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.arguments[0] + " " + refusal.arguments[2]);
        const ProgramResult result = host(refusal.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, refusal.message);
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_EQ(outputNames(), std::vector<std::string>{"f.png"});
}

// What the host sees in a frame file the plug-in could not read comes first, in one line per
// frame: an empty file, a file cut short at byte N inside a chunk that runs to byte M, no
// regular file (a FIFO, which was there when the series was opened). check says the same, and
// the call and its result stay in its JSON.
enum class Spoil { Empty, CutInHalf, Fifo };

struct LookCase {
    const char* name;  // also the series' prefix
    Spoil spoil;
};

constexpr LookCase kLookCases[] = {
    {"empty", Spoil::Empty}, {"cut", Spoil::CutInHalf}, {"fifo", Spoil::Fifo}};

class OwnLook : public HostCli, public testing::WithParamInterface<LookCase> {};

TEST_P(OwnLook, NamesWhatItSeesFirstInOneLine)
{
    const LookCase& c = GetParam();
    const auto files = makeFrames(c.name, SeriesVariant::Rgb8, 3, 32, 24);
    std::string seen;
    switch (c.spoil) {
    case Spoil::Empty:
        fs::resize_file(files[1], 0);
        seen = "the file is empty; the decoder says: Read Error";
        break;
    case Spoil::CutInHalf: seen = cutInHalf(files[1]) + "; the decoder says: Read Error"; break;
    case Spoil::Fifo: {
        fs::remove(files[1]);
        std::string error;
        if (!makeFifo(files[1], error)) GTEST_SKIP() << error;
        seen = "it is not a regular file";
        break;
    }
    }
    const std::string file = std::string(c.name) + "0002.png";
    const std::string options = "-f rawvideo -pix_fmt bgr24 -video_size 32x24 -framerate 24\n";
    const ProgramResult raw = host({"raw", files[0], "--bad-frames", "black"});
    EXPECT_EQ(raw.exitCode, 3) << raw.err;
    EXPECT_EQ(raw.err, options + "qorix-host: frame 1 (" + file + ") cannot be read: " + seen +
                           "; black stands in for it\n"
                           "qorix-host: 1 frame could not be read and was replaced by black: 1 (" +
                           file + ")\n");
    const ProgramResult verbose = host({"--verbose", "raw", files[0]});
    EXPECT_EQ(verbose.exitCode, 1) << verbose.err;
    EXPECT_EQ(verbose.err, options + "qorix-host: frame 1 (" + file + ") cannot be read: " + seen +
                               " (readData failed with 0x80004005 for frame 1 of " + files[0] +
                               "); --bad-frames black or previous reads on with it replaced, or "
                               "--frames 0 (--numbers 1) reads the frames before it\n");
    const ProgramResult check = host({"check", files[0], "--threads", "1"});
    EXPECT_EQ(check.exitCode, 3) << check.err;
    EXPECT_NE(lines(check.out).find("frame 1, " + file + ": " + seen + "\n"), std::string::npos)
        << lines(check.out);
    const ProgramResult json = host({"check", "--json", files[0]});
    const auto problems = nlohmann::json::parse(lines(json.out)).at("problems");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].at("detail"), seen);
    EXPECT_EQ(problems[0].at("call"), "readData");
    EXPECT_EQ(problems[0].at("result"), "0x80004005");
}

INSTANTIATE_TEST_SUITE_P(Files, OwnLook, testing::ValuesIn(kLookCases),
                         [](const testing::TestParamInfo<LookCase>& info) {
                             return info.param.name;
                         });

// One fact about a file, worded the same by every command: info and check given the file
// itself, check and raw --bad-frames black reading it as frame 1 of a series, and raw reading
// it past a gap, where a further series would start. The words that would say the same fact
// otherwise stand in none of them.
enum class Fact { Folder, Empty, Cut };

struct FactCase {
    const char* name;
    Fact fact;
};

constexpr FactCase kFactCases[] = {
    {"Folder", Fact::Folder},
    {"Empty", Fact::Empty},
    {"Cut", Fact::Cut},
};

class FactWords : public HostCli, public testing::WithParamInterface<FactCase> {
protected:
    // Makes the file at path, a sound frame of 16x12, into the case's fact; returns its words.
    // A file that info alone is to look at is cut inside its header, which is all info reads.
    std::string spoil(const std::string& path, bool inHeader = false)
    {
        if (GetParam().fact == Fact::Cut && inHeader) {
            fs::resize_file(path, 20);
            return "it is cut short: it ends at byte 20, inside its IHDR chunk, which runs to "
                   "byte 33";
        }
        switch (GetParam().fact) {
        case Fact::Folder:
            fs::remove(path);
            fs::create_directory(path);
            return "it is a folder, not a regular file";
        case Fact::Empty: fs::resize_file(path, 0); return "the file is empty";
        case Fact::Cut: return cutInHalf(path);
        }
        return {};
    }
};

TEST_P(FactWords, EveryCommandSaysItAlike)
{
    const auto lone = makeFrames("lone", SeriesVariant::Rgb8, 1, 16, 12);
    const auto inSeries = makeFrames("in", SeriesVariant::Rgb8, 3, 16, 12);
    const auto pastGap = makeFrames("gap", SeriesVariant::Rgb8, 3, 16, 12);
    fs::remove(pastGap[1]);
    // A file cut short ends at its own byte: the numbers differ from file to file, the words not.
    const std::string loneWords = spoil(lone[0], true);
    const std::string inWords = spoil(inSeries[1]);
    const std::string gapWords = spoil(pastGap[2]);
    struct Said {
        std::vector<std::string> arguments;
        bool onOutput;             // the words are on standard output, not standard error
        const char* context;       // what stands just before them
        const std::string& words;  // the fact about the file, as the case words it
    };
    const std::vector<Said> runs = {
        {{"info", lone[0]}, false, ": ", loneWords},
        {{"check", lone[0]}, false, ": ", loneWords},
        {{"check", inSeries[0], "--threads", "1"}, true, "frame 1, in0002.png: ", inWords},
        {{"raw", inSeries[0], "--bad-frames", "black"},
         false,
         "frame 1 (in0002.png) cannot be read: ",
         inWords},
        {{"raw", pastGap[0], "--bad-frames", "black"},
         false,
         "frame 2 (gap0003.png) cannot be read: ",
         gapWords},
    };
    for (const Said& run : runs) {
        SCOPED_TRACE(run.arguments[0] + " " + run.arguments[1]);
        const ProgramResult result = host(run.arguments);
        const std::string said = run.onOutput ? lines(result.out) : result.err;
        EXPECT_NE(said.find(std::string(run.context) + run.words), std::string::npos) << said;
        for (const char* other : {"directory", "no such file", "cannot be read: it cannot be"})
            EXPECT_EQ(said.find(other), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(Facts, FactWords, testing::ValuesIn(kFactCases),
                         [](const testing::TestParamInfo<FactCase>& info) {
                             return info.param.name;
                         });

}  // namespace
