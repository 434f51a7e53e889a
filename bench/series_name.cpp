#include "bench.h"

#include <cstdint>
#include <cstdio>
#include <string>

bool parseSeriesName(const std::string& firstFile, SeriesName& name)
{
    const std::size_t slash = firstFile.find_last_of("/\\");
    const std::size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = firstFile.find_last_of('.');
    if (dot == std::string::npos || dot < componentStart) dot = firstFile.size();
    std::size_t runStart = dot;
    while (runStart > componentStart && firstFile[runStart - 1] >= '0' &&
           firstFile[runStart - 1] <= '9')
        --runStart;
    if (runStart == dot) return false;
    name.prefix = firstFile.substr(0, runStart);
    name.digitWidth = static_cast<int>(dot - runStart);
    name.firstNumber = static_cast<std::int32_t>(std::stol(firstFile.substr(runStart, dot - runStart)));
    name.extension = firstFile.substr(dot);
    return true;
}

bool formatSeriesName(const SeriesName& name, std::int32_t frameNumber, char* out,
                      std::size_t outSize) noexcept
{
    const int written = std::snprintf(out, outSize, "%s%0*d%s", name.prefix.c_str(),
                                      name.digitWidth, static_cast<int>(frameNumber),
                                      name.extension.c_str());
    return written >= 0 && static_cast<std::size_t>(written) < outSize;
}
