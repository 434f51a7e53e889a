// Every allocation of an operation made to fail in turn, as a full heap fails it: the 1st, then
// the 2nd, and so on until the operation completes without meeting the failure. Each failed call
// ends normally with E_FAIL, leaves what the host handed in as it was, and the next call, with
// memory back, succeeds. Two ways: EveryAllocationFails calls the operations below their
// argument checks, where they take the allocation limit that the boundary leaves unlimited, which
// counts every block of the plug-in's, the handle's and each of libpng's (both builds);
// HeapRunsOut calls the loaded plug-in through its table, as a host does, while the heap itself
// runs out on the calling thread (where malloc can be replaced).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "byte_pattern.h"
#include "decode/frame_decoder.h"
#include "failing_heap.h"
#include "fixtures.h"
#include "message_capture.h"
#include "png_writer.h"
#include "reference_decoder.h"
#include "scratch_dir.h"
#include "sequence/sequence.h"

namespace {

constexpr std::uint32_t kWidth = 19;
constexpr std::uint32_t kHeight = 11;
constexpr std::size_t kRowBytes = std::size_t{kWidth} * 3;
constexpr std::size_t kGuardBytes = 64;
constexpr unsigned char kFill = 0xCD;

enum class Operation {
    Open,                  // openFile
    Describe,              // getStreamInfo
    ReadBeforeDescribing,  // readData on a handle whose stream is not described yet
    ReadAfterDescribing,   // readData on a described handle
    Close,                 // closeFile, which takes no memory
};

struct FailureCase {
    const char* name;
    Operation operation;
    int colorType;
    int bitDepth;
    bool interlaced;
    bool paletteAlpha;
};

void PrintTo(const FailureCase& failure, std::ostream* out)
{
    *out << failure.name;
}

// Each operation on frames whose decoding takes different paths through libpng.
constexpr FailureCase kFailureCases[] = {
    {"OpenRgb8", Operation::Open, PNG_COLOR_TYPE_RGB, 8, false, false},
    {"DescribeRgb8", Operation::Describe, PNG_COLOR_TYPE_RGB, 8, false, false},
    {"DescribePaletteWithTransparency", Operation::Describe, PNG_COLOR_TYPE_PALETTE, 8, false,
     true},
    {"DescribeRgba16Interlaced", Operation::Describe, PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
    {"ReadBeforeDescribingRgb8", Operation::ReadBeforeDescribing, PNG_COLOR_TYPE_RGB, 8, false,
     false},
    {"ReadBeforeDescribingPaletteWithTransparency", Operation::ReadBeforeDescribing,
     PNG_COLOR_TYPE_PALETTE, 8, false, true},
    {"ReadAfterDescribingRgb8", Operation::ReadAfterDescribing, PNG_COLOR_TYPE_RGB, 8, false,
     false},
    {"ReadAfterDescribingPaletteWithTransparency", Operation::ReadAfterDescribing,
     PNG_COLOR_TYPE_PALETTE, 8, false, true},
    {"ReadAfterDescribingRgba16Interlaced", Operation::ReadAfterDescribing,
     PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
    {"ReadAfterDescribingPalette2Interlaced", Operation::ReadAfterDescribing,
     PNG_COLOR_TYPE_PALETTE, 2, true, true},
};

// The host's memory for one frame, with guard bytes before and after it.
struct HostMemory {
    std::vector<unsigned char> bytes =
        std::vector<unsigned char>(kGuardBytes + kRowBytes * kHeight + kGuardBytes, kFill);

    FrameRequest request(std::int64_t frameIndex)
    {
        FrameRequest request{};
        request.size = sizeof(FrameRequest);
        request.frameLow = static_cast<std::uint32_t>(frameIndex);
        request.buffer = bytes.data() + kGuardBytes;
        request.lineStep = static_cast<std::int32_t>(kRowBytes);
        return request;
    }
    bool untouched() const
    {
        for (unsigned char byte : bytes)
            if (byte != kFill) return false;
        return true;
    }
    std::vector<unsigned char> frame() const
    {
        const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(kGuardBytes);
        return {start, start + static_cast<std::ptrdiff_t>(kRowBytes * kHeight)};
    }
    bool guardsIntact() const
    {
        for (std::size_t i = 0; i < kGuardBytes; ++i)
            if (bytes[i] != kFill || bytes[bytes.size() - 1 - i] != kFill) return false;
        return true;
    }
};

// closeFile, which the allocation limit does not reach: through the loaded plug-in only.
constexpr FailureCase kCloseCase = {"CloseRgb8", Operation::Close, PNG_COLOR_TYPE_RGB, 8, false,
                                    false};

// What getStreamInfo writes before it looks at the first frame, whatever happens then.
StreamInfo countedOnly(const StreamInfo& before)
{
    StreamInfo counted = before;
    putWord(counted, 4, 2);
    putWord(counted, 8, 0);
    putWord(counted, 12, 0);
    putWord(counted, 16, 0);
    return counted;
}

std::string listed(const std::vector<CapturedMessage>& messages)
{
    std::string lines;
    for (const auto& message : messages) lines += "\n  " + message.caption + ": " + message.text;
    return lines;
}

// A series of two frames of the case's format, and what a host receives for the second.
class TwoFrames : public PluginTest, public testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        const FailureCase& failure = GetParam();
        for (int number = 1; number <= 2; ++number) {
            PngImage image = makeImage(kWidth, kHeight, failure.colorType, failure.bitDepth,
                                       static_cast<unsigned>(number * 31));
            image.interlaced = failure.interlaced;
            if (failure.paletteAlpha) image.paletteAlpha.assign(image.palette.size(), 40);
            writePng(dir_.file("frame" + std::to_string(number) + ".png"), image);
        }
        ReferenceFrame reference;
        std::string error;
        ASSERT_TRUE(decodeReference(dir_.file("frame2.png"), reference, error)) << error;
        secondFrame_.assign(reference.bgr.begin(), reference.bgr.end());
    }

    std::string first() const { return dir_.file("frame1.png"); }

    std::vector<unsigned char> secondFrame_;
};

class EveryAllocationFails : public TwoFrames {
protected:
    void TearDown() override
    {
        for (SequenceHandle* handle : handles_) closeFile(handle);
        TwoFrames::TearDown();
    }

    SequenceHandle* openWithoutLimit()
    {
        AllocationLimit unlimited;
        SequenceHandle* handle = nullptr;
        EXPECT_EQ(openSeries(first().c_str(), handle, unlimited), Reason::None);
        if (handle != nullptr) handles_.push_back(handle);
        return handle;
    }

    // openFile within limit. A failure stores no handle; the next open succeeds.
    Reason open(AllocationLimit& limit)
    {
        SequenceHandle* handle = nullptr;
        const Reason reason = openSeries(first().c_str(), handle, limit);
        if (handle != nullptr) handles_.push_back(handle);
        if (reason != Reason::None) {
            EXPECT_EQ(handle, nullptr);
            EXPECT_NE(openWithoutLimit(), nullptr);
        }
        return reason;
    }

    // getStreamInfo within limit. A failure writes only the count and the reserved words; the
    // next call describes the stream.
    Reason describe(SequenceHandle& handle, AllocationLimit& limit)
    {
        StreamInfo info = patterned<StreamInfo>(sizeof(StreamInfo));
        const StreamInfo counted = countedOnly(info);
        const Reason reason = describeStream(handle, info, limit);
        if (reason != Reason::None) {
            EXPECT_TRUE(sameBytes(info, counted));
            AllocationLimit unlimited;
            EXPECT_EQ(describeStream(handle, info, unlimited), Reason::None);
        }
        EXPECT_EQ(info.width, kWidth);
        EXPECT_EQ(info.height, kHeight);
        EXPECT_EQ(info.bitsPerPixel, 24u);
        return reason;
    }

    // readData of the second frame within limit. A failure leaves the host's memory as it was;
    // the next call delivers the frame.
    Reason read(SequenceHandle& handle, AllocationLimit& limit)
    {
        HostMemory memory;
        const FrameRequest request = memory.request(1);
        const Reason reason = deliverFrame(handle, request, limit);
        if (reason != Reason::None) {
            EXPECT_TRUE(memory.untouched()) << "the host's memory was written";
            AllocationLimit unlimited;
            EXPECT_EQ(deliverFrame(handle, request, unlimited), Reason::None);
        }
        EXPECT_TRUE(memory.guardsIntact());
        EXPECT_EQ(memory.frame(), secondFrame_);
        return reason;
    }

    Reason attempt(Operation operation, AllocationLimit& limit)
    {
        switch (operation) {
        case Operation::Open: return open(limit);
        case Operation::Describe: return describe(*openWithoutLimit(), limit);
        case Operation::ReadBeforeDescribing: return read(*openWithoutLimit(), limit);
        case Operation::ReadAfterDescribing: {
            SequenceHandle& handle = *openWithoutLimit();
            StreamInfo info{};
            AllocationLimit unlimited;
            EXPECT_EQ(describeStream(handle, info, unlimited), Reason::None);
            return read(handle, limit);
        }
        case Operation::Close: break;
        }
        return Reason::None;
    }

private:
    std::vector<SequenceHandle*> handles_;
};

TEST_P(EveryAllocationFails, UntilTheOperationCompletes)
{
    const FailureCase& failure = GetParam();
    std::uint64_t failurePoints = 0;
    for (std::uint64_t allowed = 0;; ++allowed) {
        SCOPED_TRACE("the allocation after " + std::to_string(allowed) + " fails");
        AllocationLimit limit;
        limit.blocksLeft = allowed;
        MessageCapture capture;
        const Reason reason = attempt(failure.operation, limit);
        const auto messages = capture.stop();
        if (!limit.reached) {
            // The operation took fewer blocks than were allowed: it completed untouched.
            EXPECT_EQ(reason, Reason::None);
            break;
        }
        ++failurePoints;
        EXPECT_EQ(reason, Reason::NoMemory);
        // What the user is told of it, if anything: libpng's warning that a block was refused,
        // and its fatal error when it could not go on without the block, once each at most.
        std::size_t errors = 0;
        std::size_t warnings = 0;
        for (const auto& message : messages) {
            errors += message.caption == "Fatal Error";
            warnings += message.caption == "Warning";
            EXPECT_FALSE(message.text.empty());
        }
        EXPECT_EQ(errors + warnings, messages.size()) << listed(messages);
        EXPECT_LE(errors, 1u) << listed(messages);
        EXPECT_LE(warnings, 1u) << listed(messages);
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failurePoints, 0u) << "the operation took no block at all";
    RecordProperty("failurePoints", std::to_string(failurePoints));
}

std::string caseName(const testing::TestParamInfo<FailureCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryAllocationFails, testing::ValuesIn(kFailureCases),
                         caseName);

// Through the table, with the heap running out: every allocation on the calling thread counts,
// the plug-in's, libpng's, zlib's and the C library's on the plug-in's behalf (a file opened, a
// stream buffered), and so would one that bypassed the plug-in's allocator. The C library makes
// do without some blocks (a stream left unbuffered), so a call may succeed despite a refusal;
// then what it delivers is whole. Nothing that allocates runs while the heap is failing, the
// test's own checks included.
class HeapRunsOut : public TwoFrames {
protected:
    void SetUp() override
    {
        if (!FailingHeap::available()) GTEST_SKIP() << "this build cannot replace malloc";
        TwoFrames::SetUp();
    }

    struct Outcome {
        HRESULT result;
        bool reached;  // an allocation was refused
    };

    Outcome open(std::uint64_t allowed)
    {
        SequenceHandle* const untouched = reinterpret_cast<SequenceHandle*>(std::uintptr_t{0x77});
        SequenceHandle* slot = untouched;
        const std::string path = first();
        Outcome outcome{};
        {
            FailingHeap heap(allowed);
            outcome.result = ops_.openFile(path.c_str(), &slot);
            outcome.reached = heap.reached();
        }
        if (outcome.result == S_OK) {
            ops_.closeFile(slot);
        } else {
            EXPECT_EQ(slot, untouched);
            EXPECT_NE(PluginTest::open(path), nullptr);
        }
        return outcome;
    }

    Outcome describe(SequenceHandle* handle, std::uint64_t allowed)
    {
        StreamInfo info = patterned<StreamInfo>(sizeof(StreamInfo));
        const StreamInfo counted = countedOnly(info);
        Outcome outcome{};
        {
            FailingHeap heap(allowed);
            outcome.result = ops_.getStreamInfo(handle, kOnlyStream, &info);
            outcome.reached = heap.reached();
        }
        if (outcome.result != S_OK) {
            EXPECT_TRUE(sameBytes(info, counted));
            EXPECT_EQ(ops_.getStreamInfo(handle, kOnlyStream, &info), S_OK);
        }
        EXPECT_EQ(info.width, kWidth);
        EXPECT_EQ(info.height, kHeight);
        EXPECT_EQ(info.bitsPerPixel, 24u);
        return outcome;
    }

    Outcome read(SequenceHandle* handle, std::uint64_t allowed)
    {
        HostMemory memory;
        const FrameRequest request = memory.request(1);
        Outcome outcome{};
        {
            FailingHeap heap(allowed);
            outcome.result = ops_.readData(handle, kOnlyStream, &request);
            outcome.reached = heap.reached();
        }
        if (outcome.result != S_OK) {
            EXPECT_TRUE(memory.untouched()) << "the host's memory was written";
            EXPECT_EQ(ops_.readData(handle, kOnlyStream, &request), S_OK);
        }
        EXPECT_TRUE(memory.guardsIntact());
        EXPECT_EQ(memory.frame(), secondFrame_);
        return outcome;
    }

    Outcome close(std::uint64_t allowed)
    {
        SequenceHandle* handle = nullptr;
        EXPECT_EQ(ops_.openFile(first().c_str(), &handle), S_OK);
        Outcome outcome{};
        {
            FailingHeap heap(allowed);
            outcome.result = ops_.closeFile(handle);
            outcome.reached = heap.reached();
        }
        EXPECT_EQ(outcome.result, S_OK);
        return outcome;
    }

    Outcome attempt(Operation operation, std::uint64_t allowed)
    {
        switch (operation) {
        case Operation::Open: return open(allowed);
        case Operation::Describe: return describe(PluginTest::open(first()), allowed);
        case Operation::ReadBeforeDescribing: return read(PluginTest::open(first()), allowed);
        case Operation::ReadAfterDescribing: {
            SequenceHandle* handle = PluginTest::open(first());
            StreamInfo info{};
            EXPECT_EQ(streamInfo(handle, info), S_OK);
            return read(handle, allowed);
        }
        case Operation::Close: return close(allowed);
        }
        return {};
    }
};

TEST_P(HeapRunsOut, UntilTheOperationCompletes)
{
    const FailureCase& failure = GetParam();
    std::uint64_t failurePoints = 0;
    std::uint64_t failedCalls = 0;
    for (std::uint64_t allowed = 0;; ++allowed) {
        SCOPED_TRACE("the heap runs out after " + std::to_string(allowed) + " allocations");
        const Outcome outcome = attempt(failure.operation, allowed);
        if (!outcome.reached) {
            EXPECT_EQ(outcome.result, S_OK);
            break;
        }
        ++failurePoints;
        failedCalls += outcome.result != S_OK;
        if (testing::Test::HasFailure()) break;
    }
    if (failure.operation == Operation::Close) {
        EXPECT_EQ(failurePoints, 0u) << "closeFile took memory";
    } else {
        EXPECT_GT(failedCalls, 0u) << "no refused allocation failed the call";
    }
    RecordProperty("failurePoints", std::to_string(failurePoints));
    RecordProperty("failedCalls", std::to_string(failedCalls));
}

INSTANTIATE_TEST_SUITE_P(Operations, HeapRunsOut, testing::ValuesIn(kFailureCases), caseName);
INSTANTIATE_TEST_SUITE_P(Closing, HeapRunsOut, testing::Values(kCloseCase), caseName);

}  // namespace
