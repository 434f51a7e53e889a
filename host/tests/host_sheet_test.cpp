// qorix-host sheet run as a user would, on series the sample maker writes: the PNG it makes is
// read back by the independent decoder and its cells are held to the series.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "host/pictures/sheet.h"
#include "reference_decoder.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The series: shot0001.png to shot0012.png of 320x180, whose sheet's thumbnails are 160x90.
constexpr int kFrames = 12;
constexpr std::uint32_t kThumbnailWidth = 160;
constexpr std::uint32_t kThumbnailHeight = 90;
// Goes to the host as --columns and into the layout the test rebuilds, so the two agree. Twelve
// cells fill rows of 5, 5 and 2.
constexpr std::uint32_t kColumns = 5;

// What becomes of a file of the series before the sheet is made.
enum class Change { Removed, CutShort, OtherSize };

// number is the one in the file's name, counted from 1, while the host's messages count frames
// from 0: number 4 is shot0004.png and is reported as frame 3.
struct FileChange {
    int number;
    Change change;
};

// An exitCode of 0 also demands an empty standard error. The lines of said leave out the
// "qorix-host: " prefix and are looked for as parts of the output, so other lines beside them do
// not fail a case.
struct SheetCase {
    const char* name;
    std::vector<FileChange> changes;
    const char* every;  // --every, or nullptr for the default
    int exitCode;
    std::vector<FrameState> cells;  // the state of each cell, in order
    std::vector<std::string> said;  // on standard error
};

using S = FrameState;

const SheetCase kSheetCases[] = {
    {"Sound", {}, nullptr, 0, std::vector<FrameState>(kFrames, S::sound), {}},
    {"GapAndDamagedFrame",
     {{4, Change::Removed}, {5, Change::Removed}, {9, Change::CutShort}},
     nullptr,
     3,
     {S::sound, S::sound, S::sound, S::missing, S::missing, S::sound, S::sound, S::sound,
      S::damaged, S::sound, S::sound, S::sound},
     {"frames 3-4 (shot0004.png to shot0005.png) cannot be read: the files are missing",
      "frame 8 (shot0009.png) cannot be read: it is cut short"}},
    {"OtherSize",
     {{6, Change::OtherSize}},
     nullptr,
     3,
     {S::sound, S::sound, S::sound, S::sound, S::sound, S::size, S::sound, S::sound, S::sound,
      S::sound, S::sound, S::sound},
     {"frame 5 (shot0006.png) is 160x90 instead of 320x180, so it is delivered padded"}},
    // A missing number between the sampled frames is missing all the same.
    {"GapBetweenSampledFrames",
     {{4, Change::Removed}},
     "2",
     3,
     {S::sound, S::sound, S::sound, S::sound, S::sound, S::sound},
     {"frame 3 (shot0004.png) cannot be read: the file is missing"}},
    {"EverySecondFromTheFirst",
     {{5, Change::Removed}, {8, Change::CutShort}},
     "2",
     3,
     {S::sound, S::sound, S::missing, S::sound, S::sound, S::sound},
     {"frame 4 (shot0005.png) cannot be read: the file is missing"}},
};

// The bytes are promoted to int before the subtraction, so a negative difference does not wrap.
// Both directions must hold: within 3, 10 matches 13 but not 14.
bool near(std::uint8_t a, std::uint8_t b, int within)
{
    return a - b <= within && b - a <= within;
}

// The sheet as the decoder reads it, in RGB.
struct Decoded {
    ReferenceFrame frame;
    // Rows are packed at three bytes a pixel, blue first, so the bytes are turned round for Rgb. y
    // is widened before the product is taken. No bounds are checked: x and y must lie inside the
    // frame.
    Rgb at(std::uint32_t x, std::uint32_t y) const
    {
        const std::size_t offset = (std::size_t{y} * frame.width + x) * 3;
        return {frame.bgr[offset + 2], frame.bgr[offset + 1], frame.bgr[offset]};
    }
    // Pixels of box that are colour.
    int pixelsOf(const SheetBox& box, Rgb colour) const
    {
        int found = 0;
        for (std::uint32_t y = box.top; y < box.top + box.height; ++y)
            for (std::uint32_t x = box.left; x < box.left + box.width; ++x)
                if (at(x, y) == colour) ++found;
        return found;
    }
};

// The ring kOutlineRing pixels wide around a thumbnail's box, as four boxes.
std::vector<SheetBox> ringOf(const SheetBox& box)
{
    // The top and bottom strips take the corners and the side strips only the box's own height, so
    // no pixel is counted twice. The coordinates are unsigned: the box must lie at least ring
    // pixels from the left and top edges.
    const std::uint32_t ring = kOutlineRing;
    return {{box.left - ring, box.top - ring, box.width + 2 * ring, ring},
            {box.left - ring, box.top + box.height, box.width + 2 * ring, ring},
            {box.left - ring, box.top, ring, box.height},
            {box.left + box.width, box.top, ring, box.height}};
}

// Each test gets a fixture of its own, so the series is made afresh and one case's changes never
// reach another.
class SheetOfSeries : public testing::TestWithParam<SheetCase> {
protected:
    void SetUp() override
    {
        fs::create_directories(seriesDir_);
        fs::create_directories(captureDir_);
        makeSeries(seriesDir_, 320, 180);
        // The changes are made to a complete series, so the numbers around a changed file keep
        // their sound files.
        for (const FileChange& change : GetParam().changes) {
            const fs::path path = file(seriesDir_, change.number);
            switch (change.change) {
            case Change::Removed: fs::remove(path); break;
            case Change::CutShort: {
                std::vector<std::uint8_t> bytes = readFileBytes(path);
                // The front half stays, so the file still begins as a PNG and ends too early.
                bytes.resize(bytes.size() / 2);
                writeFileBytes(path, bytes);
                break;
            }
            case Change::OtherSize: {
                const fs::path smaller = scratch_.path() / "smaller";
                fs::create_directories(smaller);
                // A whole series of the smaller size is made, but only the file of the same number
                // is copied over: a complete PNG of 160x90 among frames of 320x180.
                makeSeries(smaller, 160, 90);
                writeFileBytes(path, readFileBytes(file(smaller, change.number)));
                break;
            }
            }
        }
    }

    static fs::path file(const fs::path& folder, int number)
    {
        // Room for any int: the longest takes 11 characters, which with "shot", ".png" and the
        // closing null is 20.
        char name[32];
        std::snprintf(name, sizeof(name), "shot%04d.png", number);
        return folder / name;
    }

    // No start number is passed; the tests count on the maker's first file being number 1. It
    // returns void because a fatal assertion needs that.
    void makeSeries(const fs::path& folder, std::uint32_t width, std::uint32_t height)
    {
        ProgramRun maker;
        maker.argv = {QORIX_MAKE_SERIES_PATH,
                      folder.string(),
                      "shot",
                      "--frames",
                      std::to_string(kFrames),
                      "--width",
                      std::to_string(width),
                      "--height",
                      std::to_string(height)};
        const ProgramResult made = runProgram(maker, captureDir_);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    // The exit code is left to the caller, as the tests expect 0, 1 or 3.
    ProgramResult host(const std::vector<std::string>& arguments)
    {
        ProgramRun run;
        run.argv = {QORIX_HOST_PATH};
        run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
        ProgramResult result = runProgram(run, captureDir_);
        EXPECT_TRUE(result.started) << result.startError;
        return result;
    }

    // Must stay ahead of the paths below: members are initialised in the order they are declared,
    // and those start from its path.
    ScratchDir scratch_;
    const fs::path seriesDir_ = scratch_.path() / "series";
    const fs::path captureDir_ = scratch_.path() / "captures";
    const std::string out_ = (scratch_.path() / "sheet.png").string();
};

INSTANTIATE_TEST_SUITE_P(Cases, SheetOfSeries, testing::ValuesIn(kSheetCases),
                         [](const testing::TestParamInfo<SheetCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return info.param.name;
                         });

TEST_P(SheetOfSeries, ShowsEachCellInItsState)
{
    const SheetCase& c = GetParam();
    // Only the first file is named; the host finds the rest of the series from it.
    std::vector<std::string> arguments = {"sheet", file(seriesDir_, 1).string(), out_, "--columns",
                                          std::to_string(kColumns)};
    if (c.every != nullptr) arguments.insert(arguments.end(), {"--every", c.every});
    const ProgramResult result = host(arguments);
    ASSERT_EQ(result.exitCode, c.exitCode) << result.err;
    const std::string out(result.out.begin(), result.out.end());
    EXPECT_NE(out.find("wrote " + out_ + ": " + std::to_string(c.cells.size()) + " cells"),
              std::string::npos)
        << out;
    for (const std::string& line : c.said)
        EXPECT_NE(result.err.find("qorix-host: " + line), std::string::npos) << result.err;
    if (c.exitCode == 0) {
        EXPECT_EQ(result.err, "");
    }

    Decoded sheet;
    std::string error;
    ASSERT_TRUE(decodeReference(out_, sheet.frame, error)) << error;
    // Holds no pictures or states, only what the box functions need to place the cells. Fields not
    // set here keep their defaults, which must be those the host draws with.
    Sheet layout;
    layout.columns = kColumns;
    layout.thumbnailWidth = kThumbnailWidth;
    layout.thumbnailHeight = kThumbnailHeight;
    layout.cells.resize(c.cells.size());
    // The decoded size is held to this box before any pixel is read, as at() checks no bounds. A
    // case needs at least one cell for size() - 1.
    const SheetBox last = sheetLabelBox(layout, c.cells.size() - 1);
    ASSERT_GE(sheet.frame.width, last.left + last.width);
    ASSERT_GE(sheet.frame.height, last.top + last.height);
    // Cell index shows file 1 + index * step. With a step of 2, cell 2 is shot0005.png and
    // shot0008.png has no cell, so cutting that one short changes no cell's state.
    const std::int64_t step = c.every != nullptr ? std::stoll(c.every) : 1;

    for (std::size_t index = 0; index < c.cells.size(); ++index) {
        SCOPED_TRACE("cell " + std::to_string(index));
        const SheetBox box = sheetThumbnailBox(layout, index);
        const FrameState state = c.cells[index];
        int outlined = 0, otherOutline = 0;
        for (const SheetBox& side : ringOf(box)) {
            for (const StateLook* look :
                 {&lookOf(S::damaged), &lookOf(S::unreadable), &lookOf(S::size),
                  &lookOf(S::warning), &lookOf(S::changed), &lookOf(S::greyscale)}) {
                // Pixels in the cell's own colour go to outlined, those of the other five states
                // to otherOutline. Sound and missing are not in the list, so for them any of these
                // colours counts as another's outline. This needs the six colours to differ.
                const int found = sheet.pixelsOf(side, look->colour);
                (look->state == state ? outlined : otherOutline) += found;
            }
        }
        EXPECT_EQ(otherOutline, 0);
        if (state == S::missing) {
            // Crossed: the cross's colour on both diagonals, none of the frame's pixels.
            const Rgb cross = lookOf(S::missing).colour;
            // In a box of 160x90 the three points are (80,45), (1,1) and (158,1): the crossing,
            // then one pixel in from the two upper corners.
            EXPECT_EQ(sheet.at(box.left + box.width / 2, box.top + box.height / 2), cross);
            EXPECT_EQ(sheet.at(box.left + 1, box.top + 1), cross);
            EXPECT_EQ(sheet.at(box.left + box.width - 2, box.top + 1), cross);
            EXPECT_EQ(outlined, 0);
        } else if (state == S::sound) {
            EXPECT_EQ(outlined, 0);
        } else {
            // One pixel is enough; the ring need not be filled.
            EXPECT_GT(outlined, 0);
        }
        if (state != S::sound) continue;
        // A sound frame's thumbnail is the frame made small: each pixel about the average of
        // the 2x2 pixels of the file it stands for.
        ReferenceFrame frame;
        ASSERT_TRUE(
            decodeReference(file(seriesDir_, 1 + static_cast<int>(index * step)), frame, error))
            << error;
        // Doubled, the points are (20,20), (160,90) and (300,160) in the file, so each 2x2 block
        // lies inside 320x180.
        for (const auto& [x, y] :
             {std::pair<std::uint32_t, std::uint32_t>{10, 10}, {80, 45}, {150, 80}}) {
            const Rgb shown = sheet.at(box.left + x, box.top + y);
            int sums[3] = {0, 0, 0};
            for (std::uint32_t dy = 0; dy < 2; ++dy)
                for (std::uint32_t dx = 0; dx < 2; ++dx)
                    for (int channel = 0; channel < 3; ++channel)
                        sums[channel] +=
                            frame.bgr[((2 * y + dy) * frame.width + 2 * x + dx) * 3 + channel];
            // The division drops the fraction and the sheet's scaling may round otherwise, hence
            // the margin of 3. A sum of 43 gives 10, and a shown 11 passes.
            EXPECT_TRUE(near(shown.blue, static_cast<std::uint8_t>(sums[0] / 4), 3) &&
                        near(shown.green, static_cast<std::uint8_t>(sums[1] / 4), 3) &&
                        near(shown.red, static_cast<std::uint8_t>(sums[2] / 4), 3))
                << x << "," << y;
        }
    }
}

TEST_P(SheetOfSeries, KeepsAnExistingOutUnlessTold)
{
    // Four bytes that are no PNG, so an untouched file and a written sheet cannot be confused.
    writeFileBytes(out_, {'k', 'e', 'p', 't'});
    const ProgramResult kept = host({"sheet", file(seriesDir_, 1).string(), out_});
    // Refusal gives 1 whatever was done to the series, even where making the sheet would give 3.
    EXPECT_EQ(kept.exitCode, 1) << kept.err;
    EXPECT_NE(kept.err.find("exists and was kept"), std::string::npos) << kept.err;
    EXPECT_EQ(readFileBytes(out_), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
    const ProgramResult replaced = host({"sheet", file(seriesDir_, 1).string(), out_, "-y"});
    // No --every is passed, yet the case's exit code holds: the changed files are part of the full
    // series too.
    EXPECT_EQ(replaced.exitCode, GetParam().exitCode) << replaced.err;
    ReferenceFrame sheet;
    std::string error;
    EXPECT_TRUE(decodeReference(out_, sheet, error)) << error;
    // Nothing is left beside it.
    std::vector<std::string> names;
    // The series and the captures lie in subfolders, which are skipped, so a leftover file next to
    // the sheet would show up as a second name.
    for (const auto& entry : fs::directory_iterator(scratch_.path()))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sheet.png"});
}

}  // namespace
