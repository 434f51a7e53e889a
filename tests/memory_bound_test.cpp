// Frame files that declare far more than they are worth: a chunk longer than the file, frames
// far larger than the description or than their data, compressed chunks that inflate to a
// gigabyte or a thousand times to almost the largest chunk, floods of small chunks. Each call
// holds at most twice the described frame plus a fixed allowance of 32 MiB, shows at most one
// warning, ends within seconds, fails as a damaged frame does or delivers, and leaves the handle
// usable. A test program of its own, so the peak it measures is this program's alone.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "message_capture.h"
#include "png_chunks.h"
#include "png_writer.h"
#include "process_memory.h"

namespace {

constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 48;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;
// Pages of this program and of libpng's code that a call touches besides libpng's blocks.
constexpr std::size_t kSlack = 8 * kMiB;
constexpr std::size_t kReadBound = 2 * kFrameBytes + 32 * kMiB + kSlack;
constexpr std::size_t kDescribeBound = 32 * kMiB + kSlack;
// Real image data in the oversized frames: more than any bound, so decoding it whole shows.
constexpr std::uint64_t kOversizedData = 96 * kMiB;
// A guard against a call that hangs, not a measure of speed: each of these calls takes
// milliseconds, and taking tens of seconds is the fault.
constexpr double kCallSeconds = 2;

// The image every frame of these series shows when it is delivered.
PngImage soundImage()
{
    return makeImage(kWidth, kHeight, PNG_COLOR_TYPE_RGB);
}

// What a host receives for the sound image: blue, green, red.
std::vector<std::uint8_t> soundFrame()
{
    const PngImage image = soundImage();
    std::vector<std::uint8_t> bgr(image.rows.size());
    for (std::size_t pixel = 0; pixel < bgr.size(); pixel += 3) {
        bgr[pixel] = image.rows[pixel + 2];
        bgr[pixel + 1] = image.rows[pixel + 1];
        bgr[pixel + 2] = image.rows[pixel];
    }
    return bgr;
}

// The sound image's IDAT data: each row behind filter type 0.
Bytes soundImageData()
{
    const PngImage image = soundImage();
    const std::size_t rowBytes = pngRowBytes(image);
    Bytes filtered;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        filtered.push_back(0);
        const auto start = image.rows.begin() + static_cast<std::ptrdiff_t>(row * rowBytes);
        filtered.insert(filtered.end(), start, start + static_cast<std::ptrdiff_t>(rowBytes));
    }
    return compressed(filtered);
}

Bytes text(const std::string& characters)
{
    return Bytes(characters.begin(), characters.end());
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The sound image with chunks of one type before its image data.
Bytes soundFileWith(const char* type, const std::vector<Bytes>& extra)
{
    std::vector<PngChunk> chunks = {{"IHDR", headerData(kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB)}};
    for (const Bytes& data : extra) chunks.push_back({type, data});
    chunks.push_back({"IDAT", soundImageData()});
    chunks.push_back({"IEND", {}});
    return joinChunks(chunks);
}

Bytes chunkLongerThanFile()
{
    Bytes png = joinChunks({{"IHDR", headerData(kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB)}});
    // An sCAL chunk whose length claims 2^31 - 1 bytes, and the file ends a few bytes later.
    const Bytes lie = {0x7F, 0xFF, 0xFF, 0xFF, 's', 'C', 'A', 'L', 1, '1', '.', '0', 0, '1'};
    png.insert(png.end(), lie.begin(), lie.end());
    return png;
}

// A frame of width x height whose data really holds kOversizedData bytes of rows, then ends.
Bytes oversizedFrame(std::uint32_t width, std::uint32_t height)
{
    return joinChunks({{"IHDR", headerData(width, height, 8, PNG_COLOR_TYPE_RGB)},
                       {"IDAT", inflatingStream({}, kOversizedData, false)},
                       {"IEND", {}}});
}

Bytes wideFrame()
{
    return oversizedFrame(1000000, kHeight);
}
Bytes tallFrame()
{
    return oversizedFrame(kWidth, 1000000);
}
Bytes wideAndTallFrame()
{
    return oversizedFrame(30000, 30000);
}

Bytes compressedTextBomb()
{
    const Bytes head = text(std::string("Comment\0\0", 9));  // keyword, compression method
    return soundFileWith("zTXt", {joined({head, inflatingStream({}, kGiB, true)})});
}

Bytes internationalTextBomb()
{
    // Keyword, compressed, compression method, no language, no translated keyword.
    const Bytes head = text(std::string("Comment\0\x01\0\0\0", 12));
    return soundFileWith("iTXt", {joined({head, inflatingStream({}, kGiB, true)})});
}

Bytes profileBomb()
{
    // A profile whose own header declares a gigabyte, and which inflates to one.
    const Bytes head = text(std::string("profile\0\0", 9));
    const Bytes profileStart = {0x40, 0x00, 0x00, 0x00};
    return soundFileWith("iCCP", {joined({head, inflatingStream(profileStart, kGiB, true)})});
}

Bytes manySmallChunks()
{
    return soundFileWith("tEXt", std::vector<Bytes>(100000, text(std::string("Comment\0x", 9))));
}

// A thousand chunks of one type, each inflating to just under the largest chunk libpng reads.
Bytes thousandInflatingChunks(const char* type, const Bytes& head)
{
    const Bytes one = joined({head, inflatingStream({}, 7 * kMiB, true)});
    return soundFileWith(type, std::vector<Bytes>(1000, one));
}

Bytes thousandCompressedTexts()
{
    return thousandInflatingChunks("zTXt", text(std::string("Comment\0\0", 9)));
}

Bytes thousandInternationalTexts()
{
    return thousandInflatingChunks("iTXt", text(std::string("Comment\0\x01\0\0\0", 12)));
}

// A hundred thousand empty private chunks, each with a wrong check value: one warning each.
Bytes manyChunksWithWrongCheckValues()
{
    Bytes png = joinChunks({{"IHDR", headerData(kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB)}});
    const Bytes empty = {0, 0, 0, 0, 'p', 'r', 'V', 't', 0, 0, 0, 0};  // no bytes' value is not 0
    for (int i = 0; i < 100000; ++i) png.insert(png.end(), empty.begin(), empty.end());
    const Bytes rest = joinChunks({{"IDAT", soundImageData()}, {"IEND", {}}});
    png.insert(png.end(), rest.begin() + 8, rest.end());  // without the signature
    return png;
}

// Under a hundred bytes that declare 1000 x 1,000,000 pixels and hold one row of them.
Bytes hugeFrameOfOneRow()
{
    return joinChunks({{"IHDR", headerData(1000, 1000000, 8, PNG_COLOR_TYPE_RGB)},
                       {"IDAT", compressed(Bytes(1 + 1000 * 3, 0))},
                       {"IEND", {}}});
}

Bytes tinyWideFrame()
{
    return tinyFileDeclaring(1000000, 2000);
}

Bytes tinyLargestFrame()
{
    return tinyFileDeclaring(1000000, 1000000);
}

// How the frame fares as the first frame of its series.
enum class AsFirstFrame {
    Refused,    // no description: getStreamInfo and readData give E_FAIL
    Delivered,  // described as the sound image and delivered as one
};

struct HostileCase {
    const char* what;
    Bytes (*build)();
    bool delivered;  // as a later frame: delivered with warnings at most, or refused
    AsFirstFrame asFirstFrame;
};

void PrintTo(const HostileCase& hostile, std::ostream* out)
{
    *out << hostile.what;
}

const HostileCase kHostileCases[] = {
    {"a chunk declaring more than the file holds", chunkLongerThanFile, false,
     AsFirstFrame::Refused},
    {"a frame declaring a huge width", wideFrame, false, AsFirstFrame::Refused},
    {"a frame declaring a huge height", tallFrame, false, AsFirstFrame::Refused},
    {"a frame declaring a huge width and height", wideAndTallFrame, false, AsFirstFrame::Refused},
    {"a tiny frame declaring 1000 by 1000000 pixels", hugeFrameOfOneRow, false,
     AsFirstFrame::Refused},
    {"a tiny frame declaring 1000000 by 2000 pixels", tinyWideFrame, false, AsFirstFrame::Refused},
    {"a tiny frame declaring 1000000 by 1000000 pixels", tinyLargestFrame, false,
     AsFirstFrame::Refused},
    {"compressed text inflating to 1 GiB", compressedTextBomb, true, AsFirstFrame::Delivered},
    {"international text inflating to 1 GiB", internationalTextBomb, true, AsFirstFrame::Delivered},
    {"a colour profile inflating to 1 GiB", profileBomb, true, AsFirstFrame::Delivered},
    {"a hundred thousand small text chunks", manySmallChunks, true, AsFirstFrame::Delivered},
    {"a thousand compressed texts of 7 MiB", thousandCompressedTexts, true,
     AsFirstFrame::Delivered},
    {"a thousand international texts of 7 MiB", thousandInternationalTexts, true,
     AsFirstFrame::Delivered},
    {"a hundred thousand chunks with wrong check values", manyChunksWithWrongCheckValues, true,
     AsFirstFrame::Delivered},
};

// The messages as one line each, for a failure's explanation.
std::string listed(const std::vector<CapturedMessage>& messages)
{
    std::string lines;
    for (const auto& message : messages) lines += "\n  " + message.caption + ": " + message.text;
    return lines;
}

bool showsFatalError(const std::vector<CapturedMessage>& messages)
{
    for (const auto& message : messages)
        if (message.caption == "Fatal Error" && !message.text.empty()) return true;
    return false;
}

bool onlyWarnings(const std::vector<CapturedMessage>& messages)
{
    for (const auto& message : messages)
        if (message.caption != "Warning") return false;
    return true;
}

std::size_t countOf(const std::vector<CapturedMessage>& messages, const std::string& caption)
{
    std::size_t count = 0;
    for (const auto& message : messages)
        if (message.caption == caption) ++count;
    return count;
}

class HostileFrame : public PluginTest, public testing::WithParamInterface<HostileCase> {
protected:
    // Runs call and returns what it showed, after checking that the process's peak memory
    // during it stayed within bound, that it showed at most one warning and one fatal error,
    // and that it ended in time.
    template <typename Call>
    std::vector<CapturedMessage> withinBound(std::size_t bound, Call call)
    {
        MessageCapture capture;
        PeakMemory peak;
        const bool measured = peak.start();
        const auto start = std::chrono::steady_clock::now();
        call();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::size_t used = 0;
        if (measured && peak.peakAbove(used)) {
            EXPECT_LE(used, bound) << "the call's peak memory, " << used / kMiB << " MiB";
        }
        const auto messages = capture.stop();
        EXPECT_LT(took.count(), kCallSeconds) << "the call took " << took.count() << " s";
        EXPECT_LE(countOf(messages, "Warning"), 1u) << messages.size() << " messages";
        EXPECT_LE(countOf(messages, "Fatal Error"), 1u) << listed(messages);
        return messages;
    }
};

TEST_P(HostileFrame, LaterFrameStaysWithinTheBound)
{
    const HostileCase& hostile = GetParam();
    writePng(dir_.file("f1.png"), soundImage());
    writeFileBytes(dir_.file("f2.png"), hostile.build());
    writePng(dir_.file("f3.png"), soundImage());
    SequenceHandle* handle = open(dir_.file("f1.png"));
    ASSERT_NE(handle, nullptr);

    std::vector<std::uint8_t> frame;
    HRESULT result = S_OK;
    const auto messages =
        withinBound(kReadBound, [&] { result = readPacked(handle, 1, kWidth, kHeight, frame); });
    if (hostile.delivered) {
        EXPECT_EQ(result, S_OK);
        EXPECT_TRUE(onlyWarnings(messages)) << listed(messages);
        EXPECT_TRUE(frame == soundFrame()) << "delivered pixels differ from the image";
    } else {
        EXPECT_EQ(result, E_FAIL);
        EXPECT_TRUE(showsFatalError(messages)) << listed(messages);
        EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 0xCD)) << "host memory written";
    }

    // The handle goes on serving the frames around it.
    EXPECT_EQ(readPacked(handle, 2, kWidth, kHeight, frame), S_OK);
    EXPECT_TRUE(frame == soundFrame());
}

TEST_P(HostileFrame, FirstFrameStaysWithinTheBound)
{
    const HostileCase& hostile = GetParam();
    writeFileBytes(dir_.file("f1.png"), hostile.build());
    writePng(dir_.file("f2.png"), soundImage());
    SequenceHandle* handle = open(dir_.file("f1.png"));
    ASSERT_NE(handle, nullptr);

    StreamInfo info{};
    HRESULT described = S_OK;
    const auto describeMessages =
        withinBound(kDescribeBound, [&] { described = streamInfo(handle, info); });
    if (hostile.asFirstFrame == AsFirstFrame::Refused) {
        EXPECT_EQ(described, E_FAIL);
        EXPECT_TRUE(showsFatalError(describeMessages)) << listed(describeMessages);
    } else {
        EXPECT_EQ(described, S_OK);
        EXPECT_TRUE(onlyWarnings(describeMessages)) << listed(describeMessages);
    }
    std::vector<std::uint8_t> frame;
    HRESULT result = S_OK;
    const auto readMessages =
        withinBound(kReadBound, [&] { result = readPacked(handle, 0, kWidth, kHeight, frame); });
    if (hostile.asFirstFrame == AsFirstFrame::Delivered) {
        EXPECT_EQ(info.width, kWidth);
        EXPECT_EQ(info.height, kHeight);
        EXPECT_EQ(result, S_OK);
        EXPECT_TRUE(onlyWarnings(readMessages)) << listed(readMessages);
        EXPECT_TRUE(frame == soundFrame()) << "delivered pixels differ from the image";
    } else {
        EXPECT_EQ(result, E_FAIL);
        EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 0xCD)) << "host memory written";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFrame, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

class HostileFrameMessages : public PluginTest {};

// Warnings stay visible, but a call shows only the first of them.
TEST_F(HostileFrameMessages, AFloodOfWarningsShowsOnePerCall)
{
    writeFileBytes(dir_.file("w1.png"), manyChunksWithWrongCheckValues());
    writeFileBytes(dir_.file("w2.png"), manyChunksWithWrongCheckValues());
    SequenceHandle* handle = open(dir_.file("w1.png"));
    ASSERT_NE(handle, nullptr);
    StreamInfo info{};
    MessageCapture describing;
    EXPECT_EQ(streamInfo(handle, info), S_OK);
    EXPECT_EQ(countOf(describing.stop(), "Warning"), 1u);
    for (std::int64_t frameIndex : {0, 1}) {
        std::vector<std::uint8_t> frame;
        MessageCapture reading;
        EXPECT_EQ(readPacked(handle, frameIndex, kWidth, kHeight, frame), S_OK);
        const auto messages = reading.stop();
        EXPECT_EQ(messages.size(), 1u) << listed(messages);
        EXPECT_EQ(countOf(messages, "Warning"), 1u);
        EXPECT_TRUE(frame == soundFrame());
    }
}

}  // namespace
