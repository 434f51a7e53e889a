// The page in a real browser: Debian's Chromium, headless, opens a page made of a known document
// from the case's scratch folder, and what it shows is read back from the DOM it dumps, the
// screenshot it takes and the network log it keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_bytes.h"
#include "host/pictures/page.h"
#include "host/pictures/picture.h"
#include "host/pictures/sheet.h"
#include "reference_decoder.h"
#include "run_program.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 2400;

// A state's frames of the known series; every other number of 1..150 is sound.
struct Marked {
    std::int64_t number;
    const char* state;
};

constexpr Marked kMarked[] = {
    {10, "missing"},    {20, "missing"},     {21, "missing"},  {30, "damaged"},
    {35, "size"},       {36, "greyscale"},   {37, "warning"},  {38, "changed"},
    {39, "unreadable"}, {40, "outOfMemory"}, {120, "damaged"},
};
constexpr std::int64_t kFirst = 1;
constexpr std::int64_t kLast = 150;

std::string stateAt(std::int64_t number)
{
    for (const Marked& marked : kMarked)
        if (marked.number == number) return marked.state;
    return "sound";
}

std::string nameOf(std::int64_t number)
{
    std::string digits = std::to_string(number);
    return "shot" + std::string(4 - digits.size(), '0') + digits + ".png";
}

bool hasPicture(const std::string& state)
{
    return state != "missing" && state != "unreadable" && state != "outOfMemory";
}

// A thumbnail of its own colour for each number, as the plug-in would deliver a frame.
std::string thumbnailUri(std::int64_t number)
{
    const auto shade = static_cast<std::uint8_t>(number * 37 % 256);
    std::vector<std::uint8_t> bgr;
    for (int pixel = 0; pixel < 64 * 36; ++pixel) bgr.insert(bgr.end(), {shade, 90, 200});
    const Picture thumbnail = thumbnailFromBgr(bgr.data(), 64, 36, 64, 36);
    std::vector<std::uint8_t> png;
    std::string error;
    if (!encodePng(thumbnail, png, error)) throw std::runtime_error(error);
    return pngDataUri(png);
}

// check's document of the known series, with pictures for the problems, their neighbours and
// the sheet; damagedName names frame 120.
json knownDocument(const std::string& damagedName)
{
    json runs = json::array();
    json problems = json::array();
    json gaps = json::array();
    json frames = json::object();
    std::int64_t runFirst = kFirst;
    for (std::int64_t number = kFirst; number <= kLast; ++number) {
        const std::string state = stateAt(number);
        if (state == "sound") {
            if (number == kLast || stateAt(number + 1) != "sound")
                runs.push_back({{"first", runFirst}, {"last", number}, {"state", "sound"}});
            continue;
        }
        const std::string name = number == 120 ? damagedName : nameOf(number);
        json run = {{"first", number}, {"last", number}, {"state", state}};
        if (state != "missing") run["name"] = name;
        runs.push_back(run);
        problems.push_back({{"number", number},
                            {"name", name},
                            {"kind", state},
                            {"words", "frame " + std::to_string(number) + " is " + state}});
        for (std::int64_t near = number - 1; near <= number + 1; ++near)
            if (hasPicture(stateAt(near))) frames[std::to_string(near)] = thumbnailUri(near);
        runFirst = number + 1;
    }
    gaps.push_back({{"first", 10}, {"last", 10}, {"before", nameOf(9)}, {"after", nameOf(11)}});
    gaps.push_back({{"first", 20}, {"last", 21}, {"before", nameOf(19)}, {"after", nameOf(22)}});
    const std::vector<std::int64_t> sheet = {1, 51, 101};
    for (std::int64_t number : sheet) frames[std::to_string(number)] = thumbnailUri(number);
    return {
        {"version", 2},
        {"file", "shots/shot0001.png"},
        {"status", 3},
        {"stream",
         {{"frames", 9},
          {"width", 64},
          {"height", 36},
          {"bitsPerPixel", 24},
          {"firstNumber", 1},
          {"lastNumber", 9}}},
        {"checked", {{"firstNumber", kFirst}, {"lastNumber", kLast}, {"files", 147}}},
        {"counts",
         {{"sound", 139},
          {"missing", 3},
          {"damaged", 2},
          {"unreadable", 1},
          {"outOfMemory", 1},
          {"size", 1},
          {"greyscale", 1},
          {"warning", 1},
          {"changed", 1},
          {"problems", 11}}},
        {"frames", runs},
        {"gaps", gaps},
        {"problems", problems},
        {"notes", json::array({{{"kind", "alphaDropped"}, {"words", "alpha dropped"}}})},
        {"pictures", {{"width", 64}, {"height", 36}, {"frames", frames}, {"sheet", sheet}}},
    };
}

// Text as the DOM's serialisation writes it in an element.
std::string asHtmlText(const std::string& text)
{
    std::string escaped;
    for (char letter : text) {
        if (letter == '&')
            escaped += "&amp;";
        else if (letter == '<')
            escaped += "&lt;";
        else if (letter == '>')
            escaped += "&gt;";
        else
            escaped += letter;
    }
    return escaped;
}

int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The dumped DOM without the embedded document's text, which holds names as data.
std::string withoutTheDocument(const std::string& dom)
{
    const std::string start = R"(<script type="application/json" id="check">)";
    const auto from = dom.find(start);
    if (from == std::string::npos) return dom;
    const auto to = dom.find("</script>", from);
    return dom.substr(0, from + start.size()) + dom.substr(to);
}

struct BrowserResult {
    std::string dom;
    std::string log;
    json netLog;
};

class PageInBrowser : public testing::Test {
protected:
    // Writes page into the scratch folder and has the browser open it with the given options,
    // which may ask for a screenshot; otherwise the browser dumps the DOM once the page has
    // loaded. Fails the case when the browser does not run to its end.
    BrowserResult open(const std::string& page, const std::vector<std::string>& options = {})
    {
        const fs::path file = scratch_.path() / "page.html";
        writeFileBytes(file, std::vector<std::uint8_t>(page.begin(), page.end()));
        const fs::path netLog = scratch_.path() / ("net" + std::to_string(++runs_) + ".json");
        ProgramRun run;
        // The browser keeps its profile, caches and crash reports in the scratch folder too.
        const fs::path home = scratch_.path() / "home";
        run.argv = {
            "env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(), "chromium", "--headless", "--no-sandbox",
            "--disable-gpu", "--no-first-run",
            // The browser's own requests (updates, accounts) would muddle the log.
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--disable-extensions", "--hide-scrollbars", "--force-device-scale-factor=1",
            "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight),
            "--user-data-dir=" + (scratch_.path() / "profile").string(),
            "--log-net-log=" + netLog.string(), "--enable-logging=stderr", "--v=0"};
        run.argv.insert(run.argv.end(), options.begin(), options.end());
        const bool screenshot =
            std::any_of(options.begin(), options.end(), [](const std::string& option) {
                return option.rfind("--screenshot=", 0) == 0;
            });
        if (!screenshot) run.argv.push_back("--dump-dom");
        run.argv.push_back("file://" + file.string());
        const ProgramResult result = runProgram(run, scratch_.path());
        BrowserResult seen;
        // env says 127 when it finds no chromium to start.
        if (!result.started || result.exitCode == 127) {
            ADD_FAILURE() << "chromium cannot be started (" << result.startError << result.err
                          << "): bash scripts/test.sh installs it";
            return seen;
        }
        EXPECT_FALSE(result.timedOut) << "chromium ran past the time limit";
        EXPECT_EQ(result.exitCode, 0) << result.err;
        seen.dom.assign(result.out.begin(), result.out.end());
        seen.log = result.err;
        const std::vector<std::uint8_t> logBytes = readFileBytes(netLog);
        seen.netLog = json::parse(logBytes.begin(), logBytes.end(), nullptr, false);
        EXPECT_FALSE(seen.netLog.is_discarded()) << "the network log is no JSON";
        return seen;
    }

    // The console's messages the browser logged: script errors and refused requests among them.
    static std::vector<std::string> consoleLines(const BrowserResult& seen)
    {
        std::vector<std::string> lines;
        std::size_t from = 0;
        while (from < seen.log.size()) {
            auto end = seen.log.find('\n', from);
            if (end == std::string::npos) end = seen.log.size();
            const std::string line = seen.log.substr(from, end - from);
            if (line.find(":CONSOLE(") != std::string::npos ||
                line.find(":CONSOLE:") != std::string::npos)
                lines.push_back(line);
            from = end + 1;
        }
        return lines;
    }

    // The addresses the page itself asked the network for: requests made for a file:// page.
    // The browser's own requests belong to no page.
    static std::vector<std::string> pageRequests(const BrowserResult& seen)
    {
        std::vector<std::string> urls;
        if (!seen.netLog.contains("events")) return urls;
        for (const json& event : seen.netLog["events"]) {
            const json params = event.value("params", json::object());
            if (!params.is_object() || !params.contains("url")) continue;
            const std::string key = params.value("network_isolation_key", "");
            const std::string url = params.value("url", "");
            if (key.find("file://") != std::string::npos && url.rfind("file:", 0) != 0)
                urls.push_back(url);
        }
        return urls;
    }

    ScratchDir scratch_;
    int runs_ = 0;
};

TEST_F(PageInBrowser, RendersWithoutErrorsOrRequests)
{
    const BrowserResult seen = open(pageWith(knownDocument(nameOf(120)).dump()));
    EXPECT_NE(seen.dom.find(R"(data-rendered="yes")"), std::string::npos) << seen.dom;
    EXPECT_EQ(consoleLines(seen), std::vector<std::string>{});
    EXPECT_EQ(pageRequests(seen), std::vector<std::string>{});
}

// The checks above see what they look for: a script error and a request outside the page.
struct ControlCase {
    const char* name;
    const char* page;
    bool consoleLine;
    bool request;
};

constexpr ControlCase kControlCases[] = {
    {"ScriptError", "<!DOCTYPE html><script>null.name;</script>", true, false},
    {"ImageOutside", R"(<!DOCTYPE html><img src="http://127.0.0.1:9/outside.png">)", false, true},
};

class BrowserChecks : public PageInBrowser, public testing::WithParamInterface<ControlCase> {};
INSTANTIATE_TEST_SUITE_P(Controls, BrowserChecks, testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BrowserChecks, SeeWhatTheyLookFor)
{
    const BrowserResult seen = open(GetParam().page, {"--host-resolver-rules=MAP * ~NOTFOUND"});
    EXPECT_EQ(!consoleLines(seen).empty(), GetParam().consoleLine) << seen.log;
    EXPECT_EQ(!pageRequests(seen).empty(), GetParam().request);
}

TEST_F(PageInBrowser, NamesEveryProblemFrame)
{
    const json document = knownDocument(nameOf(120));
    const BrowserResult seen = open(pageWith(document.dump()));
    EXPECT_EQ(occurrences(seen.dom, R"(class="problem")"),
              static_cast<int>(document["problems"].size()));
    for (const json& problem : document["problems"]) {
        const std::int64_t number = problem["number"];
        FrameState state = FrameState::sound;
        ASSERT_TRUE(frameStateOfKey(problem["kind"], state));
        const std::string heading = "Frame " + std::to_string(number) + ": " + lookOf(state).words +
                                    " (" + problem["name"].get<std::string>() + ")";
        EXPECT_NE(seen.dom.find(heading), std::string::npos) << heading;
        EXPECT_NE(seen.dom.find(problem["words"].get<std::string>()), std::string::npos);
    }
    // Each gap with the files on either side.
    EXPECT_NE(seen.dom.find("Numbers 20\xE2\x80\x93"
                            "21 missing: after shot0019.png, before "
                            "shot0022.png."),
              std::string::npos);
    EXPECT_NE(seen.dom.find("alpha dropped"), std::string::npos);
}

TEST_F(PageInBrowser, HoldsTheThumbnails)
{
    const json document = knownDocument(nameOf(120));
    const BrowserResult seen = open(pageWith(document.dump()));
    // Each problem beside its neighbours, and the sheet.
    int pictures = 0;
    for (const json& problem : document["problems"]) {
        const std::int64_t number = problem["number"];
        for (std::int64_t near = number - 1; near <= number + 1; ++near)
            pictures += hasPicture(stateAt(near));
    }
    pictures += static_cast<int>(document["pictures"]["sheet"].size());
    EXPECT_EQ(occurrences(seen.dom, "<img "), pictures);
    EXPECT_EQ(occurrences(seen.dom, R"(<img src="data:image/png;base64,)"), pictures);
    for (const auto& [number, uri] : document["pictures"]["frames"].items()) {
        SCOPED_TRACE(number);
        EXPECT_NE(seen.dom.find(R"(src=")" + uri.get<std::string>() + R"(")"), std::string::npos);
    }
    // Frames with no picture have their place, said in words.
    EXPECT_NE(seen.dom.find("39 unreadable"), std::string::npos);
}

// The timeline's geometry, which the page writes on its canvas for this.
struct Timeline {
    int left = 0, top = 0, first = 0, perCell = 0, perRow = 0, cellWidth = 0, solidHeight = 0,
        cellHeight = 0, rowGap = 0, marginLeft = 0, marginTop = 0;
};

// A whole-number attribute of element, as the DOM's serialisation writes it.
int attribute(const std::string& element, const std::string& name)
{
    const std::string start = " " + name + "=\"";
    const auto at = element.find(start);
    if (at == std::string::npos) throw std::runtime_error("the timeline has no " + name);
    return std::stoi(element.substr(at + start.size()));
}

TEST_F(PageInBrowser, TimelineShowsEachStateAtItsPlace)
{
    const std::string page = pageWith(knownDocument(nameOf(120)).dump());
    const BrowserResult seen = open(page);
    const auto canvasAt = seen.dom.find(R"(<canvas id="timeline")");
    ASSERT_NE(canvasAt, std::string::npos);
    const std::string canvas = seen.dom.substr(canvasAt, seen.dom.find('>', canvasAt) - canvasAt);
    Timeline at;
    at.left = attribute(canvas, "data-left");
    at.top = attribute(canvas, "data-top");
    at.first = attribute(canvas, "data-first");
    at.perCell = attribute(canvas, "data-per-cell");
    at.perRow = attribute(canvas, "data-per-row");
    at.cellWidth = attribute(canvas, "data-cell-width");
    at.cellHeight = attribute(canvas, "data-cell-height");
    at.solidHeight = attribute(canvas, "data-solid-height");
    at.rowGap = attribute(canvas, "data-row-gap");
    at.marginLeft = attribute(canvas, "data-margin-left");
    at.marginTop = attribute(canvas, "data-margin-top");
    ASSERT_EQ(at.perCell, 1);

    const fs::path shot = scratch_.path() / "screenshot.png";
    open(page, {"--screenshot=" + shot.string()});
    ReferenceFrame picture;
    std::string error;
    ASSERT_TRUE(decodeReference(shot, picture, error)) << error;
    ASSERT_EQ(picture.width, static_cast<std::uint32_t>(kWindowWidth));

    std::vector<std::int64_t> numbers = {1, 9, 11, 50, 99, 100, 101, 150};
    for (const Marked& marked : kMarked) numbers.push_back(marked.number);
    for (std::int64_t number : numbers) {
        const std::string key = stateAt(number);
        SCOPED_TRACE(std::to_string(number) + " " + key);
        FrameState state = FrameState::sound;
        ASSERT_TRUE(frameStateOfKey(key, state));
        // A missing frame is a gap: the page's white shows through its cell.
        const Rgb expected =
            state == FrameState::missing ? Rgb{255, 255, 255} : lookOf(state).colour;
        const auto cell = static_cast<int>(number - at.first);
        const int x =
            at.left + at.marginLeft + (cell % at.perRow) * at.cellWidth + at.cellWidth / 2;
        const int y = at.top + at.marginTop + (cell / at.perRow) * (at.cellHeight + at.rowGap) +
                      at.solidHeight / 2;
        ASSERT_LT(y, kWindowHeight);
        const std::size_t offset = (static_cast<std::size_t>(y) * picture.width + x) * 3;
        const Rgb found{picture.bgr[offset + 2], picture.bgr[offset + 1], picture.bgr[offset]};
        const auto near = [](int a, int b) { return a - b <= 3 && b - a <= 3; };
        EXPECT_TRUE(near(found.red, expected.red) && near(found.green, expected.green) &&
                    near(found.blue, expected.blue))
            << "found " << int(found.red) << "," << int(found.green) << "," << int(found.blue);
    }
}

// File names made of markup, each naming the damaged frame 120; any that ran would mark the body.
constexpr const char* kMarkupNames[] = {
    R"(<img src=x onerror="document.body.dataset.hacked=1">_0120.png)",
    R"(</script><script>document.body.dataset.hacked=1</script>)",
    R"(<!--<script>document.body.dataset.hacked=1</script>)",
    R"(&lt;b&gt;0120.png)",
};

class MarkupNames : public PageInBrowser, public testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(Names, MarkupNames, testing::ValuesIn(kMarkupNames));

TEST_P(MarkupNames, StayText)
{
    const BrowserResult seen = open(pageWith(knownDocument(GetParam()).dump()));
    EXPECT_NE(seen.dom.find(R"(data-rendered="yes")"), std::string::npos) << seen.dom;
    EXPECT_EQ(seen.dom.find("data-hacked"), std::string::npos);
    EXPECT_NE(seen.dom.find(asHtmlText("Frame 120: damaged (" + std::string(GetParam()) + ")")),
              std::string::npos);
    EXPECT_EQ(consoleLines(seen), std::vector<std::string>{});
    // No element comes of a name: one script runs, and every picture is a thumbnail.
    const std::string shown = withoutTheDocument(seen.dom);
    EXPECT_EQ(occurrences(shown, "<script"), 2);
    EXPECT_EQ(occurrences(shown, "<img "),
              occurrences(shown, R"(<img src="data:image/png;base64,)"));
    EXPECT_EQ(occurrences(shown, "<b>"), 0);
}

}  // namespace
