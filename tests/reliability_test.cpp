// The plug-in against hostile input, as a host meets it through the operation table: libpng's
// own test images, frames that do not match their description written against guard pages,
// thousands of reads while the files change underneath, and paths of every odd shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fixtures.h"
#include "fuzz/series_driver.h"
#include "guarded_buffer.h"
#include "message_capture.h"
#include "png_writer.h"
#include "process_memory.h"
#include "reference_decoder.h"
#include "sequence/sequence.h"

namespace {

constexpr unsigned char kUntouched = 0xEE;

// What a host of the described geometry should receive for a frame file: its rows clipped to
// the description, and black where the frame does not reach.
std::vector<std::uint8_t> fittedFrame(const std::string& path, std::uint32_t width,
                                      std::uint32_t height)
{
    ReferenceFrame reference;
    std::string error;
    EXPECT_TRUE(decodeReference(path, reference, error)) << path << ": " << error;
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> fitted(row * height, 0);
    const std::size_t bytes = std::min<std::size_t>(row, std::size_t{reference.width} * 3);
    for (std::uint32_t y = 0; y < std::min(height, reference.height); ++y)
        std::memcpy(&fitted[y * row], &reference.bgr[y * std::size_t{reference.width} * 3], bytes);
    return fitted;
}

std::vector<std::uint8_t> pngBytes(const ScratchDir& dir, const PngImage& image)
{
    const std::string path = dir.file("encoded.png");
    writePng(path, image);
    auto bytes = readFileBytes(path);
    std::filesystem::remove(path);
    return bytes;
}

void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

void appendSeparator(std::vector<std::uint8_t>& to)
{
    to.insert(to.end(), kFrameSeparator, kFrameSeparator + sizeof(kFrameSeparator) - 1);
}

// ---- libpng's test images --------------------------------------------------------------------

class TestImages : public PluginTest {
protected:
    // Every image as a series of one, and as the second and third frame (whole, then cut in
    // half) after a colour frame, so that images the first frame may not be are read as well.
    void checkDirectory(const std::filesystem::path& directory)
    {
        ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
            if (entry.is_regular_file() && entry.path().extension() == ".png")
                files.push_back(entry.path());
        ASSERT_FALSE(files.empty());
        std::sort(files.begin(), files.end());
        const std::filesystem::path series = dir_.path() / "series";
        std::filesystem::create_directory(series);
        const auto colour = pngBytes(dir_, makeImage(8, 8, PNG_COLOR_TYPE_RGB));
        for (const auto& file : files) {
            SCOPED_TRACE(file.string());
            const auto bytes = readFileBytes(file);
            MessageCapture capture;
            EXPECT_EQ(driveFrameFiles(ops_, series, bytes.data(), bytes.size()), "");
            std::vector<std::uint8_t> later = colour;
            appendSeparator(later);
            append(later, bytes);
            appendSeparator(later);
            later.insert(later.end(), bytes.begin(), bytes.begin() + bytes.size() / 2);
            EXPECT_EQ(driveFrameFiles(ops_, series, later.data(), later.size()), "");
        }
    }
};

TEST_F(TestImages, EveryLibpngTestImageFailsOrDeliversWithinBounds)
{
    const std::string contrib = QORIX_LIBPNG_CONTRIB_DIR;
    if (contrib.empty()) GTEST_SKIP() << "this build was given no QORIX_LIBPNG_CONTRIB_DIR";
    // Both folders with the ones below them: crashers/ and interlaced/.
    checkDirectory(std::filesystem::path(contrib) / "testpngs");
    checkDirectory(std::filesystem::path(contrib) / "pngsuite");
}

// Inputs the fuzz targets saved, replayed through the loaded plug-in: file names say which
// target they belong to.
TEST_F(TestImages, FuzzerRegressionsStayFixed)
{
    const std::filesystem::path series = dir_.path() / "series";
    std::filesystem::create_directory(series);
    for (const auto& entry : std::filesystem::directory_iterator(QORIX_REGRESSIONS_DIR)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const auto bytes = readFileBytes(entry.path());
        MessageCapture capture;
        if (name.rfind("frame_files-", 0) == 0) {
            EXPECT_EQ(driveFrameFiles(ops_, series, bytes.data(), bytes.size()), "");
        } else if (name.rfind("series_name-", 0) == 0) {
            EXPECT_EQ(driveSeriesName(ops_, series, bytes.data(), bytes.size()), "");
        } else {
            ADD_FAILURE() << "a regression input of no known target";
        }
    }
}

// ---- Guard pages -----------------------------------------------------------------------------

constexpr std::uint32_t kDescribedWidth = 7;  // 21 bytes a row: rows end off any alignment
constexpr std::uint32_t kDescribedHeight = 5;
constexpr std::int32_t kDescribedRow = kDescribedWidth * 3;

struct LaterFrame {
    const char* what;
    std::uint32_t width;
    std::uint32_t height;
    int colorType;
    int bitDepth;
    bool interlaced;
};

constexpr LaterFrame kLaterFrames[] = {
    {"the first frame itself", kDescribedWidth, kDescribedHeight, PNG_COLOR_TYPE_RGB, 8, false},
    {"larger", kDescribedWidth + 9, kDescribedHeight + 6, PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
    {"larger, interlaced", kDescribedWidth + 1, kDescribedHeight + 1, PNG_COLOR_TYPE_RGB, 8, true},
    {"smaller", 3, 2, PNG_COLOR_TYPE_RGB, 8, false},
    {"greyer", kDescribedWidth, kDescribedHeight, PNG_COLOR_TYPE_GRAY, 8, false},
    {"greyer, 1-bit and wider", kDescribedWidth + 30, kDescribedHeight, PNG_COLOR_TYPE_GRAY, 1,
     false},
    {"greyer with alpha, smaller", 2, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
    {"palette, wider and shorter", kDescribedWidth * 4, 1, PNG_COLOR_TYPE_PALETTE, 2, false},
};

constexpr std::int32_t kLineSteps[] = {
    kDescribedRow, kDescribedRow + 5, 3 * kDescribedRow, -kDescribedRow, -(kDescribedRow + 5),
};

constexpr GuardedBuffer::Flush kFlushes[] = {GuardedBuffer::Flush::End,
                                             GuardedBuffer::Flush::Start};

class GuardPages : public PluginTest {
protected:
    // The host's block for a row step: exactly the rows' span, so the last row written (the
    // bottom row, or with a negative step the top row) ends the block.
    static std::size_t spanOf(std::int32_t lineStep)
    {
        return static_cast<std::size_t>(std::abs(lineStep)) * (kDescribedHeight - 1) +
               kDescribedRow;
    }

    static unsigned char* topRowOf(const GuardedBuffer& block, std::int32_t lineStep)
    {
        return block.data() + (lineStep > 0 ? 0 : spanOf(lineStep) - kDescribedRow);
    }
};

TEST_F(GuardPages, MismatchedFramesStayInsideTheHostsBlock)
{
    int number = 0;
    for (const LaterFrame& later : kLaterFrames) {
        SCOPED_TRACE(later.what);
        const std::string prefix = "guard" + std::to_string(++number) + "_";
        writePng(dir_.file(prefix + "1.png"),
                 makeImage(kDescribedWidth, kDescribedHeight, PNG_COLOR_TYPE_RGB, 8, 3));
        PngImage image = makeImage(later.width, later.height, later.colorType, later.bitDepth, 40);
        image.interlaced = later.interlaced;
        writePng(dir_.file(prefix + "2.png"), image);
        SequenceHandle* handle = open(dir_.file(prefix + "1.png"));
        ASSERT_NE(handle, nullptr);
        const auto expected =
            fittedFrame(dir_.file(prefix + "2.png"), kDescribedWidth, kDescribedHeight);

        for (std::int32_t lineStep : kLineSteps) {
            for (GuardedBuffer::Flush flush : kFlushes) {
                SCOPED_TRACE("lineStep " + std::to_string(lineStep) +
                             (flush == GuardedBuffer::Flush::End ? ", flush with the end"
                                                                 : ", flush with the start"));
                GuardedBuffer block(spanOf(lineStep), flush, kUntouched);
                ASSERT_TRUE(block.valid());
                unsigned char* top = topRowOf(block, lineStep);
                FrameRequest request = requestFor(1, top, lineStep);
                ASSERT_EQ(ops_.readData(handle, kOnlyStream, &request), S_OK);

                std::vector<bool> inRow(block.size(), false);
                for (std::uint32_t row = 0; row < kDescribedHeight; ++row) {
                    const std::ptrdiff_t start =
                        (top - block.data()) + static_cast<std::ptrdiff_t>(row) * lineStep;
                    for (std::int32_t i = 0; i < kDescribedRow; ++i) {
                        EXPECT_EQ(block.data()[start + i], expected[row * kDescribedRow + i])
                            << "row " << row << " byte " << i;
                        inRow[static_cast<std::size_t>(start + i)] = true;
                    }
                }
                for (std::size_t i = 0; i < block.size(); ++i)
                    if (!inRow[i]) {
                        EXPECT_EQ(block.data()[i], kUntouched) << "byte " << i;
                    }
            }
        }
    }
}

TEST_F(GuardPages, FailedReadsLeaveTheBlockAlone)
{
    writePng(dir_.file("gfail1.png"),
             makeImage(kDescribedWidth, kDescribedHeight, PNG_COLOR_TYPE_RGB));
    PngImage noisy = makeImage(64, 64, PNG_COLOR_TYPE_RGB);
    unsigned state = 99;
    for (auto& byte : noisy.rows) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    writePng(dir_.file("gfail2.png"), noisy);
    truncateFile(dir_.file("gfail2.png"), std::filesystem::file_size(dir_.file("gfail2.png")) / 2);
    SequenceHandle* handle = open(dir_.file("gfail1.png"));
    ASSERT_NE(handle, nullptr);
    for (std::int32_t lineStep : kLineSteps) {
        for (GuardedBuffer::Flush flush : kFlushes) {
            SCOPED_TRACE(lineStep);
            GuardedBuffer block(spanOf(lineStep), flush, kUntouched);
            ASSERT_TRUE(block.valid());
            FrameRequest request = requestFor(1, topRowOf(block, lineStep), lineStep);
            MessageCapture capture;
            EXPECT_EQ(ops_.readData(handle, kOnlyStream, &request), E_FAIL);
            capture.stop();
            for (std::size_t i = 0; i < block.size(); ++i)
                ASSERT_EQ(block.data()[i], kUntouched) << "byte " << i;
        }
    }
}

// ---- The first frame changes while the series is open ---------------------------------------

// How the first frame's file changes after the host was given the description.
enum class FirstFrameChange { Larger, Smaller, Grey, DamagedLarger, Deleted };

struct ChangeCase {
    const char* what;
    FirstFrameChange change;
};

constexpr ChangeCase kChangeCases[] = {
    {"replaced by a larger picture", FirstFrameChange::Larger},
    {"replaced by a smaller picture", FirstFrameChange::Smaller},
    {"replaced by a greyscale picture", FirstFrameChange::Grey},
    {"replaced by a damaged, larger picture", FirstFrameChange::DamagedLarger},
    {"deleted", FirstFrameChange::Deleted},
};

constexpr std::uint32_t kStreamWidth = 64;
constexpr std::uint32_t kStreamHeight = 48;
constexpr std::size_t kStreamRow = kStreamWidth * 3;
constexpr int kStreamFrames = 4;

class FirstFrameChanges : public PluginTest {
protected:
    std::string frame(const std::string& prefix, int number) const
    {
        return dir_.file(prefix + "000" + std::to_string(number) + ".png");
    }

    void writeStream(const std::string& prefix)
    {
        for (int number = 1; number <= kStreamFrames; ++number)
            writePng(frame(prefix, number),
                     makeImage(kStreamWidth, kStreamHeight, PNG_COLOR_TYPE_RGB, 8,
                               static_cast<unsigned>(number * 31)));
    }

    static void change(const std::string& path, FirstFrameChange how)
    {
        switch (how) {
        case FirstFrameChange::Larger:
            writePng(path, makeImage(200, 150, PNG_COLOR_TYPE_RGB_ALPHA, 8, 5));
            break;
        case FirstFrameChange::Smaller:
            writePng(path, makeImage(16, 12, PNG_COLOR_TYPE_PALETTE, 4, 6));
            break;
        case FirstFrameChange::Grey:
            writePng(path, makeImage(kStreamWidth, kStreamHeight, PNG_COLOR_TYPE_GRAY, 8, 7));
            break;
        case FirstFrameChange::DamagedLarger:
            writePng(path, makeImage(200, 150, PNG_COLOR_TYPE_RGB, 8, 8));
            truncateFile(path, std::filesystem::file_size(path) / 2);
            break;
        case FirstFrameChange::Deleted: std::filesystem::remove(path); break;
        }
    }

    // Reads frameIndex into a block of exactly the described frame, packed, whose last byte
    // touches a guard page; a write past the description stops the test there.
    HRESULT readGuarded(SequenceHandle* handle, std::int64_t frameIndex,
                        std::vector<std::uint8_t>& bytes, std::vector<CapturedMessage>& messages)
    {
        GuardedBuffer block(kStreamRow * kStreamHeight, GuardedBuffer::Flush::End, kUntouched);
        EXPECT_TRUE(block.valid());
        FrameRequest request =
            requestFor(frameIndex, block.data(), static_cast<std::int32_t>(kStreamRow));
        MessageCapture capture;
        const HRESULT result = ops_.readData(handle, kOnlyStream, &request);
        messages = capture.stop();
        bytes.assign(block.data(), block.data() + block.size());
        return result;
    }

    void expectDescription(SequenceHandle* handle, std::uint32_t width, std::uint32_t height)
    {
        StreamInfo info{};
        MessageCapture quiet;
        ASSERT_EQ(streamInfo(handle, info), S_OK);
        EXPECT_TRUE(quiet.stop().empty()) << "a settled description looked at the disk again";
        EXPECT_EQ(info.width, width);
        EXPECT_EQ(info.height, height);
        EXPECT_EQ(info.bitsPerPixel, 24u);
        EXPECT_EQ(info.frameCountLow, static_cast<std::uint32_t>(kStreamFrames));
    }
};

// The host sized its memory from the description; whatever becomes of the first frame's file,
// the other frames arrive as they are and nothing is written past the described frame.
TEST_F(FirstFrameChanges, UnchangedFramesArriveAsBeforeAndNothingPassesTheDescription)
{
    int series = 0;
    for (const ChangeCase& c : kChangeCases) {
        SCOPED_TRACE(c.what);
        const std::string prefix = "change" + std::to_string(++series) + "_";
        writeStream(prefix);
        SequenceHandle* handle = open(frame(prefix, 1));
        ASSERT_NE(handle, nullptr);
        expectDescription(handle, kStreamWidth, kStreamHeight);
        change(frame(prefix, 1), c.change);
        expectDescription(handle, kStreamWidth, kStreamHeight);

        for (std::int64_t frameIndex = 0; frameIndex < kStreamFrames; ++frameIndex) {
            SCOPED_TRACE("frame index " + std::to_string(frameIndex));
            const std::string path = frame(prefix, static_cast<int>(frameIndex) + 1);
            std::vector<std::uint8_t> bytes;
            std::vector<CapturedMessage> messages;
            const HRESULT result = readGuarded(handle, frameIndex, bytes, messages);
            const bool changed = frameIndex == 0;
            if (!changed || c.change == FirstFrameChange::Larger ||
                c.change == FirstFrameChange::Smaller || c.change == FirstFrameChange::Grey) {
                // Delivered, clipped or padded within the description as a later frame of its
                // kind would be.
                EXPECT_EQ(result, S_OK);
                EXPECT_TRUE(messages.empty());
                EXPECT_TRUE(bytes == fittedFrame(path, kStreamWidth, kStreamHeight));
            } else {
                EXPECT_EQ(result, E_FAIL);
                const bool damaged = c.change == FirstFrameChange::DamagedLarger;
                EXPECT_EQ(messages.size(), damaged ? 1u : 0u);
                if (damaged && !messages.empty()) {
                    EXPECT_EQ(messages[0].caption, "Fatal Error");
                }
                EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), kUntouched));
            }
        }
    }
}

// The description is settled by the first call that needs it, a read as well as a description,
// and later changes to the first frame's file do not move it.
TEST_F(FirstFrameChanges, TheFirstCallThatNeedsTheDescriptionSettlesIt)
{
    writeStream("early_");
    writeStream("read_");
    SequenceHandle* described = open(frame("early_", 1));
    SequenceHandle* read = open(frame("read_", 1));
    ASSERT_NE(described, nullptr);
    ASSERT_NE(read, nullptr);
    // Changed between open and the first call: the host is told what the file holds then.
    change(frame("early_", 1), FirstFrameChange::Smaller);
    expectDescription(described, 16, 12);
    change(frame("early_", 1), FirstFrameChange::Larger);
    expectDescription(described, 16, 12);

    // A read before any description: bounded by the one the host is given afterwards.
    std::vector<std::uint8_t> bytes;
    std::vector<CapturedMessage> messages;
    ASSERT_EQ(readGuarded(read, 2, bytes, messages), S_OK);
    EXPECT_TRUE(bytes == fittedFrame(frame("read_", 3), kStreamWidth, kStreamHeight));
    change(frame("read_", 1), FirstFrameChange::Larger);
    expectDescription(read, kStreamWidth, kStreamHeight);
}

// Without a description nothing is settled: reads refuse rather than guess, and once the first
// frame can be described, that is the description.
TEST_F(FirstFrameChanges, AFirstFrameThatCannotBeDescribedSettlesNothing)
{
    writeStream("late_");
    change(frame("late_", 1), FirstFrameChange::Grey);
    SequenceHandle* handle = open(frame("late_", 1));
    ASSERT_NE(handle, nullptr);
    StreamInfo info{};
    EXPECT_EQ(streamInfo(handle, info), E_FAIL);
    std::vector<std::uint8_t> bytes;
    std::vector<CapturedMessage> messages;
    EXPECT_EQ(readGuarded(handle, 1, bytes, messages), E_FAIL);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), kUntouched));
    writePng(frame("late_", 1), makeImage(kStreamWidth, kStreamHeight, PNG_COLOR_TYPE_RGB));
    expectDescription(handle, kStreamWidth, kStreamHeight);
    EXPECT_EQ(readGuarded(handle, 1, bytes, messages), S_OK);
}

// ---- Soak ------------------------------------------------------------------------------------

// What a frame file holds at a moment of the soak.
enum class FrameState { Original, Other, Larger, Grey, Missing, Truncated, Directory };

struct SoakPhase {
    FrameState state;  // of the frame files the soak changes
    bool firstFrameToo;
};

// Each phase is a stretch of reads with the changing files in one state.
constexpr SoakPhase kSoakPhases[] = {
    {FrameState::Original, false},  {FrameState::Missing, false},  {FrameState::Other, false},
    {FrameState::Truncated, false}, {FrameState::Larger, false},   {FrameState::Grey, false},
    {FrameState::Directory, false}, {FrameState::Original, false}, {FrameState::Missing, true},
    {FrameState::Other, true},      {FrameState::Grey, true},      {FrameState::Truncated, true},
    {FrameState::Original, true},   {FrameState::Larger, true},    {FrameState::Directory, true},
    {FrameState::Original, false},
};

constexpr int kSoakReads = 10000;
constexpr std::uint32_t kSoakWidth = 6;
constexpr std::uint32_t kSoakHeight = 4;
constexpr int kSoakFrames = 6;
// A leak of a few bytes a call would show as hundreds of kilobytes after the soak.
constexpr std::size_t kFlatMemoryBytes = 4u << 20;

class Soak : public PluginTest {
protected:
    std::string frame(int number) const
    {
        return dir_.file("soak" + std::to_string(number) + ".png");
    }

    void put(int number, FrameState state)
    {
        const std::string path = frame(number);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        const auto seed = static_cast<unsigned>(number * 20);
        switch (state) {
        case FrameState::Original:
            writePng(path, makeImage(kSoakWidth, kSoakHeight, PNG_COLOR_TYPE_RGB, 8, seed));
            break;
        case FrameState::Other:
            writePng(path, makeImage(kSoakWidth, kSoakHeight, PNG_COLOR_TYPE_PALETTE, 4, seed + 7));
            break;
        case FrameState::Larger:
            writePng(path,
                     makeImage(kSoakWidth + 3, kSoakHeight + 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, seed));
            break;
        case FrameState::Grey:
            writePng(path, makeImage(kSoakWidth, kSoakHeight, PNG_COLOR_TYPE_GRAY, 8, seed));
            break;
        case FrameState::Missing: break;
        case FrameState::Truncated:
            writePng(path, makeImage(kSoakWidth, kSoakHeight, PNG_COLOR_TYPE_RGB, 8, seed));
            truncateFile(path, std::filesystem::file_size(path) - 20);
            break;
        case FrameState::Directory: std::filesystem::create_directory(path); break;
        }
        states_[number] = state;
        delivered_[number] = deliverable(state) ? fittedFrame(path, kSoakWidth, kSoakHeight)
                                                : std::vector<std::uint8_t>{};
    }

    static bool deliverable(FrameState state)
    {
        return state == FrameState::Original || state == FrameState::Other ||
               state == FrameState::Larger || state == FrameState::Grey;
    }

    static FrameState firstFrameState(const SoakPhase& phase)
    {
        return phase.firstFrameToo ? phase.state : FrameState::Original;
    }

    FrameState states_[kSoakFrames + 1] = {};
    std::vector<std::uint8_t> delivered_[kSoakFrames + 1];
};

TEST_F(Soak, TenThousandReadsWhileFramesChange)
{
    for (int number = 1; number <= kSoakFrames; ++number) put(number, FrameState::Original);
    struct Opened {
        int firstNumber;
        SequenceHandle* handle;
    };
    // Several handles on the same files at once: from the start, the middle and the last frame.
    const Opened opened[] = {{1, open(frame(1))}, {3, open(frame(3))}, {6, open(frame(6))}};
    for (const Opened& o : opened) ASSERT_NE(o.handle, nullptr);
    // Frames 4 and 5 change in every phase; frame 1, the first frame of one handle, in some.
    const int changing[] = {4, 5};

    constexpr int kReadsPerPhase = kSoakReads / static_cast<int>(std::size(kSoakPhases));
    // The warm-up goes through every state once, the first message box included, so what a
    // process pays once (Windows loads its dialog code for the first box) is behind the
    // measurement; it ends where the first state comes round again.
    constexpr int kWarmUpPhases = 7;
    static_assert(kSoakPhases[kWarmUpPhases].state == kSoakPhases[0].state);
    constexpr int kWarmUpReads = kReadsPerPhase * kWarmUpPhases;
    const std::int32_t lineStep = kSoakWidth * 3 + 2;
    std::vector<std::uint8_t> block(lineStep * kSoakHeight, kUntouched);
    std::size_t memoryAfterWarmUp = 0;
    bool measurable = false;
    int mismatches = 0;

    MessageCapture capture;
    for (int read = 0; read < kSoakReads; ++read) {
        if (read % kReadsPerPhase == 0) {
            const SoakPhase& phase = kSoakPhases[(read / kReadsPerPhase) % std::size(kSoakPhases)];
            for (int number : changing) put(number, phase.state);
            put(1, firstFrameState(phase));
        }
        if (read == kWarmUpReads) measurable = memoryInUse(memoryAfterWarmUp);

        const Opened& o = opened[read % std::size(opened)];
        const int frameCount = kSoakFrames - o.firstNumber + 1;
        // One index past the end now and then: refused whatever the files hold.
        const std::int64_t frameIndex = (read / 3) % (frameCount + 1);
        const int number = o.firstNumber + static_cast<int>(frameIndex);
        std::fill(block.begin(), block.end(), kUntouched);
        FrameRequest request = requestFor(frameIndex, block.data(), lineStep);
        const HRESULT result = ops_.readData(o.handle, kOnlyStream, &request);

        // Each handle's description was settled by its first read, while every file was the
        // original, so it holds through every phase.
        const bool expectDelivery = frameIndex < frameCount && deliverable(states_[number]);
        bool matches = result == (expectDelivery ? S_OK : E_FAIL);
        for (std::size_t i = 0; matches && i < block.size(); ++i) {
            const std::size_t row = i / lineStep;
            const std::size_t column = i % lineStep;
            const bool inRow = column < kSoakWidth * 3;
            const unsigned char want = expectDelivery && inRow
                                           ? delivered_[number][row * kSoakWidth * 3 + column]
                                           : kUntouched;
            matches = block[i] == want;
        }
        if (!matches) {
            // The first few are enough to see what went wrong.
            if (++mismatches <= 5) {
                ADD_FAILURE() << "read " << read << ": handle from frame " << o.firstNumber
                              << ", index " << frameIndex << ", result 0x" << std::hex
                              << static_cast<std::uint32_t>(result);
            }
        }
    }
    std::size_t memoryAtEnd = 0;
    measurable = measurable && memoryInUse(memoryAtEnd);
    capture.stop();
    EXPECT_EQ(mismatches, 0);
    if (measurable) {
        EXPECT_LT(memoryAtEnd, memoryAfterWarmUp + kFlatMemoryBytes)
            << "after warm-up " << memoryAfterWarmUp << " bytes, at the end " << memoryAtEnd;
    }
}

// ---- Paths -----------------------------------------------------------------------------------

// Runs its scope with the scratch directory as the current directory, for relative paths.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& dir)
        : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~InDirectory()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path previous_;
};

// Served: S_OK and the files read back as the series of frameCount. Refused: E_FAIL, nothing
// stored. Either: a form whose meaning differs between systems, so only the bounds are checked.
enum class Outcome { Served, Refused, Either };

struct PathCase {
    const char* what;
    std::vector<std::string> files;  // created in the scratch directory, in series order
    std::string opened;              // relative to the scratch directory
    Outcome outcome;
    std::int32_t frameCount;
};

class Paths : public PluginTest {
protected:
    // Opens c.opened and checks the outcome; a served series is read frame by frame.
    void check(const PathCase& c, const std::string& path,
               const std::vector<std::vector<std::uint8_t>>& frames)
    {
        SequenceHandle* const untouched = reinterpret_cast<SequenceHandle*>(std::uintptr_t{0x55});
        SequenceHandle* handle = untouched;
        const HRESULT result = ops_.openFile(path.c_str(), &handle);
        ASSERT_TRUE(result == S_OK || result == E_FAIL) << std::hex << result;
        if (result != S_OK) {
            EXPECT_EQ(handle, untouched);
            EXPECT_NE(c.outcome, Outcome::Served);
            return;
        }
        EXPECT_NE(c.outcome, Outcome::Refused);
        StreamInfo info{};
        info.size = sizeof(StreamInfo);
        const HRESULT described = ops_.getStreamInfo(handle, kOnlyStream, &info);
        const auto frameCount = static_cast<std::int32_t>(info.frameCountLow);
        if (c.outcome == Outcome::Served) {
            EXPECT_EQ(described, S_OK);
            EXPECT_EQ(frameCount, c.frameCount);
        }
        for (std::int32_t frameIndex = 0; frameIndex <= frameCount; ++frameIndex) {
            SCOPED_TRACE(frameIndex);
            std::vector<std::uint8_t> block(kFrameBytes + 16, kUntouched);
            FrameRequest request = requestFor(frameIndex, block.data(), kFrameWidth * 3);
            const HRESULT read = ops_.readData(handle, kOnlyStream, &request);
            ASSERT_TRUE(read == S_OK || read == E_FAIL);
            for (std::size_t i = (read == S_OK ? kFrameBytes : 0); i < block.size(); ++i)
                ASSERT_EQ(block[i], kUntouched) << "byte " << i;
            if (c.outcome != Outcome::Served) continue;
            if (frameIndex == frameCount) {
                EXPECT_EQ(read, E_FAIL);
            } else {
                EXPECT_EQ(read, S_OK);
                block.resize(kFrameBytes);
                EXPECT_EQ(block, frames.at(static_cast<std::size_t>(frameIndex)));
            }
        }
        ops_.closeFile(handle);
    }

    // The name inside the scratch directory as the 8-bit string a host passes; no conversion
    // of the bytes on the way, since a wide-character file system would change them.
    std::string narrow(const std::string& name) const { return dir_.path().string() + "/" + name; }

    // Creates the files under their 8-bit names (written under a plain name, then renamed
    // through the C library, as the plug-in opens them) and returns what each should deliver.
    // False when this system cannot name one of them.
    bool create(const PathCase& c, std::vector<std::vector<std::uint8_t>>& frames)
    {
        const std::string staging = dir_.file("staging.png");
        unsigned seed = 0;
        for (const std::string& name : c.files) {
            writePng(staging,
                     makeImage(kFrameWidth, kFrameHeight, PNG_COLOR_TYPE_RGB, 8, seed += 30));
            frames.push_back(fittedFrame(staging, kFrameWidth, kFrameHeight));
            if (std::rename(staging.c_str(), narrow(name).c_str()) != 0) return false;
        }
        return true;
    }

    void run(const std::vector<PathCase>& cases, bool relative)
    {
        for (const PathCase& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<std::vector<std::uint8_t>> frames;
            PathCase effective = c;
            if (!create(c, frames)) effective.outcome = Outcome::Either;
            if (relative) {
                InDirectory inside(dir_.path());
                check(effective, c.opened, frames);
            } else {
                check(effective, narrow(c.opened), frames);
            }
            for (const std::string& name : c.files) std::remove(narrow(name).c_str());
        }
    }

    static constexpr std::uint32_t kFrameWidth = 3;
    static constexpr std::uint32_t kFrameHeight = 2;
    static constexpr std::size_t kFrameBytes = kFrameWidth * kFrameHeight * 3;
};

TEST_F(Paths, OddNamesAreServedOrRefusedWithinBounds)
{
    const std::vector<PathCase> cases = {
        {"percent conversions before the digits",
         {"%s%n%x0003.png", "%s%n%x0004.png"},
         "%s%n%x0003.png",
         Outcome::Served,
         2},
        {"a conversion in the extension",
         {"shot01.%n%s", "shot02.%n%s"},
         "shot01.%n%s",
         Outcome::Served,
         2},
        {"a width and precision that would print for ever",
         {"%.2147483647d%99999s01.png", "%.2147483647d%99999s02.png"},
         "%.2147483647d%99999s01.png",
         Outcome::Served,
         2},
        {"percent signs only, then digits",
         {"%%%%%%%%9.png", "%%%%%%%%10.png"},
         "%%%%%%%%9.png",
         Outcome::Served,
         2},
        {"a lone percent before the extension",
         {"take%0.png", "take%1.png", "take%.png"},
         "take%.png",
         Outcome::Served,
         2},
        {"bytes of 0x80 and above end the run",
         {"caf\xE9"
          "12.png",
          "caf\xE9"
          "13.png"},
         "caf\xE9"
         "12.png",
         Outcome::Served,
         2},
        {"a superscript two is no digit",
         {"x\xB2"
          "7.png",
          "x\xB2"
          "8.png"},
         "x\xB2"
         "7.png",
         Outcome::Served,
         2},
        {"11 digits within 2^31 - 1",
         {"00000000001.png", "00000000002.png"},
         "00000000001.png",
         Outcome::Served,
         2},
        {"11 digits of 2^31 - 1", {"02147483647.png"}, "02147483647.png", Outcome::Served, 1},
        {"11 digits past 2^31 - 1", {"12345678901.png"}, "12345678901.png", Outcome::Refused, 0},
        {"a series reaching 2^31 - 1",
         {"2147483645.png", "2147483646.png", "2147483647.png"},
         "2147483645.png",
         Outcome::Served,
         3},
        {"2^31 - 1 ends the series",
         {"2147483647.png", "2147483648.png"},
         "2147483647.png",
         Outcome::Served,
         1},
        {"a separator run", {}, "////", Outcome::Refused, 0},
        {"a backslash run", {}, "\\\\\\\\", Outcome::Refused, 0},
        {"a drive-relative form",
         {"C:drive01.png", "C:drive02.png"},
         "C:drive01.png",
         Outcome::Either,
         0},
        {"a UNC form",
         {"\\\\server\\share\\take_0009.png"},
         "\\\\server\\share\\take_0009.png",
         Outcome::Either,
         0},
    };
    run(cases, false);
}

TEST_F(Paths, RelativeNamesOfOnlyDigitsOrSeparators)
{
    const std::vector<PathCase> cases = {
        {"only digits", {"0001", "0002", "0003"}, "0001", Outcome::Served, 3},
        {"only digits with an extension", {"7.png", "8.png"}, "7.png", Outcome::Served, 2},
        {"a separator", {}, "/", Outcome::Refused, 0},
        {"separators around a name",
         {"sep01.png", "sep02.png"},
         ".//.//sep01.png",
         Outcome::Served,
         2},
        {"a drive and only digits", {}, "C:0001", Outcome::Either, 0},
        {"a UNC root", {}, "\\\\", Outcome::Refused, 0},
    };
    run(cases, true);
}

TEST_F(Paths, OverLongPathsAreRefusedAndTheLongestFitServed)
{
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_TRUE(create({"padding", {"pad08.png", "pad09.png"}, "", Outcome::Served, 2}, frames));
    // The same file reached through "./" steps, to any length a name may have and beyond.
    const auto through = [&](std::size_t length) {
        std::string path = dir_.path().string() + "/";
        const std::string name = "pad08.png";
        while (path.size() + name.size() < length)
            path += (length - path.size() - name.size()) % 2 ? "/" : "./";
        return path + name;
    };
    struct Case {
        const char* what;
        std::string path;
        Outcome outcome;
    };
    const Case cases[] = {
        {"259 bytes, the longest name", through(kNameSize - 1), Outcome::Served},
        {"260 bytes", through(kNameSize), Outcome::Refused},
        {"600 bytes", through(600), Outcome::Refused},
        {"100000 bytes of one name", dir_.file(std::string(100000, 'a') + "01.png"),
         Outcome::Refused},
        {"a digit run of 300", dir_.file(std::string(300, '0') + ".png"), Outcome::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PathCase pathCase{c.what, {"pad08.png", "pad09.png"}, "", c.outcome, 2};
        if (c.outcome == Outcome::Served) {
            ASSERT_EQ(c.path.size(), kNameSize - 1);
        }
        check(pathCase, c.path, frames);
    }
}

}  // namespace
