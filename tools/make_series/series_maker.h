#pragma once

// Makes numbered PNG series that look like footage: smooth moving gradients, a few moving
// shapes with soft edges and mild noise, so they compress the way real frames do.

#include <cstdint>
#include <string>
#include <vector>

#include "host/lib/png_file.h"

enum class SeriesVariant {
    Rgb8,     // 8-bit RGB
    Rgba8,    // 8-bit RGBA, alpha varying across the frame
    Rgb16,    // 16-bit RGB
    Palette,  // 8-bit palette with a few transparent entries
};

// "rgb8", "rgba8", "rgb16", "palette"; false for any other name.
bool parseSeriesVariant(const std::string& name, SeriesVariant& variant);
const char* seriesVariantName(SeriesVariant variant);

struct SeriesOptions {
    std::string directory;
    std::string prefix;
    std::uint32_t frames = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SeriesVariant variant = SeriesVariant::Rgb8;
    std::int64_t startNumber = 1;  // the number in the first frame's name
    int digits = 4;                // numbers are zero-padded to at least this many digits
    unsigned threads = 0;          // frames written at once; 0 for one per core
};

// The file of the frame whose name carries frameNumber: directory/prefix + digits + ".png".
std::string seriesFramePath(const SeriesOptions& options, std::int64_t frameNumber);

// The PNG layout every frame of the series has.
PngLayout seriesLayout(const SeriesOptions& options);

// The rows of frame frameIndex (0 for the first) as the file stores them. The same options and
// index always give the same bytes.
std::vector<std::uint8_t> renderSeriesFrame(const SeriesOptions& options, std::uint32_t frameIndex);

// Checks the options and writes every frame. Returns the paths in frame order; throws
// std::invalid_argument for bad options and std::runtime_error when a file cannot be written.
std::vector<std::string> makeSeries(const SeriesOptions& options);
