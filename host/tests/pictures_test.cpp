/*
 * Checks picture scaling, thumbnails, PNG and base64 encoding, text drawing, contact sheets and a
 * page that carries JSON. Frames are built in memory as flat BGR buffers, turned into pictures and
 * compared by sample within a small tolerance, or by counting dark pixels where the exact shape of
 * the ink doesn't matter. PNG output goes through a scratch file and a separate reference decoder,
 * so the encoder isn't judged by its own code. The sheet tests share a fixture that renders one
 * six-cell sheet, and they address its cells by index. The rest are tables of inputs and expected
 * results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "host/pictures/page.h"
#include "host/pictures/picture.h"
#include "host/pictures/sheet.h"
#include "host/pictures/text.h"
#include "reference_decoder.h"
#include "scratch_dir.h"

namespace {

constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};

// The samples are promoted to int before the subtraction, so a negative difference doesn't wrap.
// Testing both orders gives the absolute difference: 127 against 128 is 1 either way.
bool near(std::uint8_t a, std::uint8_t b, int within)
{
    return a - b <= within && b - a <= within;
}

bool near(Rgb a, Rgb b, int within = 2)
{
    return near(a.red, b.red, within) && near(a.green, b.green, within) &&
           near(a.blue, b.blue, within);
}

// Gives a colour as "red,green,blue" for failure messages. The text is also unique per colour,
// which lets the state test collect colours in an ordered set.
std::string shown(Rgb colour)
{
    return std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
           std::to_string(colour.blue);
}

// A frame as the plug-in delivers it: packed rows of blue, green, red.
std::vector<std::uint8_t> bgrFrame(std::uint32_t width, std::uint32_t height, Rgb colour)
{
    std::vector<std::uint8_t> bgr;
    // Widening width first makes the product a size_t, so a large frame's pixel count isn't cut to
    // 32 bits.
    for (std::size_t pixel = 0; pixel < std::size_t{width} * height; ++pixel)
        bgr.insert(bgr.end(), {colour.blue, colour.green, colour.red});
    return bgr;
}

// Pixels of the box that are dark (every sample below 100).
int darkPixels(const Picture& picture, const SheetBox& box)
{
    // The loops visit the whole box without clipping it, so a caller has to pass one that lies
    // inside the picture.
    int dark = 0;
    for (std::uint32_t y = box.top; y < box.top + box.height; ++y)
        for (std::uint32_t x = box.left; x < box.left + box.width; ++x) {
            const Rgb at = picture.at(x, y);
            if (at.red < 100 && at.green < 100 && at.blue < 100) ++dark;
        }
    return dark;
}

// Two white and two black pixels average 510 / 4 = 127.5, so the tolerance of 1 accepts rounding
// either way. Taking a single source pixel would give 0 or 255 and fail.
TEST(Scaling, CheckerToOnePixelIsItsAverage)
{
    Picture checker = Picture::filled(2, 2, {0, 0, 0});
    checker.set(0, 0, {255, 255, 255});
    checker.set(1, 1, {255, 255, 255});
    const Picture one = scaledPicture(checker, 1, 1);
    ASSERT_EQ(one.rgb.size(), 3u);
    EXPECT_TRUE(near(one.at(0, 0), {128, 128, 128}, 1)) << shown(one.at(0, 0));
}

TEST(Scaling, StripesAreAveragedNotPicked)
{
    // One red column in four: every output pixel of a 4:1 shrink holds a quarter of it.
    Picture stripes = Picture::filled(16, 4, {0, 0, 0});
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 16; x += 4) stripes.set(x, y, {200, 0, 0});
    // Each output pixel covers 4 by 4 source pixels with one red column among them: 200 / 4 = 50.
    // Picking a pixel would give 200 or 0.
    const Picture small = scaledPicture(stripes, 4, 1);
    for (std::uint32_t x = 0; x < 4; ++x) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(near(small.at(x, 0), {50, 0, 0}, 2)) << shown(small.at(x, 0));
    }
}

TEST(Scaling, OneColourStaysThatColourGrowingAndShrinking)
{
    const Rgb colour{10, 120, 230};
    const Picture picture = Picture::filled(7, 5, colour);
    // The sizes shrink both sides, grow both sides, and keep the width while the height falls to
    // one row. None divides 7 by 5 evenly on both sides, so weights that don't add up to one would
    // shift the flat colour.
    for (const auto& size : {std::pair<std::uint32_t, std::uint32_t>{3, 2}, {20, 13}, {7, 1}}) {
        const Picture scaled = scaledPicture(picture, size.first, size.second);
        ASSERT_EQ(scaled.width, size.first);
        ASSERT_EQ(scaled.height, size.second);
        for (std::uint32_t y = 0; y < scaled.height; ++y)
            for (std::uint32_t x = 0; x < scaled.width; ++x)
                ASSERT_TRUE(near(scaled.at(x, y), colour, 1)) << x << "," << y;
    }
}

// The name becomes part of the generated test's name, so googletest needs it unique in the table
// and made of letters and digits only.
struct FitCase {
    const char* name;
    std::uint32_t width, height, boxWidth, boxHeight, fittedWidth, fittedHeight;
};

// The scale is the smaller of the two side ratios and never enlarges. TallFrame is held by its
// height: 1080 * 90 / 1920 = 50.6, rounded to 51. OneLineFrame would get a height of 0.04, which
// is raised to 1, so a result always has a pixel.
constexpr FitCase kFitCases[] = {
    {"WideFrame", 1920, 1080, 160, 90, 160, 90}, {"PaddedFrame", 1280, 720, 160, 120, 160, 90},
    {"TallFrame", 1080, 1920, 160, 90, 51, 90},  {"SmallerThanTheBox", 64, 36, 160, 90, 64, 36},
    {"OneLineFrame", 4000, 1, 160, 90, 160, 1},  {"EmptySizeCountsAsOne", 0, 0, 160, 90, 1, 1},
};

class FitWithin : public testing::TestWithParam<FitCase> {};
INSTANTIATE_TEST_SUITE_P(Sizes, FitWithin, testing::ValuesIn(kFitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FitWithin, KeepsTheAspectInsideTheBox)
{
    const FitCase& c = GetParam();
    std::uint32_t width = 0, height = 0;
    fitWithin(c.width, c.height, c.boxWidth, c.boxHeight, width, height);
    EXPECT_EQ(width, c.fittedWidth);
    EXPECT_EQ(height, c.fittedHeight);
}

TEST(Thumbnails, BgrFramesComeOutAsTheColoursAHostShows)
{
    // Blue, green and red differ, so a swap of any two shows.
    const Rgb colour{200, 100, 30};
    const std::vector<std::uint8_t> bgr = bgrFrame(320, 180, colour);
    const Picture whole = pictureFromBgr(bgr.data(), 320, 180);
    EXPECT_EQ(whole.at(5, 7), colour);
    // 320x180 to 160x90 is an exact halving of a flat frame, so the centre pixel should keep the
    // colour, give or take rounding.
    const Picture thumbnail = thumbnailFromBgr(bgr.data(), 320, 180, 160, 90);
    ASSERT_EQ(thumbnail.width, 160u);
    ASSERT_EQ(thumbnail.height, 90u);
    EXPECT_TRUE(near(thumbnail.at(80, 45), colour, 1)) << shown(thumbnail.at(80, 45));
}

TEST(Thumbnails, PngDecodesToTheSamePixels)
{
    ScratchDir scratch;
    Picture picture = Picture::filled(9, 4, {1, 2, 3});
    // The odd pixel sits in the last column of the last row, so swapped sides, a flipped row order
    // or a lost final row would show in the comparison.
    picture.set(8, 3, {250, 128, 7});
    std::vector<std::uint8_t> png;
    std::string error;
    ASSERT_TRUE(encodePng(picture, png, error)) << error;
    const std::string path = scratch.file("thumbnail.png");
    writeFileBytes(path, png);
    ReferenceFrame decoded;
    ASSERT_TRUE(decodeReference(path, decoded, error)) << error;
    EXPECT_EQ(decoded.width, 9u);
    EXPECT_EQ(decoded.height, 4u);
    EXPECT_EQ(decoded.bitDepth, 8);
    // RGB, 8-bit, no alpha: what a host shows.
    EXPECT_EQ(decoded.colorType, 2);
    std::vector<std::uint8_t> expected;
    // The decoder hands back blue, green, red while Picture stores red, green, blue, so each
    // triple is reversed before the two are compared.
    for (std::size_t at = 0; at < picture.rgb.size(); at += 3)
        expected.insert(expected.end(),
                        {picture.rgb[at + 2], picture.rgb[at + 1], picture.rgb[at]});
    EXPECT_EQ(decoded.bgr, expected);
}

struct Base64Case {
    const char* bytes;
    const char* text;
};

// RFC 4648's own examples.
constexpr Base64Case kBase64Cases[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, SaysRfc4648sExamples)
{
    for (const Base64Case& c : kBase64Cases) {
        SCOPED_TRACE(c.bytes);
        const std::string bytes = c.bytes;
        EXPECT_EQ(base64Of(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), c.text);
    }
    // These bytes can't come from the table, whose C strings stop at a zero byte. The bits split
    // into 63, 63, 56 and 0, which gives "//4A" and so reaches the end of the alphabet, where the
    // URL-safe variant differs.
    EXPECT_EQ(base64Of({0xFF, 0xFE, 0x00}), "//4A");
    EXPECT_EQ(pngDataUri({0x89, 'P'}), "data:image/png;base64,iVA=");
}

TEST(Text, DrawsDarkPixelsWhereItIsWritten)
{
    Picture picture = Picture::filled(60, 20, kWhite);
    drawText(picture, 2, 2, "1234", 13, {0, 0, 0});
    EXPECT_GT(darkPixels(picture, {0, 0, 60, 20}), 20);
    // Four digits of size 13 starting at x = 2 have to end before column 45; ink further right
    // would mean the letters are spaced too widely.
    EXPECT_EQ(darkPixels(picture, {45, 0, 15, 20}), 0);
    EXPECT_LT(textWidth("1", 13), textWidth("10000", 13));
}

TEST(Text, StopsAtItsWidthAndAtThePicturesEdges)
{
    Picture picture = Picture::filled(40, 16, kWhite);
    // Letters beyond maxWidth are left out; ones off the picture are clipped.
    drawText(picture, 0, 0, "88888888", 13, {0, 0, 0}, 20);
    // This has to be checked before the draws below, because the one at x = 35 may put ink into
    // the same columns.
    EXPECT_EQ(darkPixels(picture, {21, 0, 19, 16}), 0);
    // These two start outside the left and top edges and run over the right and bottom ones.
    // Nothing is compared afterwards; the test only needs the calls to return without touching
    // memory outside the picture.
    drawText(picture, -5, -4, "88", 13, {0, 0, 0});
    drawText(picture, 35, 10, "88", 13, {0, 0, 0});
    // Bytes that are no UTF-8 are drawn as a replacement letter, not read past.
    drawText(picture, 0, 0, std::string("\xE2\x82", 2), 13, {0, 0, 0});
    // The two bytes begin a three-byte UTF-8 sequence and then stop. The measured width must not
    // be zero, in line with the replacement letter that is drawn.
    EXPECT_GT(textWidth(std::string("\xE2\x82", 2), 13), 0u);
}

struct SamplingCase {
    std::int64_t frames;
    std::int64_t step;
    std::uint32_t columns;
};

// Steps are 1, 2 or 5 times a power of ten, the smallest that keeps the cells few enough. 200
// frames fit at step 1, 201 need step 2 (101 cells), and 401 skip to 5, since step 2 would give
// 201. Columns follow the square root of the cell count, rounded up and held at 10: 401 at step 5
// is 81 cells, so 9 columns. No frames still gives one column.
constexpr SamplingCase kSamplingCases[] = {
    {0, 1, 1},        {1, 1, 1},         {10, 1, 4},         {100, 1, 10},
    {200, 1, 10},     {201, 2, 10},      {401, 5, 9},        {1000, 5, 10},
    {20000, 100, 10}, {100000, 500, 10}, {100001, 1000, 10}, {3000000, 20000, 10},
};

TEST(SheetSampling, SuitsShortAndLongSeries)
{
    for (const SamplingCase& c : kSamplingCases) {
        SCOPED_TRACE(c.frames);
        const SheetSampling sampling = sheetSamplingFor(c.frames);
        EXPECT_EQ(sampling.step, c.step);
        EXPECT_EQ(sampling.columns, c.columns);
        // Counting the numbers really sampled ties the step to the limit, so the two functions
        // have to agree on how a range is walked.
        const auto cells = sampledNumbers(1, c.frames, sampling.step).size();
        EXPECT_LE(static_cast<std::int64_t>(cells), kSheetCellsAtMost);
    }
}

TEST(SheetSampling, NumbersStartAtTheFirstAndStayInTheRange)
{
    EXPECT_EQ(sampledNumbers(5, 17, 5), (std::vector<std::int64_t>{5, 10, 15}));
    EXPECT_EQ(sampledNumbers(7, 7, 3), (std::vector<std::int64_t>{7}));
    // A last number below the first means an empty range, which is what a series of no frames
    // produces above.
    EXPECT_EQ(sampledNumbers(3, 2, 1), (std::vector<std::int64_t>{}));
    // Adding 5 to last - 1 would overflow a signed 64-bit number, so the walk has to notice the
    // end before it adds the step.
    const std::int64_t last = INT64_MAX;
    EXPECT_EQ(sampledNumbers(last - 1, last, 5), (std::vector<std::int64_t>{last - 1}));
}

TEST(StateLooks, EveryStateHasItsKeyAndALookOfItsOwn)
{
    // Sets drop duplicates, so a size equal to the number of keys proves that no two states share
    // a colour or a line. A new state has to be added to the keys by hand to be covered.
    std::set<std::string> colours;
    std::set<int> lines;
    const char* keys[] = {"sound", "missing",   "damaged", "unreadable", "outOfMemory",
                          "size",  "greyscale", "warning", "changed"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        FrameState state = FrameState::sound;
        ASSERT_TRUE(frameStateOfKey(key, state));
        EXPECT_STREQ(lookOf(state).key, key);
        colours.insert(shown(lookOf(state).colour));
        lines.insert(static_cast<int>(lookOf(state).line));
    }
    // Neither the colour nor the line alone is needed to tell two states apart.
    EXPECT_EQ(colours.size(), std::size(keys));
    EXPECT_EQ(lines.size(), std::size(keys));
    FrameState state = FrameState::sound;
    // Keys are matched with their case: "damaged" is known, "Damaged" is not.
    EXPECT_FALSE(frameStateOfKey("Damaged", state));
}

// Googletest builds the fixture anew for each test, so a test may change the sheet or picture
// without affecting the others.
class ContactSheet : public testing::Test {
protected:
    ContactSheet()
    {
        sheet_.columns = 3;
        sheet_.thumbnailWidth = 64;
        sheet_.thumbnailHeight = 36;
        sheet_.countsLine = "3 sound, 1 missing, 1 damaged, 1 other size";
        // Tests rely on these positions: index 1 is missing, 2 is damaged, 4 has another size and
        // 0 is sound. With three columns they fill two rows. The counts line above is plain text
        // and isn't derived from this list, so both need changing together.
        const FrameState states[] = {FrameState::sound, FrameState::missing, FrameState::damaged,
                                     FrameState::sound, FrameState::size,    FrameState::sound};
        std::int64_t number = 101;
        for (FrameState state : states) {
            SheetCell cell;
            cell.frameNumber = number++;
            cell.state = state;
            // A missing frame keeps its default thumbnail, which leaves the renderer nothing to
            // show but the cross.
            if (state != FrameState::missing) {
                const auto bgr = bgrFrame(128, 72, kFrameColour);
                cell.thumbnail = thumbnailFromBgr(bgr.data(), 128, 72, 64, 36);
            }
            sheet_.cells.push_back(cell);
        }
        picture_ = renderSheet(sheet_);
    }

    static constexpr Rgb kFrameColour{40, 160, 90};
    Sheet sheet_;
    Picture picture_;
};

TEST_F(ContactSheet, HoldsEveryCellWithItsThumbnail)
{
    // The last cell's label is the lowest and rightmost part of a full grid, so a picture that
    // reaches its far corner holds the other cells too.
    const SheetBox last = sheetLabelBox(sheet_, sheet_.cells.size() - 1);
    EXPECT_GE(picture_.width, last.left + last.width);
    EXPECT_GE(picture_.height, last.top + last.height);
    // Index 1 is left out because the missing frame has no thumbnail to compare.
    for (std::size_t index : {0u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(index);
        const SheetBox box = sheetThumbnailBox(sheet_, index);
        EXPECT_TRUE(
            near(picture_.at(box.left + box.width / 2, box.top + box.height / 2), kFrameColour, 2));
    }
}

TEST_F(ContactSheet, CrossesTheMissingFramesCell)
{
    const SheetBox box = sheetThumbnailBox(sheet_, 1);
    const Rgb cross = lookOf(FrameState::missing).colour;
    // Both diagonals are drawn; off them the cell is empty, with no picture.
    EXPECT_EQ(picture_.at(box.left + box.width / 2, box.top + box.height / 2 - 1), cross);
    // In a 64 by 36 box a diagonal moves about 1.8 columns per row, so one row down it is near
    // column 2, and its mirror image near 61, which is width - 3.
    EXPECT_EQ(picture_.at(box.left + 2, box.top + 1), cross);
    EXPECT_EQ(picture_.at(box.left + box.width - 3, box.top + 1), cross);
    // Three rows down, the diagonals are near columns 5 and 58, far from the middle column 32.
    const Rgb offTheCross = picture_.at(box.left + box.width / 2, box.top + 3);
    EXPECT_NE(offTheCross, cross);
    EXPECT_FALSE(near(offTheCross, kFrameColour, 10));
}

TEST_F(ContactSheet, OutlinesProblemFramesInTheirKindsColourAndLine)
{
    const auto ringPixel = [&](std::size_t index, std::uint32_t along) {
        const SheetBox box = sheetThumbnailBox(sheet_, index);
        // The middle of the ring above the thumbnail.
        return picture_.at(box.left + along, box.top - kOutlineRing / 2);
    };
    const Rgb damaged = lookOf(FrameState::damaged).colour;
    const Rgb size = lookOf(FrameState::size).colour;
    int damagedInk = 0, sizeInk = 0, gaps = 0;
    for (std::uint32_t along = 0; along < 64; ++along) {
        // Each comparison adds 1 or 0, so the sums count matching columns over the 64 pixels of
        // the thumbnail's width.
        damagedInk += ringPixel(2, along) == damaged;
        sizeInk += ringPixel(4, along) == size;
        gaps += ringPixel(4, along) == kWhite;
    }
    // Damaged: a solid line; another size: dashed, so with gaps.
    EXPECT_EQ(damagedInk, 64);
    // Loose limits leave the dash pattern free to change, as long as both ink and gaps are clearly
    // present.
    EXPECT_GT(sizeInk, 20);
    EXPECT_GT(gaps, 10);
    // A sound frame has no outline.
    for (std::uint32_t along = 0; along < 64; ++along) ASSERT_EQ(ringPixel(0, along), kWhite);
}

TEST_F(ContactSheet, WritesEachFramesNumberAndTheCounts)
{
    for (std::size_t index = 0; index < sheet_.cells.size(); ++index) {
        SCOPED_TRACE(index);
        // Thumbnail pixels can't raise this count, since kFrameColour's green of 160 isn't below
        // 100.
        EXPECT_GT(darkPixels(picture_, sheetLabelBox(sheet_, index)), 15);
    }
    // The number is drawn from the label's left; a longer label writes further.
    EXPECT_GT(darkPixels(picture_, {12, 12, 200, 16}), 50);
}

TEST_F(ContactSheet, EncodesAsOnePng)
{
    ScratchDir scratch;
    std::vector<std::uint8_t> png;
    std::string error;
    ASSERT_TRUE(encodePng(picture_, png, error)) << error;
    writeFileBytes(scratch.file("sheet.png"), png);
    ReferenceFrame decoded;
    ASSERT_TRUE(decodeReference(scratch.file("sheet.png"), decoded, error)) << error;
    EXPECT_EQ(decoded.width, picture_.width);
    EXPECT_EQ(decoded.height, picture_.height);
}

struct EscapeCase {
    const char* name;
    const char* json;
    const char* embedded;
};

constexpr EscapeCase kEscapeCases[] = {
    {"Plain", R"({"file":"a.png"})", R"({"file":"a.png"})"},
    {"ScriptEnd", R"({"file":"</script><script>x()</script>"})",
     R"({"file":"<\/script><script>x()<\/script>"})"},
    {"AnyEndTag", R"(["</", "</SCRIPT>"])", R"(["<\/", "<\/SCRIPT>"])"},
    {"CommentStart", R"(["<!--<script>"])", R"(["\u003c!--<script>"])"},
    {"TagsStayAsTheyAre", R"(["<img src=x onerror=y>"])", R"(["<img src=x onerror=y>"])"},
    {"LoneLessThan", R"(["<", "a<b", "<!-"])", R"(["<", "a<b", "<!-"])"},
};

class PageEmbedding : public testing::TestWithParam<EscapeCase> {};
INSTANTIATE_TEST_SUITE_P(Documents, PageEmbedding, testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PageEmbedding, EscapesWhatCouldEndTheScriptElement)
{
    EXPECT_EQ(jsonForScriptElement(GetParam().json), GetParam().embedded);
    // The page gets the raw JSON, so this also proves that pageWith does the escaping itself. The
    // escaped text has to follow the opening tag directly, with nothing in between.
    const std::string page = pageWith(GetParam().json);
    const std::string element = R"(<script type="application/json" id="check">)";
    const std::size_t at = page.find(element);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(page.compare(at + element.size(), std::string(GetParam().embedded).size(),
                           GetParam().embedded),
              0);
}

TEST(Page, NamesNothingOutsideItself)
{
    const std::string page = pageWith("{}");
    // The placeholder must be gone, replaced by the JSON.
    EXPECT_EQ(page.find("@CHECK_JSON@"), std::string::npos);
    // This is a plain text search, so even a comment or an XML namespace with such an address in
    // the page would fail it.
    for (const char* outside : {"http:", "https:", "@import", "url("}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(page.find(outside), std::string::npos);
    }
    // The policy refuses loads by default and allows images from data URIs, the form pngDataUri
    // produces.
    EXPECT_NE(page.find("default-src 'none'; img-src data:"), std::string::npos);
    EXPECT_EQ(page.find(".innerHTML"), std::string::npos);
}

}  // namespace
