#include "host/core/report.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "host/core/finding_words.h"
#include "host/core/text_output.h"

std::string describePastTheEnd(const PastTheEnd& past)
{
    std::string text = past.firstMissing + (past.firstMissingUnreadable
                                                ? " exists, but the plug-in could not take it: " +
                                                      wordsOf(past.notTaken)
                                                : std::string(" is missing"));
    if (past.files == 0) return text;
    text += "; " + countOf(past.files, "file follows", "files follow") + " it: " + past.first;
    if (past.files > 1) text += " to " + past.last;
    return text;
}

std::string fittingEffect(std::uint32_t width, std::uint32_t height, std::uint32_t streamWidth,
                          std::uint32_t streamHeight)
{
    const bool clipped = width > streamWidth || height > streamHeight;
    const bool padded = width < streamWidth || height < streamHeight;
    return clipped && padded ? "clipped and padded" : clipped ? "clipped" : "padded";
}

std::string reductionWords(const Reduction& reduction)
{
    std::string words = reduction.sixteenBit ? "16-bit samples cut to 8 bits" : "";
    if (reduction.alpha) words += (words.empty() ? "" : ", ") + std::string("alpha dropped");
    return words;
}

namespace {

// The length of the valid UTF-8 sequence at text[at], 0 when none starts there: no overlong
// forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8SequenceAt(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned lead = byte(at);
    const auto continues = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(i) >= low && byte(i) <= high;
    };
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continues(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return continues(at + 1, low, high) && continues(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return continues(at + 1, low, high) && continues(at + 2) && continues(at + 3) ? 4 : 0;
    }
    return 0;
}

void quoteInto(std::string& text, const std::string& utf8)
{
    text += '"';
    for (std::size_t at = 0; at < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = utf8SequenceAt(utf8, at);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\b': text += "\\b"; break;
        case '\f': text += "\\f"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                text += escaped;
            } else {
                text.append(utf8, at, length);
            }
        }
        at += length;
    }
    text += '"';
}

}  // namespace

JsonValue::JsonValue(bool value) : kind_(Kind::Literal), text_(value ? "true" : "false") {}

JsonValue::JsonValue(const char* text) : kind_(Kind::String), text_(text) {}

JsonValue::JsonValue(std::string text) : kind_(Kind::String), text_(std::move(text)) {}

JsonValue JsonValue::object()
{
    JsonValue value;
    value.kind_ = Kind::Object;
    return value;
}

JsonValue JsonValue::array()
{
    JsonValue value;
    value.kind_ = Kind::Array;
    return value;
}

JsonValue& JsonValue::set(const std::string& key, JsonValue value)
{
    const auto found = std::find(keys_.begin(), keys_.end(), key);
    if (found != keys_.end()) {
        items_[static_cast<std::size_t>(found - keys_.begin())] = std::move(value);
        return *this;
    }
    // Room for both first, so a failure leaves the keys and the values in step.
    keys_.reserve(keys_.size() + 1);
    items_.reserve(items_.size() + 1);
    keys_.push_back(key);
    items_.push_back(std::move(value));
    return *this;
}

JsonValue& JsonValue::push(JsonValue value)
{
    items_.push_back(std::move(value));
    return *this;
}

std::string JsonValue::dump() const
{
    std::string text;
    dumpInto(text, 0);
    return text;
}

void JsonValue::dumpInto(std::string& text, std::size_t depth) const
{
    switch (kind_) {
    case Kind::Null: text += "null"; return;
    case Kind::Literal: text += text_; return;
    case Kind::String: quoteInto(text, text_); return;
    case Kind::Array:
    case Kind::Object: break;
    }
    const bool isObject = kind_ == Kind::Object;
    if (items_.empty()) {
        text += isObject ? "{}" : "[]";
        return;
    }
    std::vector<std::size_t> order(items_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (isObject)
        std::sort(order.begin(), order.end(),
                  [this](std::size_t a, std::size_t b) { return keys_[a] < keys_[b]; });
    const std::string indent((depth + 1) * 2, ' ');
    text += isObject ? "{\n" : "[\n";
    for (std::size_t i = 0; i < order.size(); ++i) {
        text += indent;
        if (isObject) {
            quoteInto(text, keys_[order[i]]);
            text += ": ";
        }
        items_[order[i]].dumpInto(text, depth + 1);
        text += i + 1 < order.size() ? ",\n" : "\n";
    }
    text.append(depth * 2, ' ');
    text += isObject ? '}' : ']';
}

JsonValue reductionJson(const Reduction& reduction)
{
    if (!reduction.any()) return nullptr;
    return JsonValue::object()
        .set("sixteenBit", reduction.sixteenBit)
        .set("alpha", reduction.alpha)
        .set("what", reductionWords(reduction));
}

std::string countOf(std::int64_t count, const char* singular, const char* plural)
{
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

JsonValue pastTheEndJson(const std::optional<PastTheEnd>& past)
{
    if (!past) return nullptr;
    return JsonValue::object()
        .set("firstMissing", textAsUtf8(past->firstMissing))
        .set("firstMissingUnreadable", past->firstMissingUnreadable)
        .set("firstMissingNotTakenBecause", past->firstMissingUnreadable
                                                ? JsonValue(textAsUtf8(wordsOf(past->notTaken)))
                                                : JsonValue(nullptr))
        .set("firstMissingFinding",
             past->firstMissingUnreadable ? findingJson(past->notTaken) : JsonValue(nullptr))
        .set("files", past->files)
        .set("first", textAsUtf8(past->first))
        .set("last", textAsUtf8(past->last));
}

const char* failureKindJson(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Failed: break;
    case FailureKind::OutOfMemory: return "outOfMemory";
    case FailureKind::CannotOpen: return "cannotOpen";
    case FailureKind::Damaged: return "damaged";
    case FailureKind::Missing: return "missing";
    case FailureKind::NotPng: return "notPng";
    case FailureKind::Greyscale: return "greyscale";
    case FailureKind::Refused: return "refused";
    }
    return "failed";
}

void printErrorDocument(JsonValue document, const HostError& error)
{
    try {
        JsonValue described = JsonValue::object()
                                  .set("kind", failureKindJson(error.kind()))
                                  .set("message", textAsUtf8(error.what()));
        if (error.finding().found()) described.set("finding", findingJson(error.finding()));
        document.set("error", std::move(described));
        printOutUtf8(document.dump() + "\n");
    } catch (const std::bad_alloc&) {
    }
}
