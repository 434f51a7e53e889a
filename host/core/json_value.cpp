/*
 * Builds a tree of JSON values in memory and prints it as indented text. Scalars hold their text,
 * while arrays and objects hold child values, with an object's keys in a second list matched to
 * the children by index. Printing walks the tree recursively, appending to one string, and passes
 * strings and keys alike through the same quoting. That step replaces malformed UTF-8, so file
 * names or messages in any encoding still give valid JSON.
 */
#include "host/core/json_value.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "host/core/text_output.h"

namespace {

// The length of the valid UTF-8 sequence at text[at], 0 when none starts there: no overlong
// forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8SequenceAt(const std::string& text, std::size_t at)
{
    // Past the end this reads as 0, which is never a continuation byte, so a sequence cut off by
    // the end of text counts as invalid.
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned lead = byte(at);
    const auto continues = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(i) >= low && byte(i) <= high;
    };
    if (lead < 0x80) return 1;
    // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so these
    // leads fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) return continues(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 80 80 would be an overlong U+0000, and ED A0 80 the surrogate U+D800; narrowing the
        // second byte shuts out both.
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
            // U+FFFD stands in for one bad byte only, and the scan resumes at the next: C3 41
            // gives U+FFFD and then "A".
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

// Without this overload a string literal would convert to bool and print as true. text must not be
// null.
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

// Setting a key again replaces its value, so keys stay unique.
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

// For arrays only: an object needs a key at each item's index, which dumpInto relies on.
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
    // Sorts indices rather than the items, as this method is const: keys b, a give the order 1, 0.
    // Output thus doesn't depend on the order of set calls.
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
