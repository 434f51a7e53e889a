/*
 * Chooses which frames a contact sheet shows and draws it as one picture: a counts line above a
 * grid of cells, each with a thumbnail, a state marking and a label. cellSizeOf is the base of all
 * the geometry, so the box functions and renderSheet agree on where a cell lies. Drawing goes cell
 * by cell, from the background of the thumbnail's box to the picture, then the cross or outline,
 * then the label. The look of each state comes from one table, which lookOf indexes by the state's
 * value.
 */
#include "host/pictures/sheet.h"

#include <algorithm>
#include <cmath>

#include "host/pictures/text.h"

namespace {

// Okabe and Ito's colours, which readers with any of the common colour vision deficiencies tell
// apart, each with a line of its own; sound frames need no outline and are the page's grey.
constexpr StateLook kLooks[] = {
    {FrameState::sound, "sound", "", {0xBB, 0xBB, 0xBB}, OutlineLine::none},
    {FrameState::missing, "missing", "missing", {0x40, 0x40, 0x40}, OutlineLine::cross},
    {FrameState::damaged, "damaged", "damaged", {0xD5, 0x5E, 0x00}, OutlineLine::solid},
    {FrameState::unreadable, "unreadable", "unreadable", {0xCC, 0x79, 0xA7}, OutlineLine::doubled},
    {FrameState::outOfMemory,
     "outOfMemory",
     "out of memory",
     {0x00, 0x00, 0x00},
     OutlineLine::doubleDashed},
    {FrameState::size, "size", "other size", {0x00, 0x72, 0xB2}, OutlineLine::dashed},
    {FrameState::greyscale, "greyscale", "greyscale", {0x56, 0xB4, 0xE9}, OutlineLine::dotted},
    {FrameState::warning, "warning", "warning", {0xE6, 0x9F, 0x00}, OutlineLine::dashDot},
    {FrameState::changed, "changed", "changed", {0x00, 0x9E, 0x73}, OutlineLine::doubleDotted},
};

constexpr Rgb kBackground{0xFF, 0xFF, 0xFF};
constexpr Rgb kInk{0x00, 0x00, 0x00};
constexpr Rgb kNoPicture{0xD9, 0xD9, 0xD9};
constexpr std::uint32_t kMargin = 12;
constexpr std::uint32_t kGutter = 10;
constexpr std::uint32_t kCountsHeight = 28;
constexpr float kCountsPixels = 16;
// This strip is part of every cell's height. Labels start 2 pixels below its top, so a larger
// kLabelPixels needs a taller strip.
constexpr std::uint32_t kLabelHeight = 18;
constexpr float kLabelPixels = 13;
constexpr std::uint32_t kCrossWidth = 3;

struct CellSize {
    std::uint32_t width;
    std::uint32_t height;
};

// A cell holds the thumbnail, the outline's ring on all four sides and the label strip beneath.
// The ring is reserved even for states without an outline, so the grid stays regular.
CellSize cellSizeOf(const Sheet& sheet)
{
    return {sheet.thumbnailWidth + 2 * kOutlineRing,
            sheet.thumbnailHeight + 2 * kOutlineRing + kLabelHeight};
}

// Clips at the picture's right and bottom edges, which Picture::set does not do itself.
void fill(Picture& picture, const SheetBox& box, Rgb colour)
{
    for (std::uint32_t y = box.top; y < box.top + box.height && y < picture.height; ++y)
        for (std::uint32_t x = box.left; x < box.left + box.width && x < picture.width; ++x)
            picture.set(x, y, colour);
}

// Whether a line is drawn at distance `along` from the outline's top-left corner.
bool inkAt(OutlineLine line, std::uint32_t along)
{
    switch (line) {
    case OutlineLine::dashed:
    // Dashes are 10 pixels with gaps of 6.
    case OutlineLine::doubleDashed: return along % 16 < 10;
    case OutlineLine::dotted:
    case OutlineLine::doubleDotted: return along % 6 < 3;
    case OutlineLine::dashDot: {
        // A period of 21 pixels: a dash of 10, a gap of 4, a dot of 3 and a gap of 4.
        const std::uint32_t phase = along % 21;
        return phase < 10 || (phase >= 14 && phase < 17);
    }
    default: return true;
    }
}

// Whether ring depth `depth` (0 at the outer edge) of the outline belongs to the line.
bool bandAt(OutlineLine line, std::uint32_t depth)
{
    // Double lines take the two outermost and the two innermost pixels of the ring, which leaves a
    // gap between them only while kOutlineRing is above 4. Single lines leave out just the
    // outermost and innermost pixel.
    if (line == OutlineLine::doubled || line == OutlineLine::doubleDashed ||
        line == OutlineLine::doubleDotted)
        return depth < 2 || depth >= kOutlineRing - 2;
    return depth >= 1 && depth < kOutlineRing - 1;
}

// The outline in the ring around the thumbnail's box. The distance along each side is taken
// from the outer corner, so the dashes of every depth line up.
void drawOutline(Picture& picture, const SheetBox& thumbnail, const StateLook& look)
{
    const std::uint32_t left = thumbnail.left - kOutlineRing;
    const std::uint32_t top = thumbnail.top - kOutlineRing;
    const std::uint32_t width = thumbnail.width + 2 * kOutlineRing;
    const std::uint32_t height = thumbnail.height + 2 * kOutlineRing;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The distance to the nearest outer edge. Values from kOutlineRing upwards lie over
            // the thumbnail itself, which the outline must not cover.
            const std::uint32_t depth = std::min({x, y, width - 1 - x, height - 1 - y});
            if (depth >= kOutlineRing || !bandAt(look.line, depth)) continue;
            // Along the top and bottom the distance is x, along the sides y.
            const bool onSide = depth == x || depth == width - 1 - x;
            // Counting on the sides starts at width, so the pattern runs on from the top edge down
            // the right side. A corner pixel equally near two edges counts as a side pixel.
            if (!inkAt(look.line, onSide ? width + y : x)) continue;
            picture.set(left + x, top + y, look.colour);
        }
    }
}

// Draws both diagonals in one pass, the second as the mirror image of the first. In a 320x180 box,
// column 160 gets rows 90 to 92. Near the bottom the rows are held at the last one, so the stroke
// stays inside the box; the box must therefore be at least 1 high.
void drawCross(Picture& picture, const SheetBox& box, Rgb colour)
{
    for (std::uint32_t x = 0; x < box.width; ++x) {
        const std::uint32_t y =
            static_cast<std::uint32_t>(std::uint64_t{x} * box.height / std::max(box.width, 1u));
        for (std::uint32_t dy = 0; dy < kCrossWidth; ++dy) {
            const std::uint32_t down = std::min(y + dy, box.height - 1);
            picture.set(box.left + x, box.top + down, colour);
            picture.set(box.left + box.width - 1 - x, box.top + down, colour);
        }
    }
}

// Centres the picture and leaves the rest of the box as the caller filled it. A smaller picture
// keeps its size: 240x180 in a 320x180 box leaves 40 columns on each side. The thumbnail must not
// have a zero side.
void drawThumbnail(Picture& picture, const SheetBox& box, const Picture& thumbnail)
{
    std::uint32_t width = 0, height = 0;
    fitWithin(thumbnail.width, thumbnail.height, box.width, box.height, width, height);
    const Picture fitted = width == thumbnail.width && height == thumbnail.height
                               ? thumbnail
                               : scaledPicture(thumbnail, width, height);
    const std::uint32_t left = box.left + (box.width - width) / 2;
    const std::uint32_t top = box.top + (box.height - height) / 2;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) picture.set(left + x, top + y, fitted.at(x, y));
}

// Joins the parts that are present with single spaces: frame 42 reads "42 missing" when missing,
// but just "42" when sound, since that state has no words.
std::string labelOf(const SheetCell& cell)
{
    std::string text = std::to_string(cell.frameNumber);
    const StateLook& look = lookOf(cell.state);
    if (look.words[0] != '\0') text += std::string(" ") + look.words;
    if (!cell.label.empty()) text += " " + cell.label;
    return text;
}

}  // namespace

// The state's value is used as an index without a check, so kLooks needs one entry for each
// FrameState, in the order of the enumerators' values. A new state must be added at the same
// position in both.
const StateLook& lookOf(FrameState state)
{
    return kLooks[static_cast<std::size_t>(state)];
}

// Matches the exact key, not the words shown to readers: "outOfMemory" is found, "out of memory"
// is not. When nothing matches, state keeps its old value.
bool frameStateOfKey(const std::string& key, FrameState& state)
{
    for (const StateLook& look : kLooks) {
        if (key == look.key) {
            state = look.state;
            return true;
        }
    }
    return false;
}

SheetSampling sheetSamplingFor(std::int64_t frameCount)
{
    SheetSampling sampling;
    if (frameCount <= 0) return sampling;
    // The smallest step that keeps the sheet within kSheetCellsAtMost cells, rounded up. The loop
    // then takes the first of 1, 2, 5, 10, 20, 50 and so on that reaches it: 7 becomes 10, and 13
    // becomes 20.
    const std::int64_t least = (frameCount + kSheetCellsAtMost - 1) / kSheetCellsAtMost;
    for (std::int64_t power = 1;; power *= 10) {
        const std::int64_t steps[] = {power, 2 * power, 5 * power};
        const auto found = std::find_if(std::begin(steps), std::end(steps),
                                        [&](std::int64_t step) { return step >= least; });
        if (found != std::end(steps)) {
            sampling.step = *found;
            break;
        }
    }
    // Rounded up, because a last partial step still shows its first frame. The columns make the
    // grid about as many cells wide as high, up to 10: 30 cells get 6 columns.
    const std::int64_t cells = (frameCount + sampling.step - 1) / sampling.step;
    const auto root = static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(cells))));
    sampling.columns = static_cast<std::uint32_t>(std::clamp<std::int64_t>(root, 1, 10));
    return sampling;
}

std::vector<std::int64_t> sampledNumbers(std::int64_t first, std::int64_t last, std::int64_t step)
{
    std::vector<std::int64_t> numbers;
    // A step of 0 or less would keep the loop from advancing.
    step = std::max<std::int64_t>(step, 1);
    for (std::int64_t number = first; number <= last; number += step) {
        numbers.push_back(number);
        // Stops before the addition that would pass last, so number cannot overflow near the
        // type's limit. From 0 to 10 in steps of 4 this yields 0, 4 and 8; last itself appears
        // only when a step lands on it.
        if (last - number < step) break;
    }
    return numbers;
}

// Cells are filled row by row: with 4 columns, index 6 is in column 2 of row 1, both counted from
// 0. The added ring gives drawOutline room to step back from the box's corner.
SheetBox sheetThumbnailBox(const Sheet& sheet, std::size_t index)
{
    const CellSize cell = cellSizeOf(sheet);
    const std::uint32_t columns = std::max(sheet.columns, 1u);
    const auto column = static_cast<std::uint32_t>(index % columns);
    const auto row = static_cast<std::uint32_t>(index / columns);
    return {kMargin + column * (cell.width + kGutter) + kOutlineRing,
            kMargin + kCountsHeight + row * (cell.height + kGutter) + kOutlineRing,
            sheet.thumbnailWidth, sheet.thumbnailHeight};
}

// Steps back over the ring, so the label starts at the cell's left edge and spans its full width,
// directly below the outline.
SheetBox sheetLabelBox(const Sheet& sheet, std::size_t index)
{
    const SheetBox thumbnail = sheetThumbnailBox(sheet, index);
    return {thumbnail.left - kOutlineRing, thumbnail.top + thumbnail.height + kOutlineRing,
            cellSizeOf(sheet).width, kLabelHeight};
}

Picture renderSheet(const Sheet& sheet)
{
    const CellSize cell = cellSizeOf(sheet);
    const std::uint32_t columns = std::max(sheet.columns, 1u);
    // Rounded up so that a partial last row has room: 7 cells in 3 columns need 3 rows.
    const auto rows = static_cast<std::uint32_t>((sheet.cells.size() + columns - 1) / columns);
    const std::uint32_t width = 2 * kMargin + columns * cell.width + (columns - 1) * kGutter;
    // Without cells only the margins and the counts strip remain; the test keeps rows - 1 from
    // wrapping below 0.
    const std::uint32_t height =
        2 * kMargin + kCountsHeight + rows * cell.height + (rows > 0 ? (rows - 1) * kGutter : 0);
    Picture picture = Picture::filled(width, height, kBackground);
    drawText(picture, kMargin, kMargin, sheet.countsLine, kCountsPixels, kInk, width - 2 * kMargin);
    for (std::size_t index = 0; index < sheet.cells.size(); ++index) {
        const SheetCell& entry = sheet.cells[index];
        const StateLook& look = lookOf(entry.state);
        const SheetBox box = sheetThumbnailBox(sheet, index);
        // A missing or zero-sized thumbnail leaves a plain grey box. Otherwise the box is
        // blackened first, which gives smaller pictures black bars.
        if (entry.thumbnail && entry.thumbnail->width > 0 && entry.thumbnail->height > 0) {
            fill(picture, box, kInk);
            drawThumbnail(picture, box, *entry.thumbnail);
        } else {
            fill(picture, box, kNoPicture);
        }
        // Drawn after the box's contents because the cross lies on top of them; an outline stays
        // in the ring outside.
        if (look.line == OutlineLine::cross)
            drawCross(picture, box, look.colour);
        else if (look.line != OutlineLine::none)
            drawOutline(picture, box, look);
        const SheetBox label = sheetLabelBox(sheet, index);
        drawText(picture, static_cast<std::int32_t>(label.left),
                 static_cast<std::int32_t>(label.top) + 2, labelOf(entry), kLabelPixels, kInk,
                 label.width);
    }
    return picture;
}
