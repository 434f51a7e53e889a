#pragma once

// What a command says of a word on its line that nothing takes: an option it has no use for, or
// an argument too many. Each command declares its own hint, so the parser words the usual refusal
// and the command adds what it knows of the words it is given.

#include <string>
#include <vector>

// A word nothing took, with the command's arguments around it.
struct StrayWord {
    const std::string& word;  // an option without its "=VALUE", or the first argument too many
    bool option;              // whether the word is an option
    // The command's arguments: those it took, then those left over, word among them.
    const std::vector<std::string>& arguments;
};

// The whole message that refuses stray, or "" for the parser's own words. Never throws but
// std::bad_alloc.
using StrayWordHint = std::string (*)(const StrayWord& stray);

// The hint of a command that reads a series from one FILE: a shell that expanded a pattern such
// as shots/*.png hands it every file, two PNG names in a row; "" for anything else.
std::string seriesPatternHint(const StrayWord& stray);
