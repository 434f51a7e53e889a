/*
 * Puts findings about a series into words for people and into JSON for programs. The JSON builders
 * take the same structures as the word builders, and reductionJson carries the text of
 * reductionWords, so both forms agree. Nothing here touches a file or keeps state.
 */
#include "report.h"

#include <nlohmann/json.hpp>

#include "text_output.h"

std::string describePastTheEnd(const PastTheEnd& past)
{
    std::string text = past.firstMissing +
                       (past.firstMissingUnreadable
                            ? " exists, but the plug-in could not take it: " + past.notTakenBecause
                            : std::string(" is missing"));
    // first and last name a file only when files is above 0, so they are not used before this.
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
    // Equal sizes set neither flag and still give "padded", so the answer means something only
    // when the sizes differ. 1920x800 in 1280x1080 sets both.
    return clipped && padded ? "clipped and padded" : clipped ? "clipped" : "padded";
}

std::string reductionWords(const Reduction& reduction)
{
    std::string words = reduction.sixteenBit ? "16-bit samples cut to 8 bits" : "";
    if (reduction.alpha) words += (words.empty() ? "" : ", ") + std::string("alpha dropped");
    return words;
}

nlohmann::json reductionJson(const Reduction& reduction)
{
    if (!reduction.any()) return nullptr;
    return {{"sixteenBit", reduction.sixteenBit},
            {"alpha", reduction.alpha},
            {"what", reductionWords(reduction)}};
}

std::string countOf(std::int64_t count, const char* singular, const char* plural)
{
    // Only exactly 1 takes the singular; 0 gives "0 frames".
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

nlohmann::json pastTheEndJson(const std::optional<PastTheEnd>& past)
{
    if (!past) return nullptr;
    // File names are converted here because JSON text is UTF-8 and a name may be in another
    // character set.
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
