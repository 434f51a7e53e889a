#pragma once

// The one place that puts a Finding into words and names its kind for JSON. Every command says
// a fact about a file in these words, so one folder in a frame's place reads the same in info,
// check and raw.

#include <cstdint>
#include <string>

#include "host/core/errors.h"
#include "host/core/finding.h"
#include "host/core/json_value.h"

// The finding in words that follow "cannot be read: " or a frame's name: "the file is empty",
// "it is cut short: it ends at byte 120, inside its IDAT chunk, which runs to byte 400", "it is
// a folder, not a regular file"; what the decoder said beside a look follows it ("; the decoder
// says: Read Error"). "" for FindingKind::None.
std::string wordsOf(const Finding& finding);

// The stable key of kind in the JSON documents: "missing", "folder", "cutShort", "damaged", ...
const char* keyOf(FindingKind kind);

// The finding as a JSON object: kind (keyOf), words (wordsOf) and the facts its kind has (endsAt,
// chunk, runsTo for a file cut short; systemReason; decoderSays; width and height; ...).
JsonValue findingJson(const Finding& finding);

// What a series that cannot be described because of finding fails as, for the error document.
FailureKind failureKindOf(const Finding& finding);

// "the file is missing" for one missing number, "the files are missing" for a run of them: a
// gap's words, however long it is.
std::string missingFilesWords(std::int64_t numbers);

// How a frame of width x height is fitted into a stream of streamWidth x streamHeight: "clipped",
// "padded" or "clipped and padded" (wider and lower, say).
std::string fittingEffect(std::uint32_t width, std::uint32_t height, std::uint32_t streamWidth,
                          std::uint32_t streamHeight);
