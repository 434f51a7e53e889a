// Calls from several threads at once, on handles of their own and on one shared handle, give
// what the same calls give one after another, also while the first frame's file is replaced
// under them. Built with ThreadSanitizer it also shows that no two calls touch the same memory
// without order.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "guarded_buffer.h"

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
                     makeImage(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8,
                               static_cast<unsigned>(number * 9)));
        writeSeries(dir_, "mixed", 1, {1},
                    makeImage(kWidth, kHeight, PNG_COLOR_TYPE_PALETTE, 4, 3));
        writeSeries(dir_, "mixed", 1, {2},
                    makeImage(kWidth + 4, kHeight - 3, PNG_COLOR_TYPE_GRAY, 2, 5));
        writeSeries(dir_, "mixed", 1, {3},
                    makeImage(2, kHeight + 8, PNG_COLOR_TYPE_RGB_ALPHA, 16, 7));
        writeSeries(dir_, "mixed", 1, {4}, makeImage(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, 11));
        writeSeries(dir_, "grey", 1, {1, 2}, makeImage(kWidth, kHeight, PNG_COLOR_TYPE_GRAY));
        series_ = {{dir_.file("colour01.png"), 5},
                   {dir_.file("colour03.png"), 3},
                   {dir_.file("mixed1.png"), 4},
                   {dir_.file("grey1.png"), 2}};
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
        request.frameHigh =
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameIndex) >> 32);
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

// ---- The first frame replaced while threads read -------------------------------------------

constexpr int kReaders = 4;
constexpr int kReplacements = 300;
constexpr int kRaceFrames = 5;

// Replaces the first frame's file by rename, as a renderer writing a new version does,
// alternately with a larger and a smaller picture. A system that will not rename over a file
// someone has open is asked again.
class FirstFrameReplacer {
public:
    FirstFrameReplacer(const ScratchDir& dir, std::string firstFrame)
        : dir_(dir), firstFrame_(std::move(firstFrame))
    {
        writePng(dir_.file("larger.png"),
                 makeImage(kWidth * 5, kHeight * 4, PNG_COLOR_TYPE_RGB, 8, 70));
        writePng(dir_.file("smaller.png"), makeImage(2, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, 71));
    }

    void replace(int time) const
    {
        const std::string next = dir_.file("next.png");
        std::error_code error;
        std::filesystem::copy_file(dir_.file(time % 2 == 0 ? "larger.png" : "smaller.png"), next,
                                   std::filesystem::copy_options::overwrite_existing, error);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            std::filesystem::rename(next, firstFrame_, error);
            if (!error) return;
            std::this_thread::yield();
        }
    }

private:
    const ScratchDir& dir_;
    std::string firstFrame_;
};

TEST_F(Concurrency, UnchangedFramesHoldWhileTheFirstFrameIsReplaced)
{
    std::vector<int> numbers;
    for (int number = 1; number <= kRaceFrames; ++number) numbers.push_back(number);
    writeSeries(dir_, "race", 2, numbers, makeImage(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, 20));
    for (int number = 2; number <= kRaceFrames; ++number)
        writeSeries(
            dir_, "race", 2, {number},
            makeImage(kWidth, kHeight, PNG_COLOR_TYPE_PALETTE, 8, static_cast<unsigned>(number)));
    SequenceHandle* handle = open(dir_.file("race01.png"));
    ASSERT_NE(handle, nullptr);
    const Observed description = describe(handle);
    ASSERT_EQ(description.result, S_OK);
    std::vector<Observed> expected;
    for (std::int64_t frameIndex = 0; frameIndex < kRaceFrames; ++frameIndex)
        expected.push_back(read(handle, frameIndex));

    const FirstFrameReplacer replacer(dir_, dir_.file("race01.png"));
    std::atomic<bool> replacing{true};
    std::vector<int> mismatches(kReaders, 0);
    std::vector<int> reads(kReaders, 0);
    std::vector<std::thread> readers;
    for (int reader = 0; reader < kReaders; ++reader) {
        readers.emplace_back([&, reader] {
            // Exactly the described frame, its last byte against a guard page.
            GuardedBuffer block(kBlockBytes, GuardedBuffer::Flush::End, kUntouched);
            auto& mine = mismatches[static_cast<std::size_t>(reader)];
            auto& count = reads[static_cast<std::size_t>(reader)];
            if (!block.valid()) {
                ++mine;
                return;
            }
            for (std::int64_t i = 0; replacing.load() || count < 50; ++i, ++count) {
                const std::int64_t frameIndex = 1 + (i + reader) % (kRaceFrames - 1);
                std::fill(block.data(), block.data() + block.size(), kUntouched);
                FrameRequest request = requestFor(frameIndex, block.data(), kLineStep);
                const HRESULT result = ops_.readData(handle, kOnlyStream, &request);
                const auto& want = expected[static_cast<std::size_t>(frameIndex)];
                if (result != want.result ||
                    !std::equal(want.bytes.begin(), want.bytes.end(), block.data()))
                    ++mine;
                if (i % 16 == 0 && !(describe(handle) == description)) ++mine;
            }
        });
    }
    for (int time = 0; time < kReplacements; ++time) replacer.replace(time);
    replacing = false;
    for (std::thread& t : readers) t.join();
    for (int reader = 0; reader < kReaders; ++reader) {
        SCOPED_TRACE(reader);
        EXPECT_EQ(mismatches[static_cast<std::size_t>(reader)], 0);
        EXPECT_GE(reads[static_cast<std::size_t>(reader)], 50);
    }
}

// Threads that all ask a new handle for its description at once, while the first frame's file
// keeps changing size, are all given the same one.
TEST_F(Concurrency, ThreadsSettlingTheDescriptionAtOnceAgree)
{
    writeSeries(dir_, "settle", 1, {1, 2}, makeImage(kWidth, kHeight, PNG_COLOR_TYPE_RGB));
    const FirstFrameReplacer replacer(dir_, dir_.file("settle1.png"));
    std::atomic<bool> replacing{true};
    std::thread replacements([&] {
        for (int time = 0; replacing.load(); ++time) replacer.replace(time);
    });
    constexpr int kHandles = 100;
    int disagreements = 0;
    int described = 0;
    for (int round = 0; round < kHandles; ++round) {
        SequenceHandle* handle = open(dir_.file("settle1.png"));
        if (handle == nullptr) continue;  // opened as the file was being replaced
        std::atomic<int> ready{0};
        std::vector<Observed> seen(2 * kReaders);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kReaders; ++thread) {
            threads.emplace_back([&, thread] {
                ++ready;
                while (ready.load() < kReaders) std::this_thread::yield();
                // Twice each, so that a description that moved after it was given shows too.
                seen[static_cast<std::size_t>(thread) * 2] = describe(handle);
                seen[static_cast<std::size_t>(thread) * 2 + 1] = describe(handle);
            });
        }
        for (std::thread& t : threads) t.join();
        // A look that failed, where a system keeps a file being replaced from being opened for
        // a moment, settles nothing; every description given must be the same one.
        const Observed* given = nullptr;
        for (const Observed& o : seen) {
            if (o.result != S_OK) continue;
            ++described;
            if (given == nullptr) given = &o;
            if (!(o == *given)) ++disagreements;
        }
    }
    replacing = false;
    replacements.join();
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(described, 0);
}

}  // namespace
