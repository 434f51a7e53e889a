#pragma once

// decode/'s insides: the loops that turn one decoded row into the delivered layout, 8-bit blue,
// green, red. Each layout has a plain loop, the reference, and a faster one for the processor
// the plug-in runs on, which gives the same bytes. Nothing outside decode/ uses them; the tests
// may.

#include <cstddef>

// What a row of samples holds, as libpng leaves it after its expansions (palettes, small depths
// and grey widened to red, green, blue): samples in that order, 16-bit ones big-endian.
enum class RowLayout { Bgr8, Rgb8, Rgba8, Rgb16, Rgba16 };

// Writes pixels pixels of source, laid out as its layout says, to destination as blue, green,
// red: 16-bit samples cut to their high byte, alpha dropped. The two must not overlap.
using RowKernel = void (*)(const unsigned char* source, unsigned char* destination,
                           std::size_t pixels) noexcept;

// The plain loop for layout.
RowKernel referenceRowKernel(RowLayout layout) noexcept;

// The fastest loop this processor runs for layout; the reference where it has nothing better.
RowKernel fastRowKernel(RowLayout layout) noexcept;

// A palette as what each of its 256 possible entries delivers: blue, green, red and a fourth
// byte that is never delivered. Entries past the file's palette are black, as libpng expands
// them.
struct PaletteTable {
    unsigned char bgrx[256][4];
};

// Writes pixels pixels of one palette index a byte to destination as blue, green, red.
using PaletteKernel = void (*)(const unsigned char* indices, unsigned char* destination,
                               std::size_t pixels, const PaletteTable& palette) noexcept;

// The plain loop, and the fastest this processor runs.
PaletteKernel referencePaletteKernel() noexcept;
PaletteKernel fastPaletteKernel() noexcept;

// Bytes a pixel of layout takes.
std::size_t bytesPerPixel(RowLayout layout) noexcept;
