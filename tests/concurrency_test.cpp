// Calls from several threads at once, on handles of their own and on one shared handle, give
// what the same calls give one after another. Built with ThreadSanitizer it also shows that no
// two calls touch the same memory without order.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;
constexpr std::uint32_t kWidth = 9;
constexpr std::uint32_t kHeight = 7;
constexpr std::int32_t kLineStep = kWidth * 3 + 1;
constexpr std::size_t kBlockBytes = static_cast<std::size_t>(kLineStep) * kHeight;
constexpr unsigned char kUntouched = 0xEE;

// One call's outcome as a host sees it: the result and every byte of its memory.
struct Observed {
    HRESULT result = E_FAIL;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Observed& other) const
    {
        return result == other.result && bytes == other.bytes;
    }
};

// The series the threads use: each opened by name, read at every index and one past the end.
struct Series {
    std::string opened;
    std::int64_t frames;  // indices read: 0 to frames, the last one past the end
};

class Concurrency : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        for (int number = 1; number <= 5; ++number)
            writePng(dir_.file("colour0" + std::to_string(number) + ".png"),
                     makeImage(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, static_cast<unsigned>(number * 9)));
        writeSeries(dir_, "mixed", 1, {1}, makeImage(kWidth, kHeight, PNG_COLOR_TYPE_PALETTE, 4, 3));
        writeSeries(dir_, "mixed", 1, {2}, makeImage(kWidth + 4, kHeight - 3, PNG_COLOR_TYPE_GRAY, 2, 5));
        writeSeries(dir_, "mixed", 1, {3}, makeImage(2, kHeight + 8, PNG_COLOR_TYPE_RGB_ALPHA, 16, 7));
        writeSeries(dir_, "mixed", 1, {4}, makeImage(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, 11));
        writeSeries(dir_, "grey", 1, {1, 2}, makeImage(kWidth, kHeight, PNG_COLOR_TYPE_GRAY));
        series_ = {{dir_.file("colour01.png"), 5}, {dir_.file("colour03.png"), 3},
                   {dir_.file("mixed1.png"), 4},   {dir_.file("grey1.png"), 2}};
        shared_ = open(series_[0].opened);
        ASSERT_NE(shared_, nullptr);
        // A frame that vanishes after open: refused, silently, in every thread alike.
        writeSeries(dir_, "gone", 1, {1, 2}, makeImage(kWidth, kHeight, PNG_COLOR_TYPE_RGB));
        gone_ = open(dir_.file("gone1.png"));
        ASSERT_NE(gone_, nullptr);
        std::filesystem::remove(dir_.file("gone2.png"));
    }

    Observed read(SequenceHandle* handle, std::int64_t frameIndex) const
    {
        Observed observed;
        observed.bytes.assign(kBlockBytes, kUntouched);
        FrameRequest request{};
        request.size = sizeof(FrameRequest);
        request.frameLow = static_cast<std::uint32_t>(frameIndex);
        request.frameHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameIndex) >> 32);
        request.buffer = observed.bytes.data();
        request.lineStep = kLineStep;
        observed.result = ops_.readData(handle, kOnlyStream, &request);
        return observed;
    }

    Observed describe(SequenceHandle* handle) const
    {
        StreamInfo info{};
        info.size = sizeof(StreamInfo);
        Observed observed;
        observed.result = ops_.getStreamInfo(handle, kOnlyStream, &info);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
        observed.bytes.assign(bytes, bytes + sizeof(info));
        return observed;
    }

    // Everything one round does, in order: a description and every frame of each series through
    // a handle of its own, opened and closed in the round, then the same of the shared handle.
    std::vector<Observed> round(int thread) const
    {
        std::vector<Observed> seen;
        for (std::size_t i = 0; i < series_.size(); ++i) {
            const Series& s = series_[(i + static_cast<std::size_t>(thread)) % series_.size()];
            SequenceHandle* handle = nullptr;
            Observed opened;
            opened.result = ops_.openFile(s.opened.c_str(), &handle);
            seen.push_back(opened);
            if (opened.result != S_OK) continue;
            seen.push_back(describe(handle));
            for (std::int64_t frameIndex = 0; frameIndex <= s.frames; ++frameIndex)
                seen.push_back(read(handle, frameIndex));
            ops_.closeFile(handle);
        }
        seen.push_back(describe(shared_));
        for (std::int64_t frameIndex = 0; frameIndex <= series_[0].frames; ++frameIndex)
            seen.push_back(read(shared_, (frameIndex + thread) % (series_[0].frames + 1)));
        seen.push_back(read(gone_, 1));
        seen.push_back(read(gone_, 0));
        return seen;
    }

    std::vector<Series> series_;
    SequenceHandle* shared_ = nullptr;
    SequenceHandle* gone_ = nullptr;
};

TEST_F(Concurrency, ThreadsSeeWhatSequentialCallsSee)
{
    // What each thread's round gives when nothing else runs.
    std::vector<std::vector<Observed>> expected;
    for (int thread = 0; thread < kThreads; ++thread) expected.push_back(round(thread));

    // Each thread writes only its own slot; the slots are compared after all have joined.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([this, thread, &expected, &mismatches] {
            for (int r = 0; r < kRounds; ++r)
                if (!(round(thread) == expected[static_cast<std::size_t>(thread)]))
                    ++mismatches[static_cast<std::size_t>(thread)];
        });
    }
    for (std::thread& t : threads) t.join();
    for (int thread = 0; thread < kThreads; ++thread) {
        SCOPED_TRACE(thread);
        EXPECT_EQ(mismatches[static_cast<std::size_t>(thread)], 0);
    }
    // The sequential rounds themselves deliver frames and refuse the rest, as a check that the
    // comparison is about something.
    int delivered = 0;
    int refused = 0;
    for (const Observed& o : expected[0]) (o.result == S_OK ? delivered : refused)++;
    EXPECT_GT(delivered, 10);
    EXPECT_GT(refused, 4);
}

}  // namespace
