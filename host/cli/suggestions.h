#pragma once

// Typo suggestions for a word the command line does not know: the nearest command or option by
// edits, within two of them.

#include <cstddef>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

// Edits (insertions, deletions, substitutions) that turn one word into the other.
std::size_t editDistance(const std::string& from, const std::string& to);

// "; did you mean 'check'?" for the nearest of names within two edits of word, or "".
std::string suggestion(const std::string& word, const std::vector<std::string>& names);

// The names of app's options, long ("--threads") and short ("-y"), its commands' included.
std::vector<std::string> optionNames(const CLI::App& app);
