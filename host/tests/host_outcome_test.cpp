// What qorix-host says became of a run and of its output when something fails along the way: a
// full disk, an ffmpeg that calls a short file done, a reading thread out of memory, buffers
// larger than the process can hold, a reader that has gone. Each case runs the built host as a
// user would, on series made in a scratch folder of its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

#include "file_bytes.h"
#include "png_chunks.h"
#include "png_writer.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "series_maker.h"

namespace fs = std::filesystem;

namespace {

// Inputs go to series/, outputs to out/, so a case can check that a failure left out/ as it was.
class HostOutcome : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(seriesDir_);
        fs::create_directories(outDir_);
        fs::create_directories(captureDir_);
    }

    ProgramResult run(ProgramRun run)
    {
        ProgramResult result = runProgram(run, captureDir_);
        EXPECT_TRUE(result.started) << result.startError;
        EXPECT_FALSE(result.timedOut) << run.argv[0] << " ran past the time limit";
        return result;
    }

    ProgramResult host(const std::vector<std::string>& arguments,
                       std::optional<std::string> path = std::nullopt)
    {
        ProgramRun program;
        program.argv.push_back(QORIX_HOST_PATH);
        program.argv.insert(program.argv.end(), arguments.begin(), arguments.end());
        program.path = std::move(path);
        return run(program);
    }

    bool haveFfmpeg()
    {
        ProgramRun ffmpeg;
        ffmpeg.argv = {"ffmpeg", "-hide_banner", "-version"};
        ProgramRun ffprobe;
        ffprobe.argv = {"ffprobe", "-hide_banner", "-version"};
        return runProgram(ffmpeg, captureDir_).exitCode == 0 &&
               runProgram(ffprobe, captureDir_).exitCode == 0;
    }

    std::vector<std::string> makeFrames(const std::string& prefix, std::uint32_t frames,
                                        std::uint32_t width = 64, std::uint32_t height = 48)
    {
        SeriesOptions options;
        options.directory = seriesDir_.string();
        options.prefix = prefix;
        options.frames = frames;
        options.width = width;
        options.height = height;
        options.variant = SeriesVariant::Rgb8;
        options.threads = 2;
        return makeSeries(options);
    }

    std::vector<std::string> outputNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outDir_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string out(const std::string& name) const { return (outDir_ / name).string(); }

    ScratchDir scratch_;
    const fs::path seriesDir_ = scratch_.path() / "series";
    const fs::path outDir_ = scratch_.path() / "out";
    const fs::path captureDir_ = scratch_.path() / "captures";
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

}  // namespace
