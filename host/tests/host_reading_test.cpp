// What raw, video and bench say about what they read, run as a user would: where a series ends
// and what follows it, reading on across its gaps, frames of another size, what the plug-in's
// 8-bit BGR leaves out, and the progress line beside another program's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_program_test.h"
#include "png_writer.h"
#include "reference_decoder.h"
#include "run_program.h"
#include "series_maker.h"

namespace fs = std::filesystem;

namespace {

// Whether each of said appears in text, in that order; the first that does not is named.
testing::AssertionResult saysInOrder(const std::string& text, const std::vector<std::string>& said)
{
    std::size_t from = 0;
    for (const std::string& line : said) {
        const std::size_t at = text.find(line, from);
        if (at == std::string::npos)
            return testing::AssertionFailure() << "missing, or out of order: " << line << "\nin:\n"
                                               << text;
        from = at + line.size();
    }
    return testing::AssertionSuccess();
}

// What video said on standard error but the ffmpeg command line it shows.
std::string withoutFfmpegLine(const std::string& err)
{
    const std::size_t at = err.find("qorix-host: running ");
    if (at == std::string::npos) return err;
    const std::size_t end = err.find('\n', at);
    return err.substr(0, at) + err.substr(end == std::string::npos ? err.size() : end + 1);
}

// The frames of gap0001.png to gap0008.png, 16x12, with some files taken away, cut to their
// signature or written at another size.
constexpr std::uint32_t kWidth = 16;
constexpr std::uint32_t kHeight = 12;
constexpr int kFiles = 8;

class HostReading : public HostProgramTest {
protected:
    std::string file(int number) const
    {
        char name[32];
        std::snprintf(name, sizeof(name), "gap%04d.png", number);
        return series(name);
    }

    void makeGapSeries() { makeFrames("gap", SeriesVariant::Rgb8, kFiles, kWidth, kHeight); }

    // The frame of the file numbered number as the plug-in fits it into a stream of
    // kWidth x kHeight, by the independent decoder: from the top left, clipped, and black where
    // it does not reach. Number 0 is a black frame.
    std::vector<std::uint8_t> fitted(int number) const
    {
        std::vector<std::uint8_t> bytes(std::size_t{kWidth} * kHeight * 3, 0);
        if (number == 0) return bytes;
        ReferenceFrame frame;
        std::string error;
        EXPECT_TRUE(decodeReference(file(number), frame, error)) << file(number) << ": " << error;
        for (std::uint32_t row = 0; row < kHeight && row < frame.height; ++row)
            for (std::uint32_t byte = 0; byte < kWidth * 3 && byte < frame.width * 3; ++byte)
                bytes[row * kWidth * 3 + byte] = frame.bgr[row * frame.width * 3 + byte];
        return bytes;
    }

    std::vector<std::uint8_t> fitted(const std::vector<int>& numbers) const
    {
        std::vector<std::uint8_t> bytes;
        for (int number : numbers) {
            const auto frame = fitted(number);
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        return bytes;
    }
};

// What a file of the series is made into.
enum class Damage { CutToSignature, Emptied, Folder };

struct GapCase {
    const char* name;
    std::vector<int> removed;  // numbers of the files taken away
    std::vector<std::pair<int, Damage>> damaged;
    std::vector<int> larger;   // numbers of the files written at 20x9
    std::vector<int> smaller;  // numbers of the files written at 10x6
    const char* badFrames;     // --bad-frames
    const char* frames;        // --frames, or nullptr
    int exitCode;
    std::vector<int> delivered;     // the file each frame written comes from; 0 for black
    std::vector<std::string> said;  // on standard error, in this order
};

const char kStopAtFive[] =
    "qorix-host: the series ends after frame 3: gap0005.png is missing; 3 files follow it: "
    "gap0006.png to gap0008.png";

const GapCase kGapCases[] = {
    // A missing number is a frame that cannot be read: the reading stops there, as at a damaged
    // frame, and the stop is the one line said of the gap, with the ways on.
    {"StopAtTheGapNamesTheWaysOn",
     {5},
     {},
     {},
     {},
     "stop",
     nullptr,
     1,
     {1, 2, 3, 4},
     {"-f rawvideo -pix_fmt bgr24 -video_size 16x12 -framerate 24\n"
      "qorix-host: frame 4 (gap0005.png) cannot be read: the file is missing; --bad-frames "
      "black or previous reads on with it replaced, or --frames 0-3 (--numbers 1-4) reads the "
      "frames before it\n"}},
    // Frames asked for before the gap are whole: what lies past them is a note.
    {"FramesBeforeTheGapAreWhole",
     {7},
     {},
     {},
     {},
     "stop",
     "0-3",
     0,
     {1, 2, 3, 4},
     {"qorix-host: the series ends after frame 5: gap0007.png is missing; 1 file follows it: "
      "gap0008.png; the frames asked for end before that\n"}},
    {"BlackReadsOnToTheLastFile",
     {5},
     {},
     {},
     {},
     "black",
     nullptr,
     3,
     {1, 2, 3, 4, 0, 6, 7, 8},
     {std::string(kStopAtFive) +
          "; reading on to frame 7 (gap0008.png), each frame that cannot be read replaced "
          "(--bad-frames black)\n",
      "qorix-host: frame 4 (gap0005.png) cannot be read: the file is missing; black stands in "
      "for it\n",
      "qorix-host: 1 frame could not be read and was replaced by black: 4 (gap0005.png)\n"}},
    // A gap of two numbers and one of one, each number a frame, so the timing holds.
    {"PreviousAcrossTwoGaps",
     {3, 6, 7},
     {},
     {},
     {},
     "previous",
     nullptr,
     3,
     {1, 2, 2, 4, 5, 5, 5, 8},
     {"qorix-host: the series ends after frame 1: gap0003.png is missing; 3 files follow it: "
      "gap0004.png to gap0008.png; reading on to frame 7 (gap0008.png), each frame that cannot "
      "be read replaced (--bad-frames previous)\n",
      "qorix-host: frame 2 (gap0003.png) cannot be read: the file is missing; the frame before "
      "it stands in for it\n",
      "qorix-host: frames 5-6 (gap0006.png to gap0007.png) cannot be read: the files are "
      "missing; the frame before them stands in for each\n",
      "qorix-host: 3 frames could not be read and were replaced by the frame before: 2 "
      "(gap0003.png), 5-6 (gap0006.png to gap0007.png)\n"}},
    // A gap of many numbers is one problem: one line when it is read across, one run in the
    // list at the end.
    {"LongGapInOneLine",
     {2, 3, 4, 5, 6},
     {},
     {},
     {},
     "black",
     nullptr,
     3,
     {1, 0, 0, 0, 0, 0, 7, 8},
     {"qorix-host: frames 1-5 (gap0002.png to gap0006.png) cannot be read: the files are "
      "missing; black stands in for each\n",
      "qorix-host: 5 frames could not be read and were replaced by black: 1-5 (gap0002.png to "
      "gap0006.png)\n"}},
    // The plug-in cannot open a series at a damaged first file after the gap: that frame is
    // replaced, and the next file starts the series read on.
    {"DamagedFileAfterTheGap",
     {4},
     {{5, Damage::CutToSignature}},
     {},
     {},
     "black",
     nullptr,
     3,
     {1, 2, 3, 0, 0, 6, 7, 8},
     {"qorix-host: frame 3 (gap0004.png) cannot be read: the file is missing; black stands in "
      "for it\n",
      "qorix-host: frame 4 (gap0005.png) cannot be read: it is cut short: ",
      "qorix-host: 2 frames could not be read and were replaced by black: 3-4 (gap0004.png to "
      "gap0005.png)\n"}},
    // What the host finds itself where the plug-in cannot open a series, in plain words.
    {"EmptyFileAndFolderAfterTheGaps",
     {3, 6},
     {{4, Damage::Emptied}, {7, Damage::Folder}},
     {},
     {},
     "previous",
     nullptr,
     3,
     {1, 2, 2, 2, 5, 5, 5, 8},
     {"qorix-host: frame 2 (gap0003.png) cannot be read: the file is missing; the frame before "
      "it stands in for it\n",
      "qorix-host: frame 3 (gap0004.png) cannot be read: the file is empty; the frame before it "
      "stands in for it\n",
      "qorix-host: frame 5 (gap0006.png) cannot be read: the file is missing; the frame before "
      "it stands in for it\n",
      "qorix-host: frame 6 (gap0007.png) cannot be read: it is a folder, not a regular file; the "
      "frame before it "
      "stands in for it\n",
      "qorix-host: 4 frames could not be read and were replaced by the frame before: 2-3 "
      "(gap0003.png to gap0004.png), 5-6 (gap0006.png to gap0007.png)\n"}},
    // The series opened past the gap starts with frames of another size: each is fitted into
    // the stream's size, and the frames after them of the stream's size keep every row.
    {"FilesOfAnotherSizeAfterTheGap",
     {4},
     {},
     {5, 6},
     {},
     "black",
     nullptr,
     3,
     {1, 2, 3, 0, 5, 6, 7, 8},
     {"qorix-host: frame 3 (gap0004.png) cannot be read: the file is missing; black stands in "
      "for it\n",
      "qorix-host: frame 4 (gap0005.png) is 20x9 instead of 16x12, so it is delivered clipped "
      "and padded\n",
      "qorix-host: frame 5 (gap0006.png) is 20x9 instead of 16x12, so it is delivered clipped "
      "and padded\n",
      "qorix-host: 1 frame could not be read and was replaced by black: 3 (gap0004.png)\n",
      "qorix-host: 2 frames of another size than 16x12 were delivered clipped or padded with "
      "black: 4 (gap0005.png, 20x9, clipped and padded), 5 (gap0006.png, 20x9, clipped and "
      "padded)\n"}},
    {"FramesAcrossTheGap",
     {5},
     {},
     {},
     {},
     "black",
     "4-6",
     3,
     {0, 6, 7},
     {"qorix-host: frame 4 (gap0005.png) cannot be read: the file is missing; black stands in "
      "for it\n"}},
    {"FramesPastTheLastFile",
     {5},
     {},
     {},
     {},
     "previous",
     "6-8",
     1,
     {},
     {"qorix-host: --frames 6-8 is outside the series of ",
      ", whose frames are 0-7, numbered 1-8 (gap0001.png to gap0008.png)"}},
    {"FramesPastTheGapStopThere",
     {5},
     {},
     {},
     {},
     "stop",
     "2-5",
     1,
     {3, 4},
     {"qorix-host: frame 4 (gap0005.png) cannot be read: the file is missing; --bad-frames "
      "black or previous reads on with it replaced, or --frames 2-3 (--numbers 3-4) reads the "
      "frames before it\n"}},
    // Within the series the plug-in fits frames of another size itself; the host says so.
    {"FramesOfAnotherSizeSaid",
     {},
     {},
     {3},
     {6},
     "stop",
     nullptr,
     3,
     {1, 2, 3, 4, 5, 6, 7, 8},
     {"qorix-host: frame 2 (gap0003.png) is 20x9 instead of 16x12, so it is delivered clipped "
      "and padded\n",
      "qorix-host: frame 5 (gap0006.png) is 10x6 instead of 16x12, so it is delivered padded\n",
      "qorix-host: 2 frames of another size than 16x12 were delivered clipped or padded with "
      "black: 2 (gap0003.png, 20x9, clipped and padded), 5 (gap0006.png, 10x6, padded)\n"}},
};

void PrintTo(const GapCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadingGaps : public HostReading, public testing::WithParamInterface<GapCase> {
protected:
    void SetUp() override
    {
        HostReading::SetUp();
        makeGapSeries();
        const GapCase& c = GetParam();
        for (int number : c.removed) fs::remove(file(number));
        for (const auto& [number, damage] : c.damaged) {
            switch (damage) {
            case Damage::CutToSignature: truncateFile(file(number), 8); break;
            case Damage::Emptied: truncateFile(file(number), 0); break;
            case Damage::Folder:
                fs::remove(file(number));
                fs::create_directory(file(number));
                break;
            }
        }
        for (int number : c.larger) writePng(file(number), makeImage(20, 9, PNG_COLOR_TYPE_RGB));
        for (int number : c.smaller) writePng(file(number), makeImage(10, 6, PNG_COLOR_TYPE_RGB));
    }
};

TEST_P(ReadingGaps, RawSaysItAndKeepsTheTiming)
{
    const GapCase& c = GetParam();
    // The workers' order of reading must not show.
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> arguments = {"raw",       file(1),     "--bad-frames",
                                              c.badFrames, "--threads", threads};
        if (c.frames != nullptr) arguments.insert(arguments.end(), {"--frames", c.frames});
        const ProgramResult result = host(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_TRUE(saysInOrder(result.err, c.said));
        // Nothing more is said of the frames that cannot be read: one line a problem.
        std::string allSaid;
        for (const std::string& line : c.said) allSaid += line;
        EXPECT_EQ(timesSaid(result.err, ") cannot be read: "),
                  timesSaid(allSaid, ") cannot be read: "))
            << result.err;
        EXPECT_EQ(result.out, fitted(c.delivered));
        EXPECT_EQ(result.err.find('\r'), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingGaps, testing::ValuesIn(kGapCases),
                         [](const testing::TestParamInfo<GapCase>& info) {
                             return info.param.name;
                         });

// video reads on as raw does, and the video holds a frame for every number.
TEST_F(HostReading, VideoReadsOnAcrossAGap)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    makeGapSeries();
    fs::remove(file(5));
    const std::string video = out("gap.mkv");
    const ProgramResult result = host({"video", file(1), video, "--bad-frames", "black"});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    EXPECT_TRUE(saysInOrder(result.err,
                            {std::string(kStopAtFive) + "; reading on to frame 7 (gap0008.png)",
                             "qorix-host: 1 frame could not be read and was replaced by black: 4 "
                             "(gap0005.png)\n"}));
    EXPECT_EQ(lines(result.out), "wrote " + video + ": 8 frames of 16x12 at 24 frames/s\n");
    const ProgramResult decoded =
        program({"ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(decoded.out, fitted({1, 2, 3, 4, 0, 6, 7, 8}));
}

// Without --bad-frames, video stops at the missing number as at a damaged frame: no OUT, the
// temporary removed, an earlier OUT kept, and the stop names the frame and the ways on.
TEST_F(HostReading, VideoStopsAtAGapAndWritesNoOut)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    makeGapSeries();
    fs::remove(file(5));
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        const std::string video = out(earlier ? "earlier.mkv" : "gap.mkv");
        if (earlier) std::ofstream(video, std::ios::binary) << "earlier";
        const ProgramResult result = host({"video", file(1), video, "-y"});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(withoutFfmpegLine(result.err),
                  "qorix-host: frame 4 (gap0005.png) cannot be read: the file is missing; "
                  "--bad-frames black or previous reads on with it replaced, or --frames 0-3 "
                  "(--numbers 1-4) reads the frames before it\n");
        EXPECT_EQ(lines(result.out), "");
        if (earlier) {
            std::ifstream kept(video, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier");
        } else {
            EXPECT_FALSE(fs::exists(video));
        }
        // The temporary file is gone.
        EXPECT_EQ(outputNames(),
                  earlier ? std::vector<std::string>{"earlier.mkv"} : std::vector<std::string>{});
    }
}

// gap0001.png to gap0005.png and copies of gap0005.png numbered far past them: a gap is read
// across when it holds at most 1000 missing numbers (or as many as the files of the series'
// name), or when the frames asked for reach into it; otherwise the reading stops before it.
struct FarGapCase {
    const char* name;
    std::vector<int> far;            // numbers of the copies
    const char* badFrames;           // --bad-frames
    std::vector<std::string> asked;  // --numbers or --frames and its range, or nothing
    std::int64_t frames;             // frames written
    std::vector<int> firstFrom;      // the files the first frames written come from; 0 for black
    int lastFrom;                    // the file the last frame written comes from; 0 for black
    std::vector<std::string> said;   // on standard error, in this order
    int exitCode = 3;                // 0 when no frame is replaced: a gap not crossed is a note
};

const FarGapCase kFarGapCases[] = {
    {"StrayFileFarPast",
     {99999999},
     "black",
     {},
     5,
     {1, 2, 3, 4, 5},
     5,
     {"qorix-host: the series ends after frame 4: gap0006.png is missing; 1 file follows it: "
      "gap99999999.png\n",
      "qorix-host: reading stops at the gap before gap99999999.png: its 99999993 missing numbers "
      "are more than the 1000 read across unasked; to read up to it, give --numbers "
      "1-99999999\n"},
     0},
    {"FileAtTheLargestNumber",
     {2147483647},
     "previous",
     {},
     5,
     {1, 2, 3, 4, 5},
     5,
     {"qorix-host: the series ends after frame 4: gap0006.png is missing; 1 file follows it: "
      "gap2147483647.png\n",
      "qorix-host: reading stops at the gap before gap2147483647.png: its 2147483641 missing "
      "numbers are more than the 1000 read across unasked; to read up to it, give --numbers "
      "1-2147483647\n"},
     0},
    {"GapOfTheMostReadAcross",
     {1006},
     "black",
     {},
     1006,
     {1, 2, 3, 4, 5, 0},
     1006,
     {"; reading on to frame 1005 (gap1006.png), each frame that cannot be read replaced "
      "(--bad-frames black)\n",
      "qorix-host: frames 5-1004 (gap0006.png to gap1005.png) cannot be read: the files are "
      "missing; black stands in for each\n",
      "qorix-host: 1000 frames could not be read and were replaced by black: 5-1004 (gap0006.png "
      "to gap1005.png)\n"}},
    {"GapOfOneMore",
     {1007},
     "black",
     {},
     5,
     {1, 2, 3, 4, 5},
     5,
     {"qorix-host: reading stops at the gap before gap1007.png: its 1001 missing numbers are "
      "more than the 1000 read across unasked; to read up to it, give --numbers 1-1007\n"},
     0},
    // The first gap is read across, the second is not.
    {"SecondGapFarPast",
     {1006, 99999999},
     "previous",
     {},
     1006,
     {1, 2, 3, 4, 5, 5},
     1006,
     {"; reading on to frame 1005 (gap1006.png), each frame that cannot be read replaced "
      "(--bad-frames previous)\n",
      "qorix-host: reading stops at the gap before gap99999999.png: its 99998992 missing numbers "
      "are more than the 1000 read across unasked; to read up to it, give --numbers "
      "1-99999999\n",
      "qorix-host: frames 5-1004 (gap0006.png to gap1005.png) cannot be read: the files are "
      "missing; the frame before them stands in for each\n"}},
    // The numbers asked for are read, however long the gap, and no more.
    {"NumbersUpToTheFarFile",
     {1007},
     "black",
     {"--numbers", "3-1007"},
     1005,
     {3, 4, 5, 0},
     1007,
     {"; reading on to frame 1006 (gap1007.png), each frame that cannot be read replaced "
      "(--bad-frames black)\n",
      "qorix-host: frames 5-1005 (gap0006.png to gap1006.png) cannot be read: the files are "
      "missing; black stands in for each\n"}},
    {"NumbersEndingInTheGap",
     {99999999},
     "black",
     {"--numbers", "4-8"},
     5,
     {4, 5, 0, 0, 0},
     0,
     {"qorix-host: frames 5-7 (gap0006.png to gap0008.png) cannot be read: the files are "
      "missing; black stands in for each\n",
      "qorix-host: 3 frames could not be read and were replaced by black: 5-7 (gap0006.png to "
      "gap0008.png)\n"}},
    {"FramesUpToTheLargestNumber",
     {2147483647},
     "black",
     {"--frames", "2147483639-2147483646"},
     8,
     {0, 0, 0, 0, 0, 0, 0},
     2147483647,
     {"; reading on to frame 2147483646 (gap2147483647.png), each frame that cannot be read "
      "replaced (--bad-frames black)\n",
      "qorix-host: frames 2147483639-2147483645 (gap2147483640.png to gap2147483646.png) cannot "
      "be read: the files are missing; black stands in for each\n",
      "qorix-host: 7 frames could not be read and were replaced by black: 2147483639-2147483645 "
      "(gap2147483640.png to gap2147483646.png)\n"}},
};

void PrintTo(const FarGapCase& c, std::ostream* os)
{
    *os << c.name;
}

class FarGaps : public HostReading, public testing::WithParamInterface<FarGapCase> {
protected:
    void SetUp() override
    {
        HostReading::SetUp();
        makeFrames("gap", SeriesVariant::Rgb8, 5, kWidth, kHeight);
        for (int number : GetParam().far) fs::copy_file(file(5), file(number));
    }
};

TEST_P(FarGaps, RawReadsAcrossOnlyWhatIsBounded)
{
    const FarGapCase& c = GetParam();
    std::vector<std::string> arguments = {"raw",       file(1),     "--bad-frames",
                                          c.badFrames, "--threads", "2"};
    arguments.insert(arguments.end(), c.asked.begin(), c.asked.end());
    const ProgramResult result = host(arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_TRUE(saysInOrder(result.err, c.said));
    std::string allSaid;
    for (const std::string& line : c.said) allSaid += line;
    EXPECT_EQ(timesSaid(result.err, "cannot be read: "), timesSaid(allSaid, "cannot be read: "))
        << result.err;
    EXPECT_EQ(timesSaid(result.err, "reading stops"), timesSaid(allSaid, "reading stops"))
        << result.err;
    const std::size_t frameBytes = std::size_t{kWidth} * kHeight * 3;
    ASSERT_EQ(result.out.size(), static_cast<std::size_t>(c.frames) * frameBytes);
    const std::vector<std::uint8_t> first = fitted(c.firstFrom);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), result.out.begin()));
    const std::vector<std::uint8_t> last = fitted(c.lastFrom);
    EXPECT_TRUE(std::equal(last.begin(), last.end(), result.out.end() - frameBytes));
}

INSTANTIATE_TEST_SUITE_P(Cases, FarGaps, testing::ValuesIn(kFarGapCases),
                         [](const testing::TestParamInfo<FarGapCase>& info) {
                             return info.param.name;
                         });

// video stops at a far gap as raw does, and its video holds the frames before it, whole: the
// gap not crossed is a note.
TEST_F(HostReading, VideoStopsAtAFarGap)
{
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
    makeFrames("gap", SeriesVariant::Rgb8, 5, kWidth, kHeight);
    fs::copy_file(file(5), file(99999999));
    const std::string video = out("gap.mkv");
    const ProgramResult result = host({"video", file(1), video, "--bad-frames", "black"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(timesSaid(result.err, "reading stops at the gap before gap99999999.png: "), 1u)
        << result.err;
    EXPECT_EQ(lines(result.out), "wrote " + video + ": 5 frames of 16x12 at 24 frames/s\n");
}

// info describes a series with a gap whole: what lies past the gap is part of the description.
// --fit scale: a frame of another size scaled into the stream with its aspect kept, the rest
// black. The frame is four solid quadrants, so where each colour lands is known without a
// scaler: at the centre of each quadrant of the picture the frame fills.
struct FitCase {
    const char* name;
    std::uint32_t width;  // the frame's own
    std::uint32_t height;
    // The part of the 16x12 stream the frame fills: left, top, width, height.
    std::uint32_t left;
    std::uint32_t top;
    std::uint32_t filledWidth;
    std::uint32_t filledHeight;
};

const FitCase kFitCases[] = {
    {"TwiceAsLarge", 32, 24, 0, 0, 16, 12},
    {"HalfAsLarge", 8, 6, 0, 0, 16, 12},
    {"WiderIsLetterboxed", 32, 12, 0, 3, 16, 6},
    {"HigherIsPillarboxed", 8, 24, 6, 0, 4, 12},
};

class FittingFrames : public HostReading, public testing::WithParamInterface<FitCase> {};

INSTANTIATE_TEST_SUITE_P(Sizes, FittingFrames, testing::ValuesIn(kFitCases),
                         [](const testing::TestParamInfo<FitCase>& info) {
                             return info.param.name;
                         });

TEST_P(FittingFrames, ScaleKeepsTheAspectAndPadIsAsBefore)
{
    const FitCase& c = GetParam();
    makeFrames("gap", SeriesVariant::Rgb8, 3, kWidth, kHeight);
    // Red, green, blue and white quadrants, as RGB in the file.
    const std::uint8_t quadrants[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    PngImage image;
    image.width = c.width;
    image.height = c.height;
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x) {
            const int quadrant = (y < c.height / 2 ? 0 : 2) + (x < c.width / 2 ? 0 : 1);
            image.rows.insert(image.rows.end(), quadrants[quadrant], quadrants[quadrant] + 3);
        }
    writePng(file(2), image);
    const std::size_t frameBytes = std::size_t{kWidth} * kHeight * 3;

    const ProgramResult padded = host({"raw", file(1)});
    EXPECT_EQ(padded.exitCode, 3) << padded.err;
    EXPECT_EQ(padded.out, fitted(std::vector<int>{1, 2, 3}));
    EXPECT_NE(padded.err.find("delivered clipped or padded with black"), std::string::npos)
        << padded.err;

    const ProgramResult scaled = host({"raw", file(1), "--fit", "scale"});
    EXPECT_EQ(scaled.exitCode, 3) << scaled.err;
    ASSERT_EQ(scaled.out.size(), 3 * frameBytes);
    // The frames of the stream's size are as they were.
    const auto sound = fitted(std::vector<int>{1, 3});
    EXPECT_TRUE(std::equal(scaled.out.begin(), scaled.out.begin() + frameBytes, sound.begin()));
    EXPECT_TRUE(std::equal(scaled.out.begin() + 2 * frameBytes, scaled.out.end(),
                           sound.begin() + frameBytes));
    EXPECT_NE(scaled.err.find("frame 1 (gap0002.png) is " + std::to_string(c.width) + "x" +
                              std::to_string(c.height) +
                              " instead of 16x12, so it is delivered scaled"),
              std::string::npos)
        << scaled.err;
    EXPECT_NE(scaled.err.find("delivered scaled to it"), std::string::npos) << scaled.err;
    const std::uint8_t* frame = scaled.out.data() + frameBytes;
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* at = frame + (std::size_t{y} * kWidth + x) * 3;
        return std::vector<int>{at[2], at[1], at[0]};
    };
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        const std::uint32_t x =
            c.left + (quadrant % 2 == 0 ? c.filledWidth / 4 : c.filledWidth * 3 / 4);
        const std::uint32_t y =
            c.top + (quadrant < 2 ? c.filledHeight / 4 : c.filledHeight * 3 / 4);
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const std::vector<int> want(quadrants[quadrant], quadrants[quadrant] + 3);
        const std::vector<int> got = pixel(x, y);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(got[channel], want[channel], 8) << channel;
    }
    // Black outside the part the frame fills.
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const bool inside = x >= c.left && x < c.left + c.filledWidth && y >= c.top &&
                                y < c.top + c.filledHeight;
            if (!inside) {
                EXPECT_EQ(pixel(x, y), (std::vector<int>{0, 0, 0})) << x << "," << y;
            }
        }
}

TEST_F(HostReading, InfoOnASeriesWithAGapEndsWhole)
{
    makeGapSeries();
    fs::remove(file(5));
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json);
        std::vector<std::string> arguments = {"info", file(1)};
        if (json) arguments.push_back("--json");
        const ProgramResult info = host(arguments);
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(lines(info.out).find("gap0006.png"), std::string::npos) << lines(info.out);
    }
}

// bench stops at a missing number as raw does, or reads across it with --bad-frames; frame
// says where the series ends.
TEST_F(HostReading, BenchAndFrameSayWhereTheSeriesEnds)
{
    makeGapSeries();
    fs::remove(file(5));
    const ProgramResult bench = host({"bench", file(1)});
    EXPECT_EQ(bench.exitCode, 1) << bench.err;
    EXPECT_EQ(bench.err,
              "qorix-host: frame 4 (gap0005.png) cannot be read: the file is missing; --bad-frames "
              "black or previous reads on with it replaced, or --frames 0-3 (--numbers 1-4) reads "
              "the frames before it\n");
    const ProgramResult across = host({"bench", file(1), "--bad-frames", "black"});
    EXPECT_EQ(across.exitCode, 3) << across.err;
    EXPECT_TRUE(saysInOrder(across.err,
                            {std::string(kStopAtFive) + "; reading on to frame 7 (gap0008.png)",
                             "qorix-host: 1 frame could not be read and was replaced by black: 4 "
                             "(gap0005.png)\n"}));
    EXPECT_NE(lines(across.out).find("frames=8 "), std::string::npos) << lines(across.out);
    const ProgramResult frame = host({"frame", file(1), "5", out("f.png")});
    EXPECT_EQ(frame.exitCode, 1) << frame.err;
    EXPECT_NE(frame.err.find("frame 5 is outside the series of " + file(1) +
                             ", whose frames are 0-3, numbered 1-4 (gap0001.png to gap0004.png); "
                             "past them, gap0005.png is missing; 3 files follow it: gap0006.png "
                             "to gap0008.png\n"),
              std::string::npos)
        << frame.err;
    // A series without a gap says nothing of its end.
    fs::copy_file(file(4), file(5));
    const ProgramResult whole = host({"bench", file(1)});
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
}

// What the plug-in's 8-bit BGR leaves out of a first frame: 16-bit samples, an alpha channel,
// transparency from a tRNS chunk (a palette's, or one colour of RGB).
struct ReductionCase {
    const char* name;
    int colorType;
    int bitDepth;
    bool transparentColour;  // a tRNS chunk for RGB
    const char* words;       // as info and check say it; nullptr: nothing reduced
    bool sixteenBit, alpha;
};

const ReductionCase kReductionCases[] = {
    {"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, nullptr, false, false},
    {"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, "16-bit samples cut to 8 bits", true, false},
    {"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, "alpha dropped", false, true},
    {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, "16-bit samples cut to 8 bits, alpha dropped",
     true, true},
    {"RgbWithATransparentColour", PNG_COLOR_TYPE_RGB, 8, true, "alpha dropped", false, true},
};

void PrintTo(const ReductionCase& c, std::ostream* os)
{
    *os << c.name;
}

void setTransparentColour(png_structp png, png_infop info)
{
    png_color_16 colour{};
    colour.red = 1;
    png_set_tRNS(png, info, nullptr, 0, &colour);
}

class Reductions : public HostReading, public testing::WithParamInterface<ReductionCase> {};

TEST_P(Reductions, InfoAndCheckSayThem)
{
    const ReductionCase& c = GetParam();
    for (const char* name : {"deep0001.png", "deep0002.png"}) {
        PngImage image = makeImage(12, 8, c.colorType, c.bitDepth);
        if (c.transparentColour) image.configure = setTransparentColour;
        writePng(series(name), image);
    }
    const std::string first = series("deep0001.png");
    const std::string line = c.words == nullptr
                                 ? std::string()
                                 : std::string(c.words) + " (deep0001.png; the plug-in delivers "
                                                          "8-bit BGR)\n";
    const ProgramResult info = host({"info", first});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    const std::string shown = lines(info.out);
    EXPECT_EQ(shown.substr(shown.find("bits per pixel: 24\n") + 19),
              c.words == nullptr ? "" : "reduced:        " + line);

    const ProgramResult check = host({"check", first, "--threads", "1"});
    // What the plug-in does by design is a note, said once, and the check still ends with 0.
    EXPECT_EQ(check.exitCode, 0) << check.err;
    const std::string heading = "series:         2 frames of 12x8\n";
    const std::string summary = "2 files checked (numbers 1-2): 2 sound, 0 with problems\n";
    EXPECT_EQ(lines(check.out),
              "file:           " + first + "\n" + heading + "checked:        frames 0-1\n" +
                  (c.words == nullptr ? "" : "notes:\n  reduced: " + line) + summary);

    const nlohmann::json reduced =
        c.words == nullptr
            ? nlohmann::json(nullptr)
            : nlohmann::json({{"sixteenBit", c.sixteenBit}, {"alpha", c.alpha}, {"what", c.words}});
    for (const char* command : {"info", "check"}) {
        SCOPED_TRACE(command);
        const ProgramResult json = host({command, first, "--json"});
        EXPECT_EQ(json.exitCode, 0);
        EXPECT_EQ(nlohmann::json::parse(lines(json.out)).at("reduced"), reduced);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, Reductions, testing::ValuesIn(kReductionCases),
                         [](const testing::TestParamInfo<ReductionCase>& info) {
                             return info.param.name;
                         });

// raw's progress line is drawn on a terminal when standard output is a file; when it is a pipe,
// whose reader (ffmpeg) draws its own on the same terminal, raw draws none, and each of its
// lines starts by wiping the terminal's line, so the two never run into each other.
TEST_F(HostReading, RawLeavesTheProgressLineToItsPipesReader)
{
    makeGapSeries();
    fs::remove(file(5));
    ProgramRun run;
    run.argv = {QORIX_HOST_PATH, "raw", file(1), "--bad-frames", "black", "--threads", "2"};
    const ProgramResult toFile = runProgramOnTerminal(run, captureDir_);
    if (!toFile.started) GTEST_SKIP() << "no terminal: " << toFile.startError;
    ASSERT_FALSE(toFile.timedOut);
    EXPECT_EQ(toFile.exitCode, 3) << toFile.err;
    EXPECT_NE(toFile.err.find("\rframe 8 of 8 "), std::string::npos) << toFile.err;
    EXPECT_EQ(toFile.out, fitted({1, 2, 3, 4, 0, 6, 7, 8}));

    run.outputOnPipe = true;
    const ProgramResult toPipe = runProgramOnTerminal(run, captureDir_);
    ASSERT_TRUE(toPipe.started) << toPipe.startError;
    ASSERT_FALSE(toPipe.timedOut);
    EXPECT_EQ(toPipe.exitCode, 3) << toPipe.err;
    EXPECT_EQ(toPipe.err.find("frame 8 of 8"), std::string::npos) << toPipe.err;
    EXPECT_NE(toPipe.err.find("\r\033[Kqorix-host: frame 4 (gap0005.png) cannot be read"),
              std::string::npos)
        << toPipe.err;
    EXPECT_EQ(toPipe.out, fitted({1, 2, 3, 4, 0, 6, 7, 8}));
}

}  // namespace
