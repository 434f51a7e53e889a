#pragma once

// The host's JSON writer: documents built whole in memory before a byte of them is written.

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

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
