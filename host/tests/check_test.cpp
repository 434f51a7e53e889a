// check as a user runs it on series made in the case's own folder: every file of the series'
// name from the opened one to the last, across gaps, what comes before it, and the exit status
// that says whether what was checked is whole; and the runs its JSON document lists, built in
// process.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_bytes.h"
#include "host/commands/check_runs.h"
#include "host_program_test.h"
#include "png_writer.h"
#include "run_program.h"
#include "series_maker.h"

namespace fs = std::filesystem;

namespace {

class Check : public HostProgramTest {
protected:
    // shotFIRST.png to shotLAST.png, RGBA, 8x4, in series/.
    std::vector<std::string> makeShots(std::int64_t first, std::int64_t last)
    {
        SeriesOptions options;
        options.directory = seriesDir_.string();
        options.prefix = "shot";
        options.frames = static_cast<std::uint32_t>(last - first + 1);
        options.width = 8;
        options.height = 4;
        options.variant = SeriesVariant::Rgba8;
        options.startNumber = first;
        options.threads = 2;
        return makeSeries(options);
    }

    // The night's render: shot0000 to shot0040, with 0010 and 0020-0021 missing and 0030 cut in
    // half.
    void makeNightsRender()
    {
        makeShots(0, 40);
        for (const char* gone : {"shot0010.png", "shot0020.png", "shot0021.png"})
            fs::remove(series(gone));
        const std::string cut = series("shot0030.png");
        truncateFile(cut, fs::file_size(cut) / 2);
    }
};

TEST_F(Check, TheNightsRenderInOneRun)
{
    makeNightsRender();
    const std::string opened = series("shot0001.png");
    const ProgramResult result = host({"check", opened});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    const std::string report = lines(result.out);
    for (const char* line : {
             "series:         9 frames of 8x4\n",
             "checked:        numbers 1-40 (shot0001.png to shot0040.png), every file of the "
             "series' name among them\n",
             "\nshot0010.png: the file is missing\n",
             "\nshot0020.png to shot0021.png: the files are missing (2 numbers)\n",
             "\nshot0030.png: it is cut short: it ends at byte ",
             "\nnotes:\n  reduced: alpha dropped (shot0001.png; the plug-in delivers 8-bit BGR)\n"
             "  earlier: 1 file of the series' name (shot0000.png) before the checked numbers, "
             "which a host opening shot0001.png does not see; to check them too, give --numbers "
             "0-40\n",
             "\n37 files checked (numbers 1-40): 36 sound, 4 with problems: 3 missing (10, "
             "20-21), 1 damaged (30)\n",
         }) {
        EXPECT_NE(report.find(line), std::string::npos) << line << "\nin:\n" << report;
    }
    // Each note once.
    EXPECT_EQ(report.find("alpha dropped"), report.rfind("alpha dropped")) << report;

    const ProgramResult json = host({"check", opened, "--json"});
    EXPECT_EQ(json.exitCode, 3) << json.err;
    const auto document = nlohmann::json::parse(lines(json.out));
    EXPECT_EQ(document.at("version"), 2);
    EXPECT_EQ(document.at("status"), 3);
    EXPECT_EQ(document.at("stream"), nlohmann::json({{"frames", 9},
                                                     {"width", 8},
                                                     {"height", 4},
                                                     {"bitsPerPixel", 24},
                                                     {"firstNumber", 1},
                                                     {"lastNumber", 9}}));
    EXPECT_EQ(document.at("checked").at("firstNumber"), 1);
    EXPECT_EQ(document.at("checked").at("lastNumber"), 40);
    EXPECT_EQ(document.at("checked").at("files"), 37);
    EXPECT_EQ(document.at("sound"), 36);
    EXPECT_EQ(document.at("withProblems"), 4);
    EXPECT_EQ(document.at("problemCounts").at("missing"), 3);
    EXPECT_EQ(document.at("problemCounts").at("damaged"), 1);
    struct Run {
        std::int64_t first;
        std::int64_t last;
        const char* state;
    };
    const Run runs[] = {{0, 0, "earlier"},   {1, 9, "sound"},     {10, 10, "missing"},
                        {11, 19, "sound"},   {20, 21, "missing"}, {22, 29, "sound"},
                        {30, 30, "damaged"}, {31, 40, "sound"}};
    const auto& frames = document.at("frames");
    ASSERT_EQ(frames.size(), std::size(runs)) << frames.dump();
    std::int64_t files = 0;
    for (std::size_t i = 0; i < std::size(runs); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].at("first"), runs[i].first);
        EXPECT_EQ(frames[i].at("last"), runs[i].last);
        EXPECT_EQ(frames[i].at("state"), runs[i].state);
        if (std::string(runs[i].state) != "missing") files += runs[i].last - runs[i].first + 1;
    }
    // Every file of the folder has its number in an entry.
    EXPECT_EQ(files, 38);
    EXPECT_EQ(frames[1].at("firstIndex"), 0);
    EXPECT_FALSE(frames[3].contains("firstIndex"));
    EXPECT_EQ(frames[6].at("name"), "shot0030.png");
    EXPECT_EQ(frames[6].at("finding").at("kind"), "cutShort");
    EXPECT_EQ(document.at("gaps"),
              nlohmann::json::parse(R"([{"first": 10, "last": 10, "before": "shot0009.png",
                                         "after": "shot0011.png"},
                                        {"first": 20, "last": 21, "before": "shot0019.png",
                                         "after": "shot0022.png"}])"));
    const auto& problems = document.at("problems");
    ASSERT_EQ(problems.size(), 3u) << problems.dump();
    EXPECT_EQ(problems[0].at("kind"), "missing");
    EXPECT_EQ(problems[1].at("first"), 20);
    EXPECT_EQ(problems[1].at("last"), 21);
    EXPECT_EQ(problems[2].at("number"), 30);
    EXPECT_EQ(problems[2].at("name"), "shot0030.png");
    std::vector<std::string> notes;
    for (const auto& note : document.at("notes")) notes.push_back(note.at("kind"));
    EXPECT_EQ(notes, (std::vector<std::string>{"alphaDropped", "earlierFiles"}));
}

// What limits check, and what it then says: the exit status holds to what was checked.
struct LimitCase {
    const char* name;
    std::vector<std::string> arguments;  // after check and FILE (shot0001.png)
    int exitCode;
    std::vector<std::string> seen;  // lines the report holds
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

const LimitCase kLimitCases[] = {
    {"AsHost",
     {"--as-host"},
     0,
     {"checked:        frames 0-8\n",
      "  past the end: shot0010.png is missing; 28 files follow it: shot0011.png to "
      "shot0040.png; without --as-host, check reads on across the gap\n",
      "to check them too, give --numbers 0-9\n",
      "9 files checked (numbers 1-9): 9 sound, 0 with problems\n"}},
    {"NumbersBeforeTheFile",
     {"--numbers", "0-40"},
     3,
     {"checked:        numbers 0-40 (shot0000.png to shot0040.png)",
      "38 files checked (numbers 0-40): 37 sound, 4 with problems: 3 missing (10, 20-21), 1 "
      "damaged (30)\n"}},
    {"NumbersBeforeTheGaps",
     {"--numbers", "0-9"},
     0,
     {"10 files checked (numbers 0-9): 10 sound, 0 with problems\n",
      "  later: 28 files of the series' name (shot0011.png to shot0040.png) after the checked "
      "numbers\n"}},
    {"NumbersAcrossTheFirstGap",
     {"--numbers", "5-15"},
     3,
     {"10 files checked (numbers 5-15): 10 sound, 1 with problems: 1 missing (10)\n"}},
};

class CheckLimits : public Check, public testing::WithParamInterface<LimitCase> {};

TEST_P(CheckLimits, StatusHoldsToWhatWasChecked)
{
    const LimitCase& c = GetParam();
    makeNightsRender();
    std::vector<std::string> arguments = {"check", series("shot0001.png")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult result = host(arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    const std::string report = lines(result.out);
    for (const std::string& line : c.seen)
        EXPECT_NE(report.find(line), std::string::npos) << line << "\nin:\n" << report;
    arguments.push_back("--json");
    const ProgramResult json = host(arguments);
    EXPECT_EQ(json.exitCode, c.exitCode) << json.err;
    EXPECT_EQ(nlohmann::json::parse(lines(json.out)).at("status"), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckLimits, testing::ValuesIn(kLimitCases),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return info.param.name;
                         });

// A whole RGBA series: the alpha the plug-in drops is a note, said once, and the status is 0.
TEST_F(Check, WholeRgbaSeriesEndsWithZero)
{
    makeShots(1, 5);
    const ProgramResult result = host({"check", series("shot0001.png")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string report = lines(result.out);
    EXPECT_NE(report.find("notes:\n  reduced: alpha dropped (shot0001.png; "), std::string::npos)
        << report;
    EXPECT_EQ(report.find("alpha dropped"), report.rfind("alpha dropped")) << report;
    EXPECT_NE(report.find("5 files checked (numbers 1-5): 5 sound, 0 with problems\n"),
              std::string::npos)
        << report;
    const ProgramResult json = host({"check", series("shot0001.png"), "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const auto document = nlohmann::json::parse(lines(json.out));
    EXPECT_EQ(document.at("frames"), nlohmann::json::parse(R"([{"first": 1, "last": 5,
        "state": "sound", "firstIndex": 0, "firstName": "shot0001.png",
        "lastName": "shot0005.png"}])"));
    EXPECT_EQ(document.at("notes").size(), 1u);
    EXPECT_EQ(document.at("notes")[0].at("kind"), "alphaDropped");
}

// A gap longer than the longest read across unasked is a note naming the far file and the
// --numbers that reaches it; given, the gap is read across and its numbers are missing.
TEST_F(Check, FarGapIsANoteUntilAsked)
{
    makeShots(1, 3);
    fs::copy_file(series("shot0001.png"), series("shot2000.png"));
    const ProgramResult result = host({"check", series("shot0001.png")});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string report = lines(result.out);
    EXPECT_NE(report.find("  far gap: the gap before shot2000.png is not read across: its 1996 "
                          "missing numbers are more than the 1000 read across unasked, so 1 file "
                          "from it on is not checked; to check up to it, give --numbers 1-2000\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("3 files checked (numbers 1-3): 3 sound, 0 with problems\n"),
              std::string::npos)
        << report;
    const ProgramResult asked = host({"check", series("shot0001.png"), "--numbers", "1-2000"});
    EXPECT_EQ(asked.exitCode, 3) << asked.err;
    EXPECT_NE(lines(asked.out).find("4 files checked (numbers 1-2000): 4 sound, 1996 with "
                                    "problems: 1996 missing (4-1999)\n"),
              std::string::npos)
        << lines(asked.out);
}

// The runs of 100,000 numbers stay a handful of entries, each file with a problem one of its
// own, and runs keep to one side of the stream's ends so each first index says them all.
// check --html writes its page as every OUT is written: whole, an existing one kept unless -y,
// nothing where the folder is missing; the check's own status and report stay as they are.
struct PageCase {
    const char* name;
    const char* output;  // in out/; none for a file of the series, shot0005.png
    bool existing;       // out/page.html holds "old" first
    bool overwrite;
    bool json;
    int status;
    bool written;
    const char* said;  // on standard output, or standard error with --json or a failure
};

constexpr PageCase kPageCases[] = {
    {"New", "page.html", false, false, false, 3, true, "wrote "},
    {"KeptWithoutYes", "page.html", true, false, false, 1, false, "exists and was kept"},
    {"ReplacedWithYes", "page.html", true, true, false, 3, true, "wrote "},
    {"WithJson", "page.html", false, false, true, 3, true, "qorix-host: wrote "},
    {"NoFolder", "none/page.html", false, false, false, 1, false, "qorix-host: "},
    {"SeriesFile", nullptr, false, true, false, 1, false, "shot0005.png) of the series being read"},
};

class CheckPage : public Check, public testing::WithParamInterface<PageCase> {};
INSTANTIATE_TEST_SUITE_P(Cases, CheckPage, testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The document a page embeds: the text of its script element of type application/json.
nlohmann::json pageDocument(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readFileBytes(path);
    const std::string page(bytes.begin(), bytes.end());
    const std::string start = R"(<script type="application/json" id="check">)";
    const auto from = page.find(start);
    const auto to = page.find("</script>", from);
    if (from == std::string::npos || to == std::string::npos) return nlohmann::json();
    return nlohmann::json::parse(page.substr(from + start.size(), to - from - start.size()),
                                 nullptr, false);
}

TEST_P(CheckPage, IsWrittenAsEveryOutput)
{
    const PageCase& page = GetParam();
    makeNightsRender();
    const std::string output = page.output ? out(page.output) : series("shot0005.png");
    if (page.existing) writeFileBytes(output, {'o', 'l', 'd'});
    std::vector<std::string> arguments = {"check", series("shot0001.png"), "--html", output};
    if (page.overwrite) arguments.push_back("-y");
    if (page.json) arguments.push_back("--json");
    const ProgramResult result = host(arguments);
    EXPECT_EQ(result.exitCode, page.status) << result.err;
    const std::string said = page.json || page.status == 1 ? result.err : lines(result.out);
    EXPECT_NE(said.find(page.said), std::string::npos) << said;
    if (page.json) {
        EXPECT_FALSE(nlohmann::json::parse(result.out.begin(), result.out.end(), nullptr, false)
                         .is_discarded());
    }
    if (page.written) {
        const nlohmann::json document = pageDocument(output);
        ASSERT_TRUE(document.is_object());
        EXPECT_EQ(document.at("status"), 3);
        EXPECT_EQ(document.at("problems").size(), 3u);
        // The gaps' sides, the damaged frame and its neighbours, and the sheet of every number.
        EXPECT_EQ(document.at("pictures").at("sheet").size(), 40u);
        EXPECT_TRUE(document.at("pictures").at("frames").contains("30"));
        EXPECT_FALSE(document.at("pictures").at("frames").contains("10"));
        EXPECT_EQ(document.at("pictures").at("problemsPictured"), 3);
    } else if (page.existing) {
        EXPECT_EQ(readFileBytes(output), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    }
    const std::vector<std::string> names = outputNames();
    EXPECT_EQ(names.size(), page.written || page.existing ? 1u : 0u);
}

// A series of many problems makes a light page: the first 100 problem numbers have pictures,
// and the rest are listed without them.
TEST_F(Check, PageHasPicturesOfTheFirstProblemsOnly)
{
    // 250 frames: the sheet has every second one, the odd numbers.
    makeShots(1, 250);
    for (std::int64_t number = 11; number <= 130; ++number) {
        const std::string digits = std::to_string(number);
        const std::string file =
            series("shot" + std::string(4 - digits.size(), '0') + digits + ".png");
        truncateFile(file, fs::file_size(file) / 2);
    }
    const std::string output = out("page.html");
    const ProgramResult result = host({"check", series("shot0001.png"), "--html", output});
    EXPECT_EQ(result.exitCode, 3) << result.err;
    const nlohmann::json document = pageDocument(output);
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document.at("problems").size(), 120u);
    EXPECT_EQ(document.at("pictures").at("problemsPictured"), 100);
    const nlohmann::json& frames = document.at("pictures").at("frames");
    // Frame 110 is the 100th problem; 112, the 102nd, is neither a neighbour nor on the sheet.
    EXPECT_TRUE(frames.contains("110"));
    EXPECT_FALSE(frames.contains("112"));
    EXPECT_EQ(document.at("pictures").at("sheet").size(), 125u);
}

TEST(CheckRuns, StaySmallAndInOrder)
{
    FrameRuns runs(1, 100000);
    for (std::int64_t number = 1; number <= 100000; ++number) runs.add(number, NumberState::Sound);
    ASSERT_EQ(runs.runs().size(), 1u);
    EXPECT_EQ(runs.runs()[0].first, 1);
    EXPECT_EQ(runs.runs()[0].last, 100000);
    SeriesNames names;
    names.prefix = "shot";
    names.extension = ".png";
    names.digitWidth = 4;
    names.firstNumber = 1;
    EXPECT_LT(runs.json(names).dump().size(), 200u);

    FrameRuns mixed(5, 3);  // the stream holds 5-7
    mixed.add(2, NumberState::Earlier);
    mixed.add(3, NumberState::Earlier);
    mixed.addRun(4, 6, NumberState::Sound);  // split at the stream's start
    mixed.addFile(7, NumberState::Damaged, {findingOf(FindingKind::Empty)});
    mixed.addRun(8, 99000, NumberState::Missing);
    mixed.add(99001, NumberState::Sound);
    mixed.add(99002, NumberState::Sound);
    struct Expected {
        std::int64_t first;
        std::int64_t last;
        NumberState state;
        std::optional<std::int64_t> firstIndex;
    };
    const Expected expected[] = {{2, 3, NumberState::Earlier, std::nullopt},
                                 {4, 4, NumberState::Sound, std::nullopt},
                                 {5, 6, NumberState::Sound, 0},
                                 {7, 7, NumberState::Damaged, 2},
                                 {8, 99000, NumberState::Missing, std::nullopt},
                                 {99001, 99002, NumberState::Sound, std::nullopt}};
    ASSERT_EQ(mixed.runs().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mixed.runs()[i].first, expected[i].first);
        EXPECT_EQ(mixed.runs()[i].last, expected[i].last);
        EXPECT_EQ(mixed.runs()[i].state, expected[i].state);
        EXPECT_EQ(mixed.runs()[i].firstIndex, expected[i].firstIndex);
    }
    const auto document = nlohmann::json::parse(mixed.json(names).dump());
    EXPECT_EQ(document[3].at("name"), "shot0007.png");
    EXPECT_EQ(document[3].at("index"), 2);
    EXPECT_EQ(document[3].at("finding").at("kind"), "empty");
    EXPECT_FALSE(document[4].contains("firstName"));
    EXPECT_EQ(document[5].at("firstName"), "shot99001.png");
}

}  // namespace
