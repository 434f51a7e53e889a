#pragma once

// Lines of text drawn into pictures with the font built into the program (DejaVu Sans Mono
// Bold, through stb's TrueType rasteriser), anti-aliased over what is there.

#include <cstdint>
#include <string>

#include "host/pictures/picture.h"

// The width in pixels of text (UTF-8; a byte that starts no letter counts as U+FFFD) drawn
// pixelHeight pixels high.
std::uint32_t textWidth(const std::string& text, float pixelHeight);

// Draws text with its top (the font's ascent) at top and its left edge at left, clipped to the
// picture and to maxWidth pixels (0: no limit); glyphs past maxWidth are left out whole.
void drawText(Picture& picture, std::int32_t left, std::int32_t top, const std::string& text,
              float pixelHeight, Rgb colour, std::uint32_t maxWidth = 0);
