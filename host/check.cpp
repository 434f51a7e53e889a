#include "check.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin_host.h"
#include "progress.h"
#include "series_files.h"

namespace {

// The first few frames of a kind the summary names; the JSON document has them all.
constexpr std::size_t kNamedInSummary = 5;

enum class Kind { Damaged, Missing, Size, Greyscale };

struct KindName {
    Kind kind;
    const char* json;     // the kind in the JSON document
    const char* summary;  // the kind in the summary
};

constexpr KindName kKinds[] = {
    {Kind::Damaged, "damaged", "damaged"},
    {Kind::Missing, "missing", "missing or unreadable"},
    {Kind::Size, "size", "of another size"},
    {Kind::Greyscale, "greyscale", "greyscale"},
};

const char* jsonName(Kind kind)
{
    for (const KindName& name : kKinds)
        if (name.kind == kind) return name.json;
    return "";
}

struct Problem {
    std::int64_t frameIndex = 0;
    std::string file;
    Kind kind = Kind::Damaged;
    std::string detail;  // the sentence after the frame's name in the report
    std::string message;                 // damaged: the decoder's words
    std::uint32_t width = 0, height = 0; // size: the frame's own
    std::string effect;                  // size: clipped, padded or both
};

std::string joinedTexts(const std::vector<PluginMessage>& messages)
{
    std::string joined;
    for (const PluginMessage& message : messages) {
        if (message.text.empty()) continue;
        if (!joined.empty()) joined += "; ";
        joined += message.text;
    }
    return joined;
}

// What is wrong with one delivered frame, from readData's outcome and the file's own header.
std::vector<Problem> problemsOf(const OpenSeries& series, std::int64_t frameIndex,
                                const std::string& file, const FrameHeader& header,
                                const FrameOutcome& outcome)
{
    Problem problem;
    problem.frameIndex = frameIndex;
    problem.file = file;
    // A missing file may be answered with S_OK and the buffer left as it was, so the file's
    // own state is asked first, whatever readData gave.
    switch (header.state) {
    case HeaderState::Missing:
        problem.kind = Kind::Missing;
        problem.detail = "missing since the series was opened";
        return {problem};
    case HeaderState::NotAFile:
        problem.kind = Kind::Missing;
        problem.detail = "unreadable since the series was opened: not a regular file";
        return {problem};
    case HeaderState::Unreadable:
        problem.kind = Kind::Missing;
        problem.detail = "unreadable since the series was opened: it cannot be opened";
        return {problem};
    case HeaderState::NoHeader:
    case HeaderState::Read: break;
    }
    if (outcome.result != S_OK || header.state == HeaderState::NoHeader) {
        problem.kind = Kind::Damaged;
        problem.message = joinedTexts(outcome.messages);
        if (problem.message.empty())
            problem.message = header.state == HeaderState::NoHeader
                                  ? "no PNG header"
                                  : "readData failed with " + formatResult(outcome.result);
        problem.detail = "damaged: " + problem.message;
        return {problem};
    }
    std::vector<Problem> problems;
    if (header.width != series.width() || header.height != series.height()) {
        const bool clipped = header.width > series.width() || header.height > series.height();
        const bool padded = header.width < series.width() || header.height < series.height();
        Problem size = problem;
        size.kind = Kind::Size;
        size.width = header.width;
        size.height = header.height;
        size.effect = clipped && padded ? "clipped and padded" : clipped ? "clipped" : "padded";
        size.detail = std::to_string(header.width) + "x" + std::to_string(header.height) +
                      " instead of " + std::to_string(series.width()) + "x" +
                      std::to_string(series.height()) + ", delivered " + size.effect;
        problems.push_back(size);
    }
    constexpr int kGrey = 0, kGreyAlpha = 4;
    if (header.colorType == kGrey || header.colorType == kGreyAlpha) {
        Problem grey = problem;
        grey.kind = Kind::Greyscale;
        grey.detail = "greyscale, delivered as grey";
        problems.push_back(grey);
    }
    return problems;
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

void printReport(const OpenSeries& series, FrameRange range, const std::vector<Problem>& problems,
                 const std::optional<PastTheEnd>& past)
{
    std::printf("file:           %s\n", series.file().c_str());
    std::printf("series:         %s of %ux%u\n",
                countOf(series.frameCount(), "frame", "frames").c_str(),
                static_cast<unsigned>(series.width()), static_cast<unsigned>(series.height()));
    std::printf("checked:        frames %lld-%lld\n", static_cast<long long>(range.first),
                static_cast<long long>(range.last));
    for (const Problem& problem : problems)
        std::printf("frame %lld, %s: %s\n", static_cast<long long>(problem.frameIndex),
                    problem.file.c_str(), problem.detail.c_str());
    if (past) std::printf("past the end:   %s\n", describePastTheEnd(*past).c_str());
    const std::int64_t withProblems = framesWithProblems(problems);
    const std::int64_t sound = range.count() - withProblems;
    std::printf("%s checked: %lld sound, %lld with problems\n",
                countOf(range.count(), "frame", "frames").c_str(), static_cast<long long>(sound),
                static_cast<long long>(withProblems));
    for (const KindName& kind : kKinds) {
        const auto found = ofKind(problems, kind.kind);
        if (found.empty()) continue;
        std::string names;
        for (std::size_t i = 0; i < found.size() && i < kNamedInSummary; ++i)
            names += (i == 0 ? "" : ", ") + found[i]->file;
        if (found.size() > kNamedInSummary)
            names += " and " + std::to_string(found.size() - kNamedInSummary) + " more";
        std::printf("  %s: %s (%s)\n", kind.summary,
                    countOf(static_cast<std::int64_t>(found.size()), "frame", "frames").c_str(),
                    names.c_str());
    }
}

void printJson(const OpenSeries& series, FrameRange range, const std::vector<Problem>& problems,
               const std::optional<PastTheEnd>& past)
{
    nlohmann::json document;
    document["file"] = textAsUtf8(series.file());
    document["frames"] = series.frameCount();
    document["width"] = series.width();
    document["height"] = series.height();
    document["checked"] = {{"first", range.first}, {"last", range.last}, {"frames", range.count()}};
    const std::int64_t withProblems = framesWithProblems(problems);
    document["sound"] = range.count() - withProblems;
    document["withProblems"] = withProblems;
    nlohmann::json list = nlohmann::json::array();
    for (const Problem& problem : problems) {
        nlohmann::json entry = {{"frameIndex", problem.frameIndex}, {"file", textAsUtf8(problem.file)},
                                {"kind", jsonName(problem.kind)},
                                {"detail", textAsUtf8(problem.detail)}};
        if (problem.kind == Kind::Damaged) entry["message"] = textAsUtf8(problem.message);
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
    std::printf("%s\n", dumpJson(document).c_str());
}

}  // namespace

int runCheck(const OpenSeries& series, FrameRange range, unsigned threads, bool json)
{
    const SeriesNames names = seriesNamesOf(series.file());
    std::vector<Problem> problems;
    ProgressLine progress(range.count(), standardErrorIsTerminal());
    std::int64_t done = 0;
    readEveryFrame(series, range, threads,
                   [&](std::int64_t frameIndex, const std::uint8_t*, const FrameOutcome& outcome) {
                       const std::int64_t frameNumber = names.firstNumber + frameIndex;
                       const auto found = problemsOf(series, frameIndex, names.fileName(frameNumber),
                                                     readFrameHeader(names.path(frameNumber)), outcome);
                       problems.insert(problems.end(), found.begin(), found.end());
                       progress.update(++done);
                   });
    progress.finish();
    const auto past = findPastTheEnd(names, series.frameCount());
    if (json)
        printJson(series, range, problems, past);
    else
        printReport(series, range, problems, past);
    return problems.empty() && !past ? 0 : kExitProblemsFound;
}
