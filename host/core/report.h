#pragma once

// The words and the JSON that the reports of qorix-host's commands share: counts, what lies past a
// series' end, and the document of a failure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host/core/errors.h"
#include "host/core/json_value.h"
#include "host/core/series_files.h"

// "shot0005.png is missing; 2 files follow it: shot0006.png to shot0007.png", or
// "shot10000.png exists, but the plug-in could not take it: its name is 260 bytes long, ..."
std::string describePastTheEnd(const PastTheEnd& past);

// "16-bit samples cut to 8 bits, alpha dropped": what the plug-in's 8-bit BGR takes from frames
// such as those reduction describes; "" when nothing.
std::string reductionWords(const Reduction& reduction);

// reduction as a JSON object (sixteenBit, alpha, what: reductionWords), or null when nothing is
// reduced.
JsonValue reductionJson(const Reduction& reduction);

// "1 frame", "3 frames": count with the singular or plural noun.
std::string countOf(std::int64_t count, const char* singular, const char* plural);

// past as a JSON object (firstMissing, firstMissingUnreadable, firstMissingNotTakenBecause and
// firstMissingFinding: null when it is missing, files, first, last: "" when none follow), or null.
JsonValue pastTheEndJson(const std::optional<PastTheEnd>& past);

// The stable key of a failure's kind in the JSON documents: "outOfMemory", "damaged", ...
const char* failureKindJson(FailureKind kind);

// For a command whose --json document could not be made: document (the facts known, such as the
// file) with "error": {kind, message, and finding when the host found why} added, on standard
// output. What fails on the way (memory) leaves standard output as it was, and the caller goes on
// to say error in its line.
void printErrorDocument(JsonValue document, const HostError& error);
