/*
 * Decodes UTF-8 text into code points, then measures them or rasterises them into a picture with
 * stb's TrueType code. Measuring and drawing take the same path: the font is prepared at the
 * wanted pixel height, the text becomes letters, and a pen moves by each letter's advance plus its
 * kerning with the next. Drawing also blends each glyph's coverage over the pixels already there.
 * The font is set up anew on each call, so the calls share no changing state.
 */
#include "host/pictures/text.h"

#include <cmath>
#include <vector>

#include <stb/stb_truetype.h>

#include "host/pictures/embedded.h"

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// The letters of UTF-8 text; a byte that starts no well-formed sequence counts as one U+FFFD.
std::vector<std::uint32_t> lettersOf(const std::string& text)
{
    std::vector<std::uint32_t> letters;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t more = 0;
        std::uint32_t letter = lead;
        // The lead byte's top bits tell how many bytes follow, and its low bits begin the letter.
        // For C3 A9, C3 >> 5 is 6, so one byte follows; 3 shifted left by 6 and joined with 0x29
        // gives 0xE9.
        if ((lead >> 5) == 6) {
            more = 1;
            letter = lead & 0x1F;
        } else if ((lead >> 4) == 14) {
            more = 2;
            letter = lead & 0x0F;
        } else if ((lead >> 3) == 30) {
            more = 3;
            letter = lead & 0x07;
        }
        // A stray continuation byte, or a lead of 0xF8 and above, leaves more at 0 and fails here.
        bool wellFormed = lead < 0x80 || more > 0;
        for (std::size_t i = 1; wellFormed && i <= more; ++i) {
            // The bounds test comes first, so a sequence cut off by the text's end counts as
            // malformed and nothing past the end is read.
            const bool follows =
                at + i < text.size() && (static_cast<unsigned char>(text[at + i]) >> 6) == 2;
            if (follows) letter = (letter << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
            wellFormed = follows;
        }
        letters.push_back(wellFormed ? letter : kReplacement);
        // A malformed sequence uses up its first byte only, so E2 41 gives U+FFFD and then a plain
        // A.
        at += wellFormed ? more + 1 : 1;
    }
    return letters;
}

struct Font {
    stbtt_fontinfo info{};
    // Pixels per font unit.
    float scale = 0;
    int ascent = 0;  // in pixels
};

// The built-in font at pixelHeight; parsing its tables takes no memory of its own.
Font fontAt(float pixelHeight)
{
    Font font;
    stbtt_InitFont(&font.info, kSheetFont, stbtt_GetFontOffsetForIndex(kSheetFont, 0));
    font.scale = stbtt_ScaleForPixelHeight(&font.info, pixelHeight);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&font.info, &ascent, &descent, &lineGap);
    // Rounded to whole pixels so that the baseline lies on a pixel row; glyphs are rasterised
    // without a vertical shift.
    font.ascent = static_cast<int>(std::lround(ascent * font.scale));
    return font;
}

// The pen's advance from letter to next, in font units.
int advanceOf(const Font& font, std::uint32_t letter, std::uint32_t next)
{
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&font.info, static_cast<int>(letter), &advance, &bearing);
    // Zero stands for no next letter, so the last letter of a text gets no kerning.
    if (next != 0)
        advance += stbtt_GetCodepointKernAdvance(&font.info, static_cast<int>(letter),
                                                 static_cast<int>(next));
    return advance;
}

std::uint8_t blend(std::uint8_t under, std::uint8_t over, unsigned coverage)
{
    // A weighted mean; adding 127 rounds to the nearest value. Coverage 0 gives under and 255
    // gives over exactly, and black over white at 128 gives (255 * 127 + 127) / 255 = 127.
    return static_cast<std::uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
}

}  // namespace

std::uint32_t textWidth(const std::string& text, float pixelHeight)
{
    const Font font = fontAt(pixelHeight);
    const std::vector<std::uint32_t> letters = lettersOf(text);
    // Summed in whole font units and scaled once at the end, so no rounding error builds up along
    // the line.
    long units = 0;
    for (std::size_t i = 0; i < letters.size(); ++i)
        units += advanceOf(font, letters[i], i + 1 < letters.size() ? letters[i + 1] : 0);
    return static_cast<std::uint32_t>(std::ceil(units * font.scale));
}

void drawText(Picture& picture, std::int32_t left, std::int32_t top, const std::string& text,
              float pixelHeight, Rgb colour, std::uint32_t maxWidth)
{
    const Font font = fontAt(pixelHeight);
    const std::vector<std::uint32_t> letters = lettersOf(text);
    const std::int32_t baseline = top + font.ascent;
    // The pen is counted in pixels from left and keeps its fraction between letters.
    float pen = 0;
    std::vector<unsigned char> coverage;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const int letter = static_cast<int>(letters[i]);
        const float advance =
            advanceOf(font, letters[i], i + 1 < letters.size() ? letters[i + 1] : 0) * font.scale;
        // The whole advance must fit, and the first letter that doesn't ends the line. With
        // maxWidth 20 and advances of 8, the pens at 0 and 8 draw, and 16 + 8 = 24 stops.
        if (maxWidth != 0 && pen + advance > static_cast<float>(maxWidth)) break;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The pen's fraction goes to the rasteriser and its whole part into originX: at 8.4 the
        // glyph is shifted by 0.4 and placed 8 pixels on.
        const float shift = pen - std::floor(pen);
        stbtt_GetCodepointBitmapBoxSubpixel(&font.info, letter, font.scale, font.scale, shift, 0,
                                            &x0, &y0, &x1, &y1);
        const int glyphWidth = x1 - x0;
        const int glyphHeight = y1 - y0;
        // A space has an empty box: it draws nothing but still moves the pen.
        if (glyphWidth > 0 && glyphHeight > 0) {
            coverage.assign(static_cast<std::size_t>(glyphWidth) * glyphHeight, 0);
            stbtt_MakeCodepointBitmapSubpixel(&font.info, coverage.data(), glyphWidth, glyphHeight,
                                              glyphWidth, font.scale, font.scale, shift, 0, letter);
            const std::int32_t originX = left + static_cast<std::int32_t>(std::floor(pen)) + x0;
            const std::int32_t originY = baseline + y0;
            for (int gy = 0; gy < glyphHeight; ++gy) {
                // Widened to 64 bits so that adding the row cannot overflow; rows and columns
                // outside the picture are skipped one by one, which lets a glyph be cut at an
                // edge.
                const std::int64_t y = std::int64_t{originY} + gy;
                if (y < 0 || y >= picture.height) continue;
                for (int gx = 0; gx < glyphWidth; ++gx) {
                    const std::int64_t x = std::int64_t{originX} + gx;
                    if (x < 0 || x >= picture.width) continue;
                    const unsigned cover = coverage[static_cast<std::size_t>(gy) * glyphWidth + gx];
                    if (cover == 0) continue;
                    const auto px = static_cast<std::uint32_t>(x);
                    const auto py = static_cast<std::uint32_t>(y);
                    const Rgb under = picture.at(px, py);
                    picture.set(px, py,
                                {blend(under.red, colour.red, cover),
                                 blend(under.green, colour.green, cover),
                                 blend(under.blue, colour.blue, cover)});
                }
            }
        }
        pen += advance;
    }
}
