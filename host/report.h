#pragma once

// The words and the JSON that the reports of qorix-host's commands share: counts, what lies past a
// series' end, and the JSON writer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "series_files.h"

// "shot0005.png is missing; 2 files follow it: shot0006.png to shot0007.png", or
// "shot10000.png exists, but the plug-in could not take it: its name is 260 bytes long, ..."
std::string describePastTheEnd(const PastTheEnd& past);

// How a frame of width x height is fitted into a stream of streamWidth x streamHeight: "clipped",
// "padded" or "clipped and padded" (wider and lower, say).
std::string fittingEffect(std::uint32_t width, std::uint32_t height, std::uint32_t streamWidth,
                          std::uint32_t streamHeight);

// "16-bit samples cut to 8 bits, alpha dropped": what the plug-in's 8-bit BGR takes from frames
// such as those reduction describes; "" when nothing.
std::string reductionWords(const Reduction& reduction);

// reduction as a JSON object (sixteenBit, alpha, what: reductionWords), or null when nothing is
// reduced.
nlohmann::json reductionJson(const Reduction& reduction);

// "1 frame", "3 frames": count with the singular or plural noun.
std::string countOf(std::int64_t count, const char* singular, const char* plural);

// past as a JSON object (firstMissing, firstMissingUnreadable, firstMissingNotTakenBecause: null
// when it is missing, files, first, last: "" when none follow), or null.
nlohmann::json pastTheEndJson(const std::optional<PastTheEnd>& past);

// The document indented by two spaces. Strings are taken in the system's character set and
// written as UTF-8, bytes that are no valid UTF-8 as U+FFFD, so the document is always valid.
std::string dumpJson(const nlohmann::json& document);
