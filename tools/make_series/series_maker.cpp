/*
 * Renders a deterministic moving test picture and writes it as numbered PNG files on several
 * threads. makeSeries checks the options, creates the directory and fixes every path before the
 * workers start; each worker then claims a frame index, renders it with renderSeriesFrame and
 * writes it with the shared layout. pixelAt computes colours as doubles from 0 to 1, and the
 * variant decides how they are stored. A pixel depends only on the options, its position and the
 * frame index, so neither thread count nor order changes the picture.
 */
#include "series_maker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSecondsPerFrame = 1.0 / 24.0;
constexpr double kNoise = 0.012;  // about three steps of 255 either way

struct Rgb {
    double r, g, b;
};

struct Shape {
    Rgb colour;
    double radius;  // as a share of the shorter side
    // A speed of 1 is one full swing in 4 seconds, or 96 frames; a negative speed runs the other
    // way. The phase is in radians.
    double speedX, speedY, phase;
    bool square;
};

// Drawn in this order, so a later shape covers an earlier one where they meet.
constexpr Shape kShapes[] = {
    {{0.95, 0.35, 0.15}, 0.16, 0.7, 0.5, 0.0, false},
    {{0.15, 0.80, 0.35}, 0.11, -0.45, 0.9, 1.7, false},
    {{0.25, 0.30, 0.95}, 0.13, 0.35, -0.6, 3.1, true},
    {{0.98, 0.90, 0.20}, 0.07, 1.1, 0.8, 4.4, false},
};

// The palette variant's colours: a 6 x 7 x 6 cube, then four greys to fill 256 entries.
constexpr int kRedSteps = 6, kGreenSteps = 7, kBlueSteps = 6;
// 6 * 7 * 6 = 252, which leaves indexes 252 to 255 for the greys.
constexpr int kCubeEntries = kRedSteps * kGreenSteps * kBlueSteps;
constexpr int kTransparentEntries = 8;

// Each step can be undone modulo 2^32 (the multipliers are odd), so different inputs never give
// the same result.
std::uint32_t mixBits(std::uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    value ^= value >> 16;
    return value;
}

// Uniform in [-1, 1], fixed for a pixel, a channel and a frame.
double noiseAt(std::uint32_t x, std::uint32_t y, std::uint32_t frameIndex, std::uint32_t channel)
{
    // Multiplying the frame index by 4 leaves room for the channel number, so the three channels
    // of a pixel get separate noise.
    const std::uint32_t bits =
        mixBits(x * 0x9E3779B1u ^ mixBits(y * 0x85EBCA77u ^ mixBits(frameIndex * 4 + channel)));
    // The upper 24 bits run from 0 to 16777215: 0 gives -1 and 16777215 gives 1.
    return (bits >> 8) * (2.0 / 16777215.0) - 1.0;
}

double clamp01(double value)
{
    return std::min(1.0, std::max(0.0, value));
}

Rgb pixelAt(const SeriesOptions& options, std::uint32_t x, std::uint32_t y,
            std::uint32_t frameIndex)
{
    const double u = (x + 0.5) / options.width;
    const double v = (y + 0.5) / options.height;
    const double t = frameIndex * kSecondsPerFrame;
    // Brightness falls from about 1 at the top row to about 0.78 at the bottom.
    const double sky = 0.78 + 0.22 * (1.0 - v);
    Rgb colour{
        (0.45 +
         0.35 * std::sin(kTwoPi * (0.6 * u + 0.15 * t)) * std::cos(kTwoPi * (0.4 * v - 0.1 * t))) *
            sky,
        (0.45 + 0.33 * std::sin(kTwoPi * (0.5 * v + 0.2 * u + 0.12 * t + 0.3))) * sky,
        (0.55 + 0.35 * std::cos(kTwoPi * (0.7 * u - 0.3 * v - 0.08 * t))) * sky,
    };
    const double shorter = std::min(options.width, options.height);
    for (const Shape& shape : kShapes) {
        // The centre swings between 0.14 and 0.86 of the width, and below between 0.18 and 0.82 of
        // the height.
        const double centreX =
            options.width * (0.5 + 0.36 * std::sin(shape.speedX * t * kTwoPi / 4 + shape.phase));
        const double centreY =
            options.height * (0.5 + 0.32 * std::cos(shape.speedY * t * kTwoPi / 4 + shape.phase));
        const double dx = x + 0.5 - centreX;
        const double dy = y + 0.5 - centreY;
        const double distance =
            shape.square ? std::max(std::fabs(dx), std::fabs(dy)) : std::sqrt(dx * dx + dy * dy);
        // A soft edge about one and a half pixels wide, as a lens would blur it.
        const double coverage = clamp01(0.5 - (distance - shape.radius * shorter) / 1.5) * 0.88;
        // Coverage is at most 0.88, so the background shows faintly through a shape; right on the
        // outline it is 0.44.
        colour.r += (shape.colour.r - colour.r) * coverage;
        colour.g += (shape.colour.g - colour.g) * coverage;
        colour.b += (shape.colour.b - colour.b) * coverage;
    }
    // Noise comes after the shapes so that they carry it too. The clamp is needed because the
    // conversions to samples and palette indexes expect 0 to 1.
    colour.r = clamp01(colour.r + kNoise * noiseAt(x, y, frameIndex, 0));
    colour.g = clamp01(colour.g + kNoise * noiseAt(x, y, frameIndex, 1));
    colour.b = clamp01(colour.b + kNoise * noiseAt(x, y, frameIndex, 2));
    return colour;
}

std::uint8_t to8(double value)
{
    return static_cast<std::uint8_t>(std::lround(value * 255.0));
}

void put16(std::uint8_t* sample, double value)
{
    // PNG stores 16-bit samples high byte first: 0.5 becomes 32768, stored as 0x80 0x00.
    const auto level = static_cast<std::uint16_t>(std::lround(value * 65535.0));
    sample[0] = static_cast<std::uint8_t>(level >> 8);
    sample[1] = static_cast<std::uint8_t>(level);
}

// The order red, green, blue must match the way seriesLayout unpacks an entry. White gives (5 * 7
// + 6) * 6 + 5 = 251, the last cube entry, so the greys are never chosen.
std::uint8_t paletteIndexOf(const Rgb& colour)
{
    const auto step = [](double value, int steps) {
        return static_cast<int>(std::lround(value * (steps - 1)));
    };
    return static_cast<std::uint8_t>(
        (step(colour.r, kRedSteps) * kGreenSteps + step(colour.g, kGreenSteps)) * kBlueSteps +
        step(colour.b, kBlueSteps));
}

void checkOptions(const SeriesOptions& options)
{
    if (options.frames == 0) throw std::invalid_argument("the series needs at least one frame");
    if (options.width == 0 || options.height == 0)
        throw std::invalid_argument("width and height must be at least 1");
    // Widened to 64 bits so the product cannot wrap. The limit also keeps the byte offset x * 6 in
    // renderSeriesFrame within 32 bits.
    if (std::uint64_t{options.width} * options.height > (std::uint64_t{1} << 28))
        throw std::invalid_argument("frames of more than 2^28 pixels are not made");
    if (options.digits < 1 || options.digits > 9)
        throw std::invalid_argument("digits must be between 1 and 9");
    if (options.startNumber < 0)
        throw std::invalid_argument("the start number must not be negative");
    // Start 2147483647 passes with one frame and is refused with two.
    if (options.startNumber + options.frames - 1 > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument("the last frame number passes 2^31 - 1");
    if (options.prefix.find_first_of("/\\") != std::string::npos)
        throw std::invalid_argument("the prefix must not name a directory");
}

}  // namespace

// Leaves variant untouched when no name matches. A new variant must be added to kAll as well as to
// seriesVariantName.
bool parseSeriesVariant(const std::string& name, SeriesVariant& variant)
{
    constexpr SeriesVariant kAll[] = {SeriesVariant::Rgb8, SeriesVariant::Rgba8,
                                      SeriesVariant::Rgb16, SeriesVariant::Palette};
    for (SeriesVariant candidate : kAll) {
        if (name == seriesVariantName(candidate)) {
            variant = candidate;
            return true;
        }
    }
    return false;
}

const char* seriesVariantName(SeriesVariant variant)
{
    switch (variant) {
    case SeriesVariant::Rgb8: return "rgb8";
    case SeriesVariant::Rgba8: return "rgba8";
    case SeriesVariant::Rgb16: return "rgb16";
    case SeriesVariant::Palette: return "palette";
    }
    return "rgb8";
}

std::string seriesFramePath(const SeriesOptions& options, std::int64_t frameNumber)
{
    std::string digits = std::to_string(frameNumber);
    // Pads but never cuts: with 4 digits, 7 becomes 0007 and 12345 stays as it is.
    if (digits.size() < static_cast<std::size_t>(options.digits))
        digits.insert(0, static_cast<std::size_t>(options.digits) - digits.size(), '0');
    return (std::filesystem::path(options.directory) / (options.prefix + digits + ".png")).string();
}

PngLayout seriesLayout(const SeriesOptions& options)
{
    PngLayout layout;
    layout.width = options.width;
    layout.height = options.height;
    switch (options.variant) {
    case SeriesVariant::Rgb8: break;
    case SeriesVariant::Rgba8: layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case SeriesVariant::Rgb16: layout.bitDepth = 16; break;
    case SeriesVariant::Palette:
        layout.colorType = PNG_COLOR_TYPE_PALETTE;
        for (int entry = 0; entry < kCubeEntries; ++entry) {
            // Reverses paletteIndexOf: entry 251 gives r = 5, g = 41 % 7 = 6 and b = 5.
            const int r = entry / (kGreenSteps * kBlueSteps);
            const int g = entry / kBlueSteps % kGreenSteps;
            const int b = entry % kBlueSteps;
            layout.palette.push_back(png_color{static_cast<png_byte>(r * 255 / (kRedSteps - 1)),
                                               static_cast<png_byte>(g * 255 / (kGreenSteps - 1)),
                                               static_cast<png_byte>(b * 255 / (kBlueSteps - 1))});
        }
        // Adds the levels 51, 102, 153 and 204.
        for (int grey = 1; layout.palette.size() < 256; ++grey) {
            const auto level = static_cast<png_byte>(grey * 51);
            layout.palette.push_back(png_color{level, level, level});
        }
        // Transparency is dropped on delivery; these entries check that the colour survives.
        for (int entry = 0; entry < kTransparentEntries; ++entry)
            layout.paletteAlpha.push_back(static_cast<png_byte>(entry * 32));
        break;
    }
    return layout;
}

std::vector<std::uint8_t> renderSeriesFrame(const SeriesOptions& options, std::uint32_t frameIndex)
{
    const PngLayout layout = seriesLayout(options);
    // The row size comes from the layout, so it must agree with the 3, 4, 6 or 1 bytes a pixel
    // written below.
    const std::size_t rowBytes = pngRowBytes(layout);
    std::vector<std::uint8_t> rows(rowBytes * options.height);
    for (std::uint32_t y = 0; y < options.height; ++y) {
        std::uint8_t* row = rows.data() + rowBytes * y;
        for (std::uint32_t x = 0; x < options.width; ++x) {
            const Rgb colour = pixelAt(options, x, y, frameIndex);
            switch (options.variant) {
            case SeriesVariant::Rgb8:
                row[x * 3 + 0] = to8(colour.r);
                row[x * 3 + 1] = to8(colour.g);
                row[x * 3 + 2] = to8(colour.b);
                break;
            case SeriesVariant::Rgba8:
                row[x * 4 + 0] = to8(colour.r);
                row[x * 4 + 1] = to8(colour.g);
                row[x * 4 + 2] = to8(colour.b);
                // Alpha rises from left to right, from just above 0.35 to just below 1, and is
                // free of noise.
                row[x * 4 + 3] = to8(0.35 + 0.65 * (x + 0.5) / options.width);
                break;
            case SeriesVariant::Rgb16:
                put16(row + x * 6 + 0, colour.r);
                put16(row + x * 6 + 2, colour.g);
                put16(row + x * 6 + 4, colour.b);
                break;
            case SeriesVariant::Palette: row[x] = paletteIndexOf(colour); break;
            }
        }
    }
    return rows;
}

std::vector<std::string> makeSeries(const SeriesOptions& options)
{
    checkOptions(options);
    std::error_code created;
    // An empty directory means the current one. A directory that already exists is no error.
    if (!options.directory.empty()) std::filesystem::create_directories(options.directory, created);
    if (created)
        throw std::runtime_error("cannot create " + options.directory + ": " + created.message());

    std::vector<std::string> paths;
    for (std::uint32_t frameIndex = 0; frameIndex < options.frames; ++frameIndex)
        paths.push_back(seriesFramePath(options, options.startNumber + frameIndex));

    const PngLayout layout = seriesLayout(options);
    // Workers share this counter, and the atomic increment gives each index to one worker only.
    std::atomic<std::uint32_t> nextFrame{0};
    std::mutex failureMutex;
    std::string failure;
    const auto writeFrames = [&] {
        for (;;) {
            const std::uint32_t frameIndex = nextFrame++;
            if (frameIndex >= options.frames) return;
            std::string error;
            bool written = false;
            // An exception that left a thread's function would end the program, so it is turned
            // into a failure text.
            try {
                written = writePngFile(paths[frameIndex], layout,
                                       renderSeriesFrame(options, frameIndex), error);
            } catch (const std::exception& exception) {
                error = exception.what();
            }
            if (!written) {
                std::lock_guard<std::mutex> lock(failureMutex);
                // Only the first failure is kept for the caller.
                if (failure.empty()) failure = paths[frameIndex] + ": " + error;
                // Makes the other workers stop at their next claim; frames they have begun are
                // still finished, and files already written stay.
                nextFrame = options.frames;
                return;
            }
        }
    };
    unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, which becomes 1 here; more threads than frames would have
    // nothing to do.
    threads = std::max(1u, std::min(threads, options.frames));
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread is a worker too.
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back(writeFrames);
    writeFrames();
    for (auto& worker : workers) worker.join();
    // Read without the lock, which is sound only after every worker has been joined.
    if (!failure.empty()) throw std::runtime_error("cannot write " + failure);
    return paths;
}
