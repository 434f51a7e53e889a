#include "report.h"

#include <nlohmann/json.hpp>

#include "text_output.h"

std::string describePastTheEnd(const PastTheEnd& past)
{
    std::string text = past.firstMissing +
                       (past.firstMissingUnreadable
                            ? " exists, but the plug-in could not take it: " + past.notTakenBecause
                            : std::string(" is missing"));
    if (past.files == 0) return text;
    text += "; " + countOf(past.files, "file follows", "files follow") + " it: " + past.first;
    if (past.files > 1) text += " to " + past.last;
    return text;
}

std::string countOf(std::int64_t count, const char* singular, const char* plural)
{
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

nlohmann::json pastTheEndJson(const std::optional<PastTheEnd>& past)
{
    if (!past) return nullptr;
    return {{"firstMissing", textAsUtf8(past->firstMissing)},
            {"firstMissingUnreadable", past->firstMissingUnreadable},
            {"firstMissingNotTakenBecause", past->firstMissingUnreadable
                                                ? nlohmann::json(textAsUtf8(past->notTakenBecause))
                                                : nlohmann::json(nullptr)},
            {"files", past->files},
            {"first", textAsUtf8(past->first)},
            {"last", textAsUtf8(past->last)}};
}

std::string dumpJson(const nlohmann::json& document)
{
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
