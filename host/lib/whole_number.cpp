/*
 * Converts an option's digits to a number within limits, and words the refusal for text that does
 * not qualify.
 */
#include "host/lib/whole_number.h"

bool parseWholeNumber(const std::string& text, std::uint64_t min, std::uint64_t max,
                      std::uint64_t& value)
{
    // Nineteen digits always fit 64 bits.
    if (text.empty() || text.size() > 19) return false;
    // From here value is overwritten even when the result is false: "12x" leaves 12 in it.
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value >= min && value <= max;
}

std::string wholeNumberRefusal(const std::string& option, const std::string& text,
                               std::uint64_t min, std::uint64_t max)
{
    return option + " needs a whole number from " + std::to_string(min) + " to " +
           std::to_string(max) + ", not '" + text + "'";
}
