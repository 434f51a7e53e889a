#pragma once

// Whole numbers as the command lines of qorix-host and qorix-make-series take them.

#include <cstdint>
#include <string>

// A decimal number from min to max: digits only, no sign, no spaces.
bool parseWholeNumber(const std::string& text, std::uint64_t min, std::uint64_t max,
                      std::uint64_t& value);

// What either program says of an option's value that parseWholeNumber refuses.
std::string wholeNumberRefusal(const std::string& option, const std::string& text,
                               std::uint64_t min, std::uint64_t max);
