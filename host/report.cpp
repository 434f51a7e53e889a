#include "report.h"

#include <nlohmann/json.hpp>

#include "text_output.h"

namespace {

// The first few frames of a kind the summary names; the JSON document has them all.
constexpr std::size_t kNamedInSummary = 5;

const char* jsonName(Kind kind)
{
    for (const KindName& name : kKinds)
        if (name.kind == kind) return name.json;
    return "";
}

std::vector<const Problem*> ofKind(const std::vector<Problem>& problems, Kind kind)
{
    std::vector<const Problem*> found;
    for (const Problem& problem : problems)
        if (problem.kind == kind) found.push_back(&problem);
    return found;
}

// Distinct frames among the problems: a frame may have more than one.
std::int64_t framesWithProblems(const std::vector<Problem>& problems)
{
    std::int64_t frames = 0;
    for (std::size_t i = 0; i < problems.size(); ++i)
        if (i == 0 || problems[i].frameIndex != problems[i - 1].frameIndex) ++frames;
    return frames;
}

// "warning: gAMA: CRC error", as messageLine words it but for the frame's name.
std::string levelAndText(const PluginMessage& message)
{
    const std::string line = messageLine(message, 0, "");
    return line.substr(0, line.find(':')) + ": " + message.text;
}

}  // namespace

std::string describePastTheEnd(const PastTheEnd& past)
{
    std::string text = past.firstMissing +
                       (past.firstMissingUnreadable ? " cannot be read; " : " is missing; ") +
                       countOf(past.files, "file follows", "files follow") + " it: " + past.first;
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
            {"files", past->files},
            {"first", textAsUtf8(past->first)},
            {"last", textAsUtf8(past->last)}};
}

std::string dumpJson(const nlohmann::json& document)
{
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

void printInfoReport(const Plugin& plugin, const OpenSeries& series,
                     const std::optional<PastTheEnd>& past, bool json)
{
    if (json) {
        nlohmann::json described = nlohmann::json::array();
        for (const PluginMessage& message : series.descriptionMessages())
            described.push_back({{"caption", textAsUtf8(message.caption)},
                                 {"text", textAsUtf8(message.text)},
                                 {"file", textAsUtf8(series.frameFileName(0))}});
        const nlohmann::json document = {{"plugin",
                                          {{"path", textAsUtf8(plugin.path())},
                                           {"description", textAsUtf8(plugin.info().description)},
                                           {"fileFilter", textAsUtf8(plugin.info().fileFilter)}}},
                                         {"file", textAsUtf8(series.file())},
                                         {"frames", series.frameCount()},
                                         {"width", series.width()},
                                         {"height", series.height()},
                                         {"bitsPerPixel", series.bitsPerPixel()},
                                         {"descriptionMessages", described},
                                         {"pastTheEnd", pastTheEndJson(past)}};
        printOut(dumpJson(document) + "\n");
        return;
    }
    printOut(std::string("plug-in:        ") + plugin.info().description + "\n");
    printOut(std::string("file filter:    ") + plugin.info().fileFilter + "\n");
    printOut("file:           " + series.file() + "\n");
    printOut("frames:         " + std::to_string(series.frameCount()) + "\n");
    printOut("width:          " + std::to_string(series.width()) + "\n");
    printOut("height:         " + std::to_string(series.height()) + "\n");
    printOut("bits per pixel: " + std::to_string(series.bitsPerPixel()) + "\n");
    for (const PluginMessage& message : series.descriptionMessages())
        printOut("description:    " + messageLine(message, 0, series.frameFileName(0)) + "\n");
    if (past) printOut("past the end:   " + describePastTheEnd(*past) + "\n");
}

// The report's lines before the frames: what is checked, and what describing it drew.
void printHeading(const OpenSeries& series, FrameRange range)
{
    printOut("file:           " + series.file() + "\n");
    printOut("series:         " + countOf(series.frameCount(), "frame", "frames") + " of " +
             std::to_string(series.width()) + "x" + std::to_string(series.height()) + "\n");
    // What the plug-in said while it read the first frame's header to describe the stream.
    for (const PluginMessage& message : series.descriptionMessages())
        printOut("description:    " + levelAndText(message) + " (" + series.frameFileName(0) +
                 ")\n");
    printOutNow("checked:        frames " + std::to_string(range.first) + "-" +
                std::to_string(range.last) + "\n");
}

std::string problemLine(const Problem& problem)
{
    return "frame " + std::to_string(problem.frameIndex) + ", " + problem.file + ": " +
           problem.detail + "\n";
}

// The report's lines after the frames; checked is how many were, fewer than the range's when
// an interrupt ended the check.
void printSummary(const OpenSeries& series, FrameRange range, std::int64_t checked,
                  const std::vector<Problem>& problems, const std::optional<PastTheEnd>& past)
{
    if (past) printOut("past the end:   " + describePastTheEnd(*past) + "\n");
    const std::int64_t withProblems = framesWithProblems(problems);
    const std::int64_t sound = checked - withProblems;
    if (checked < range.count())
        printOut("interrupted after " + std::to_string(checked) + " of " +
                 countOf(range.count(), "frame", "frames") + "\n");
    printOut(countOf(checked, "frame", "frames") + " checked: " + std::to_string(sound) +
             " sound, " + std::to_string(withProblems) + " with problems\n");
    if (!series.descriptionMessages().empty())
        printOut("  stream description: " +
                 countOf(static_cast<std::int64_t>(series.descriptionMessages().size()), "message",
                         "messages") +
                 " (" + series.frameFileName(0) + ")\n");
    for (const KindName& kind : kKinds) {
        const auto found = ofKind(problems, kind.kind);
        if (found.empty()) continue;
        std::string names;
        for (std::size_t i = 0; i < found.size() && i < kNamedInSummary; ++i)
            names += (i == 0 ? "" : ", ") + found[i]->file;
        if (found.size() > kNamedInSummary)
            names += " and " + std::to_string(found.size() - kNamedInSummary) + " more";
        printOut(std::string("  ") + kind.summary + ": " +
                 countOf(static_cast<std::int64_t>(found.size()), "frame", "frames") + " (" +
                 names + ")\n");
    }
}

void printJson(const OpenSeries& series, FrameRange range, std::int64_t checked,
               const std::vector<Problem>& problems, const std::optional<PastTheEnd>& past)
{
    nlohmann::json document;
    document["file"] = textAsUtf8(series.file());
    document["frames"] = series.frameCount();
    document["width"] = series.width();
    document["height"] = series.height();
    nlohmann::json described = nlohmann::json::array();
    for (const PluginMessage& message : series.descriptionMessages()) {
        const std::string level = levelAndText(message);
        described.push_back({{"level", level.substr(0, level.find(':'))},
                             {"caption", textAsUtf8(message.caption)},
                             {"text", textAsUtf8(message.text)},
                             {"file", textAsUtf8(series.frameFileName(0))}});
    }
    document["descriptionMessages"] = described;
    document["checked"] = {{"first", range.first}, {"last", range.last}, {"frames", checked}};
    document["interrupted"] = checked < range.count();
    const std::int64_t withProblems = framesWithProblems(problems);
    document["sound"] = checked - withProblems;
    document["withProblems"] = withProblems;
    nlohmann::json list = nlohmann::json::array();
    for (const Problem& problem : problems) {
        nlohmann::json entry = {{"frameIndex", problem.frameIndex},
                                {"file", textAsUtf8(problem.file)},
                                {"kind", jsonName(problem.kind)},
                                {"detail", textAsUtf8(problem.detail)}};
        if (problem.kind == Kind::Damaged || problem.kind == Kind::Warning)
            entry["message"] = textAsUtf8(problem.message);
        if (problem.kind == Kind::Size) {
            entry["frameWidth"] = problem.width;
            entry["frameHeight"] = problem.height;
            entry["delivered"] = problem.effect;
        }
        list.push_back(entry);
    }
    document["problems"] = list;
    nlohmann::json counts = nlohmann::json::object();
    for (const KindName& kind : kKinds) counts[kind.json] = ofKind(problems, kind.kind).size();
    document["problemCounts"] = counts;
    document["pastTheEnd"] = pastTheEndJson(past);
    printOut(dumpJson(document) + "\n");
}
