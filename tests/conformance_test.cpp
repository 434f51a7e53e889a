// What a host receives, checked against the independent decoder: libpng's own test images, and
// images written here in every format at tiny and odd sizes, with every filter, compression
// level and division of the image data, and with every ancillary chunk in every place it may
// stand.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "message_capture.h"
#include "png_writer.h"
#include "reference_decoder.h"

namespace {

// Both tests over libpng's images skip with this text, so a build without those images reports
// skipped tests instead of passed ones.
constexpr char kNoLibpngImages[] = "this build was given no QORIX_LIBPNG_CONTRIB_DIR";

// A folder below the contrib folder of libpng's sources that the build was given; empty when it
// was given none.
std::filesystem::path libpngImages(const char* below)
{
    const std::string contrib = QORIX_LIBPNG_CONTRIB_DIR;
    // Without this return an empty contrib folder would give the relative path "pngsuite", which
    // is not empty: the tests would go on and fail at is_directory instead of skipping.
    if (contrib.empty()) return {};
    return std::filesystem::path(contrib) / below;
}

// Every test here ends in checkBytes. It stores one PNG file, lets the independent decoder say
// what it holds, then reads the same file through the plugin and compares. The tests differ just
// in where the bytes come from: checkDirectory reads them from a folder, encode has writePng make
// them.
class Conformance : public PluginTest {
protected:
    // Where a file comes from decides what it may do: libpng's images include some that the
    // independent decoder refuses and some that warn; every file written here is valid.
    enum class Origin { Libpng, WrittenHere };

    // Opens the file as the first frame, or, when its first frame would be refused (greyscale),
    // as the second frame after a colour frame of the same size, and checks what a host receives.
    void checkBytes(const std::vector<std::uint8_t>& png, Origin origin)
    {
        // Each check gets a prefix of its own, so its one or two files form a sequence apart from
        // those of other checks: the first check writes c1_1.png and, for greyscale, c1_2.png. The
        // underscore keeps the counter from running into the frame number.
        const std::string prefix = "c" + std::to_string(++number_) + "_";
        const std::string first = dir_.file(prefix + "1.png");
        writeFileBytes(first, png);
        ReferenceFrame reference;
        std::string error;
        // The reference is taken before anything is renamed, while this name still holds the image
        // under test.
        const bool decodable = decodeReference(first, reference, error);
        if (origin == Origin::WrittenHere) {
            // A failed ASSERT returns from checkBytes alone. The loops that call it go on, so one
            // bad image does not hide the results of those after it.
            ASSERT_TRUE(decodable) << error;
        }

        // The colour type means something only after a successful decode. A file the decoder
        // refuses is therefore opened as the first frame, whatever its header says.
        const bool grey = decodable && (reference.colorType == PNG_COLOR_TYPE_GRAY ||
                                        reference.colorType == PNG_COLOR_TYPE_GRAY_ALPHA);
        std::int64_t frameIndex = 0;
        if (grey) {
            // The rename has to come first, since writePng then reuses the old name for the colour
            // frame. The image under test becomes file 2, which is frame 1 counted from zero.
            std::filesystem::rename(first, dir_.file(prefix + "2.png"));
            writePng(first, makeImage(reference.width, reference.height, PNG_COLOR_TYPE_RGB));
            frameIndex = 1;
        }
        SequenceHandle* handle = open(first);
        ASSERT_NE(handle, nullptr);

        // Capturing spans streamInfo and readPacked; open has already returned by now.
        MessageCapture capture;
        StreamInfo info{};
        const HRESULT described = streamInfo(handle, info);
        std::vector<std::uint8_t> frame;
        // Without a reference there is no size to ask for, so a buffer of one pixel stands in and
        // the checks on size and pixels are left out.
        const std::uint32_t width = decodable ? reference.width : 1;
        const std::uint32_t height = decodable ? reference.height : 1;
        const HRESULT read = readPacked(handle, frameIndex, width, height, frame);
        const auto messages = capture.stop();
        if (!decodable) {
            // A file the independent decoder refuses: the call may fail, but then leaves the
            // buffer alone.
            if (read != S_OK) {
                // 0xCD is the byte the buffer is expected to hold before the read, so a failed
                // call that wrote even part of a row shows up here.
                EXPECT_EQ(frame, std::vector<std::uint8_t>(frame.size(), 0xCD));
            }
            return;
        }
        EXPECT_EQ(described, S_OK);
        // The size holds for greyscale too, although the stream then starts with the colour frame,
        // because that frame was made with the reference's width and height.
        EXPECT_EQ(info.width, reference.width);
        EXPECT_EQ(info.height, reference.height);
        // Every format must arrive as 24 bits a pixel, be it 1-bit grey or 16-bit RGBA; the
        // reference's bgr is compared in the same packed form.
        EXPECT_EQ(info.bitsPerPixel, 24u);
        ASSERT_EQ(read, S_OK);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both pixel buffers, as
        // EXPECT_EQ would.
        EXPECT_TRUE(frame == reference.bgr) << "delivered pixels differ from the reference";
        for (const auto& message : messages) {
            // For a file written here any message at all is a failure. For libpng's files warnings
            // pass, and only the caption "Fatal Error" counts against a file the reference could
            // decode.
            if (origin == Origin::WrittenHere) {
                ADD_FAILURE() << message.caption << ": " << message.text;
            } else {
                EXPECT_NE(message.caption, "Fatal Error") << message.text;
            }
        }
    }

    // Looks at the folder itself and not below it, so a caller names each subfolder. A missing
    // folder or one without .png files fails, as a loop over nothing would otherwise pass.
    void checkDirectory(const std::filesystem::path& directory)
    {
        ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.path().extension() == ".png") files.push_back(entry.path());
        ASSERT_FALSE(files.empty()) << directory;
        // The order of directory_iterator is unspecified; sorting gives each file the same number,
        // and so the same name in the test folder, on every run.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            SCOPED_TRACE(file.filename().string());
            checkBytes(readFileBytes(file), Origin::Libpng);
        }
    }

    // Passes the image through a file, since writePng takes a path. The one name is overwritten on
    // each call, which does no harm because the bytes are read back before returning.
    std::vector<std::uint8_t> encode(const PngImage& image)
    {
        const std::string path = dir_.file("encoded.png");
        writePng(path, image);
        return readFileBytes(path);
    }

    // Counts the checks of one test. GoogleTest builds a new fixture for each test, so it starts
    // again from 0.
    int number_ = 0;
};

// ---- libpng's images -------------------------------------------------------------------------

TEST_F(Conformance, PngSuite)
{
    const auto directory = libpngImages("pngsuite");
    if (directory.empty()) GTEST_SKIP() << kNoLibpngImages;
    checkDirectory(directory);
    // checkDirectory does not descend, so the interlaced images need a call of their own. It runs
    // even if the first call gave up on a failed ASSERT.
    checkDirectory(directory / "interlaced");
}

TEST_F(Conformance, LibpngTestImages)
{
    const auto directory = libpngImages("testpngs");
    if (directory.empty()) GTEST_SKIP() << kNoLibpngImages;
    checkDirectory(directory);
}

// ---- Images written here ---------------------------------------------------------------------

struct Format {
    const char* what;
    int colorType;
    int bitDepth;
};

constexpr int kGrey = PNG_COLOR_TYPE_GRAY;
constexpr int kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA;
constexpr int kRgb = PNG_COLOR_TYPE_RGB;
constexpr int kRgba = PNG_COLOR_TYPE_RGB_ALPHA;
constexpr int kPalette = PNG_COLOR_TYPE_PALETTE;

// These are the fifteen pairs of colour type and bit depth that PNG allows; the tests below loop
// over the table with and without interlacing.
constexpr Format kFormats[] = {
    {"grey 1", kGrey, 1},
    {"grey 2", kGrey, 2},
    {"grey 4", kGrey, 4},
    {"grey 8", kGrey, 8},
    {"grey 16", kGrey, 16},
    {"RGB 8", kRgb, 8},
    {"RGB 16", kRgb, 16},
    {"palette 1", kPalette, 1},
    {"palette 2", kPalette, 2},
    {"palette 4", kPalette, 4},
    {"palette 8", kPalette, 8},
    {"grey+alpha 8", kGreyAlpha, 8},
    {"grey+alpha 16", kGreyAlpha, 16},
    {"RGBA 8", kRgba, 8},
    {"RGBA 16", kRgba, 16},
};

std::string describe(const Format& format, bool interlaced)
{
    return std::string(format.what) + (interlaced ? ", interlaced" : "");
}

// Sizes where rows end inside a byte, where interlace passes are empty, and around 32.
constexpr std::uint32_t kTinyAndOddSizes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,
                                              32, 33, 34, 35, 36, 37, 38, 39, 40};

// Fifteen formats, two ways of interlacing and eighteen sizes make 540 images. At 9x9, grey 1
// needs two bytes a row and leaves seven bits of the second unused. At 1x1, interlaced, only the
// first of the seven passes holds a pixel; from 5x5 on every pass holds at least one.
TEST_F(Conformance, EveryFormatAtTinyAndOddSizes)
{
    for (const Format& format : kFormats) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(describe(format, interlaced));
            for (std::uint32_t size : kTinyAndOddSizes) {
                SCOPED_TRACE(std::to_string(size) + "x" + std::to_string(size));
                PngImage image = makeImage(size, size, format.colorType, format.bitDepth, size);
                image.interlaced = interlaced;
                checkBytes(encode(image), Origin::WrittenHere);
            }
        }
    }
}

// The image data anew in IDAT chunks of chunkBytes each, with an empty IDAT after the first.
std::vector<std::uint8_t> splitImageData(const std::vector<std::uint8_t>& png,
                                         std::size_t chunkBytes)
{
    // The IDAT chunks of a file carry one zlib stream, and the cuts between them mean nothing to a
    // decoder. So the data is first joined whole and then cut anew, without being compressed
    // again.
    const std::vector<PngChunk> chunks = splitChunks(png);
    std::vector<std::uint8_t> data;
    for (const PngChunk& chunk : chunks)
        if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
    std::vector<PngChunk> split;
    bool dataWritten = false;
    for (const PngChunk& chunk : chunks) {
        if (chunk.type != "IDAT") {
            split.push_back(chunk);
            continue;
        }
        // The new chunks all go where the first IDAT stood and the later ones are dropped, which
        // keeps the IDAT chunks in an unbroken run, as PNG demands.
        if (dataWritten) continue;
        dataWritten = true;
        // chunkBytes must not be 0, or offset would never advance; the caller checks that. The
        // last chunk takes what is left: 10 bytes cut by 4 become chunks of 4, 0, 4 and 2 bytes,
        // the empty one being added below.
        for (std::size_t offset = 0; offset < data.size(); offset += chunkBytes) {
            const auto begin = data.begin() + static_cast<std::ptrdiff_t>(offset);
            const std::size_t bytes = std::min(chunkBytes, data.size() - offset);
            split.push_back({"IDAT", {begin, begin + static_cast<std::ptrdiff_t>(bytes)}});
            if (offset == 0) split.push_back({"IDAT", {}});
        }
    }
    return joinChunks(split);
}

struct Encoding {
    const char* what;
    // Handed to writePng through the image, to set up libpng's writer. A null pointer leaves the
    // writer as it is, as in the row that only changes the chunks afterwards.
    void (*configure)(png_structp, png_infop);
    std::size_t imageDataChunkBytes;  // 0: the IDAT chunks as libpng writes them
};

// The filters are a template argument because configure is a plain function pointer and cannot
// carry a value; each instantiation is a function of its own. The argument is a mask, so with
// PNG_ALL_FILTERS libpng picks one of the five for each row.
template <int kFilters>
void useFilters(png_structp png, png_infop /*info*/)
{
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilters);
}

template <int kLevel>
void useCompressionLevel(png_structp png, png_infop /*info*/)
{
    png_set_compression_level(png, kLevel);
}

constexpr Encoding kEncodings[] = {
    {"filter None", useFilters<PNG_FILTER_NONE>, 0},
    {"filter Sub", useFilters<PNG_FILTER_SUB>, 0},
    {"filter Up", useFilters<PNG_FILTER_UP>, 0},
    {"filter Average", useFilters<PNG_FILTER_AVG>, 0},
    {"filter Paeth", useFilters<PNG_FILTER_PAETH>, 0},
    {"a filter chosen for each row", useFilters<PNG_ALL_FILTERS>, 0},
    {"zlib level 0, stored", useCompressionLevel<0>, 0},
    {"zlib level 9", useCompressionLevel<9>, 0},
    {"one byte an IDAT chunk, one of them empty", nullptr, 1},
};

TEST_F(Conformance, EveryFilterCompressionLevelAndDivisionOfTheImageData)
{
    for (const Format& format : kFormats) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(describe(format, interlaced));
            // Encodings that change nothing would test nothing: each must give a file of its own.
            std::vector<std::vector<std::uint8_t>> files;
            for (const Encoding& encoding : kEncodings) {
                SCOPED_TRACE(encoding.what);
                // 37 pixels leave a partly used last byte at every depth below 8: 37 bits fill 5
                // bytes with 3 bits over, 74 bits fill 10 with 6 over, and 148 bits fill 19 with 4
                // over.
                PngImage image = makeImage(37, 29, format.colorType, format.bitDepth, 11);
                image.interlaced = interlaced;
                image.configure = encoding.configure;
                std::vector<std::uint8_t> png = encode(image);
                if (encoding.imageDataChunkBytes != 0)
                    png = splitImageData(png, encoding.imageDataChunkBytes);
                // The files compared hold the same image in the same format, so equal bytes mean
                // that an encoding had no effect. This is an EXPECT, so the file is still checked.
                EXPECT_EQ(std::count(files.begin(), files.end(), png), 0) << "no change";
                files.push_back(png);
                checkBytes(png, Origin::WrittenHere);
            }
        }
    }
}

// ---- Ancillary chunks ------------------------------------------------------------------------

// Where a case's chunks are moved after libpng has written them where it puts them.
enum Place : unsigned {
    // One bit for each place, so that a case can name several in its places mask; moveChunks takes
    // one at a time.
    kBeforePalette = 1,   // right after IHDR
    kAfterPalette = 2,    // right after PLTE
    kAfterImageData = 4,  // right before IEND
};

constexpr Place kPlaces[] = {kBeforePalette, kAfterPalette, kAfterImageData};

const char* describe(Place place)
{
    switch (place) {
    case kBeforePalette: return "moved before PLTE";
    case kAfterPalette: return "moved after PLTE";
    case kAfterImageData: return "moved after IDAT";
    }
    // Reached only by a value that is not a single place, such as a mask of two.
    return "";
}

std::vector<std::uint8_t> moveChunks(const std::vector<std::uint8_t>& png,
                                     const std::vector<std::string>& types, Place place)
{
    // Both lists keep the order of the file, so moved chunks stay in order among themselves. A
    // type the file does not hold moves nothing.
    std::vector<PngChunk> kept;
    std::vector<PngChunk> moved;
    for (const PngChunk& chunk : splitChunks(png))
        (std::count(types.begin(), types.end(), chunk.type) != 0 ? moved : kept).push_back(chunk);
    const auto first = [&kept](const char* type) {
        return std::find_if(kept.begin(), kept.end(),
                            [type](const PngChunk& chunk) { return chunk.type == type; });
    };
    // IEND is the last chunk, so inserting before it puts the group after the image data; this is
    // the case of kAfterImageData. The iterator points into kept and is used for the one insert,
    // which may invalidate it.
    auto at = first("IEND");
    if (place == kBeforePalette) at = first("IHDR") + 1;
    // Without a palette, right after it is right before the image data.
    if (place == kAfterPalette)
        at = first("PLTE") != kept.end() ? first("PLTE") + 1 : first("IDAT");
    kept.insert(at, moved.begin(), moved.end());
    return joinChunks(kept);
}

// The chunk types of a case, from its list of four letters and a space each.
std::vector<std::string> typesOf(const std::string& list)
{
    std::vector<std::string> types;
    // The steps of five skip the spaces, and the last type needs none after it: in "PLTE hIST",
    // nine characters long, at takes the values 0 and 5, and 10 ends the loop.
    for (std::size_t at = 0; at + 4 <= list.size(); at += 5) types.push_back(list.substr(at, 4));
    return types;
}

// The image's text in every form: Latin-1 in tEXt, compressed in zTXt, UTF-8 with language tags
// in iTXt, plain and compressed.
void addTexts(png_structp png, png_infop info)
{
    // libpng copies the strings and measures them itself, so the casts from literals change
    // nothing and the lengths can stay zero. The keyword Title comes twice, which PNG permits.
    png_text texts[5] = {};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = const_cast<char*>("Title");
    // A hex escape takes in every hex digit that follows it. The space ends this one; a letter
    // from a to f right after it would become part of the number.
    texts[0].text = const_cast<char*>("Caf\xE9 at night, frame 12");
    texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[1].key = const_cast<char*>("Comment");
    texts[1].text = const_cast<char*>("");
    texts[2].compression = PNG_TEXT_COMPRESSION_zTXt;
    texts[2].key = const_cast<char*>("Description");
    texts[2].text = const_cast<char*>("A long description that compresses well. A long description "
                                      "that compresses well. A long description that compresses.");
    texts[3].compression = PNG_ITXT_COMPRESSION_NONE;
    texts[3].key = const_cast<char*>("Title");
    texts[3].lang = const_cast<char*>("fi");
    texts[3].lang_key = const_cast<char*>("Otsikko");
    texts[3].text = const_cast<char*>("Kahvila y\xC3\xB6ll\xC3\xA4");
    texts[4].compression = PNG_ITXT_COMPRESSION_zTXt;
    texts[4].key = const_cast<char*>("Author");
    texts[4].lang = const_cast<char*>("el");
    texts[4].lang_key = const_cast<char*>("\xCE\xA3\xCF\x85\xCE\xB3\xCE\xB3\xCF\x81"
                                          "\xCE\xB1\xCF\x86\xCE\xAD\xCE\xB1\xCF\x82");
    texts[4].text = const_cast<char*>("\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD"
                                      "\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5");
    png_set_text(png, info, texts, 5);
}

void addTime(png_structp png, png_infop info)
{
    png_time time{};
    time.year = 2000;
    time.month = 12;
    time.day = 31;
    time.hour = 23;
    time.minute = 59;
    time.second = 60;  // a leap second is a valid value
    png_set_tIME(png, info, &time);
}

void addGamma(png_structp png, png_infop info)
{
    // gAMA holds the value times 100000, so this is 0.45455, about 1/2.2, and the 100000 of
    // addLinearGamma is exactly 1.
    png_set_gAMA_fixed(png, info, 45455);
}
void addLinearGamma(png_structp png, png_infop info)
{
    png_set_gAMA_fixed(png, info, 100000);
}

void addChromaticities(png_structp png, png_infop info)
{
    // White point, red, green and blue, each as x and y times 100000: the white point is 0.3127,
    // 0.3290.
    png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
}

void addStandardRgb(png_structp png, png_infop info)
{
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
}

constexpr std::size_t kProfileBytes = 260;

// ICC profiles store their numbers with the highest byte first: 0x52474220 at offset 16 becomes 52
// 47 42 20 in bytes 16 to 19. The word must fit in whole; since the profile is a constant, a write
// past the end would not compile.
constexpr void putBigEndian(std::array<png_byte, kProfileBytes>& to, std::size_t offset,
                            std::uint32_t word)
{
    for (std::size_t i = 0; i < 4; ++i)
        to[offset + i] = static_cast<png_byte>(word >> (24 - 8 * i));
}

// A profile libpng accepts for colour images: the header (version 2.1, a display profile of RGB
// data, XYZ connection space, the D50 white the header must name), no tags, and bytes that do
// not compress: libpng takes an iCCP chunk of less than 92 bytes for a cut one.
constexpr std::array<png_byte, kProfileBytes> kRgbProfile = [] {
    std::array<png_byte, kProfileBytes> profile{};
    // The first field is the profile's own length. libpng compares it with the length it is given,
    // so both come from kProfileBytes.
    putBigEndian(profile, 0, kProfileBytes);
    putBigEndian(profile, 8, 0x02100000);
    putBigEndian(profile, 12, 0x6D6E7472);  // 'mntr'
    putBigEndian(profile, 16, 0x52474220);  // 'RGB '
    putBigEndian(profile, 20, 0x58595A20);  // 'XYZ '
    putBigEndian(profile, 36, 0x61637370);  // 'acsp'
    // The white point as X, Y and Z in fixed point with 16 fraction bits: 0xF6D6 / 65536 is
    // 0.9642, 0x00010000 is 1 and 0xD32D / 65536 is 0.8249.
    putBigEndian(profile, 68, 0x0000F6D6);
    putBigEndian(profile, 72, 0x00010000);
    putBigEndian(profile, 76, 0x0000D32D);
    std::uint32_t state = 1;
    // Bytes 128 to 131, the tag count, stay zero, so the noise starts at 132 and fills 128 bytes.
    // Unsigned arithmetic wraps, and the fixed start gives the same bytes in every build: the
    // first state is 0x41C67EA6, of which the top byte, 0x41, is kept.
    for (std::size_t i = 132; i < kProfileBytes; ++i) {
        state = state * 1103515245u + 12345u;
        profile[i] = static_cast<png_byte>(state >> 24);
    }
    return profile;
}();

void addProfile(png_structp png, png_infop info)
{
    png_set_iCCP(png, info, "display", PNG_COMPRESSION_TYPE_BASE, kRgbProfile.data(),
                 static_cast<png_uint_32>(kRgbProfile.size()));
}

void addPixelSize(png_structp png, png_infop info)
{
    // Pixels that are not square: 3780 and 2835 a metre are about 96 and 72 an inch.
    png_set_pHYs(png, info, 3780, 2835, PNG_RESOLUTION_METER);
}

// Each count must lie between 1 and the sample depth. For palette images that is the 8 bits of the
// palette's entries, so these values also fit the 4-bit image of addEverythingThatGoesTogether.
void addColourSignificantBits(png_structp png, png_infop info)
{
    png_color_8 bits{};
    bits.red = 5;
    bits.green = 6;
    bits.blue = 5;
    png_set_sBIT(png, info, &bits);
}

void addGreyAlphaSignificantBits(png_structp png, png_infop info)
{
    png_color_8 bits{};
    // Both counts exceed 8, so this needs an image with 16-bit samples.
    bits.gray = 13;
    bits.alpha = 9;
    png_set_sBIT(png, info, &bits);
}

void addPaletteBackground(png_structp png, png_infop info)
{
    png_color_16 background{};
    // The palette needs at least four entries for this index, so 1-bit images cannot use it.
    background.index = 3;
    png_set_bKGD(png, info, &background);
}

void addGreyBackground(png_structp png, png_infop info)
{
    png_color_16 background{};
    background.gray = 0xA5;
    png_set_bKGD(png, info, &background);
}

void addColourBackground(png_structp png, png_infop info)
{
    png_color_16 background{};
    // The values go beyond 8 bits and so belong to a 16-bit image; at depth 8 libpng would refuse
    // the chunk.
    background.red = 0xFFFF;
    background.green = 0x1234;
    background.blue = 0;
    png_set_bKGD(png, info, &background);
}

void addHistogram(png_structp png, png_infop info)
{
    // libpng reads one count for each palette entry, so the palette must already be set and hold
    // no more than 16 entries. The counts run from 1 to 15001.
    png_uint_16 frequencies[16] = {};
    for (png_uint_16 i = 0; i < 16; ++i) frequencies[i] = static_cast<png_uint_16>(i * 1000 + 1);
    png_set_hIST(png, info, frequencies);
}

void addSuggestedPalettes(png_structp png, png_infop info)
{
    // Each entry is red, green, blue, alpha and frequency. At depth 8 the four samples must stay
    // within 255, as they take one byte each in the file; at depth 16 they take two.
    png_sPLT_entry coarse[3] = {{255, 0, 0, 255, 10}, {0, 255, 0, 128, 20}, {0, 0, 255, 0, 0}};
    png_sPLT_entry fine[2] = {{0xFFFF, 0x8000, 0, 0xFFFF, 5}, {0x1234, 0x5678, 0x9ABC, 0, 7}};
    png_sPLT_t palettes[2] = {};
    palettes[0].name = const_cast<char*>("coarse");
    palettes[0].depth = 8;
    palettes[0].entries = coarse;
    palettes[0].nentries = 3;
    palettes[1].name = const_cast<char*>("fine");
    palettes[1].depth = 16;
    palettes[1].entries = fine;
    palettes[1].nentries = 2;
    png_set_sPLT(png, info, palettes, 2);
}

void addOffset(png_structp png, png_infop info)
{
    png_set_oFFs(png, info, 120, -40, PNG_OFFSET_MICROMETER);
}

void addCalibration(png_structp png, png_infop info)
{
    // A linear equation takes two parameters, written as text, one of them with an exponent. Here
    // sample 0 stands for -10 and sample 255 for -10 + 0.25 = -9.75.
    char* parameters[2] = {const_cast<char*>("-10"), const_cast<char*>("2.5e-1")};
    png_set_pCAL(png, info, "temperature", 0, 255, PNG_EQUATION_LINEAR, 2, "K", parameters);
}

void addScale(png_structp png, png_infop info)
{
    // The _s form takes the numbers as text and writes them as given, so the file holds both a
    // plain decimal and one with an exponent. libpng accepts positive values only.
    png_set_sCAL_s(png, info, PNG_SCALE_METER, "0.0125", "2E-2");
}

// The header's last four bytes give 8 as the offset of the directory, which follows at once: two
// bytes for no entries and four for no further directory, so 8 + 2 + 4 = 14 bytes.
void addExif(png_structp png, png_infop info)
{
    // A big-endian TIFF header and an empty first directory.
    png_byte exif[14] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    png_set_eXIf_1(png, info, sizeof(exif), exif);
}

// A private chunk no decoder knows, ancillary and safe to copy, so decoders pass over it.
void addPrivateChunk(png_structp png, png_infop info)
{
    png_byte data[6] = {'q', 'o', 'r', 'i', 0, 0xFF};
    png_unknown_chunk chunk{};
    std::memcpy(chunk.name, "prIv", 5);
    chunk.data = data;
    chunk.size = sizeof(data);
    // Has libpng write the chunk early, before PLTE; moveChunks then takes it to the other places.
    chunk.location = PNG_HAVE_IHDR;
    png_set_unknown_chunks(png, info, &chunk, 1);
}

void addEverythingThatGoesTogether(png_structp png, png_infop info)
{
    // Needs a palette image with 4 to 16 entries, because of the background's index and the
    // histogram. The sRGB and iCCP chunks are left out, as gamma and chromaticities already
    // describe the colours.
    addPrivateChunk(png, info);
    addTexts(png, info);
    addTime(png, info);
    addGamma(png, info);
    addChromaticities(png, info);
    addColourSignificantBits(png, info);
    addPaletteBackground(png, info);
    addHistogram(png, info);
    addSuggestedPalettes(png, info);
    addPixelSize(png, info);
    addOffset(png, info);
    addCalibration(png, info);
    addScale(png, info);
    addExif(png, info);
}

// Transparency as tRNS holds it: alpha for some or all palette entries, or the one colour (the
// top left pixel of makeImage's pattern with seed 0) that is transparent.
constexpr std::array<png_byte, 256> kPaletteAlpha = [] {
    std::array<png_byte, 256> alpha{};
    // The cast keeps the value modulo 256: entry 0 gets 255, entry 1 gets 218, and entry 7 gets
    // 255 - 259 = -4, which becomes 252. As 37 is odd, the 256 entries take each alpha value once.
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<png_byte>(255 - i * 37);
    return alpha;
}();

// Alpha for the first kEntries palette entries.
template <int kEntries>
void addPaletteAlpha(png_structp png, png_infop info)
{
    // kEntries may not exceed the palette's size. Entries past it count as opaque, which the cases
    // with 2 of 4 and 100 of 256 entries rely on.
    png_set_tRNS(png, info, kPaletteAlpha.data(), kEntries, nullptr);
}

void addTransparentGrey4(png_structp png, png_infop info)
{
    // Grey 0. The colour has to be one the image really holds, as the chunk would otherwise make
    // no pixel transparent.
    png_color_16 colour{};
    png_set_tRNS(png, info, nullptr, 0, &colour);
}

void addTransparentGrey16(png_structp png, png_infop info)
{
    png_color_16 colour{};
    // All 16 bits count in the comparison: a decoder that first cut samples to 8 bits would also
    // take 0x0001 for this grey.
    colour.gray = 0x005A;
    png_set_tRNS(png, info, nullptr, 0, &colour);
}

void addTransparentRgb8(png_structp png, png_infop info)
{
    png_color_16 colour{};
    colour.green = 71;
    colour.blue = 142;
    png_set_tRNS(png, info, nullptr, 0, &colour);
}

void addTransparentRgb16(png_structp png, png_infop info)
{
    png_color_16 colour{};
    // The high bytes, 0, 0x47 = 71 and 0x8E = 142, are the colour of addTransparentRgb8; the low
    // bytes tell it from its neighbours at 16 bits.
    colour.red = 0x005A;
    colour.green = 0x471D;
    colour.blue = 0x8ED4;
    png_set_tRNS(png, info, nullptr, 0, &colour);
}

// One image with the chunks that configure adds. The test writes it once, makes sure that the
// chunks are there, and checks it as written and again for each place in the mask.
struct AncillaryCase {
    const char* what;
    int colorType;
    int bitDepth;
    bool suggestedPalette;  // a PLTE in a colour image without palette
    const char* chunks;     // the chunks configure adds, which must be in the file
    unsigned places;        // where else they may stand, besides where libpng puts them
    void (*configure)(png_structp, png_infop);
};

// The masks are 7 and 3. Chunks whose order is bound to PLTE, such as gAMA before it or hIST and
// tRNS after it, have 0 in the table and stay where libpng puts them.
constexpr unsigned kAnywhere = kBeforePalette | kAfterPalette | kAfterImageData;
constexpr unsigned kBeforeImageData = kBeforePalette | kAfterPalette;

// The row with everything lists for moving just the five types that may stand anywhere; its other
// chunks stay in place. A histogram needs a palette to count, so its RGBA row asks for a suggested
// PLTE and lists it too.
constexpr AncillaryCase kAncillaryCases[] = {
    {"text", kPalette, 8, false, "tEXt zTXt iTXt", kAnywhere, addTexts},
    {"time", kPalette, 4, false, "tIME", kAnywhere, addTime},
    {"a private chunk", kPalette, 2, false, "prIv", kAnywhere, addPrivateChunk},
    {"a private chunk, greyscale", kGrey, 2, false, "prIv", kAnywhere, addPrivateChunk},
    {"gamma", kPalette, 8, false, "gAMA", 0, addGamma},
    {"linear gamma", kGrey, 16, false, "gAMA", 0, addLinearGamma},
    {"chromaticities", kRgb, 8, true, "cHRM", 0, addChromaticities},
    {"sRGB", kRgba, 8, false, "sRGB", 0, addStandardRgb},
    {"an ICC profile", kRgb, 16, false, "iCCP", 0, addProfile},
    {"significant bits, RGB", kRgb, 8, false, "sBIT", 0, addColourSignificantBits},
    {"significant bits, grey+alpha", kGreyAlpha, 16, false, "sBIT", 0, addGreyAlphaSignificantBits},
    {"background, palette", kPalette, 8, false, "bKGD", 0, addPaletteBackground},
    {"background, grey+alpha", kGreyAlpha, 8, false, "bKGD", 0, addGreyBackground},
    {"background, RGBA 16", kRgba, 16, false, "bKGD", 0, addColourBackground},
    {"histogram", kPalette, 4, false, "hIST", 0, addHistogram},
    {"a histogram of a suggested palette", kRgba, 8, true, "PLTE hIST", 0, addHistogram},
    {"a suggested palette, RGB 16", kRgb, 16, true, "PLTE", 0, nullptr},
    {"suggested palettes of depth 8 and 16", kRgb, 8, true, "sPLT", kBeforeImageData,
     addSuggestedPalettes},
    {"pixel size", kPalette, 2, false, "pHYs", kBeforeImageData, addPixelSize},
    {"offset", kPalette, 1, false, "oFFs", kBeforeImageData, addOffset},
    {"calibration", kPalette, 8, false, "pCAL", kBeforeImageData, addCalibration},
    {"scale", kPalette, 4, false, "sCAL", kBeforeImageData, addScale},
    {"Exif", kRgb, 8, true, "eXIf", kBeforeImageData, addExif},
    {"everything that goes together", kPalette, 4, false, "prIv tEXt zTXt iTXt tIME", kAnywhere,
     addEverythingThatGoesTogether},
    {"alpha for all of 16 entries", kPalette, 4, false, "tRNS", 0, addPaletteAlpha<16>},
    {"alpha for all of 256 entries", kPalette, 8, false, "tRNS", 0, addPaletteAlpha<256>},
    {"alpha for 2 of 4 entries", kPalette, 2, false, "tRNS", 0, addPaletteAlpha<2>},
    {"alpha for 100 of 256 entries", kPalette, 8, false, "tRNS", 0, addPaletteAlpha<100>},
    {"a transparent grey 4", kGrey, 4, false, "tRNS", 0, addTransparentGrey4},
    {"a transparent grey 16", kGrey, 16, false, "tRNS", 0, addTransparentGrey16},
    {"a transparent RGB 8", kRgb, 8, false, "tRNS", 0, addTransparentRgb8},
    {"a transparent RGB 16", kRgb, 16, false, "tRNS", 0, addTransparentRgb16},
};

TEST_F(Conformance, AncillaryChunksWhereverTheyMayStand)
{
    for (const AncillaryCase& c : kAncillaryCases) {
        SCOPED_TRACE(c.what);
        // No seed is given here, and the transparent colours above match the top left pixel only
        // for seed 0.
        PngImage image = makeImage(23, 13, c.colorType, c.bitDepth);
        // The small image serves only to get a palette for a 4-bit image; its pixels are not used.
        if (c.suggestedPalette) image.palette = makeImage(1, 1, kPalette, 4, 9).palette;
        image.configure = c.configure;
        const std::vector<std::uint8_t> png = encode(image);
        const std::vector<std::string> types = typesOf(c.chunks);
        std::vector<PngChunk> chunks = splitChunks(png);
        for (const std::string& type : types) {
            // libpng may drop a chunk it finds invalid with no more than a warning, and the case
            // would then check a plain image and pass.
            EXPECT_TRUE(std::any_of(chunks.begin(), chunks.end(),
                                    [&type](const PngChunk& chunk) { return chunk.type == type; }))
                << "libpng wrote no " << type;
        }
        {
            // The block ends this trace before the loop, so that failures there name their own
            // place alone.
            SCOPED_TRACE("where libpng puts them");
            checkBytes(png, Origin::WrittenHere);
        }
        for (Place place : kPlaces) {
            if ((c.places & place) == 0) continue;
            SCOPED_TRACE(describe(place));
            const std::vector<std::uint8_t> moved = moveChunks(png, types, place);
            // Often libpng's own place already.
            if (moved != png) checkBytes(moved, Origin::WrittenHere);
        }
    }
}

}  // namespace
