#pragma once

// The contact sheet: one picture of a grid of numbered thumbnails, a line of counts at the top,
// missing frames as crossed cells and problem frames outlined by kind, in a colour and a line
// of their own so that a reader who tells the colours apart poorly still tells the kinds apart.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/pictures/picture.h"

// The states of a frame of check's document, in its order.
enum class FrameState {
    sound,
    missing,
    damaged,
    unreadable,
    outOfMemory,
    size,  // another size than the stream's: clipped or padded
    greyscale,
    warning,
    changed,  // the file changed while it was read
};

// The line a state's outline is drawn with; cross is the missing frame's crossed cell.
enum class OutlineLine {
    none,
    solid,
    dashed,
    dotted,
    dashDot,
    doubled,
    doubleDashed,
    doubleDotted,
    cross,
};

// How a state looks on the sheet and on the page: the page's viewer has the same colours.
struct StateLook {
    FrameState state;
    const char* key;    // the state's name in check's document
    const char* words;  // what the sheet writes beside the number; empty for sound
    Rgb colour;
    OutlineLine line;
};

// Every state's look, in FrameState's order.
const StateLook& lookOf(FrameState state);

// The state named key in check's document; false for a name that is none.
bool frameStateOfKey(const std::string& key, FrameState& state);

// The most cells a sheet of defaults holds, whatever the series' length.
constexpr std::int64_t kSheetCellsAtMost = 200;

// Which frames a sheet shows and in how many columns: every step-th frame from the first.
struct SheetSampling {
    std::uint32_t columns = 1;
    std::int64_t step = 1;
};

// The defaults for a series of frameCount frames: the smallest step of 1, 2 or 5 times a power
// of ten that keeps the sheet within kSheetCellsAtMost cells, and about as many columns as rows
// (at most 10).
SheetSampling sheetSamplingFor(std::int64_t frameCount);

// The numbers first, first + step, ... up to last (step at least 1).
std::vector<std::int64_t> sampledNumbers(std::int64_t first, std::int64_t last, std::int64_t step);

struct SheetCell {
    std::int64_t frameNumber = 0;
    FrameState state = FrameState::sound;
    // What the plug-in delivered, made small (thumbnailFromBgr); none for a frame with no
    // picture (missing, unreadable). One larger than the cell is scaled to fit.
    std::optional<Picture> thumbnail;
    std::string label;  // written after the number and the state's words, clipped to the cell
};

struct Sheet {
    std::vector<SheetCell> cells;  // in reading order, left to right and top to bottom
    std::uint32_t columns = 10;    // at least 1
    std::uint32_t thumbnailWidth = 160;
    std::uint32_t thumbnailHeight = 90;
    std::string countsLine;  // the line at the top
};

// A rectangle of the sheet's picture.
struct SheetBox {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Where cell index's thumbnail lies in renderSheet's picture (thumbnailWidth x thumbnailHeight),
// the ring its outline is drawn in (kOutlineRing pixels around the thumbnail's box) and the line
// its number is written on.
constexpr std::uint32_t kOutlineRing = 6;
SheetBox sheetThumbnailBox(const Sheet& sheet, std::size_t index);
SheetBox sheetLabelBox(const Sheet& sheet, std::size_t index);

// The sheet as one picture: white, the counts line at the top, the cells below it.
Picture renderSheet(const Sheet& sheet);
