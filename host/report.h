#pragma once

// What qorix-host writes as reports, in text and as JSON: the words for counts and for what lies
// past a series' end, the JSON writer, and the reports of info and check.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "frame_reader.h"
#include "plugin_host.h"
#include "series_files.h"

// "shot0005.png is missing; 2 files follow it: shot0006.png to shot0007.png"
std::string describePastTheEnd(const PastTheEnd& past);

// "1 frame", "3 frames": count with the singular or plural noun.
std::string countOf(std::int64_t count, const char* singular, const char* plural);

// past as a JSON object (firstMissing, firstMissingUnreadable, files, first, last), or null.
nlohmann::json pastTheEndJson(const std::optional<PastTheEnd>& past);

// The document indented by two spaces. Strings are taken in the system's character set and
// written as UTF-8, bytes that are no valid UTF-8 as U+FFFD, so the document is always valid.
std::string dumpJson(const nlohmann::json& document);

// info's report on standard output, as text or as one JSON document.
void printInfoReport(const Plugin& plugin, const OpenSeries& series,
                     const std::optional<PastTheEnd>& past, bool json);

// What check finds wrong with a frame.
enum class Kind { Damaged, Missing, Changed, Size, Greyscale, Warning };

struct KindName {
    Kind kind;
    const char* json;     // the kind in the JSON document
    const char* summary;  // the kind in the summary
};

inline constexpr KindName kKinds[] = {
    {Kind::Damaged, "damaged", "damaged"},
    {Kind::Missing, "missing", "missing or unreadable"},
    {Kind::Changed, "changed", "changed while read"},
    {Kind::Size, "size", "of another size"},
    {Kind::Greyscale, "greyscale", "greyscale"},
    {Kind::Warning, "warning", "with a warning"},
};

struct Problem {
    std::int64_t frameIndex = 0;
    std::string file;
    Kind kind = Kind::Damaged;
    std::string detail;                   // the sentence after the frame's name in the report
    std::string message;                  // damaged and warning: the decoder's words
    std::uint32_t width = 0, height = 0;  // size: the frame's own
    std::string effect;                   // size: clipped, padded or both
};

// check's report: the lines before the frames, one frame's problem line, and the lines after
// them for checked frames of range (fewer than the range's when an interrupt ended the check);
// or all of it as one JSON document.
void printHeading(const OpenSeries& series, FrameRange range);
std::string problemLine(const Problem& problem);
void printSummary(const OpenSeries& series, FrameRange range, std::int64_t checked,
                  const std::vector<Problem>& problems, const std::optional<PastTheEnd>& past);
void printJson(const OpenSeries& series, FrameRange range, std::int64_t checked,
               const std::vector<Problem>& problems, const std::optional<PastTheEnd>& past);
