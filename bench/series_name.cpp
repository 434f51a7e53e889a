/*
 * Adapts the plug-in's own name splitting and formatting to BenchSeries, so that the bare loops
 * open the same files as the plug-in.
 */
#include "bench.h"

#include <cstdint>

#include "sequence/series_name.h"

bool parseSeriesName(const std::string& firstFile, BenchSeries& name)
{
    const SeriesName split = splitSeriesName(firstFile.data(), firstFile.size());
    // Checked before name is touched, so a refused path leaves it unchanged, and before the number
    // is narrowed to 32 bits.
    if (split.digitWidth == 0 || split.firstNumber > kLargestFrameNumber) return false;
    name.prefix = firstFile.substr(0, split.prefixLength);
    name.digitWidth = static_cast<int>(split.digitWidth);
    name.firstNumber = static_cast<std::int32_t>(split.firstNumber);
    name.extension = firstFile.substr(split.extensionStart);
    return true;
}

bool formatBenchName(const BenchSeries& name, std::int32_t frameNumber, char* out,
                     std::size_t outSize) noexcept
{
    return formatSeriesName(name.prefix.data(), name.prefix.size(),
                            static_cast<std::size_t>(name.digitWidth), frameNumber,
                            name.extension.data(), name.extension.size(), out, outSize);
}
