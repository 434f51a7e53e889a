#include "decode/row_kernels.h"

#include <cstddef>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace {

// The reference loops: plain C++, the meaning of each layout.

void copyBgr8(const unsigned char* source, unsigned char* destination, std::size_t pixels) noexcept
{
    // memcpy takes no null pointer, even for no bytes, and an empty row may have none.
    if (pixels == 0) return;
    std::memcpy(destination, source, pixels * 3);
}

// Channels samples a pixel, each of sampleBytes bytes whose first is the one delivered.
template <std::size_t Channels, std::size_t SampleBytes>
void referenceLoop(const unsigned char* source, unsigned char* destination,
                   std::size_t pixels) noexcept
{
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const unsigned char* in = source + pixel * Channels * SampleBytes;
        unsigned char* out = destination + pixel * 3;
        out[0] = in[2 * SampleBytes];
        out[1] = in[1 * SampleBytes];
        out[2] = in[0];
    }
}

void referencePaletteLoop(const unsigned char* indices, unsigned char* destination,
                          std::size_t pixels, const PaletteTable& palette) noexcept
{
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const unsigned char* entry = palette.bgrx[indices[pixel]];
        unsigned char* out = destination + pixel * 3;
        out[0] = entry[0];
        out[1] = entry[1];
        out[2] = entry[2];
    }
}

// Each entry as one 4-byte store whose fourth byte the next pixel overwrites; the last pixel
// is stored as its three bytes alone, so nothing past the row is written.
void wordPaletteLoop(const unsigned char* indices, unsigned char* destination, std::size_t pixels,
                     const PaletteTable& palette) noexcept
{
    if (pixels == 0) return;
    std::size_t pixel = 0;
    for (; pixel + 5 <= pixels; pixel += 4) {
        std::memcpy(destination + pixel * 3, palette.bgrx[indices[pixel]], 4);
        std::memcpy(destination + pixel * 3 + 3, palette.bgrx[indices[pixel + 1]], 4);
        std::memcpy(destination + pixel * 3 + 6, palette.bgrx[indices[pixel + 2]], 4);
        std::memcpy(destination + pixel * 3 + 9, palette.bgrx[indices[pixel + 3]], 4);
    }
    for (; pixel + 1 < pixels; ++pixel)
        std::memcpy(destination + pixel * 3, palette.bgrx[indices[pixel]], 4);
    std::memcpy(destination + pixel * 3, palette.bgrx[indices[pixel]], 3);
}

#if defined(__i386__) || defined(__x86_64__)

// SSSE3: sixteen pixels at a time.
//
// Sixteen pixels of 8-bit samples fill SourceBytes registers (3 or 4 bytes a pixel) and become
// 48 bytes of blue, green, red, three registers. Each output register gathers its bytes from
// the source registers through one byte shuffle each; a mask byte with its top bit set gives 0.

constexpr unsigned char kZero = 0x80;

template <std::size_t SourceBytes>
struct Gather {
    unsigned char mask[3][SourceBytes][16];
    bool used[3][SourceBytes];
};

template <std::size_t SourceBytes>
constexpr Gather<SourceBytes> makeGather()
{
    Gather<SourceBytes> gather{};
    for (std::size_t out = 0; out < 3; ++out) {
        for (std::size_t in = 0; in < SourceBytes; ++in) gather.used[out][in] = false;
        for (std::size_t byte = 0; byte < 16; ++byte) {
            const std::size_t delivered = out * 16 + byte;
            const std::size_t pixel = delivered / 3;
            const std::size_t channel = 2 - delivered % 3;  // blue comes from the third sample
            const std::size_t from = pixel * SourceBytes + channel;
            for (std::size_t in = 0; in < SourceBytes; ++in) {
                const bool here = from / 16 == in;
                gather.mask[out][in][byte] = here ? static_cast<unsigned char>(from % 16) : kZero;
                if (here) gather.used[out][in] = true;
            }
        }
    }
    return gather;
}

template <std::size_t SourceBytes>
constexpr Gather<SourceBytes> kGather = makeGather<SourceBytes>();

template <std::size_t SourceBytes>
__attribute__((target("ssse3"))) inline void gatherSixteen(const __m128i* in,
                                                           unsigned char* destination) noexcept
{
    constexpr const Gather<SourceBytes>& gather = kGather<SourceBytes>;
    for (std::size_t out = 0; out < 3; ++out) {
        __m128i bytes = _mm_setzero_si128();
        for (std::size_t from = 0; from < SourceBytes; ++from) {
            if (!gather.used[out][from]) continue;
            const __m128i mask =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(gather.mask[out][from]));
            bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(in[from], mask));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + out * 16), bytes);
    }
}

// 8-bit samples, Channels a pixel.
template <std::size_t Channels>
__attribute__((target("ssse3"))) void
ssse3Loop8(const unsigned char* source, unsigned char* destination, std::size_t pixels) noexcept
{
    std::size_t pixel = 0;
    for (; pixel + 16 <= pixels; pixel += 16) {
        const unsigned char* from = source + pixel * Channels;
        __m128i in[Channels];
        for (std::size_t i = 0; i < Channels; ++i)
            in[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 16));
        gatherSixteen<Channels>(in, destination + pixel * 3);
    }
    referenceLoop<Channels, 1>(source + pixel * Channels, destination + pixel * 3, pixels - pixel);
}

// 16-bit samples, Channels a pixel: the high byte of each sample is its first, the low byte of
// the little-endian word it makes; packing the words keeps it.
template <std::size_t Channels>
__attribute__((target("ssse3"))) void
ssse3Loop16(const unsigned char* source, unsigned char* destination, std::size_t pixels) noexcept
{
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    std::size_t pixel = 0;
    for (; pixel + 16 <= pixels; pixel += 16) {
        const unsigned char* from = source + pixel * Channels * 2;
        __m128i in[Channels];
        for (std::size_t i = 0; i < Channels; ++i) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 32));
            const __m128i second =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 32 + 16));
            in[i] =
                _mm_packus_epi16(_mm_and_si128(first, lowBytes), _mm_and_si128(second, lowBytes));
        }
        gatherSixteen<Channels>(in, destination + pixel * 3);
    }
    referenceLoop<Channels, 2>(source + pixel * Channels * 2, destination + pixel * 3,
                               pixels - pixel);
}

bool hasSsse3() noexcept
{
    return __builtin_cpu_supports("ssse3") != 0;
}

#endif

}  // namespace

RowKernel referenceRowKernel(RowLayout layout) noexcept
{
    switch (layout) {
    case RowLayout::Bgr8: return copyBgr8;
    case RowLayout::Rgb8: return referenceLoop<3, 1>;
    case RowLayout::Rgba8: return referenceLoop<4, 1>;
    case RowLayout::Rgb16: return referenceLoop<3, 2>;
    case RowLayout::Rgba16: return referenceLoop<4, 2>;
    }
    return copyBgr8;
}

RowKernel fastRowKernel(RowLayout layout) noexcept
{
#if defined(__i386__) || defined(__x86_64__)
    if (hasSsse3()) {
        switch (layout) {
        case RowLayout::Bgr8: return copyBgr8;
        case RowLayout::Rgb8: return ssse3Loop8<3>;
        case RowLayout::Rgba8: return ssse3Loop8<4>;
        case RowLayout::Rgb16: return ssse3Loop16<3>;
        case RowLayout::Rgba16: return ssse3Loop16<4>;
        }
    }
#endif
    return referenceRowKernel(layout);
}

PaletteKernel referencePaletteKernel() noexcept
{
    return referencePaletteLoop;
}

PaletteKernel fastPaletteKernel() noexcept
{
    return wordPaletteLoop;
}

std::size_t bytesPerPixel(RowLayout layout) noexcept
{
    switch (layout) {
    case RowLayout::Bgr8: return 3;
    case RowLayout::Rgb8: return 3;
    case RowLayout::Rgba8: return 4;
    case RowLayout::Rgb16: return 6;
    case RowLayout::Rgba16: return 8;
    }
    return 3;
}
