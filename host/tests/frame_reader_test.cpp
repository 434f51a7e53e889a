#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/frame_reader.h"
#include "host/core/plugin_host.h"
#include "plugin_loader.h"
#include "scratch_dir.h"
#include "series_maker.h"

namespace {

// The reader's own promises, with the plug-in and a series made for the case: every frame
// delivered once, in order, on the calling thread; a read hook that says stop ends the stream
// after that frame; and a deliver hook that throws stops and joins the workers.
struct ReaderCase {
    const char* name;
    unsigned threads;
    unsigned rounds;
    std::int64_t first, last;  // the range
    std::int64_t stopAt;       // the frame whose reads say stop, or -1
    std::int64_t throwAt;      // the position (counting every round) whose delivery throws, or -1
    // Frames large enough that the window keeps fewer than one spare slot a thread.
    std::uint32_t width = 4;
    std::uint32_t height = 2;
};

constexpr std::int64_t kNever = -1;
constexpr std::uint32_t kFrames = 12;

constexpr ReaderCase kReaderCases[] = {
    {"OneThread", 1, 1, 0, 11, kNever, kNever},
    {"TwoThreads", 2, 1, 0, 11, kNever, kNever},
    {"ThreeThreadsUneven", 3, 1, 0, 10, kNever, kNever},
    {"MoreThreadsThanFrames", 16, 1, 2, 4, kNever, kNever},
    {"RoundsOverARange", 5, 3, 3, 9, kNever, kNever},
    {"StopAtTheFirst", 4, 1, 0, 11, 0, kNever},
    {"StopInTheMiddle", 4, 2, 0, 11, 5, kNever},
    {"StopAtTheLast", 3, 1, 0, 11, 11, kNever},
    {"StopWithOneThread", 1, 1, 0, 11, 5, kNever},
    {"ThrowWhileWorkersRead", 6, 4, 0, 11, kNever, 9},
    {"ThrowAtTheFirst", 2, 1, 0, 11, kNever, 0},
    // Frames of 2.25 MiB: 7 spare slots, fewer than the threads.
    {"LargeFramesFewSpareSlots", 9, 2, 0, 11, kNever, kNever, 1024, 768},
    {"LargeFramesMoreThreads", 12, 3, 1, 10, kNever, kNever, 1024, 768},
    {"LargeFramesStop", 10, 2, 0, 11, 7, kNever, 1024, 768},
    {"LargeFramesThrow", 8, 3, 0, 11, kNever, 20, 1024, 768},
};

void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadInOrder : public testing::TestWithParam<ReaderCase> {
protected:
    void SetUp() override
    {
        SeriesOptions options;
        options.directory = scratch_.path().string();
        options.prefix = "f";
        options.frames = kFrames;
        options.width = GetParam().width;
        options.height = GetParam().height;
        first_ = makeSeries(options).front();
    }

    ScratchDir scratch_;
    std::string first_;
};

TEST_P(ReadInOrder, DeliversEachFrameOnceInOrder)
{
    const ReaderCase& c = GetParam();
    const Plugin plugin(builtPluginPath());
    const OpenSeries series(plugin, first_);
    const FrameRange range{c.first, c.last};
    struct Found {
        std::int64_t frameIndex = -1;
        HRESULT result = E_FAIL;
        std::uint8_t firstByte = 0;
    };
    std::vector<std::int64_t> delivered;
    bool threw = false;
    try {
        readEachFrame<Found>(
            series, range, c.threads, c.rounds,
            [&](std::int64_t frameIndex, std::uint8_t* buffer, Found& found) {
                found.frameIndex = frameIndex;
                found.result = series.readPacked(frameIndex, buffer).result;
                found.firstByte = buffer[0];
                return frameIndex != c.stopAt;
            },
            [&](std::int64_t frameIndex, const std::uint8_t* bgr, Found& found) {
                const std::int64_t position = static_cast<std::int64_t>(delivered.size());
                delivered.push_back(frameIndex);
                // What the read on its thread found is handed over with its own frame.
                EXPECT_EQ(found.frameIndex, frameIndex);
                EXPECT_EQ(found.result, S_OK);
                EXPECT_EQ(found.firstByte, bgr[0]);
                if (position == c.throwAt) throw std::runtime_error("the caller stops");
            });
    } catch (const std::runtime_error&) {
        threw = true;
    }
    EXPECT_EQ(threw, c.throwAt != kNever);
    // The frames in order, round after round, up to the one that stops the stream.
    std::vector<std::int64_t> expected;
    for (unsigned round = 0; round < c.rounds; ++round)
        for (std::int64_t frameIndex = range.first; frameIndex <= range.last; ++frameIndex)
            expected.push_back(frameIndex);
    if (c.stopAt != kNever) expected.resize(static_cast<std::size_t>(c.stopAt - range.first + 1));
    if (c.throwAt != kNever) expected.resize(static_cast<std::size_t>(c.throwAt + 1));
    EXPECT_EQ(delivered, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadInOrder, testing::ValuesIn(kReaderCases),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                             return info.param.name;
                         });

// How many slots the window has: one a reading thread, and as many more as 16 MiB of frames
// fill, from 2 up to one a thread; one slot without workers.
struct SlotsCase {
    const char* name;
    unsigned threads;
    std::int64_t frames;
    std::size_t frameBytes;
    std::size_t slots;
};

constexpr std::size_t kMiB = 1024 * 1024;

constexpr SlotsCase kSlotsCases[] = {
    {"OneThread", 1, 100, 192, 1},
    {"OneFrame", 8, 1, 192, 1},
    {"SmallFramesOneSpareAThread", 15, 1000, 192, 30},
    {"FullHdTwoSpare", 15, 1000, 1920 * 1080 * 3, 17},
    {"FourMiBFourSpare", 15, 1000, 4 * kMiB, 19},
    {"HugeFramesStillTwoSpare", 4, 1000, 100 * kMiB, 6},
    {"WorkersNoMoreThanFrames", 15, 5, 192, 10},
    {"SpareNoMoreThanThreads", 3, 1000, 1 * kMiB, 6},
};

void PrintTo(const SlotsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadingSlots : public testing::TestWithParam<SlotsCase> {};

TEST_P(ReadingSlots, OneAThreadAndTheSpareThatFit)
{
    const SlotsCase& c = GetParam();
    EXPECT_EQ(readingSlots(FrameRange{0, c.frames - 1}, c.threads, 1, c.frameBytes), c.slots);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingSlots, testing::ValuesIn(kSlotsCases),
                         [](const testing::TestParamInfo<SlotsCase>& info) {
                             return info.param.name;
                         });

}  // namespace
