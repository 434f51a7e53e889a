/*
 * Words the refusal for several PNG files given where one is expected, judging by the first two
 * arguments alone.
 */
#include "host/cli/stray_words.h"

#include "host/system/file_system.h"

std::string seriesPatternHint(const StrayWord& stray)
{
    // The size test must precede the indexing.
    if (stray.option || stray.arguments.size() < 2 || !endsInPng(stray.arguments[0]) ||
        !endsInPng(stray.arguments[1]))
        return std::string();
    return "unexpected argument '" + stray.word + "': give one file of the series, such as " +
           stray.arguments[0] +
           ", and the whole series is read (a pattern such as *.png is expanded by the shell "
           "into every file)";
}
