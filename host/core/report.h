#pragma once

// The words and the JSON that the reports of qorix-host's commands share: counts, what lies past a
// series' end, and the JSON writer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "host/core/errors.h"
#include "host/core/series_files.h"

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

// One value of a JSON document: null, true or false, a whole number, a string (UTF-8, as
// textAsUtf8 makes it), an array or an object. Building one may throw std::bad_alloc, which
// leaves nothing written; destroying one only frees, so a document whose building failed
// part-way goes away quietly, however little memory is left.
class JsonValue {
public:
    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value);
    JsonValue(const char* text);
    JsonValue(std::string text);
    template <
        typename Number,
        std::enable_if_t<std::is_integral_v<Number> && !std::is_same_v<Number, bool>, int> = 0>
    JsonValue(Number number) : kind_(Kind::Literal), text_(std::to_string(number))
    {
    }
    static JsonValue object();
    static JsonValue array();

    // An object's member key, set to value (replacing one of the same key); returns the object.
    JsonValue& set(const std::string& key, JsonValue value);
    // value after an array's last; returns the array.
    JsonValue& push(JsonValue value);

    // The document indented by two spaces, an object's keys in the order of their bytes. Bytes
    // of strings that are no valid UTF-8 are written as U+FFFD, so the document is always valid.
    std::string dump() const;

private:
    enum class Kind { Null, Literal, String, Array, Object };
    void dumpInto(std::string& text, std::size_t depth) const;
    Kind kind_ = Kind::Null;
    std::string text_;               // a literal's JSON, a string's UTF-8
    std::vector<std::string> keys_;  // an object's, in the order they were set
    std::vector<JsonValue> items_;   // an object's values beside their keys, an array's items
};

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
