// What qorix-host says became of a run and of its output when something fails along the way: a
// full disk, an ffmpeg that calls a short file done, a reading thread out of memory, buffers
// larger than the process can hold, a reader that has gone. Each case runs the built host as a
// user would, on series made in a scratch folder of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <png.h>

#include "file_bytes.h"
#include "host/system/processes.h"
#include "host_program_test.h"
#include "png_chunks.h"
#include "png_writer.h"
#include "run_program.h"
#include "series_maker.h"

namespace fs = std::filesystem;

namespace {

std::string text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string lastLine(const std::string& text)
{
    std::string line;
    std::istringstream lines(text);
    for (std::string next; std::getline(lines, next);)
        if (!next.empty()) line = next;
    return line;
}

// A frame file whose header describes it but whose image data ends after a row: the stream can
// be described from it, and it cannot be read.
void writeDamagedFrame(const fs::path& file, std::uint32_t width, std::uint32_t height)
{
    writeFileBytes(file, joinChunks({{"IHDR", headerData(width, height, 8, PNG_COLOR_TYPE_RGB)},
                                     {"IDAT", compressed({0, 0, 0, 0})},
                                     {"IEND", {}}}));
}

class HostOutcome : public HostProgramTest {
protected:
    std::vector<std::string> makeFrames(const std::string& prefix, std::uint32_t frames,
                                        std::uint32_t width = 64, std::uint32_t height = 48)
    {
        return HostProgramTest::makeFrames(prefix, SeriesVariant::Rgb8, frames, width, height);
    }
};

// Every allocation of operator new on a reading thread fails: the failure reaches the main
// thread and ends the run in words, with no output left behind, for every command that reads
// frames with threads.
struct OutOfMemoryCase {
    const char* name;
    std::vector<std::string> arguments;  // after the series' first file
    bool needsFfmpeg;
};

const OutOfMemoryCase kOutOfMemoryCases[] = {
    {"Check", {"check"}, false}, {"CheckJson", {"check", "--json"}, false},
    {"Raw", {"raw"}, false},     {"Bench", {"bench"}, false},
    {"Video", {"video"}, true},
};

class ReadingThreadOutOfMemory : public HostOutcome,
                                 public testing::WithParamInterface<OutOfMemoryCase> {};

TEST_P(ReadingThreadOutOfMemory, EndsInWordsAndLeavesNothing)
{
    const OutOfMemoryCase& c = GetParam();
    if (std::string(QORIX_FAILING_NEW_PATH).empty())
        GTEST_SKIP() << "no allocator can be put before the host's here";
    if (c.needsFfmpeg && !haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto files = makeFrames("oom", 6);
    std::ofstream(out("standard-output")).close();
    ProgramRun program;
    program.argv = {"env", std::string("LD_PRELOAD=") + QORIX_FAILING_NEW_PATH, QORIX_HOST_PATH,
                    c.arguments[0], files[0]};
    program.argv.insert(program.argv.end(), c.arguments.begin() + 1, c.arguments.end());
    if (c.arguments[0] == "video") program.argv.push_back(out("clip.mkv"));
    program.argv.insert(program.argv.end(), {"--threads", "3"});
    program.standardOutput = out("standard-output");
    const ProgramResult result = run(program);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("qorix-host: out of memory reading frame 0 (oom0001.png)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("terminate"), std::string::npos) << result.err;
    EXPECT_EQ(outputNames(), std::vector<std::string>{"standard-output"});
}

INSTANTIATE_TEST_SUITE_P(Commands, ReadingThreadOutOfMemory, testing::ValuesIn(kOutOfMemoryCases),
                         [](const testing::TestParamInfo<OutOfMemoryCase>& info) {
                             return info.param.name;
                         });
// A series whose frames claim 16384x16384 pixels (768 MiB a frame): the host refuses buffers this
// process cannot hold before it allocates, naming the frame size, instead of failing part-way or
// in the allocator's words. With 1024 threads no system holds them; with the default threads the
// run's address space is held to 2 GiB natively (a 32-bit process has no more anyway), which
// holds no frame beside its decoding.
struct ClaimCase {
    const char* name;
    const char* command;
    const char* threads;  // nullptr: the default
};

const ClaimCase kClaimCases[] = {
    {"CheckDefaultThreads", "check", nullptr},
    {"CheckManyThreads", "check", "1024"},
    {"RawManyThreads", "raw", "1024"},
    {"BenchManyThreads", "bench", "1024"},
};

class ClaimBeyondMemory : public HostOutcome, public testing::WithParamInterface<ClaimCase> {};

TEST_P(ClaimBeyondMemory, IsRefusedBeforeAllocating)
{
    const ClaimCase& c = GetParam();
    if (c.threads == nullptr && QORIX_SANITIZED)
        GTEST_SKIP() << "a sanitizer's shadow memory needs more addresses than the limit leaves";
    // The image data inflates to all the claimed rows (a filter byte and 3 x 16384 bytes each),
    // so the plug-in takes the claim; the frames are links to one file.
    constexpr std::uint32_t kSide = 16384;
    constexpr std::uint64_t kMiB = 1 << 20;
    constexpr std::uint64_t kRows = std::uint64_t{kSide} * (1 + 3 * kSide);
    writeFileBytes(
        seriesDir_ / "huge10001.png",
        joinChunks({{"IHDR", headerData(kSide, kSide, 8, PNG_COLOR_TYPE_RGB)},
                    {"IDAT", inflatingStream({}, (kRows + kMiB - 1) / kMiB * kMiB, true)},
                    {"IEND", {}}}));
    // More frames than the threads asked for, so that every thread would have its buffers.
    for (int number = 2; number <= 1024; ++number) {
        std::error_code error;
        fs::create_hard_link(seriesDir_ / "huge10001.png",
                             seriesDir_ / ("huge" + std::to_string(10000 + number) + ".png"),
                             error);
        if (error) GTEST_SKIP() << "no hard links here: " << error.message();
    }
    std::ofstream(out("standard-output")).close();
    ProgramRun program;
    if (c.threads == nullptr && programsEndBySignals())
        program.argv = {"sh", "-c", "ulimit -v 2097152 && exec \"$0\" \"$@\""};
    program.argv.insert(program.argv.end(),
                        {QORIX_HOST_PATH, c.command, (seriesDir_ / "huge10001.png").string()});
    if (c.threads != nullptr) program.argv.insert(program.argv.end(), {"--threads", c.threads});
    program.standardOutput = out("standard-output");
    const ProgramResult result = run(program);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("qorix-host: frames of 16384x16384 take 768.0 MiB each"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("bad_alloc"), std::string::npos) << result.err;
    if (std::string(c.command) == "raw") {
        EXPECT_EQ(fs::file_size(out("standard-output")), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Claims, ClaimBeyondMemory, testing::ValuesIn(kClaimCases),
                         [](const testing::TestParamInfo<ClaimCase>& info) {
                             return info.param.name;
                         });

// A full disk: a small tmpfs of its own, mounted in a mount namespace of the run's own. ffmpeg
// 5.1 exits 0 after it failed to write the end of the file; the host must not call that done,
// and an earlier OUT stays byte for byte.
struct FullDiskCase {
    const char* name;
    const char* output;              // OUT's name in the small file system
    std::vector<std::string> after;  // what follows OUT on the command line
    bool earlierOutput;              // a whole OUT is there before, and little room beside it
    long room;  // bytes beyond the earlier OUT, or, without one, beyond the whole output
};

const FullDiskCase kFullDiskCases[] = {
    {"EarlierOutputAndLittleRoom", "out.mkv", {}, true, 32 * 1024},
    {"JustTooSmallForTheEnd", "out.mkv", {}, false, -8 * 1024},
    {"Mp4WithoutItsIndex", "out.mp4", {"--", "-c:v", "libx264", "-crf", "0"}, false, -4 * 1024},
    {"NutJustTooSmall", "out.nut", {"--", "-f", "nut", "-c:v", "ffv1"}, false, -4 * 1024},
};

class FullDisk : public HostOutcome, public testing::WithParamInterface<FullDiskCase> {
protected:
    // Runs host's arguments with a tmpfs of size bytes at disk_, first holding a copy of earlier
    // under name when earlier is given. The file system is gone once the run ends, so the
    // script leaves a listing of it in listing_ and a copy of name in kept_.
    ProgramResult onSmallDisk(long size, const std::string& earlier, const std::string& name,
                              const std::vector<std::string>& arguments)
    {
        const std::string script = "mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 200\n"
                                   "[ -z \"$3\" ] || cp \"$3\" \"$2/$4\" || exit 201\n"
                                   "disk=$2; name=$4; shift 4\n"
                                   "\"$@\"; status=$?\n"
                                   "ls -A \"$disk\" > \"$disk.listing\"\n"
                                   "[ ! -f \"$disk/$name\" ] || cp \"$disk/$name\" \"$disk.kept\"\n"
                                   "exit $status\n";
        ProgramRun program;
        program.argv = {"unshare", "--mount",      "--map-root-user",    "sh",           "-c",
                        script,    "sh",           std::to_string(size), disk_.string(), earlier,
                        name,      QORIX_HOST_PATH};
        program.argv.insert(program.argv.end(), arguments.begin(), arguments.end());
        return run(program);
    }

    std::string mountRefusal()
    {
        fs::create_directories(disk_);
        ProgramRun probe;
        probe.argv = {"unshare", "--mount", "--map-root-user", "mount", "-t",
                      "tmpfs",   "-o",      "size=65536",      "tmpfs", disk_.string()};
        const ProgramResult result = runProgram(probe, captureDir_);
        return result.exitCode == 0 ? "" : "no tmpfs can be mounted here: " + result.err;
    }

    const fs::path disk_ = scratch_.path() / "disk";
};

TEST_P(FullDisk, CallsNothingDoneAndKeepsTheEarlierOutput)
{
    const FullDiskCase& c = GetParam();
    if (!programsEndBySignals()) GTEST_SKIP() << "no tmpfs on Windows";
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    if (const std::string refusal = mountRefusal(); !refusal.empty()) GTEST_SKIP() << refusal;
    const auto files = makeFrames("full", 40, 320, 240);
    // The whole output, made where there is room: its size, and the earlier OUT.
    std::vector<std::string> arguments = {"video", files[0], out(c.output), "-y"};
    arguments.insert(arguments.end(), c.after.begin(), c.after.end());
    const ProgramResult whole = host(arguments);
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const long wholeSize = static_cast<long>(fs::file_size(out(c.output)));
    const long size = c.earlierOutput ? wholeSize + c.room : wholeSize + c.room;
    ASSERT_GT(size, 0);
    arguments[2] = (disk_ / c.output).string();
    const ProgramResult result =
        onSmallDisk(size, c.earlierOutput ? out(c.output) : "", c.output, arguments);
    ASSERT_NE(result.exitCode, 200) << result.err;
    ASSERT_NE(result.exitCode, 201) << result.err;
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(lastLine(result.err).find(arguments[2] + " was not written"), std::string::npos)
        << result.err;
    EXPECT_EQ(text(result.out).find("wrote"), std::string::npos) << text(result.out);
    // Nothing but the earlier OUT is left, and it is as it was.
    EXPECT_EQ(fileText(disk_.string() + ".listing"),
              c.earlierOutput ? std::string(c.output) + "\n" : "");
    if (c.earlierOutput) {
        EXPECT_TRUE(fileText(disk_.string() + ".kept") == fileText(out(c.output)))
            << "the earlier output was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk, testing::ValuesIn(kFullDiskCases),
                         [](const testing::TestParamInfo<FullDiskCase>& info) {
                             return info.param.name;
                         });

// A stand-in for ffmpeg that reads all its input, writes a short file and exits 0: whatever it
// says or leaves unsaid, the host calls nothing done and the earlier OUT stays.
struct StandInCase {
    const char* name;
    const char* says;      // the stand-in's WHAT (test_child.cpp)
    const char* expected;  // in the host's last line
    bool needsFfprobe;
};

const StandInCase kStandInCases[] = {
    {"SaysNothing", "nothing",
     "ffmpeg exited with status 0 but never reported the end of its output", false},
    {"ErrorLineExitZero", "error",
     "ffmpeg exited with status 0 but reported 1 error ([matroska @ 0x1] Error writing trailer: "
     "No space left on device)",
     false},
    {"FatalLineExitZero", "fatal", "reported 1 error (Conversion failed!)", false},
    {"FewerFramesReported", "fewer", "ffmpeg wrote 4 of the 6 frames it was given", false},
    {"EveryFrameReportedOfAShortFile", "every", "ffprobe cannot read the finished file back", true},
};

class ShortFileStandIn : public HostOutcome, public testing::WithParamInterface<StandInCase> {};

TEST_P(ShortFileStandIn, LeavesTheEarlierOutputAsItWas)
{
    const StandInCase& c = GetParam();
    if (c.needsFfprobe && !haveFfmpeg()) GTEST_SKIP() << "ffprobe is not installed";
    const auto files = makeFrames("standin", 6);
    // The test's child program, as ffmpeg on a PATH of the case's own; the name of OUT tells it
    // what to say.
    const fs::path child(QORIX_TEST_CHILD_PATH);
    const fs::path standIn = scratch_.path() / "stand-in";
    fs::create_directories(standIn);
    fs::copy_file(child, standIn / ("ffmpeg" + child.extension().string()));
    const char* systemPath = std::getenv("PATH");
    const char listSeparator = fs::path::preferred_separator == '/' ? ':' : ';';
    const std::string path =
        standIn.string() + listSeparator + (systemPath != nullptr ? systemPath : "");
    const std::string name = std::string("clip.short-") + c.says + ".mkv";
    const std::string earlier = "an earlier output, whole";
    std::ofstream(out(name), std::ios::binary) << earlier;
    const ProgramResult result = host({"video", files[0], out(name), "--threads", "2", "-y"}, path);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(lastLine(result.err).find(c.expected), std::string::npos) << result.err;
    EXPECT_NE(lastLine(result.err).find(out(name) + " was not written"), std::string::npos)
        << result.err;
    EXPECT_EQ(fileText(out(name)), earlier);
    EXPECT_EQ(outputNames(), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortFileStandIn, testing::ValuesIn(kStandInCases),
                         [](const testing::TestParamInfo<StandInCase>& info) {
                             return info.param.name;
                         });

// A device that is always full, written through in place: ffmpeg's failures count whatever its
// exit status, for containers that write as they go and those that write an end.
struct DeviceCase {
    const char* name;
    std::vector<std::string> after;  // what follows OUT
};

const DeviceCase kDeviceCases[] = {
    {"Matroska", {"--", "-f", "matroska"}},
    {"Nut", {"--", "-f", "nut"}},
    {"Rawvideo", {"--", "-f", "rawvideo"}},
    {"ImagePipe", {"--", "-f", "image2pipe", "-c:v", "png"}},
};

class FullDevice : public HostOutcome, public testing::WithParamInterface<DeviceCase> {};

TEST_P(FullDevice, AsOutputIsNoSuccess)
{
    const DeviceCase& c = GetParam();
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto files = makeFrames("device", 5);
    std::vector<std::string> arguments = {"video", files[0], "/dev/full"};
    arguments.insert(arguments.end(), c.after.begin(), c.after.end());
    const ProgramResult result = host(arguments);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(lastLine(result.err).find("/dev/full was not written"), std::string::npos)
        << result.err;
    EXPECT_EQ(text(result.out), "");
}

INSTANTIATE_TEST_SUITE_P(Containers, FullDevice, testing::ValuesIn(kDeviceCases),
                         [](const testing::TestParamInfo<DeviceCase>& info) {
                             return info.param.name;
                         });

// Names of OUT: one as long as a file system takes, whose temporary name must fit too, and one
// with a frame number pattern, which video refuses with the way to make a sequence, leaving
// nothing behind.
TEST_F(HostOutcome, LongestOutputNameIsWritten)
{
    if (!fileNamesAreBytes()) GTEST_SKIP() << "Windows' calls stop at 260 characters themselves";
    const auto files = makeFrames("long", 3);
    struct NameCase {
        const char* command;
        const char* extension;
        bool needsFfmpeg;
    };
    constexpr NameCase kNames[] = {{"frame", ".png", false}, {"video", ".mkv", true}};
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.command);
        if (c.needsFfmpeg && !haveFfmpeg()) continue;
        const std::string name = std::string(255 - 4, 'n') + c.extension;
        std::vector<std::string> arguments = {c.command, files[0]};
        if (std::string(c.command) == "frame") arguments.push_back("1");
        arguments.push_back(out(name));
        const ProgramResult result = host(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(outputNames(), std::vector<std::string>{name});
        fs::remove(out(name));
    }
}

TEST_F(HostOutcome, ImageSequenceOutputIsRefusedWithAHint)
{
    const auto files = makeFrames("pattern", 5);
    const ProgramResult result = host({"video", files[0], out("shot%04d.png")});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("names a sequence of images"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("qorix-host raw " + files[0] + " | ffmpeg -f rawvideo"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(outputNames().empty()) << outputNames().front();
}

// Standard output as OUT: the video alone goes there, and the status line to standard error.
TEST_F(HostOutcome, StandardOutputAsOutputHoldsOnlyTheVideo)
{
    if (!fs::exists("/dev/stdout")) GTEST_SKIP() << "no /dev/stdout here";
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto files = makeFrames("tostdout", 5);
    std::ofstream(out("video.nut")).close();
    ProgramRun program;
    program.argv = {QORIX_HOST_PATH, "video", files[0], "/dev/stdout", "--", "-f", "nut"};
    program.standardOutput = out("video.nut");
    const ProgramResult result = run(program);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(lastLine(result.err).rfind("qorix-host: wrote /dev/stdout: 5 frames", 0), 0u)
        << result.err;
    const std::string video = fileText(out("video.nut"));
    EXPECT_EQ(video.find("wrote"), std::string::npos);
    ProgramRun probe;
    probe.argv = {"ffprobe",       "-v",
                  "error",         "-count_frames",
                  "-show_entries", "stream=nb_read_frames",
                  "-of",           "csv=p=0",
                  out("video.nut")};
    const ProgramResult frames = run(probe);
    EXPECT_EQ(text(frames.out), "5\n") << frames.err;
}

// A replaced OUT keeps who may read and write it.
TEST_F(HostOutcome, ReplacedOutputKeepsItsPermissions)
{
    if (!programsEndBySignals()) GTEST_SKIP() << "no POSIX modes on Windows";
    const auto files = makeFrames("mode", 3);
    struct ModeCase {
        std::vector<std::string> arguments;
        const char* name;
        bool needsFfmpeg;
    };
    const ModeCase cases[] = {{{"frame", files[0], "1", out("f.png"), "-y"}, "f.png", false},
                              {{"video", files[0], out("v.mkv"), "-y"}, "v.mkv", true}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsFfmpeg && !haveFfmpeg()) continue;
        std::ofstream(out(c.name)) << "earlier";
        const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
        fs::permissions(out(c.name), mode);
        const ProgramResult result = host(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(fileText(out(c.name)), "earlier");
        EXPECT_EQ(fs::status(out(c.name)).permissions(), mode);
    }
}

// Once OUT has its name the exit status says so, even when the line that says it cannot go to
// standard output: the last line on standard error then says it.
TEST_F(HostOutcome, WrittenOutputIsSaidWhenStandardOutputFails)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto files = makeFrames("said", 3);
    ProgramRun program;
    program.argv = {QORIX_HOST_PATH, "video", files[0], out("v.mkv")};
    program.standardOutput = "/dev/full";
    const ProgramResult result = run(program);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(lastLine(result.err).rfind("qorix-host: wrote " + out("v.mkv") + ": 3 frames", 0), 0u)
        << result.err;
    EXPECT_NE(lastLine(result.err).find("standard output failed"), std::string::npos);
    EXPECT_EQ(outputNames(), std::vector<std::string>{"v.mkv"});
}

// A reader that has read all it wants ends check as it ends raw: quietly, as by SIGPIPE. The
// report is far longer than a pipe holds, so the host is still writing when the pipe closes.
TEST_F(HostOutcome, CheckEndsAsByBrokenPipeWhenTheReaderGoes)
{
    for (int number = 1; number <= 1500; ++number)
        writeDamagedFrame(seriesDir_ / ("gone" + std::to_string(10000 + number) + ".png"), 4, 4);
    for (const char* json : {"", "--json"}) {
        SCOPED_TRACE(json);
        ProgramRun program;
        program.argv = {QORIX_HOST_PATH, "check", (seriesDir_ / "gone10001.png").string()};
        if (*json != '\0') program.argv.push_back(json);
        const ProgramResult result = runProgramClosingOutput(program, captureDir_, 100);
        ASSERT_TRUE(result.started) << result.startError;
        EXPECT_EQ(result.shellStatus(), 141) << result.err;
        EXPECT_EQ(result.err, "");
    }
}

// --bad-frames previous with a bad first frame delivers black, and says so.
TEST_F(HostOutcome, PreviousForABadFirstFrameSaysBlack)
{
    const auto files = makeFrames("first", 3, 8, 8);
    writeDamagedFrame(files[0], 8, 8);
    std::ofstream(out("standard-output")).close();
    ProgramRun program;
    program.argv = {QORIX_HOST_PATH, "raw", files[0], "--bad-frames", "previous"};
    program.standardOutput = out("standard-output");
    const ProgramResult result = run(program);
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_NE(result.err.find("black, as no frame came before it, stands in for it"),
              std::string::npos)
        << result.err;
    EXPECT_NE(
        lastLine(result.err).find("replaced by black, as no frame came before: 0 (first0001.png)"),
        std::string::npos)
        << result.err;
    EXPECT_EQ(lastLine(result.err).find("the frame before"), std::string::npos) << result.err;
    const std::string delivered = fileText(out("standard-output"));
    ASSERT_EQ(delivered.size(), 3u * 8 * 8 * 3);
    EXPECT_EQ(delivered.substr(0, 8 * 8 * 3), std::string(8 * 8 * 3, '\0'));
}

// The file the series stops at exists, but the plug-in could not take it: check and info say
// which and why, in text and JSON, and end with status 3, whether or not files follow it. As
// tests run as root, a file is made untakeable otherwise than by its permission bits.
enum class Untakeable { LinkLoop, LinkToNothing, NameTooLong, PastTheLargestNumber };

struct StopCase {
    const char* name;
    Untakeable how;
    const char* stoppedAt;  // the file the count stopped at
    const char* because;    // in the reason given
};

const StopCase kStopCases[] = {
    {"LinkLoop", Untakeable::LinkLoop, "stop0004.png", "it cannot be opened: "},
    {"LinkToNothing", Untakeable::LinkToNothing, "stop0004.png", "it is a link to nothing"},
    {"NameTooLong", Untakeable::NameTooLong, "stop10000.png",
     "its name is 260 bytes long, and the plug-in takes names of at most 259 bytes"},
    {"PastTheLargestNumber", Untakeable::PastTheLargestNumber, "stop2147483648.png",
     "the number in its name passes 2147483647, the largest a frame can have"},
};

class SeriesStop : public HostOutcome, public testing::WithParamInterface<StopCase> {
protected:
    // Makes the series and the file it stops at; returns the file to open, or "" with a reason
    // to skip in skip_.
    std::string makeStoppedSeries(Untakeable how)
    {
        SeriesOptions options;
        options.directory = seriesDir_.string();
        options.prefix = "stop";
        options.width = 8;
        options.height = 8;
        options.frames = 3;
        std::error_code error;
        switch (how) {
        case Untakeable::LinkLoop:
        case Untakeable::LinkToNothing:
            makeSeries(options);
            // Neither can be read, even by root: one names itself, the other nothing.
            fs::create_symlink(how == Untakeable::LinkLoop ? "stop0004.png" : "gone.png",
                               seriesDir_ / "stop0004.png", error);
            if (error) skip_ = "no symbolic links here: " + error.message();
            return seriesFramePath(options, 1);
        case Untakeable::NameTooLong:
            if (!fileNamesAreBytes()) skip_ = "Windows' calls stop at 260 characters themselves";
            options.startNumber = 9998;
            makeSeries(options);
            // Opened through a path of 259 bytes, the count goes to 9999 and 10000 is a byte
            // longer than the plug-in takes.
            return pathOfLength(seriesDir_, "stop9998.png", 259);
        case Untakeable::PastTheLargestNumber:
            options.startNumber = 2147483646;
            options.frames = 2;
            makeSeries(options);
            fs::copy_file(seriesFramePath(options, 2147483646), seriesDir_ / "stop2147483648.png");
            return seriesFramePath(options, 2147483646);
        }
        return {};
    }

    std::string skip_;
};

TEST_P(SeriesStop, CheckAndInfoSayWhereAndWhy)
{
    const StopCase& c = GetParam();
    const std::string file = makeStoppedSeries(c.how);
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    for (const char* command : {"check", "info"}) {
        SCOPED_TRACE(command);
        // check finds a frame it cannot read; info describes the series whole, the file past
        // its end a note of the description.
        const int status = std::string(command) == "check" ? 3 : 0;
        // check reads on to the file, a frame that cannot be read; info says where it stops.
        const std::string line =
            std::string(command) == "check"
                ? std::string(c.stoppedAt) +
                      ": it exists, but the plug-in could not take it: " + c.because
                : std::string("past the end:   ") + c.stoppedAt +
                      " exists, but the plug-in could not take it: " + c.because;
        const ProgramResult shown = host({command, file});
        EXPECT_EQ(shown.exitCode, status) << shown.err;
        EXPECT_NE(text(shown.out).find(line), std::string::npos) << text(shown.out);
        const ProgramResult json = host({command, file, "--json"});
        EXPECT_EQ(json.exitCode, status) << json.err;
        const std::string document = text(json.out);
        EXPECT_NE(document.find(std::string("\"firstMissing\": \"") + c.stoppedAt + "\""),
                  std::string::npos)
            << document;
        EXPECT_NE(document.find("\"firstMissingUnreadable\": true"), std::string::npos) << document;
        EXPECT_NE(document.find(std::string("\"firstMissingNotTakenBecause\": \"") + c.because),
                  std::string::npos)
            << document;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesStop, testing::ValuesIn(kStopCases),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return info.param.name;
                         });

// SIGTERM while check reads on across a folder of many names past the end of the series: the
// reading ends there, and the summary so far comes with the interrupt, which ends the host. The
// signal is sent once the last frame's line of the stream has come, so it reaches the host while
// it reads the files past the gap.
TEST_F(HostOutcome, SignalEndsTheLookPastTheEnd)
{
    if (!programsEndBySignals()) GTEST_SKIP() << "no signals here";
    makeFrames("scan", 3, 8, 8);
    writeDamagedFrame(seriesDir_ / "scan0003.png", 8, 8);
    for (int number = 5; number < 100005; ++number)
        std::ofstream(seriesDir_ / ("scan" + std::to_string(number) + ".png")).close();
    ProgramRun program;
    program.argv = {QORIX_HOST_PATH, "check", (seriesDir_ / "scan0001.png").string()};
    const ProgramResult whole = run(program);
    ASSERT_EQ(whole.exitCode, 3) << whole.err;
    const std::string report = text(whole.out);
    const std::size_t lastFrame = report.find("frame 2, scan0003.png: ");
    ASSERT_NE(lastFrame, std::string::npos) << report;
    const std::size_t signalAfter = report.find('\n', lastFrame) + 1;
    const ProgramResult result = runProgramSignalled(program, captureDir_, signalAfter, SIGTERM);
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    const std::string summary = text(result.out).substr(signalAfter);
    EXPECT_NE(summary.find("interrupted after "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" of 100004 frames\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("  damaged: 1 frame (scan0003.png)\n"), std::string::npos) << summary;
}

// The test's child program as ffmpeg and ffprobe, in a folder of its own that is not on PATH:
// --ffmpeg names it. An OUT whose name holds ".args." gets the arguments it was started with.
class StandInFfmpeg : public HostOutcome {
protected:
    void SetUp() override
    {
        HostOutcome::SetUp();
        const fs::path child(QORIX_TEST_CHILD_PATH);
        fs::create_directories(standInDir_);
        fs::copy_file(child, ffmpeg_);
        fs::copy_file(child, ffprobe_);
    }

    // The fields the stand-in wrote to file: its arguments after its own name.
    static std::vector<std::string> recordedArguments(const std::string& file)
    {
        const std::string bytes = fileText(file);
        std::vector<std::string> fields;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t colon = bytes.find(':', at);
            if (colon == std::string::npos) break;
            const std::size_t length = std::stoul(bytes.substr(at, colon - at));
            fields.push_back(bytes.substr(colon + 1, length));
            at = colon + 1 + length + 1;
        }
        return fields;
    }

    // The words between ffmpeg's input ("-i pipe:0") and its output ("-y file:..."): the
    // output options.
    static std::vector<std::string> outputOptions(const std::vector<std::string>& arguments)
    {
        const auto input = std::find(arguments.begin(), arguments.end(), "pipe:0");
        if (input == arguments.end() || arguments.size() < 2) return {"(no input)"};
        return std::vector<std::string>(input + 1, arguments.end() - 2);
    }

    const fs::path standInDir_ = scratch_.path() / "stand-in";
    const std::string ffmpeg_ =
        (standInDir_ / ("ffmpeg" + fs::path(QORIX_TEST_CHILD_PATH).extension().string())).string();
    const std::string ffprobe_ =
        (standInDir_ / ("ffprobe" + fs::path(QORIX_TEST_CHILD_PATH).extension().string())).string();
};

// The output options ffmpeg is given: the defaults for OUT's container, then the user's, so
// that the last of each wins; an encoder of the user's leaves out the default one with its
// settings, a video filter of the user's the padding, --no-ffmpeg-defaults every default.
struct FfmpegOptionsCase {
    const char* name;
    const char* extension;
    std::uint32_t width, height;
    std::vector<std::string> after;     // what follows OUT
    std::vector<std::string> expected;  // ffmpeg's output options
    bool padded;                        // said to be padded
};

const FfmpegOptionsCase kFfmpegOptionsCases[] = {
    {"MatroskaDefaults", ".mkv", 8, 8, {}, {"-c:v", "ffv1", "-level", "3", "-g", "1"}, false},
    {"BareSeparator", ".webm", 9, 7, {"--"}, {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p"}, false},
    {"OneOptionAdded",
     ".mp4",
     8,
     8,
     {"--", "-crf", "18"},
     {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "18"},
     false},
    {"OddSizeKeepsThePadding",
     ".MOV",
     9,
     7,
     {"--", "-crf", "18", "-pix_fmt", "yuv420p"},
     {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-vf", "pad=10:8", "-crf", "18", "-pix_fmt",
      "yuv420p"},
     true},
    {"UsersVideoFilter",
     ".mp4",
     9,
     7,
     {"--", "-filter:v", "scale=10:8"},
     {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-filter:v", "scale=10:8"},
     false},
    {"UsersFilterGraph",
     ".mp4",
     9,
     7,
     {"--", "-filter_complex", "[0]pad=12:8"},
     {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-filter_complex", "[0]pad=12:8"},
     false},
    {"AudioFilterKeepsThePadding",
     ".mp4",
     9,
     8,
     {"--", "-af", "volume=2", "-filter:a", "volume=2"},
     {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-vf", "pad=10:8", "-af", "volume=2", "-filter:a",
      "volume=2"},
     true},
    {"UsersEncoder",
     ".mkv",
     8,
     8,
     {"--", "-c:v", "libx264", "-crf", "18"},
     {"-c:v", "libx264", "-crf", "18"},
     false},
    {"UsersEncoderByItsOldName",
     ".webm",
     8,
     8,
     {"--", "-vcodec", "libvpx"},
     {"-pix_fmt", "yuv420p", "-vcodec", "libvpx"},
     false},
    {"AudioEncoderKeepsTheVideoEncoder",
     ".mkv",
     8,
     8,
     {"--", "-c:a", "flac"},
     {"-c:v", "ffv1", "-level", "3", "-g", "1", "-c:a", "flac"},
     false},
    {"NoDefaults",
     ".mp4",
     9,
     7,
     {"--no-ffmpeg-defaults", "--", "-crf", "18"},
     {"-crf", "18"},
     false},
    {"NoDefaultsNorOptions", ".mkv", 8, 8, {"--no-ffmpeg-defaults"}, {}, false},
    {"NoDefaultsForTheExtension", ".nut", 9, 7, {"--", "-c:v", "ffv1"}, {"-c:v", "ffv1"}, false},
};

void PrintTo(const FfmpegOptionsCase& c, std::ostream* os)
{
    *os << c.name;
}

class FfmpegOptions : public StandInFfmpeg,
                      public testing::WithParamInterface<FfmpegOptionsCase> {};

TEST_P(FfmpegOptions, ComeAfterTheDefaultsAndTheLineIsShown)
{
    const FfmpegOptionsCase& c = GetParam();
    const auto files = makeFrames("opts", 3, c.width, c.height);
    const std::string video = out(std::string("box.args") + c.extension);
    std::vector<std::string> arguments = {"video", files[0], video, "--ffmpeg", ffmpeg_};
    arguments.insert(arguments.end(), c.after.begin(), c.after.end());
    const ProgramResult result = host(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> ran = recordedArguments(video);
    EXPECT_EQ(outputOptions(ran), c.expected) << result.err;
    EXPECT_EQ(result.err.find("padded with black to ") != std::string::npos, c.padded)
        << result.err;
    // The line shown is the command that ran, as this system's shell takes it.
    ran.insert(ran.begin(), ffmpeg_);
    EXPECT_NE(result.err.find("qorix-host: running " + shownCommandLine(ran) + "\n"),
              std::string::npos)
        << result.err;
    // The ffprobe beside this ffmpeg read the file back.
    EXPECT_EQ(result.err.find("no ffprobe"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, FfmpegOptions, testing::ValuesIn(kFfmpegOptionsCases),
                         [](const testing::TestParamInfo<FfmpegOptionsCase>& info) {
                             return info.param.name;
                         });

// The line shown can be copied into a shell and runs the same command, whatever OUT's name
// and the options hold.
TEST_F(StandInFfmpeg, ShownLineRunsTheSameCommandInAShell)
{
    if (!programsEndBySignals()) GTEST_SKIP() << "the line is Windows' own command line here";
    const auto files = makeFrames("copy", 2, 8, 8);
    const std::string video = out("it's a \"box\" $HOME.args.mkv");
    const ProgramResult result = host({"video", files[0], video, "--ffmpeg", ffmpeg_, "--",
                                       "-metadata", "title=`id` & $(id); it's"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string lead = "qorix-host: running ";
    const std::size_t at = result.err.find(lead);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string line =
        result.err.substr(at + lead.size(), result.err.find('\n', at) - at - lead.size());
    const std::vector<std::string> ran = recordedArguments(video);
    // Run again through a shell, ffmpeg's input empty; the stand-in then writes the temporary
    // file the line names, which the host had renamed to OUT.
    ProgramRun shell;
    shell.argv = {"sh", "-c", line};
    const ProgramResult again = run(shell);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    std::string temporary = ran.back();
    ASSERT_EQ(temporary.rfind("file:", 0), 0u) << temporary;
    temporary.erase(0, 5);
    EXPECT_EQ(recordedArguments(temporary), ran);
}

// --ffmpeg names a program that is not there: said, nothing made.
TEST_F(StandInFfmpeg, MissingProgramIsSaid)
{
    const auto files = makeFrames("missing", 2, 8, 8);
    struct MissingCase {
        std::string ffmpeg;
        const char* said;
    };
    const MissingCase cases[] = {
        {(standInDir_ / "nothing-here").string(), ": no such program\n"},
        {"qorix-no-such-ffmpeg", ": no such program on PATH\n"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.ffmpeg);
        const ProgramResult result = host({"video", files[0], out("v.mkv"), "--ffmpeg", c.ffmpeg});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        // Said first and alone: no ffmpeg command line is shown for a program not there.
        EXPECT_EQ(result.err, "qorix-host: --ffmpeg " + c.ffmpeg + c.said);
        EXPECT_TRUE(outputNames().empty()) << outputNames().front();
    }
}

// An existing OUT is kept unless the user says so: -y or --overwrite, or yes to the question on
// a terminal; without a terminal there is no question, and the answer is no. frame and video
// alike; video through the stand-in, so the cases run wherever the host does.
enum class Said { Nothing, Refused, Asked };

struct OverwriteCase {
    const char* name;
    bool earlier;                      // OUT exists before the run
    std::vector<std::string> options;  // the host's, after OUT
    std::optional<std::string> typed;  // on a terminal, the answer typed
    bool replaced;
    Said said;
};

const OverwriteCase kOverwriteCases[] = {
    {"NewName", false, {}, std::nullopt, true, Said::Nothing},
    {"Kept", true, {}, std::nullopt, false, Said::Refused},
    {"ShortOption", true, {"-y"}, std::nullopt, true, Said::Nothing},
    {"LongOption", true, {"--overwrite"}, std::nullopt, true, Said::Nothing},
    {"TerminalYes", true, {}, "y\n", true, Said::Asked},
    {"TerminalYesWord", true, {}, "Yes\n", true, Said::Asked},
    {"TerminalNo", true, {}, "n\n", false, Said::Asked},
    {"TerminalJustReturn", true, {}, "\n", false, Said::Asked},
    {"TerminalOtherWord", true, {}, "yep\n", false, Said::Asked},
    {"TerminalNotAskedWithOption", true, {"-y"}, "n\n", true, Said::Nothing},
    {"TerminalNewName", false, {}, "n\n", true, Said::Nothing},
};

struct OverwriteParam {
    OverwriteCase c;
    const char* command;
};

std::vector<OverwriteParam> overwriteParams()
{
    std::vector<OverwriteParam> params;
    for (const char* command : {"frame", "video"})
        for (const OverwriteCase& c : kOverwriteCases) params.push_back({c, command});
    return params;
}

class Overwrite : public StandInFfmpeg, public testing::WithParamInterface<OverwriteParam> {};

TEST_P(Overwrite, OnlyWhenTheUserSaysSo)
{
    const OverwriteCase& c = GetParam().c;
    const std::string command = GetParam().command;
    const auto files = makeFrames("over", 3, 8, 8);
    const std::string name = command == "frame" ? "still.png" : "clip.args.mkv";
    const std::string earlier = "an earlier output, whole";
    if (c.earlier) std::ofstream(out(name), std::ios::binary) << earlier;
    ProgramRun program;
    program.argv = {QORIX_HOST_PATH, command, files[0]};
    if (command == "frame") program.argv.push_back("1");
    program.argv.push_back(out(name));
    if (command == "video") program.argv.insert(program.argv.end(), {"--ffmpeg", ffmpeg_});
    program.argv.insert(program.argv.end(), c.options.begin(), c.options.end());
    ProgramResult result;
    if (c.typed) {
        program.terminalAnswer = c.typed;
        result = runProgramOnTerminal(program, captureDir_);
        if (!result.started) GTEST_SKIP() << result.startError;
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.setupError, "");
    } else {
        result = run(program);
    }
    EXPECT_EQ(result.exitCode, c.replaced ? 0 : 1) << result.err;
    const std::string question = "qorix-host: " + out(name) + " exists; overwrite? [y/N] ";
    EXPECT_EQ(result.err.find(question) != std::string::npos, c.said == Said::Asked) << result.err;
    const std::string refusal =
        "qorix-host: " + out(name) + " exists and was kept; give -y (or --overwrite) to replace it";
    EXPECT_EQ(result.err.find(refusal) != std::string::npos, c.said == Said::Refused) << result.err;
    if (!c.replaced) {
        EXPECT_NE(lastLine(result.err).find(out(name) + " exists and was kept"), std::string::npos)
            << result.err;
    }
    const std::string now = fileText(out(name));
    if (c.replaced) {
        EXPECT_NE(now, earlier);
        EXPECT_FALSE(now.empty());
    } else {
        EXPECT_EQ(now, earlier);
    }
    EXPECT_EQ(outputNames(), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Cases, Overwrite, testing::ValuesIn(overwriteParams()),
                         [](const testing::TestParamInfo<OverwriteParam>& info) {
                             return std::string(info.param.command) + "_" + info.param.c.name;
                         });

// One failing allocation at every point of a command's run, from the first (before main, in
// the libraries' objects) to past the last: every run ends in status 0 with the output of a run
// that lacks nothing, or in status 1 with one plain line on standard error and, for --json,
// nothing or one whole document on standard output. Never a signal, never a false result.
struct SweepCase {
    const char* name;
    std::vector<std::string> arguments;  // "FILE" stands for the series' first file
    bool json;
    unsigned long first;  // the first allocation to fail
    unsigned long last;   // the last; 0: past the last a run makes
};

const SweepCase kSweepCases[] = {
    {"Version_1", {"--version"}, false, 1, 0},
    {"Info_1", {"info", "FILE"}, false, 1, 600},
    {"Info_601", {"info", "FILE"}, false, 601, 0},
    {"InfoJson_1", {"info", "FILE", "--json"}, true, 1, 600},
    {"InfoJson_601", {"info", "FILE", "--json"}, true, 601, 0},
    {"CheckJson_1", {"check", "FILE", "--json", "--threads", "2"}, true, 1, 600},
    {"CheckJson_601", {"check", "FILE", "--json", "--threads", "2"}, true, 601, 0},
};

class OneFailingAllocation : public HostOutcome, public testing::WithParamInterface<SweepCase> {
protected:
    // The host with c's arguments, its allocations counted (count) or the n-th failing.
    ProgramResult runWith(const SweepCase& c, const std::string& setting)
    {
        const auto files = makeFramesOnce();
        ProgramRun program;
        program.argv = {"env", setting, std::string("LD_PRELOAD=") + QORIX_FAILING_NEW_PATH,
                        QORIX_HOST_PATH};
        for (const std::string& argument : c.arguments)
            program.argv.push_back(argument == "FILE" ? files[0] : argument);
        return run(program);
    }

    std::vector<std::string> makeFramesOnce()
    {
        if (files_.empty()) files_ = makeFrames("sweep", 3, 8, 8);
        return files_;
    }

    std::vector<std::string> files_;
};

TEST_P(OneFailingAllocation, EndsInStatusAndWords)
{
    const SweepCase& c = GetParam();
    if (std::string(QORIX_FAILING_NEW_PATH).empty())
        GTEST_SKIP() << "no allocator can be put before the host's here";
    const ProgramResult whole = runWith(c, "QORIX_COUNT_ALLOCATIONS=" + out("count"));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    unsigned long made = 0;
    std::ifstream(out("count")) >> made;
    ASSERT_GT(made, 0u);
    // Threads may make a few more or fewer from run to run.
    const unsigned long last = c.last != 0 ? c.last : made + 20;
    for (unsigned long n = c.first; n <= last; ++n) {
        const ProgramResult result = runWith(c, "QORIX_FAIL_ALLOCATION=" + std::to_string(n));
        SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
        ASSERT_EQ(result.signal, 0) << result.err;
        ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode << result.err;
        const std::string output(result.out.begin(), result.out.end());
        if (result.exitCode == 0) {
            // Nothing left out: as a run that lacked no memory.
            ASSERT_EQ(result.out, whole.out) << output;
            ASSERT_EQ(result.err, whole.err);
            continue;
        }
        ASSERT_EQ(result.err.rfind("qorix-host: ", 0), 0u) << result.err;
        ASSERT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        ASSERT_EQ(result.err.back(), '\n') << result.err;
        if (c.json) {
            ASSERT_TRUE(output.empty() || nlohmann::json::accept(output)) << output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, OneFailingAllocation, testing::ValuesIn(kSweepCases),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                             return info.param.name;
                         });

// A first frame the stream cannot be described from: --json still gives one document, with the
// file and the error's kind and words, status 1, and the error's line on standard error.
enum class FirstFrame { Damaged, Greyscale, Missing, NotPng };

struct BadFirstFrameCase {
    const char* name;
    const char* command;
    FirstFrame spoil;
    const char* kind;
};

const BadFirstFrameCase kBadFirstFrameCases[] = {
    {"InfoDamaged", "info", FirstFrame::Damaged, "damaged"},
    {"CheckDamaged", "check", FirstFrame::Damaged, "damaged"},
    {"InfoGreyscale", "info", FirstFrame::Greyscale, "greyscale"},
    {"CheckGreyscale", "check", FirstFrame::Greyscale, "greyscale"},
    {"InfoNotPng", "info", FirstFrame::NotPng, "cannotOpen"},
    {"CheckNotPng", "check", FirstFrame::NotPng, "cannotOpen"},
    {"InfoMissing", "info", FirstFrame::Missing, "cannotOpen"},
    {"CheckMissing", "check", FirstFrame::Missing, "cannotOpen"},
};

class BadFirstFrameJson : public HostOutcome,
                          public testing::WithParamInterface<BadFirstFrameCase> {};

TEST_P(BadFirstFrameJson, IsOneDocumentWithTheError)
{
    const BadFirstFrameCase& c = GetParam();
    const auto files = makeFrames("bad", 3, 8, 8);
    // A header that claims far more than the file holds is refused when the stream is described.
    if (c.spoil == FirstFrame::Damaged) writeDamagedFrame(files[0], 200000, 200000);
    if (c.spoil == FirstFrame::Greyscale)
        writeFileBytes(files[0],
                       joinChunks({{"IHDR", headerData(8, 8, 8, PNG_COLOR_TYPE_GRAY)},
                                   {"IDAT", compressed(std::vector<std::uint8_t>(9 * 8, 0))},
                                   {"IEND", {}}}));
    if (c.spoil == FirstFrame::NotPng) writeFileBytes(files[0], {'n', 'o', 't', '\n'});
    if (c.spoil == FirstFrame::Missing) fs::remove(files[0]);
    const ProgramResult result = host({c.command, files[0], "--json"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::string output(result.out.begin(), result.out.end());
    ASSERT_TRUE(nlohmann::json::accept(output)) << output;
    const auto document = nlohmann::json::parse(output);
    EXPECT_EQ(document.at("file"), files[0]);
    EXPECT_EQ(document.at("error").at("kind"), c.kind) << output;
    const std::string message = document.at("error").at("message");
    EXPECT_EQ(result.err, "qorix-host: " + message + "\n");
    if (std::string(c.command) == "info") {
        EXPECT_TRUE(document.at("plugin").is_object());
    }
}

INSTANTIATE_TEST_SUITE_P(Spoilt, BadFirstFrameJson, testing::ValuesIn(kBadFirstFrameCases),
                         [](const testing::TestParamInfo<BadFirstFrameCase>& info) {
                             return info.param.name;
                         });

// A frame the plug-in's libpng runs out of memory on (a later frame far larger than the first,
// past what the plug-in lets one frame's decoding take) is said to be out of memory, never
// damaged, and check fails rather than pass the frame as checked.
TEST_F(HostOutcome, PluginOutOfMemoryIsNoDamage)
{
    const auto small = makeFrames("big", 2, 8, 8);
    const auto large = HostProgramTest::makeFrames("large", SeriesVariant::Rgb8, 1, 4000, 4000);
    fs::rename(large[0], small[1]);
    const ProgramResult text = host({"check", small[0]});
    EXPECT_EQ(text.exitCode, 1) << text.err;
    const std::string report(text.out.begin(), text.out.end());
    EXPECT_NE(report.find("frame 1, big0002.png: out of memory while it was read"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("damaged"), std::string::npos) << report;
    EXPECT_EQ(text.err, "qorix-host: out of memory reading frame 1 (big0002.png), so the check is "
                        "incomplete\n");
    const ProgramResult json = host({"check", small[0], "--json"});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    const auto document = nlohmann::json::parse(std::string(json.out.begin(), json.out.end()));
    EXPECT_EQ(document.at("problemCounts").at("outOfMemory"), 1);
    EXPECT_EQ(document.at("problemCounts").at("damaged"), 0);
    EXPECT_EQ(document.at("problems").at(0).at("kind"), "outOfMemory");
    const ProgramResult raw = host({"raw", small[0], "--bad-frames", "stop"});
    EXPECT_EQ(raw.exitCode, 1);
    EXPECT_NE(raw.err.find("out of memory reading frame 1 (big0002.png)"), std::string::npos)
        << raw.err;
    EXPECT_EQ(raw.err.find("damaged"), std::string::npos) << raw.err;
}

// Where OUT is read back from: the ffprobe beside --ffmpeg's, else the one on PATH; with none,
// a new OUT is written and said not to be read back, and an earlier one is kept unless -y says
// otherwise. With options after --, the wrote line says what ffprobe reads back (the stand-in's
// -r gives 2 frames at 6 frames/s for 6 at 24), or nothing of the frames when nobody read it.
enum class Ffprobe { Beside, OnPath, None };

struct ReadBackCase {
    const char* name;
    Ffprobe ffprobe;
    bool earlier;                      // OUT exists before the run
    std::vector<std::string> options;  // after OUT and --ffmpeg
    std::optional<std::string> typed;  // on a terminal, the answer to the question
    int exitCode;
    bool replaced;
    const char* said;  // in what the host says, on standard output or error
};

const ReadBackCase kReadBackCases[] = {
    {"BesideFfmpeg",
     Ffprobe::Beside,
     false,
     {},
     std::nullopt,
     0,
     true,
     "wrote OUT: 6 frames of 8x8 at 24 frames/s\n"},
    {"OnPathWhenNoneBeside",
     Ffprobe::OnPath,
     false,
     {},
     std::nullopt,
     0,
     true,
     "wrote OUT: 6 frames of 8x8 at 24 frames/s\n"},
    {"NoneNewOut",
     Ffprobe::None,
     false,
     {},
     std::nullopt,
     0,
     true,
     "qorix-host: no ffprobe beside FFMPEG (FFPROBE) nor on PATH, so OUT was not read back; "
     "ffmpeg reported 6 frames written\n"},
    {"NoneEarlierOutKeptAfterYes",
     Ffprobe::None,
     true,
     {},
     "y\n",
     1,
     false,
     "qorix-host: no ffprobe beside FFMPEG (FFPROBE) nor on PATH to read the new video back, so "
     "OUT was kept; give -y (or --overwrite) to replace it with a video not read back"},
    {"NoneEarlierOutReplacedWithY",
     Ffprobe::None,
     true,
     {"-y"},
     std::nullopt,
     0,
     true,
     "so OUT was not read back"},
    {"RateAfterSeparatorReadBack",
     Ffprobe::Beside,
     false,
     {"--", "-r", "6"},
     std::nullopt,
     0,
     true,
     "wrote OUT: 2 frames at 6 frames/s as ffprobe reads it back (from 6 frames of 8x8 at 24 "
     "frames/s)\n"},
    {"RateAfterSeparatorNotReadBack",
     Ffprobe::None,
     false,
     {"--", "-r", "6"},
     std::nullopt,
     0,
     true,
     "wrote OUT from 6 frames of 8x8 at 24 frames/s; it was not read back, so what the options "
     "after -- made of them is not known\n"},
};

class ReadBackBy : public StandInFfmpeg, public testing::WithParamInterface<ReadBackCase> {};

std::string replacedAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(ReadBackBy, TheFfprobeThereIsOrNone)
{
    const ReadBackCase& c = GetParam();
    const auto files = makeFrames("probe", 6, 8, 8);
    const std::string video = out("clip.args.mkv");
    const std::string earlier = "an earlier output, whole";
    if (c.earlier) std::ofstream(video, std::ios::binary) << earlier;
    // PATH holds a folder of the case's own: with a stand-in ffprobe, or nothing.
    const fs::path onPath = scratch_.path() / "on-path";
    fs::create_directories(onPath);
    if (c.ffprobe != Ffprobe::Beside) fs::remove(ffprobe_);
    if (c.ffprobe == Ffprobe::OnPath)
        fs::copy_file(QORIX_TEST_CHILD_PATH,
                      onPath / ("ffprobe" + fs::path(QORIX_TEST_CHILD_PATH).extension().string()));
    ProgramRun program;
    program.argv = {QORIX_HOST_PATH, "video", files[0], video, "--ffmpeg", ffmpeg_};
    program.argv.insert(program.argv.end(), c.options.begin(), c.options.end());
    program.path = onPath.string();
    ProgramResult result;
    if (c.typed) {
        program.terminalAnswer = c.typed;
        result = runProgramOnTerminal(program, captureDir_);
        if (!result.started) GTEST_SKIP() << result.startError;
        EXPECT_FALSE(result.timedOut);
    } else {
        result = run(program);
    }
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    std::string said = replacedAll(c.said, "OUT", video);
    said = replacedAll(said, "FFMPEG", ffmpeg_);
    said = replacedAll(said, "FFPROBE", ffprobe_);
    const std::string all = text(result.out) + result.err;
    EXPECT_NE(all.find(said), std::string::npos) << all;
    if (c.replaced) {
        EXPECT_NE(fileText(video), earlier);
    } else {
        EXPECT_EQ(fileText(video), earlier);
    }
    EXPECT_EQ(outputNames(), std::vector<std::string>{"clip.args.mkv"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadBackBy, testing::ValuesIn(kReadBackCases),
                         [](const testing::TestParamInfo<ReadBackCase>& info) {
                             return info.param.name;
                         });

// A file that appears under OUT while video encodes is kept and named, and the new video goes:
// the stand-in makes OUT's name before it ends, as another program would. With -y it is
// replaced, as the user asked.
TEST_F(StandInFfmpeg, FileAppearingMeanwhileIsKept)
{
    const auto files = makeFrames("late", 3, 8, 8);
    const std::string video = out("clip.args.appears.mkv");
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        fs::remove(video);
        std::vector<std::string> arguments = {"video", files[0], video, "--ffmpeg", ffmpeg_};
        if (overwrite) arguments.push_back("-y");
        const ProgramResult result = host(arguments);
        if (overwrite) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_NE(fileText(video), "appeared meanwhile");
        } else {
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_EQ(lastLine(result.err),
                      "qorix-host: " + video +
                          " appeared while it was being made (a file of 18 bytes) and was kept; "
                          "give -y (or --overwrite) to replace it, or another OUT")
                << result.err;
            EXPECT_EQ(fileText(video), "appeared meanwhile");
            EXPECT_EQ(text(result.out), "");
        }
        EXPECT_EQ(outputNames(), std::vector<std::string>{"clip.args.appears.mkv"});
    }
}

// Two hosts write one OUT without -y at the same time: one writes it, and the other keeps what
// the first wrote, whether it finds it at the start or only at its rename.
TEST_F(StandInFfmpeg, TwoHostsOneOutOneWrites)
{
    const auto files = makeFrames("both", 40, 64, 48);
    const std::string video = out("clip.args.mkv");
    ProgramRun program;
    program.argv = {QORIX_HOST_PATH, "video", files[0], video, "--ffmpeg", ffmpeg_};
    const fs::path otherCapture = scratch_.path() / "other-capture";
    fs::create_directories(otherCapture);
    ProgramResult other;
    std::thread second([&] { other = runProgram(program, otherCapture); });
    const ProgramResult first = runProgram(program, captureDir_);
    second.join();
    ASSERT_TRUE(first.started && other.started);
    std::vector<int> statuses = {first.exitCode, other.exitCode};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{0, 1})) << first.err << other.err;
    const ProgramResult& refused = first.exitCode == 1 ? first : other;
    const std::string line = lastLine(refused.err);
    EXPECT_TRUE(line.find(video + " exists and was kept") != std::string::npos ||
                line.find(video + " appeared while it was being made (a file of ") !=
                    std::string::npos)
        << refused.err;
    const ProgramResult& wrote = first.exitCode == 0 ? first : other;
    EXPECT_EQ(text(wrote.out).rfind("wrote " + video + ": 40 frames", 0), 0u) << wrote.err;
    EXPECT_EQ(outputNames(), std::vector<std::string>{"clip.args.mkv"});
}

// An OUT path of up to 259 bytes, the most Windows' narrow calls take, with a short name in a
// long folder: written, and no temporary left, as its name is made short enough to fit.
TEST_F(HostOutcome, LongOutPathIsWrittenWithoutATemporaryLeft)
{
    const auto files = makeFrames("long", 2, 8, 8);
    for (const std::size_t length : {std::size_t{251}, std::size_t{255}, std::size_t{259}}) {
        SCOPED_TRACE(length);
        const std::string name = "a.png";
        const std::string base = out("");
        // Folders of at most 200 bytes each, so that no name is past what a file system takes.
        std::string folder = base;
        std::size_t left = length - base.size() - name.size();
        std::string first;
        while (left > 0) {
            std::size_t part = std::min<std::size_t>(left - 1, 200);
            // A single byte left over could hold a separator but no folder name.
            if (left - (part + 1) == 1) --part;
            ASSERT_GT(part, 0u);
            folder += std::string(part, 'd') + std::string(1, fs::path::preferred_separator);
            if (first.empty()) first = folder;
            left -= part + 1;
            ASSERT_TRUE(makeFolder(folder)) << folder;
        }
        const std::string target = folder + name;
        ASSERT_EQ(target.size(), length);
        const ProgramResult result = host({"frame", files[0], "1", target});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{name});
        fs::remove_all(first);
    }
}

}  // namespace
