/*
 * Runs the plugin's getStreamInfo and readData operations against PNG series that the tests write
 * into a scratch directory, and calls streamDescription and deliverFrame directly where the reason
 * for a failure matters. A test writes files, opens one name to get a handle, then compares what
 * comes back with a byte pattern or with pixels from a separate reference decoder. Fill bytes show
 * which memory a call left alone, and MessageCapture collects the messages it showed. Order
 * matters: the frames are counted at open, while the first frame is read only when a description
 * is needed, so several tests delete or damage files between the two.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "byte_pattern.h"
#include "decode/frame_decoder.h"
#include "fixtures.h"
#include "message_capture.h"
#include "png_chunks.h"
#include "png_writer.h"
#include "reference_decoder.h"
#include "sequence/sequence.h"

namespace {

// Both icon values are compared only through expectMessage, which skips them where MessageCapture
// cannot report icons.
constexpr unsigned kErrorIcon = 0x10;
constexpr unsigned kInformationIcon = 0x40;

// The bytes a host should receive for an image this test wrote: what the independent decoder
// gives for its file.
std::vector<std::uint8_t> expectedFrame(const std::string& path)
{
    ReferenceFrame frame;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failed decode the caller still gets whatever bgr holds, and the
    // failure is already recorded with the path.
    EXPECT_TRUE(decodeReference(path, frame, error)) << path << ": " << error;
    return frame.bgr;
}

void expectMessage(const CapturedMessage& message, const char* caption, unsigned icon)
{
    EXPECT_EQ(message.caption, caption);
    // The wording is left open here since it comes from the decoder; tests that depend on a
    // certain text compare it themselves.
    EXPECT_FALSE(message.text.empty());
    if (MessageCapture::showsIcons()) {
        EXPECT_EQ(message.icon, icon);
    }
}

// ---- Stream description ---------------------------------------------------------------------

class GetStreamInfo : public PluginTest {};

// Frame numbers 7 to 126 make 126 - 7 + 1 = 120 frames, so the count has to cross from one to two
// to three significant digits while the names keep four digits of padding.
TEST_F(GetStreamInfo, DescribesTheSeriesFromItsFirstFrame)
{
    const std::string first = dir_.file("shot0007.png");
    writePng(first, makeImage(640, 480, PNG_COLOR_TYPE_RGB));
    for (int number = 8; number <= 126; ++number) {
        char name[32];
        std::snprintf(name, sizeof(name), "shot%04d.png", number);
        std::filesystem::copy_file(first, dir_.file(name));
    }
    SequenceHandle* handle = open(first);
    ASSERT_NE(handle, nullptr);

    StreamInfo info = patterned<StreamInfo>(sizeof(StreamInfo));
    // Expected starts as a copy of the patterned struct, so its first word, which the call must
    // not change, is compared too.
    StreamInfo expected = info;
    // Offsets are in bytes. The count goes at 4, zeros at 8, 12 and 16, then width at 20, height
    // at 24 and bits per pixel at 28, which fills the struct to its 32 bytes.
    putWord(expected, 4, 120);
    putWord(expected, 8, 0);
    putWord(expected, 12, 0);
    putWord(expected, 16, 0);
    putWord(expected, 20, 640);
    putWord(expected, 24, 480);
    putWord(expected, 28, 24);
    ASSERT_EQ(ops_.getStreamInfo(handle, kOnlyStream, &info), S_OK);
    EXPECT_TRUE(sameBytes(info, expected));

    // A different pattern the second time: a byte the call forgot to write would keep the new fill
    // and no longer match expected, even if it had matched by chance before.
    StreamInfo again = patterned<StreamInfo>(sizeof(StreamInfo), 0x33);
    ASSERT_EQ(ops_.getStreamInfo(handle, kOnlyStream, &again), S_OK);
    EXPECT_TRUE(sameBytes(again, expected));
}

TEST_F(GetStreamInfo, AcceptsColourFirstFramesOfEveryDepth)
{
    struct Case {
        const char* what;
        int colorType;
        int bitDepth;
    };
    const Case cases[] = {
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8},         {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},  {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1}, {"palette 8", PNG_COLOR_TYPE_PALETTE, 8}};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The digits just before the extension number the frame, so the case number sits in the
        // prefix. "depth1_1.png" and "depth2_1.png" are two series of one frame; "depth1.png" and
        // "depth2.png" would be one series of two.
        const std::string path = dir_.file("depth" + std::to_string(++number) + "_1.png");
        writePng(path, makeImage(13, 7, c.colorType, c.bitDepth));
        SequenceHandle* handle = open(path);
        ASSERT_NE(handle, nullptr);
        StreamInfo info{};
        ASSERT_EQ(streamInfo(handle, info), S_OK);
        EXPECT_EQ(info.width, 13u);
        EXPECT_EQ(info.height, 7u);
        // The depth describes the delivered pixels, three bytes each, not the file: 1-bit palette
        // and 16-bit RGBA both give 24.
        EXPECT_EQ(info.bitsPerPixel, 24u);
    }
}

// The call fails but still fills in what it knows without a picture. The words at 20, 24 and 28
// must keep their pattern, so a host cannot mistake them for a size.
TEST_F(GetStreamInfo, WithoutADescribableFirstFrameWritesOnlyCountAndReserved)
{
    writePng(dir_.file("grey01.png"), makeImage(8, 8, PNG_COLOR_TYPE_GRAY));
    writePng(dir_.file("grey02.png"), makeImage(8, 8, PNG_COLOR_TYPE_RGB));
    writePng(dir_.file("greyalpha01.png"), makeImage(8, 8, PNG_COLOR_TYPE_GRAY_ALPHA));
    writePng(dir_.file("gone01.png"), makeImage(8, 8, PNG_COLOR_TYPE_RGB));
    writePng(dir_.file("nodigits.png"), makeImage(8, 8, PNG_COLOR_TYPE_RGB));
    struct Case {
        const char* what;
        const char* opened;
        std::uint32_t frameCount;
        bool deleteFirst;
    };
    // The count is that of the whole series: grey01.png finds grey02.png as well and gives 2,
    // although the first frame is refused. The name without digits gives 0 even though
    // nodigits.png itself exists.
    const Case cases[] = {{"greyscale", "grey01.png", 2, false},
                          {"greyscale with alpha", "greyalpha01.png", 1, false},
                          {"first frame deleted after open", "gone01.png", 1, true},
                          {"no digits and no frame0", "nodigits.png", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceHandle* handle = open(dir_.file(c.opened));
        ASSERT_NE(handle, nullptr);
        // Deleted after open on purpose: the count of 1 was settled at open and is still reported,
        // while the description needs the file and fails.
        if (c.deleteFirst) std::filesystem::remove(dir_.file(c.opened));
        StreamInfo info = patterned<StreamInfo>(sizeof(StreamInfo));
        StreamInfo expected = info;
        putWord(expected, 4, c.frameCount);
        putWord(expected, 8, 0);
        putWord(expected, 12, 0);
        putWord(expected, 16, 0);
        MessageCapture capture;
        EXPECT_EQ(ops_.getStreamInfo(handle, kOnlyStream, &info), E_FAIL);
        // None of these cases is damage, so the refusal must be silent; a greyscale or missing
        // first frame reaches the host as E_FAIL alone.
        EXPECT_TRUE(capture.stop().empty());
        EXPECT_TRUE(sameBytes(info, expected));
    }
}

// A first frame of a few bytes that claims more pixels than any file of its size could hold:
// refused when the stream is described, with the fatal error a frame that cannot be decoded
// shows, so no host sizes frames for it. The same file as a later frame fails only when read.
TEST_F(GetStreamInfo, RefusesAFirstFrameClaimingMoreThanItsFileHolds)
{
    struct Case {
        const char* what;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Deflate expands at most about 1032 times, so 69 bytes give some 71,000 at best. The smallest
    // claim, 1000000 x 2000, is 2,000,000,000 pixels and needs 250,000,000 bytes even at one bit
    // each.
    const Case cases[] = {{"1000000 x 2000", 1000000, 2000},
                          {"1000000 x 1000000", 1000000, 1000000},
                          {"2000 x 1000000", 2000, 1000000}};
    const char kClaimTooLarge[] = "IHDR: image larger than the file can hold";
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prefix = "claim" + std::to_string(++number) + "_";
        writeFileBytes(dir_.file(prefix + "1.png"), tinyFileDeclaring(c.width, c.height));
        writePng(dir_.file(prefix + "2.png"), makeImage(4, 4, PNG_COLOR_TYPE_RGB));
        // Pins the size the cases rest on: if the helper began to write a larger file, the claims
        // might no longer be impossible for it.
        EXPECT_EQ(std::filesystem::file_size(dir_.file(prefix + "1.png")), 69u);
        SequenceHandle* handle = open(dir_.file(prefix + "1.png"));
        ASSERT_NE(handle, nullptr);

        StreamInfo info = patterned<StreamInfo>(sizeof(StreamInfo));
        StreamInfo expected = info;
        // Both files count as frames although the first cannot be described; the count does not
        // depend on their contents.
        putWord(expected, 4, 2);
        putWord(expected, 8, 0);
        putWord(expected, 12, 0);
        putWord(expected, 16, 0);
        MessageCapture capture;
        EXPECT_EQ(ops_.getStreamInfo(handle, kOnlyStream, &info), E_FAIL);
        const auto messages = capture.stop();
        ASSERT_EQ(messages.size(), 1u);
        expectMessage(messages[0], "Fatal Error", kErrorIcon);
        EXPECT_EQ(messages[0].text, kClaimTooLarge);
        EXPECT_TRUE(sameBytes(info, expected));
        FrameGeometry geometry{};
        AllocationLimit unlimited;
        // Asks the function behind the operation for its reason, since the host's E_FAIL does not
        // tell this refusal from a greyscale or missing first frame.
        EXPECT_EQ(streamDescription(*handle, Diagnostics::Quiet, geometry, unlimited),
                  Reason::Damaged);

        // As the second frame of a sound series, the file is described past and refused when
        // it is read, with the same message.
        const std::string laterPrefix = "later" + std::to_string(number) + "_";
        writePng(dir_.file(laterPrefix + "1.png"), makeImage(4, 4, PNG_COLOR_TYPE_RGB));
        writeFileBytes(dir_.file(laterPrefix + "2.png"), tinyFileDeclaring(c.width, c.height));
        SequenceHandle* later = open(dir_.file(laterPrefix + "1.png"));
        ASSERT_NE(later, nullptr);
        StreamInfo laterInfo{};
        // Succeeds because only the first frame is read for the description; the bad second file
        // has not been looked at yet.
        EXPECT_EQ(streamInfo(later, laterInfo), S_OK);
        std::vector<std::uint8_t> frame;
        MessageCapture readCapture;
        EXPECT_EQ(readPacked(later, 1, 4, 4, frame), E_FAIL);
        const auto readMessages = readCapture.stop();
        ASSERT_EQ(readMessages.size(), 1u);
        EXPECT_EQ(readMessages[0].text, kClaimTooLarge);
        // The frame was empty before the call, so the 0xCD bytes are readPacked's own fill.
        // Finding them intact shows that the refusal came before any row was written.
        EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 0xCD));
    }
}

TEST_F(GetStreamInfo, RefusesBadArgumentsWritingNothing)
{
    writePng(dir_.file("args1.png"), makeImage(4, 4, PNG_COLOR_TYPE_RGB));
    SequenceHandle* handle = open(dir_.file("args1.png"));
    ASSERT_NE(handle, nullptr);
    struct Case {
        const char* what;
        bool nullHandle;
        std::uint32_t stream;
        std::uint32_t size;
    };
    // Only stream 1 and a size of exactly 32 are accepted. The sizes 31 and 33 sit on either side
    // of it, so a check for "at least" or "at most" would let one of them through.
    const Case cases[] = {{"null handle", true, 1, 32}, {"stream 0", false, 0, 32},
                          {"stream 2", false, 2, 32},   {"size 31", false, 1, 31},
                          {"size 33", false, 1, 33},    {"size 0", false, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The size under test is stored in the struct itself, which is where the operation reads
        // it from.
        StreamInfo info = patterned<StreamInfo>(c.size);
        const StreamInfo before = info;
        EXPECT_EQ(ops_.getStreamInfo(c.nullHandle ? nullptr : handle, c.stream, &info), E_FAIL);
        EXPECT_TRUE(sameBytes(info, before));
    }
    EXPECT_EQ(ops_.getStreamInfo(handle, kOnlyStream, nullptr), E_FAIL);
}

TEST_F(GetStreamInfo, GivesTheSameDescriptionForTheHandlesLife)
{
    writePng(dir_.file("fresh1.png"), makeImage(10, 20, PNG_COLOR_TYPE_RGB));
    SequenceHandle* handle = open(dir_.file("fresh1.png"));
    ASSERT_NE(handle, nullptr);
    StreamInfo info{};
    // This call has to come before the file is rewritten. Opening does not read the picture, so
    // without it the handle would describe the new 30 x 40 image.
    ASSERT_EQ(streamInfo(handle, info), S_OK);
    // The new file differs in size, colour type and depth, so a second reading of it could not
    // give the old answer by accident.
    writePng(dir_.file("fresh1.png"), makeImage(30, 40, PNG_COLOR_TYPE_PALETTE, 4));
    ASSERT_EQ(streamInfo(handle, info), S_OK);
    EXPECT_EQ(info.width, 10u);
    EXPECT_EQ(info.height, 20u);
    // A handle opened now describes what the file holds now.
    SequenceHandle* reopened = open(dir_.file("fresh1.png"));
    ASSERT_NE(reopened, nullptr);
    ASSERT_EQ(streamInfo(reopened, info), S_OK);
    EXPECT_EQ(info.width, 30u);
    EXPECT_EQ(info.height, 40u);
}

// ---- Frame transfer ------------------------------------------------------------------------

class ReadData : public PluginTest {};

TEST_F(ReadData, DeliversBlueGreenRedOfEveryFormat)
{
    struct Case {
        const char* what;
        int colorType;
        int bitDepth;
        bool interlaced;
        bool paletteAlpha;
    };
    const Case cases[] = {
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false, false},
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
        {"palette 8 with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"RGB 8 interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
        {"RGBA 16 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
        {"palette 2 interlaced", PNG_COLOR_TYPE_PALETTE, 2, true, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 19 x 11 fits no convenient boundary: at one bit a row is 19 bits, which take 3 bytes
        // with 5 bits left over, and neither side is a multiple of the 8 x 8 interlace pattern.
        PngImage image = makeImage(19, 11, c.colorType, c.bitDepth, 5);
        image.interlaced = c.interlaced;
        // Gives each palette entry an alpha of 40, which must not change the delivered colours.
        if (c.paletteAlpha) image.paletteAlpha.assign(image.palette.size(), 40);
        const std::string prefix = "fmt" + std::to_string(++number) + "_";
        writePng(dir_.file(prefix + "1.png"), image);
        // The second frame keeps the colour type and depth but has other pixels, and is neither
        // interlaced nor transparent. Reading both through one handle shows that nothing of the
        // first decode carries over.
        writePng(dir_.file(prefix + "2.png"), makeImage(19, 11, c.colorType, c.bitDepth, 99));
        SequenceHandle* handle = open(dir_.file(prefix + "1.png"));
        ASSERT_NE(handle, nullptr);
        for (int index = 0; index < 2; ++index) {
            std::vector<std::uint8_t> frame;
            ASSERT_EQ(readPacked(handle, index, 19, 11, frame), S_OK);
            // Indexes count from 0 and the file names from 1, hence the + 1.
            EXPECT_EQ(frame, expectedFrame(dir_.file(prefix + std::to_string(index + 1) + ".png")));
        }
    }
}

TEST_F(ReadData, SamplesArriveAsTheRulesSay)
{
    struct Case {
        const char* what;
        PngImage image;
        std::uint8_t blue, green, red;
    };
    PngImage rgba = makeImage(1, 1, PNG_COLOR_TYPE_RGB_ALPHA);
    // One pixel of red 10, green 20, blue 30 and alpha 40. It must arrive as 30, 20, 10; blending
    // it over black would give a blue of about 5 instead.
    rgba.rows = {10, 20, 30, 40};
    PngImage deep = makeImage(1, 1, PNG_COLOR_TYPE_RGB, 16);
    // PNG stores 16-bit samples high byte first, so these are red 0x1234, green 0x5678 and blue
    // 0x9ABC, and the bytes 0x9A, 0x56, 0x12 are delivered.
    deep.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    PngImage palette = makeImage(1, 1, PNG_COLOR_TYPE_PALETTE, 8);
    palette.rows = {2};
    // The only pixel uses entry 2, whose alpha is 0. Its colour still counts: red 200, green 100,
    // blue 50 arrive as 50, 100, 200.
    palette.palette[2] = png_color{200, 100, 50};
    palette.paletteAlpha = {255, 0, 0};
    const Case cases[] = {{"alpha dropped, not composited", rgba, 30, 20, 10},
                          {"16-bit: the high byte", deep, 0x9A, 0x56, 0x12},
                          {"transparent palette entry: its colour", palette, 50, 100, 200}};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.file("sample" + std::to_string(++number) + ".png");
        writePng(path, c.image);
        SequenceHandle* handle = open(path);
        ASSERT_NE(handle, nullptr);
        std::vector<std::uint8_t> frame;
        ASSERT_EQ(readPacked(handle, 0, 1, 1, frame), S_OK);
        EXPECT_EQ(frame, (std::vector<std::uint8_t>{c.blue, c.green, c.red}));
    }
}

TEST_F(ReadData, ReadsTheFrameTheIndexNames)
{
    for (int number = 3; number <= 6; ++number)
        writePng(dir_.file("idx" + std::to_string(number) + ".png"),
                 makeImage(6, 5, PNG_COLOR_TYPE_RGB, 8, static_cast<unsigned>(number * 10)));
    // Opened in the middle of the run: index 0 is idx4.png, so index 2 is idx6.png. idx3.png
    // exists but lies before the opened file; counting from it would deliver idx5.png.
    SequenceHandle* handle = open(dir_.file("idx4.png"));
    ASSERT_NE(handle, nullptr);
    std::vector<std::uint8_t> frame;
    ASSERT_EQ(readPacked(handle, 2, 6, 5, frame), S_OK);
    EXPECT_EQ(frame, expectedFrame(dir_.file("idx6.png")));
}

TEST_F(ReadData, DeliversEveryFrameOfASeriesAtTheLongestName)
{
    // Through a path of the longest name, shot10000.png would need a byte more: it exists, but
    // the series is shot9998.png and shot9999.png, and both deliver.
    for (int number = 9998; number <= 10000; ++number)
        writePng(dir_.file("shot" + std::to_string(number) + ".png"),
                 makeImage(6, 5, PNG_COLOR_TYPE_RGB, 8, static_cast<unsigned>(number)));
    // The same files reached through a longer path. One character less than kNameSize leaves room
    // for the terminating null, and "shot9998.png" at 12 characters fits where "shot10000.png" at
    // 13 does not.
    SequenceHandle* handle = open(pathOfLength(dir_.path(), "shot9998.png", kNameSize - 1));
    ASSERT_NE(handle, nullptr);
    StreamInfo info{};
    ASSERT_EQ(streamInfo(handle, info), S_OK);
    EXPECT_EQ(info.frameCountLow, 2u);
    EXPECT_EQ(info.frameCountHigh, 0u);
    std::vector<std::uint8_t> frame;
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
        SCOPED_TRACE(frameIndex);
        ASSERT_EQ(readPacked(handle, frameIndex, 6, 5, frame), S_OK);
        const std::string name = "shot" + std::to_string(9998 + frameIndex) + ".png";
        EXPECT_EQ(frame, expectedFrame(dir_.file(name)));
    }
    // The vector still holds the last frame here, so the 0xCD bytes expected next show that
    // readPacked refills it before each call, and that a refused index writes nothing.
    EXPECT_EQ(readPacked(handle, 2, 6, 5, frame), E_FAIL);
    EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 0xCD));
}

TEST_F(ReadData, RefusesRequestsOutsideTheSeries)
{
    writeSeries(dir_, "range", 3, {1, 2, 3}, makeImage(4, 3, PNG_COLOR_TYPE_RGB));
    SequenceHandle* handle = open(dir_.file("range001.png"));
    ASSERT_NE(handle, nullptr);
    struct Case {
        const char* what;
        std::uint32_t frameLow;
        std::uint32_t frameHigh;
        HRESULT result;
    };
    // The index is a 64-bit value in two words. Dropping the high word would turn 2^32 into frame
    // 0 and 2^32 + 1 into frame 1, both of which exist; a low word of 2^31 read as signed would be
    // negative and pass a bare "less than 3" test.
    const Case cases[] = {{"last frame", 2, 0, S_OK},
                          {"frameCount", 3, 0, E_FAIL},
                          {"negative", 0xFFFFFFFFu, 0xFFFFFFFFu, E_FAIL},
                          {"high word all ones", 0, 0xFFFFFFFFu, E_FAIL},
                          {"2^32", 0, 1, E_FAIL},
                          {"2^32 + 1", 1, 1, E_FAIL},
                          {"low word 2^31", 0x80000000u, 0, E_FAIL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled by hand because the request is built here without readPacked; 4 x 3 pixels of 3
        // bytes make 36 bytes in rows of 12.
        std::vector<std::uint8_t> frame(4 * 3 * 3, 0xCD);
        FrameRequest request = requestFor(0, frame.data(), 12);
        request.frameLow = c.frameLow;
        request.frameHigh = c.frameHigh;
        EXPECT_EQ(ops_.readData(handle, kOnlyStream, &request), c.result);
        if (c.result != S_OK) {
            EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 0xCD));
        }
    }
}

TEST_F(ReadData, RefusesBadArgumentsWithoutOpeningAFile)
{
    // Frames cut short: opening one would show a message, so silence proves no file was read.
    writeSeries(dir_, "bad", 1, {1, 2}, makeImage(4, 3, PNG_COLOR_TYPE_RGB));
    // The cases that name a real handle ask for index 1, this cut file, while bad1.png stays
    // whole.
    truncateFile(dir_.file("bad2.png"), 60);
    SequenceHandle* handle = open(dir_.file("bad1.png"));
    ASSERT_NE(handle, nullptr);
    // These eight bytes are the PNG signature alone. The name has no digits, so the series is
    // looked for from frame0.png, which does not exist here: the handle is valid but has no
    // frames.
    writeFileBytes(dir_.file("empty.png"), {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    SequenceHandle* empty = open(dir_.file("empty.png"));  // frame0.png: no frames at all
    ASSERT_NE(empty, nullptr);

    // Larger than the 36 bytes a frame takes, so a case accepted by mistake would fail the
    // comparison rather than write past the end.
    std::vector<std::uint8_t> frame(64, 0xCD);
    struct Case {
        const char* what;
        SequenceHandle* handle;
        std::uint32_t stream;
        bool nullRequest;
        std::uint32_t size;
        std::int64_t frameIndex;
        void* buffer;
        std::int32_t lineStep;
    };
    const Case cases[] = {
        {"null handle", nullptr, 1, false, sizeof(FrameRequest), 1, frame.data(), 12},
        {"stream 0", handle, 0, false, sizeof(FrameRequest), 1, frame.data(), 12},
        {"stream 2", handle, 2, false, sizeof(FrameRequest), 1, frame.data(), 12},
        {"null request", handle, 1, true, sizeof(FrameRequest), 1, frame.data(), 12},
        {"size one less", handle, 1, false, sizeof(FrameRequest) - 1, 1, frame.data(), 12},
        {"size one more", handle, 1, false, sizeof(FrameRequest) + 1, 1, frame.data(), 12},
        {"null buffer", handle, 1, false, sizeof(FrameRequest), 1, nullptr, 12},
        {"lineStep 0", handle, 1, false, sizeof(FrameRequest), 1, frame.data(), 0},
        {"no frames", empty, 1, false, sizeof(FrameRequest), 0, frame.data(), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRequest request = requestFor(c.frameIndex, c.buffer, c.lineStep);
        // The size is replaced after the request is built, so each case differs from a valid
        // request in the one thing it names.
        request.size = c.size;
        const FrameRequest before = request;
        MessageCapture capture;
        EXPECT_EQ(ops_.readData(c.handle, c.stream, c.nullRequest ? nullptr : &request), E_FAIL);
        EXPECT_TRUE(capture.stop().empty());
        EXPECT_TRUE(sameBytes(request, before));
        EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 0xCD));
    }
}

TEST_F(ReadData, NeverWritesTheRequest)
{
    writePng(dir_.file("req1.png"), makeImage(4, 3, PNG_COLOR_TYPE_RGB));
    SequenceHandle* handle = open(dir_.file("req1.png"));
    ASSERT_NE(handle, nullptr);
    std::vector<std::uint8_t> frame(36);
    const FrameRequest request = requestFor(0, frame.data(), 12);
    // The operation gets a copy so that the untouched original remains to compare with, on the
    // path that succeeds.
    FrameRequest copy = request;
    ASSERT_EQ(ops_.readData(handle, kOnlyStream, &copy), S_OK);
    EXPECT_TRUE(sameBytes(copy, request));
}

// Rows land one lineStep apart; the bytes between them are the host's and stay as they were.
TEST_F(ReadData, HonoursTheRowStep)
{
    constexpr std::uint32_t kWidth = 5;
    constexpr std::uint32_t kHeight = 4;
    constexpr std::int32_t kRow = kWidth * 3;
    writePng(dir_.file("step1.png"), makeImage(kWidth, kHeight, PNG_COLOR_TYPE_RGB_ALPHA));
    SequenceHandle* handle = open(dir_.file("step1.png"));
    ASSERT_NE(handle, nullptr);
    const std::vector<std::uint8_t> expected = expectedFrame(dir_.file("step1.png"));

    // Covers packed rows, rows with a gap of 7 and of 30 bytes, and both directions. The gap of 7
    // makes a step of 22, which is no multiple of 4, so no alignment of rows may be assumed.
    for (std::int32_t lineStep : {kRow, kRow + 7, -kRow, -(kRow + 3), 3 * kRow}) {
        SCOPED_TRACE(lineStep);
        // Bytes from the start of the lowest row to the end of the highest: the last row needs no
        // gap after it. A step of -18 gives 18 * 3 + 15 = 69.
        const std::size_t span =
            static_cast<std::size_t>(std::abs(lineStep)) * (kHeight - 1) + kRow;
        // 32 extra bytes leave 16 guard bytes before the rows and 16 after them.
        std::vector<std::uint8_t> block(span + 32, 0xEE);
        // The top row goes to buffer; with a negative step buffer is the last row of the block.
        const std::size_t top = 16 + (lineStep > 0 ? 0 : span - kRow);
        FrameRequest request = requestFor(0, block.data() + top, lineStep);
        ASSERT_EQ(ops_.readData(handle, kOnlyStream, &request), S_OK);

        // Marks the bytes that belong to rows, so that the rest, gaps and both guards alike, can
        // be checked in one pass whatever the step.
        std::vector<bool> written(block.size(), false);
        for (std::uint32_t row = 0; row < kHeight; ++row) {
            // The cast keeps the product signed and as wide as a pointer. Without it, row *
            // lineStep would be computed as a 32-bit unsigned value, and 3 * -18 would become
            // 4294967242 instead of -54.
            const std::size_t start = top + static_cast<std::ptrdiff_t>(row) * lineStep;
            for (std::int32_t i = 0; i < kRow; ++i) {
                EXPECT_EQ(block[start + i], expected[row * kRow + i]) << "row " << row;
                written[start + i] = true;
            }
        }
        for (std::size_t i = 0; i < block.size(); ++i)
            if (!written[i]) {
                EXPECT_EQ(block[i], 0xEE) << "byte " << i;
            }
    }
}

// A bottom-up host: lineStep -(width * 3) from the last row puts the top row last in memory.
TEST_F(ReadData, BottomUpBufferGetsTheTopRowLast)
{
    PngImage image = makeImage(2, 3, PNG_COLOR_TYPE_RGB);
    image.rows = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26};
    writePng(dir_.file("up1.png"), image);
    SequenceHandle* handle = open(dir_.file("up1.png"));
    ASSERT_NE(handle, nullptr);
    std::vector<std::uint8_t> block(18, 0);
    // The rows start at 12, 6 and 0. The top row's first pixel, red 1, green 2, blue 3, therefore
    // lands at byte 12 as 3, 2, 1.
    FrameRequest request = requestFor(0, block.data() + 12, -6);
    ASSERT_EQ(ops_.readData(handle, kOnlyStream, &request), S_OK);
    EXPECT_EQ(block, (std::vector<std::uint8_t>{23, 22, 21, 26, 25, 24, 13, 12, 11, 16, 15, 14, 3,
                                                2, 1, 6, 5, 4}));
}

// What the first frame describes bounds every write: bigger frames are clipped, smaller ones
// padded with black, greyscale ones widened to equal blue, green and red.
TEST_F(ReadData, LaterFramesAreFittedToTheDescription)
{
    constexpr std::uint32_t kWidth = 8;
    constexpr std::uint32_t kHeight = 6;
    constexpr std::size_t kRow = kWidth * 3;
    struct Case {
        const char* what;
        PngImage frame;
    };
    PngImage grey16 = makeImage(kWidth, kHeight, PNG_COLOR_TYPE_GRAY, 16);
    // Every case keeps an 8 x 6 colour first frame, so the description stays the same and only the
    // second frame differs, larger, smaller, or larger one way and smaller the other.
    const Case cases[] = {
        {"wider and taller", makeImage(kWidth + 5, kHeight + 9, PNG_COLOR_TYPE_RGB_ALPHA)},
        {"narrower and shorter", makeImage(3, 2, PNG_COLOR_TYPE_RGB)},
        {"wider, shorter", makeImage(kWidth * 4, 1, PNG_COLOR_TYPE_PALETTE, 2)},
        {"greyscale", makeImage(kWidth, kHeight, PNG_COLOR_TYPE_GRAY)},
        {"greyscale 1-bit, wider", makeImage(kWidth + 20, kHeight, PNG_COLOR_TYPE_GRAY, 1)},
        {"greyscale 16-bit", grey16},
        {"grey with alpha, smaller", makeImage(2, 5, PNG_COLOR_TYPE_GRAY_ALPHA)},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prefix = "fit" + std::to_string(++number) + "_";
        writePng(dir_.file(prefix + "1.png"), makeImage(kWidth, kHeight, PNG_COLOR_TYPE_RGB));
        writePng(dir_.file(prefix + "2.png"), c.frame);
        SequenceHandle* handle = open(dir_.file(prefix + "1.png"));
        ASSERT_NE(handle, nullptr);

        ReferenceFrame reference;
        std::string error;
        ASSERT_TRUE(decodeReference(dir_.file(prefix + "2.png"), reference, error)) << error;
        // Zeroed first: whatever the copy below does not cover is the black padding.
        std::vector<std::uint8_t> expected(kRow * kHeight, 0);
        for (std::uint32_t y = 0; y < std::min(kHeight, reference.height); ++y) {
            // Copies the part both sizes share. For the 3 x 2 frame that is min(24, 9) = 9 bytes
            // in each of two rows, leaving 15 black bytes beside them and four black rows below.
            const std::size_t bytes = std::min<std::size_t>(kRow, reference.width * 3);
            std::memcpy(&expected[y * kRow], &reference.bgr[y * reference.width * 3], bytes);
        }

        // Guard bytes on both sides and between rows.
        const std::int32_t lineStep = static_cast<std::int32_t>(kRow + 4);
        std::vector<std::uint8_t> block(8 + lineStep * kHeight + 8, 0xEE);
        FrameRequest request = requestFor(1, block.data() + 8, lineStep);
        ASSERT_EQ(ops_.readData(handle, kOnlyStream, &request), S_OK);
        for (std::size_t i = 0; i < block.size(); ++i) {
            // Signed, so that the leading guard bytes get offsets from -8 to -1 instead of huge
            // unsigned values.
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(i) - 8;
            // With a step of 28, offset 23 is the last byte of row 0, 24 to 27 are the gap and 28
            // starts row 1. The first test is needed because -3 / 28 is 0 and -3 % 28 is -3, which
            // would pass the other two.
            const bool inRow = offset >= 0 &&
                               offset / lineStep < static_cast<std::ptrdiff_t>(kHeight) &&
                               offset % lineStep < static_cast<std::ptrdiff_t>(kRow);
            if (inRow) {
                EXPECT_EQ(block[i], expected[(offset / lineStep) * kRow + offset % lineStep])
                    << "row " << offset / lineStep << " byte " << offset % lineStep;
            } else {
                EXPECT_EQ(block[i], 0xEE) << "guard byte " << i;
            }
        }
    }
}

TEST_F(ReadData, UndeliverableFramesFailAndLeaveTheBufferAlone)
{
    writeSeries(dir_, "lost", 2, {1, 2, 3}, makeImage(4, 4, PNG_COLOR_TYPE_RGB));
    writeSeries(dir_, "grey", 2, {1, 2}, makeImage(4, 4, PNG_COLOR_TYPE_GRAY));
    SequenceHandle* lost = open(dir_.file("lost01.png"));
    SequenceHandle* grey = open(dir_.file("grey01.png"));
    ASSERT_NE(lost, nullptr);
    ASSERT_NE(grey, nullptr);
    // Removed only after open, so the series still counts three frames and the indexes pass the
    // range check; the failure has to come from the file itself.
    std::filesystem::remove(dir_.file("lost02.png"));
    std::filesystem::remove(dir_.file("lost03.png"));
    std::filesystem::create_directory(dir_.file("lost03.png"));
    struct Case {
        const char* what;
        SequenceHandle* handle;
        std::int64_t frameIndex;
    };
    // With a greyscale first frame there is no description to fit frames to, so index 1 fails as
    // well as index 0.
    const Case cases[] = {{"frame deleted after open", lost, 1},
                          {"frame replaced by a directory", lost, 2},
                          {"first frame greyscale, no description", grey, 1},
                          {"first frame greyscale, frame 0", grey, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> frame;
        MessageCapture capture;
        EXPECT_EQ(readPacked(c.handle, c.frameIndex, 4, 4, frame), E_FAIL);
        // Silence separates these cases from damaged files, which do show a message.
        EXPECT_TRUE(capture.stop().empty());
        EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 0xCD));
    }
    // The handle still serves the frames that are there.
    std::vector<std::uint8_t> frame;
    EXPECT_EQ(readPacked(lost, 0, 4, 4, frame), S_OK);
}

// The most compressible image there is, all zeros at the best compression, comes close to the
// most deflate can expand; as the frame the host asked for, it is never refused for that.
TEST_F(ReadData, DeliversAnImageThatExpandsAThousandTimes)
{
    constexpr std::uint32_t kBigWidth = 8192;
    constexpr std::uint32_t kBigHeight = 2048;
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        PngImage image;
        image.width = kBigWidth;
        image.height = kBigHeight;
        image.interlaced = interlaced;
        // 8192 * 2048 * 3 = 50,331,648 zero bytes. The image is built without makeImage, so its
        // colour type and depth are PngImage's defaults, which have to agree with three bytes per
        // pixel.
        image.rows.assign(std::size_t{kBigWidth} * kBigHeight * 3, 0);
        image.configure = [](png_structp png, png_infop) { png_set_compression_level(png, 9); };
        const std::string path = dir_.file(interlaced ? "adam7_1.png" : "plain1.png");
        writePng(path, image);
        // Checks the test's own premise: the file must be smaller than about 50,331 bytes for the
        // ratio to exceed 1000, or the image would not come near the limit.
        const double expansion = static_cast<double>(std::size_t{kBigWidth} * kBigHeight * 3) /
                                 static_cast<double>(std::filesystem::file_size(path));
        EXPECT_GT(expansion, 1000) << "the image is not near deflate's limit";

        SequenceHandle* handle = open(path);
        ASSERT_NE(handle, nullptr);
        StreamInfo info{};
        ASSERT_EQ(streamInfo(handle, info), S_OK);
        std::vector<std::uint8_t> frame;
        MessageCapture capture;
        EXPECT_EQ(readPacked(handle, 0, kBigWidth, kBigHeight, frame), S_OK);
        EXPECT_TRUE(capture.stop().empty());
        // The zeros mean something because readPacked fills the frame with 0xCD first. The vectors
        // are compared as one bool, so a failure prints only the short message.
        EXPECT_TRUE(frame == std::vector<std::uint8_t>(frame.size(), 0)) << "not delivered whole";
    }
}

// ---- Damaged files and warnings ------------------------------------------------------------

class DecoderMessages : public PluginTest {
protected:
    // A 64x64 noisy frame, large enough that cutting it leaves a header and part of the image.
    PngImage noisy()
    {
        PngImage image = makeImage(64, 64, PNG_COLOR_TYPE_RGB);
        // A fixed seed gives the same noise, and so the same file, on each run. Noise hardly
        // compresses, which keeps the image data far longer than the 200 bytes a test cuts off.
        unsigned state = 12345;
        for (auto& byte : image.rows) {
            state = state * 1103515245u + 12345u;
            // Takes the top byte of the state: the low bits of such a generator repeat after short
            // periods and would give deflate a pattern to compress.
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        return image;
    }
};

TEST_F(DecoderMessages, CutFrameIsReportedAndTheHostGoesOn)
{
    writeSeries(dir_, "cut", 1, {1, 2, 3}, noisy());
    // One size serves for both cuts, because the series is written from a single image. The
    // closing IEND chunk takes only 12 bytes, so a cut of 200 reaches well into the image data.
    const auto size = std::filesystem::file_size(dir_.file("cut1.png"));
    truncateFile(dir_.file("cut1.png"), size - 200);  // inside the image data
    truncateFile(dir_.file("cut2.png"), size - 200);
    SequenceHandle* handle = open(dir_.file("cut1.png"));
    ASSERT_NE(handle, nullptr);

    // Only the header is read for the description, and the header is whole.
    {
        MessageCapture capture;
        StreamInfo info{};
        EXPECT_EQ(streamInfo(handle, info), S_OK);
        EXPECT_EQ(info.width, 64u);
        EXPECT_TRUE(capture.stop().empty());
    }
    // Index 0 fails here although the same file was described without complaint: describing a
    // frame does not promise that it can be read.
    for (std::int64_t frameIndex : {0, 1}) {
        SCOPED_TRACE(frameIndex);
        std::vector<std::uint8_t> frame;
        MessageCapture capture;
        EXPECT_EQ(readPacked(handle, frameIndex, 64, 64, frame), E_FAIL);
        const auto messages = capture.stop();
        ASSERT_EQ(messages.size(), 1u);
        expectMessage(messages[0], "Fatal Error", kErrorIcon);
        EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 0xCD));
    }
    // The same handle still delivers a whole frame.
    std::vector<std::uint8_t> frame;
    MessageCapture capture;
    EXPECT_EQ(readPacked(handle, 2, 64, 64, frame), S_OK);
    EXPECT_TRUE(capture.stop().empty());
    // The two failures before it must leave nothing behind in the handle that changes the pixels
    // of a sound frame.
    EXPECT_EQ(frame, expectedFrame(dir_.file("cut3.png")));
}

TEST_F(DecoderMessages, DamagedHeaderFailsTheDescription)
{
    writeSeries(dir_, "head", 1, {1, 2}, makeImage(4, 4, PNG_COLOR_TYPE_RGB));
    // IHDR is a critical chunk, so libpng treats a wrong check value in it as an error. In an
    // ancillary chunk such as tEXt it is only a warning, as WarningIsShownAndDecodingGoesOn shows.
    spoilChunkCrc(dir_.file("head1.png"), "IHDR");
    SequenceHandle* handle = open(dir_.file("head1.png"));
    ASSERT_NE(handle, nullptr);
    MessageCapture capture;
    StreamInfo info = patterned<StreamInfo>(sizeof(StreamInfo));
    const StreamInfo before = info;
    EXPECT_EQ(ops_.getStreamInfo(handle, kOnlyStream, &info), E_FAIL);
    const auto messages = capture.stop();
    ASSERT_EQ(messages.size(), 1u);
    expectMessage(messages[0], "Fatal Error", kErrorIcon);
    EXPECT_EQ(info.width, before.width);
    EXPECT_EQ(info.bitsPerPixel, before.bitsPerPixel);
}

using PngBytes = std::vector<std::uint8_t>;
using PngChunks = std::vector<PngChunk>;

// Edits the chunks of a file; their check values are computed afresh, so only the edit is damage.
void editChunks(PngBytes& png, void (*edit)(PngChunks& chunks))
{
    PngChunks chunks = splitChunks(png);
    // The edit is a plain function pointer, so the lambdas passed in cannot capture; what they
    // need has to be written inside them.
    edit(chunks);
    png = joinChunks(chunks);
}

// Returns end() when there is no such chunk. Callers that use the result without a check rely on
// the file having one, as the IHDR and IDAT of a freshly written file do.
PngChunks::iterator firstOf(PngChunks& chunks, const char* type)
{
    return std::find_if(chunks.begin(), chunks.end(),
                        [type](const PngChunk& chunk) { return chunk.type == type; });
}

// Damage a later frame can have, each alone: the frame fails with libpng's message and the
// host's memory as it was, or, where every pixel survives the damage, is delivered whole.
TEST_F(DecoderMessages, DamagedFramesFailWithAMessageAndLeaveTheBufferAlone)
{
    struct Case {
        const char* what;
        void (*spoil)(PngBytes& png);
        // True where a decoder may either deliver the frame or refuse it; both outcomes pass, as
        // long as the one taken is complete.
        bool pixelsSurvive;
    };
    // The signature is 89 50 4E 47 0D 0A 1A 0A. Clearing the high bit of 0x89 gives 0x09, index 2
    // is the letter N, and erasing index 4 removes the CR. The short IHDR keeps the 8 signature
    // bytes, 8 of length and name, and 6 of its 13 data bytes.
    const Case cases[] = {
        {"signature: first byte without its high bit", [](PngBytes& png) { png[0] = 0x09; }, false},
        {"signature: a letter changed", [](PngBytes& png) { png[2] = 'M'; }, false},
        {"signature: CR LF turned into LF", [](PngBytes& png) { png.erase(png.begin() + 4); },
         false},
        {"IHDR: check value wrong", [](PngBytes& png) { spoilChunkCrc(png, "IHDR"); }, false},
        {"IHDR: cut short", [](PngBytes& png) { png.resize(8 + 8 + 6); }, false},
        {"IHDR: colour type 1",
         [](PngBytes& png) {
             // Width and height take bytes 0 to 7 of the IHDR data, the bit depth byte 8 and the
             // colour type byte 9. PNG defines the colour types 0, 2, 3, 4 and 6, so 1 is invalid.
             editChunks(png, [](PngChunks& chunks) { firstOf(chunks, "IHDR")->data[9] = 1; });
         },
         false},
        {"IHDR: bit depth 3",
         [](PngBytes& png) {
             // Bit depths in PNG are 1, 2, 4, 8 and 16, so 3 is invalid for any colour type.
             editChunks(png, [](PngChunks& chunks) { firstOf(chunks, "IHDR")->data[8] = 3; });
         },
         false},
        {"no IDAT",
         [](PngBytes& png) {
             editChunks(png, [](PngChunks& chunks) {
                 const auto isData = [](const PngChunk& chunk) { return chunk.type == "IDAT"; };
                 chunks.erase(std::remove_if(chunks.begin(), chunks.end(), isData), chunks.end());
             });
         },
         false},
        {"IDAT: check value wrong", [](PngBytes& png) { spoilChunkCrc(png, "IDAT"); }, false},
        {"IDAT: the image data's own checksum wrong",
         [](PngBytes& png) {
             // The zlib stream ends with a checksum of the unpacked data, so flipping a bit of the
             // last byte leaves the compressed pixels as they were. The chunk's check value is
             // then computed over the altered byte and is right.
             editChunks(png, [](PngChunks& chunks) { firstOf(chunks, "IDAT")->data.back() ^= 1; });
         },
         true},
        {"a chunk name with a digit",
         [](PngBytes& png) {
             editChunks(png, [](PngChunks& chunks) {
                 // Chunk names consist of ASCII letters only, so the 3 makes this one invalid,
                 // although its length and check value are correct.
                 chunks.insert(firstOf(chunks, "IDAT"), PngChunk{"t3Xt", {'a', 0}});
             });
         },
         false},
        {"an unknown critical chunk",
         [](PngBytes& png) {
             editChunks(png, [](PngChunks& chunks) {
                 // An uppercase first letter marks a chunk as critical: a decoder that does not
                 // know it may not skip it, as it could an ancillary one.
                 chunks.insert(firstOf(chunks, "IDAT"), PngChunk{"QRIX", {1, 2, 3}});
             });
         },
         false},
    };
    const PngImage image = makeImage(12, 9, PNG_COLOR_TYPE_RGB, 8, 17);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prefix = "damaged" + std::to_string(++number) + "_";
        writePng(dir_.file(prefix + "1.png"), makeImage(12, 9, PNG_COLOR_TYPE_RGB));
        writePng(dir_.file(prefix + "2.png"), image);
        // Taken before the file is spoiled, because the damaged bytes are written back under the
        // same name.
        const std::vector<std::uint8_t> whole = expectedFrame(dir_.file(prefix + "2.png"));
        PngBytes png = readFileBytes(dir_.file(prefix + "2.png"));
        c.spoil(png);
        writeFileBytes(dir_.file(prefix + "2.png"), png);
        SequenceHandle* handle = open(dir_.file(prefix + "1.png"));
        ASSERT_NE(handle, nullptr);

        std::vector<std::uint8_t> frame;
        MessageCapture capture;
        const HRESULT read = readPacked(handle, 1, 12, 9, frame);
        const auto messages = capture.stop();
        if (read == S_OK && c.pixelsSurvive) {
            EXPECT_EQ(frame, whole);
            continue;
        }
        EXPECT_EQ(read, E_FAIL);
        EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 0xCD));
        ASSERT_FALSE(messages.empty());
        // The last message is the one that counts, since libpng may warn before it gives up.
        expectMessage(messages.back(), "Fatal Error", kErrorIcon);
        // The series goes on: the first frame is still delivered.
        EXPECT_EQ(readPacked(handle, 0, 12, 9, frame), S_OK);
    }
}

// Why a frame cannot be delivered, as the operation's insides say it where a host only sees
// E_FAIL: from a missing file to a frame that would take more memory than its budget.
TEST_F(DecoderMessages, FailuresCarryTheirReasons)
{
    writeSeries(dir_, "why", 2, {1, 2, 3, 4, 5}, makeImage(4, 4, PNG_COLOR_TYPE_RGB));
    writeSeries(dir_, "grey", 2, {1}, makeImage(4, 4, PNG_COLOR_TYPE_GRAY));
    writeSeries(dir_, "sig", 2, {1}, makeImage(4, 4, PNG_COLOR_TYPE_RGB));
    SequenceHandle* why = open(dir_.file("why01.png"));
    SequenceHandle* grey = open(dir_.file("grey01.png"));
    SequenceHandle* sig = open(dir_.file("sig01.png"));
    ASSERT_NE(why, nullptr);
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(sig, nullptr);
    std::filesystem::remove(dir_.file("why02.png"));
    std::filesystem::remove(dir_.file("why03.png"));
    std::filesystem::create_directory(dir_.file("why03.png"));
    // Done after open, like the removals above, so that the five indexes are still in the series
    // when deliverFrame is called.
    truncateFile(dir_.file("why04.png"), std::filesystem::file_size(dir_.file("why04.png")) / 2);
    // Rows of 50 MB in all, far past the budget of a 4x4 series, in a file of some kilobytes.
    writeFileBytes(dir_.file("why05.png"),
                   joinChunks({{"IHDR", headerData(4096, 4096, 8, PNG_COLOR_TYPE_RGB)},
                               {"IDAT", inflatingStream({}, 64u << 20, true)},
                               {"IEND", {}}}));
    // Eight bytes leave the signature and no header. The handle was opened on the whole file, so
    // the damage is met when the description is made.
    truncateFile(dir_.file("sig01.png"), 8);
    struct Case {
        const char* what;
        SequenceHandle* handle;
        std::uint32_t frameIndex;
        Reason reason;
    };
    // The frame past its budget is 4096 x 4096 x 3 = 50,331,648 bytes of pixels, but its file is
    // big enough to hold them when unpacked. That is why OverBudget is expected, not the Damaged
    // that an impossible claim gives.
    const Case cases[] = {{"a sound frame", why, 0, Reason::None},
                          {"frame deleted after open", why, 1, Reason::Missing},
                          {"frame replaced by a directory", why, 2, Reason::NotAFile},
                          {"frame cut short", why, 3, Reason::Damaged},
                          {"frame past its budget", why, 4, Reason::OverBudget},
                          {"greyscale first frame", grey, 0, Reason::Greyscale},
                          {"first frame of the signature alone", sig, 0, Reason::Damaged}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> frame(4 * 4 * 3);
        // Zeroing the request leaves the high word of the index at 0, so frameLow alone picks the
        // frame.
        FrameRequest request{};
        request.size = sizeof(FrameRequest);
        request.frameLow = c.frameIndex;
        request.buffer = frame.data();
        request.lineStep = 4 * 3;
        MessageCapture capture;
        AllocationLimit unlimited;
        EXPECT_EQ(deliverFrame(*c.handle, request, unlimited), c.reason);
        // Ends the capture without looking at the messages; only the reason is tested here, and
        // the captures elsewhere check what is shown.
        capture.stop();
    }
}

TEST_F(DecoderMessages, WarningIsShownAndDecodingGoesOn)
{
    PngImage image = makeImage(6, 6, PNG_COLOR_TYPE_RGB);
    image.configure = [](png_structp png, png_infop info) {
        png_text note{};
        note.compression = PNG_TEXT_COMPRESSION_NONE;
        // The struct has a plain char pointer for the key and the text, hence the casts.
        // png_set_text copies both, so the local note need not outlive the lambda.
        note.key = const_cast<char*>("Comment");
        note.text = const_cast<char*>("a note with a spoilt check value");
        png_set_text(png, info, &note, 1);
    };
    writePng(dir_.file("warn1.png"), image);
    // The chunk stays in place and readable, only its check value is wrong. Being ancillary, it
    // can be dropped without losing any of the picture.
    spoilChunkCrc(dir_.file("warn1.png"), "tEXt");
    SequenceHandle* handle = open(dir_.file("warn1.png"));
    ASSERT_NE(handle, nullptr);
    {
        MessageCapture capture;
        StreamInfo info{};
        // The note is among the chunks before the image data, so the warning already appears when
        // the first frame is described, and the description still succeeds.
        EXPECT_EQ(streamInfo(handle, info), S_OK);
        const auto messages = capture.stop();
        ASSERT_EQ(messages.size(), 1u);
        expectMessage(messages[0], "Warning", kInformationIcon);
        EXPECT_NE(messages[0].text.find("CRC"), std::string::npos) << messages[0].text;
    }
    MessageCapture capture;
    std::vector<std::uint8_t> frame;
    EXPECT_EQ(readPacked(handle, 0, 6, 6, frame), S_OK);
    const auto messages = capture.stop();
    // The frame's own warning, once: looking up the description does not speak.
    ASSERT_EQ(messages.size(), 1u);
    expectMessage(messages[0], "Warning", kInformationIcon);
    // The expected pixels come from a second file with the same image and no note, so the
    // comparison does not depend on how the reference decoder takes a wrong check value.
    writePng(dir_.file("clean.png"), makeImage(6, 6, PNG_COLOR_TYPE_RGB));
    EXPECT_EQ(frame, expectedFrame(dir_.file("clean.png")));
}

}  // namespace
