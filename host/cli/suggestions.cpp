/*
 * Finds the closest known name for a mistyped word: editDistance scores each candidate and
 * suggestion words the best, while optionNames can gather candidates from an app and its direct
 * subcommands.
 */
#include "host/cli/suggestions.h"

#include <algorithm>

std::size_t editDistance(const std::string& from, const std::string& to)
{
    // One row of the Levenshtein table is enough: row[j] is the distance from the part of from
    // read so far to the first j characters of to.
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        // Holds the previous row's value at j - 1, which row[j - 1] has already lost.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

std::string suggestion(const std::string& word, const std::vector<std::string>& names)
{
    std::string best;
    // One past the limit: "chekc" is 2 from "check" and qualifies, 3 does not, and the first of
    // equals wins.
    std::size_t bestDistance = 3;
    for (const std::string& name : names) {
        const std::size_t distance = editDistance(word, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best.empty() ? "" : "; did you mean '" + best + "'?";
}

std::vector<std::string> optionNames(const CLI::App& app)
{
    std::vector<std::string> names;
    const auto add = [&](const CLI::App& owner) {
        for (const CLI::Option* option : owner.get_options()) {
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
            for (const std::string& name : option->get_snames()) names.push_back("-" + name);
        }
    };
    add(app);
    // With a filter CLI11 returns the declared subcommands; without one, only those parsed.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        add(*command);
    return names;
}
