// The plug-in's own row loops against their references, and frames read the plug-in's way
// against frames read through libpng's transforms, byte for byte: on rows of every layout and
// length, on libpng's own test images and on images written here in every format.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <png.h>

#include "decode/frame_decoder.h"
#include "decode/row_kernels.h"
#include "png_writer.h"
#include "scratch_dir.h"
#include "sequence/sequence.h"

namespace {

// The row loops, fast against reference.

struct LayoutCase {
    const char* name;
    RowLayout layout;
};

constexpr LayoutCase kLayouts[] = {
    {"Bgr8", RowLayout::Bgr8},   {"Rgb8", RowLayout::Rgb8},     {"Rgba8", RowLayout::Rgba8},
    {"Rgb16", RowLayout::Rgb16}, {"Rgba16", RowLayout::Rgba16},
};

class RowKernels : public testing::TestWithParam<LayoutCase> {};

// Every length up to a few blocks of sixteen pixels, and rows of common widths, from sources
// that start anywhere within a word; the bytes past the row stay as they were.
TEST_P(RowKernels, FastLoopGivesTheReferenceBytes)
{
    const RowLayout layout = GetParam().layout;
    const std::size_t sourcePixelBytes = bytesPerPixel(layout);
    std::mt19937 random(20240);
    std::vector<std::size_t> lengths;
    for (std::size_t pixels = 0; pixels <= 70; ++pixels) lengths.push_back(pixels);
    for (std::size_t pixels : {255u, 256u, 257u, 1920u, 3840u}) lengths.push_back(pixels);
    for (std::size_t pixels : lengths) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(std::to_string(pixels) + " pixels from offset " + std::to_string(offset));
            std::vector<unsigned char> source(offset + pixels * sourcePixelBytes);
            for (unsigned char& byte : source) byte = static_cast<unsigned char>(random());
            const std::size_t guard = 16;
            std::vector<unsigned char> expected(pixels * 3 + guard, 0x5A);
            std::vector<unsigned char> delivered(offset + pixels * 3 + guard, 0x5A);
            referenceRowKernel(layout)(source.data() + offset, expected.data(), pixels);
            fastRowKernel(layout)(source.data() + offset, delivered.data() + offset, pixels);
            const std::vector<unsigned char> fast(delivered.begin() + offset, delivered.end());
            EXPECT_EQ(fast, expected);
        }
    }
}

// The reference itself: one pixel of each layout, written out by hand.
TEST_P(RowKernels, ReferenceDeliversBlueGreenRedHighBytes)
{
    const RowLayout layout = GetParam().layout;
    const std::vector<unsigned char> pixel = [layout]() -> std::vector<unsigned char> {
        switch (layout) {
        case RowLayout::Bgr8: return {0x03, 0x02, 0x01};
        case RowLayout::Rgb8: return {0x01, 0x02, 0x03};
        case RowLayout::Rgba8: return {0x01, 0x02, 0x03, 0xF4};
        case RowLayout::Rgb16: return {0x01, 0xF1, 0x02, 0xF2, 0x03, 0xF3};
        case RowLayout::Rgba16: return {0x01, 0xF1, 0x02, 0xF2, 0x03, 0xF3, 0xF4, 0xF4};
        }
        return {};
    }();
    ASSERT_EQ(pixel.size(), bytesPerPixel(layout));
    std::vector<unsigned char> delivered(3);
    referenceRowKernel(layout)(pixel.data(), delivered.data(), 1);
    EXPECT_EQ(delivered, (std::vector<unsigned char>{0x03, 0x02, 0x01}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, RowKernels, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

// Palette lookups of every length up to a few words, and of common widths, with every index
// and an entry table of arbitrary bytes in its unused fourth bytes too; nothing past the row is
// written.
TEST(PaletteKernel, FastLoopGivesTheReferenceBytes)
{
    std::mt19937 random(4711);
    PaletteTable palette{};
    for (auto& entry : palette.bgrx)
        for (unsigned char& byte : entry) byte = static_cast<unsigned char>(random());
    std::vector<std::size_t> lengths;
    for (std::size_t pixels = 0; pixels <= 40; ++pixels) lengths.push_back(pixels);
    for (std::size_t pixels : {256u, 1920u, 3841u}) lengths.push_back(pixels);
    for (std::size_t pixels : lengths) {
        SCOPED_TRACE(std::to_string(pixels) + " pixels");
        std::vector<unsigned char> indices(pixels);
        for (std::size_t i = 0; i < pixels; ++i)
            indices[i] = static_cast<unsigned char>(i < 256 ? i : random());
        std::vector<unsigned char> expected(pixels * 3 + 8, 0x5A);
        std::vector<unsigned char> delivered(pixels * 3 + 8, 0x5A);
        referencePaletteKernel()(indices.data(), expected.data(), pixels, palette);
        fastPaletteKernel()(indices.data(), delivered.data(), pixels, palette);
        EXPECT_EQ(delivered, expected);
        for (std::size_t i = 0; i < pixels && i < 256; ++i) {
            EXPECT_EQ(expected[i * 3], palette.bgrx[i][0]);
            EXPECT_EQ(expected[i * 3 + 2], palette.bgrx[i][2]);
        }
    }
}

// Whole frames, each way.

// What one way of reading a frame gave: why it stopped, and the frame as the host receives it.
struct ReadFrame {
    Reason reason = Reason::None;
    std::vector<unsigned char> bgr;
};

ReadFrame readFrame(const std::string& path, RowPath rowPath)
{
    ReadFrame result;
    AllocationLimit limit;
    SequenceHandle* handle = nullptr;
    result.reason = openSeries(path.c_str(), handle, limit);
    if (result.reason != Reason::None) return result;
    {
        FrameDecoder decoder;
        result.reason = decoder.setUp(*handle, handle->firstNumber, Diagnostics::Quiet,
                                      std::size_t{256} << 20, limit);
        if (result.reason == Reason::None) result.reason = decoder.readImage(rowPath);
        if (result.reason == Reason::None) {
            const std::uint32_t width = png_get_image_width(decoder.png(), decoder.info());
            const std::uint32_t height = png_get_image_height(decoder.png(), decoder.info());
            result.bgr.resize(std::size_t{width} * height * 3);
            for (std::uint32_t row = 0; row < height; ++row)
                decoder.deliverRow(row, result.bgr.data() + std::size_t{row} * width * 3, width);
        }
    }
    closeFile(handle);
    return result;
}

// Reads the file each way and expects one outcome of all three.
void expectEveryWayAlike(const std::string& path)
{
    const ReadFrame transformed = readFrame(path, RowPath::Transformed);
    for (RowPath rowPath : {RowPath::Converted, RowPath::ConvertedByReference}) {
        SCOPED_TRACE(rowPath == RowPath::Converted ? "fast loops" : "reference loops");
        const ReadFrame converted = readFrame(path, rowPath);
        EXPECT_EQ(converted.reason, transformed.reason);
        EXPECT_TRUE(converted.bgr == transformed.bgr) << "delivered pixels differ";
    }
}

struct ImageFolder {
    const char* name;
    const char* below;  // below the contrib folder of libpng's sources
};

constexpr ImageFolder kImageFolders[] = {
    {"PngSuite", "pngsuite"},
    {"PngSuiteInterlaced", "pngsuite/interlaced"},
    {"TestImages", "testpngs"},
    {"Crashers", "testpngs/crashers"},
};

class LibpngImagesEachWay : public testing::TestWithParam<ImageFolder> {
protected:
    ScratchDir dir_;
};

// Each file as the first frame of a series of its own, so that every one is read, whatever its
// colour type.
TEST_P(LibpngImagesEachWay, GiveTheSameFrame)
{
    const std::string contrib = QORIX_LIBPNG_CONTRIB_DIR;
    if (contrib.empty()) GTEST_SKIP() << "this build was given no QORIX_LIBPNG_CONTRIB_DIR";
    const std::filesystem::path folder = std::filesystem::path(contrib) / GetParam().below;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".png") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string copy = dir_.file("frame" + std::to_string(++files) + "_1.png");
        std::filesystem::copy_file(entry.path(), copy);
        expectEveryWayAlike(copy);
    }
    EXPECT_GT(files, 0u);
}

INSTANTIATE_TEST_SUITE_P(Folders, LibpngImagesEachWay, testing::ValuesIn(kImageFolders),
                         [](const testing::TestParamInfo<ImageFolder>& info) {
                             return std::string(info.param.name);
                         });

struct WrittenFormat {
    const char* name;
    int colorType;
    int bitDepth;
};

constexpr WrittenFormat kWrittenFormats[] = {
    {"Grey1", PNG_COLOR_TYPE_GRAY, 1},
    {"Grey4", PNG_COLOR_TYPE_GRAY, 4},
    {"Grey8", PNG_COLOR_TYPE_GRAY, 8},
    {"Grey16", PNG_COLOR_TYPE_GRAY, 16},
    {"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"Rgb8", PNG_COLOR_TYPE_RGB, 8},
    {"Rgb16", PNG_COLOR_TYPE_RGB, 16},
    {"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    {"Palette1", PNG_COLOR_TYPE_PALETTE, 1},
    {"Palette2", PNG_COLOR_TYPE_PALETTE, 2},
    {"Palette4", PNG_COLOR_TYPE_PALETTE, 4},
    {"Palette8", PNG_COLOR_TYPE_PALETTE, 8},
};

class WrittenImagesEachWay : public testing::TestWithParam<WrittenFormat> {
protected:
    ScratchDir dir_;
};

// Every width up to a few blocks of sixteen pixels and a full-HD row, so that every tail of
// the fast loops is met.
TEST_P(WrittenImagesEachWay, GiveTheSameFrame)
{
    const WrittenFormat& format = GetParam();
    std::vector<std::uint32_t> widths;
    for (std::uint32_t width = 1; width <= 40; ++width) widths.push_back(width);
    widths.push_back(1920);
    for (std::uint32_t width : widths) {
        SCOPED_TRACE(std::to_string(width) + " pixels wide");
        const std::string path = dir_.file("w" + std::to_string(width) + "_1.png");
        writePng(path, makeImage(width, 5, format.colorType, format.bitDepth, width));
        expectEveryWayAlike(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WrittenImagesEachWay, testing::ValuesIn(kWrittenFormats),
                         [](const testing::TestParamInfo<WrittenFormat>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
