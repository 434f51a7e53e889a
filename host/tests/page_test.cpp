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
#include "png_writer.h"
#include "reference_decoder.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "series_maker.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 2400;

// The known series: shot0001.png to shot0150.png of 64x36, with these numbers marked; every
// other number is sound.
struct Marked {
    std::int64_t number;
    const char* state;
};

constexpr Marked kMarked[] = {
    {10, "missing"}, {20, "missing"}, {21, "missing"},
    {30, "damaged"}, {35, "size"},    {120, "damaged"},
};
constexpr std::int64_t kFirst = 1;
constexpr std::int64_t kLast = 150;
constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 36;

std::string stateAt(std::int64_t number)
{
    for (const Marked& marked : kMarked)
        if (marked.number == number) return marked.state;
    return "sound";
}

bool hasFile(std::int64_t number)
{
    return number >= kFirst && number <= kLast && stateAt(number) != "missing";
}

std::string numbered(const std::string& prefix, std::int64_t number)
{
    std::string digits = std::to_string(number);
    return prefix + std::string(4 - digits.size(), '0') + digits + ".png";
}

std::string nameOf(std::int64_t number)
{
    return numbered("shot", number);
}

// Writes the known series named prefix into folder: frame 35 of 80x40 comes of a series of its
// own, and the damaged frames are cut in half.
void makeKnownSeries(const fs::path& folder, const std::string& prefix)
{
    SeriesOptions options;
    options.directory = folder.string();
    options.prefix = prefix;
    options.frames = static_cast<std::uint32_t>(kLast - kFirst + 1);
    options.width = kWidth;
    options.height = kHeight;
    options.startNumber = kFirst;
    options.threads = 2;
    makeSeries(options);
    SeriesOptions other = options;
    other.frames = 1;
    other.width = 80;
    other.height = 40;
    other.startNumber = 35;
    makeSeries(other);
    for (const Marked& marked : kMarked) {
        const fs::path file = folder / numbered(prefix, marked.number);
        if (std::string(marked.state) == "missing") fs::remove(file);
        if (std::string(marked.state) == "damaged") truncateFile(file, fs::file_size(file) / 2);
    }
}

// The document a page embeds, read back from the page's script element.
json embeddedDocument(const std::string& page)
{
    const std::string start = R"(<script type="application/json" id="check">)";
    const auto from = page.find(start);
    const auto to = page.find("</script>", from);
    if (from == std::string::npos || to == std::string::npos) return json();
    return json::parse(page.substr(from + start.size(), to - from - start.size()), nullptr, false);
}

// The host that makes the pages: the native one, or the Win32 one under Wine.
struct MadeBy {
    const char* name;
    bool win32;
};

constexpr MadeBy kNativeHost = {"Native", false};
constexpr MadeBy kWin32Host = {"Win32", true};

// The Win32 host, where the Win32 build made one in this checkout.
fs::path win32Host()
{
    return fs::path(QORIX_SOURCE_DIR) / "build" / "win32" / "qorix-host.exe";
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

    // The page qorix-host check --html makes of the known series named prefix, made by the host
    // madeBy names; empty, with the case failed, when it makes none.
    std::string checkPage(const MadeBy& madeBy, const std::string& prefix = "shot")
    {
        const fs::path folder = scratch_.path() / "series";
        fs::create_directories(folder);
        makeKnownSeries(folder, prefix);
        const fs::path page = scratch_.path() / "check.html";
        // Wine shows the Unix root as drive Z:.
        const std::string drive = madeBy.win32 ? "Z:" : "";
        ProgramRun run;
        if (madeBy.win32)
            run.argv = {"bash", (fs::path(QORIX_SOURCE_DIR) / "scripts" / "wine-run.sh").string(),
                        win32Host().string()};
        else
            run.argv = {QORIX_HOST_PATH};
        run.argv.insert(run.argv.end(),
                        {"check", drive + (folder / numbered(prefix, kFirst)).string(), "--json",
                         "--html", drive + page.string()});
        const ProgramResult result = runProgram(run, scratch_.path());
        EXPECT_TRUE(result.started) << result.startError;
        EXPECT_EQ(result.exitCode, 3) << result.err;
        EXPECT_NE(result.err.find("wrote "), std::string::npos) << result.err;
        const json printed = json::parse(result.out.begin(), result.out.end(), nullptr, false);
        EXPECT_FALSE(printed.is_discarded()) << "check printed no JSON document";
        const std::vector<std::uint8_t> bytes = readFileBytes(page);
        const std::string made(bytes.begin(), bytes.end());
        // The page holds the document check printed, and its pictures.
        json embedded = embeddedDocument(made);
        EXPECT_TRUE(embedded.is_object() && embedded.contains("pictures"));
        if (embedded.is_object()) embedded.erase("pictures");
        EXPECT_EQ(embedded, printed);
        return made;
    }

    void skipWithoutTheHost(const MadeBy& madeBy)
    {
        if (madeBy.win32 && !fs::exists(win32Host()))
            GTEST_SKIP() << "no Win32 host at " << win32Host().string()
                         << ": bash scripts/build-win32.sh builds it";
    }

    ScratchDir scratch_;
    int runs_ = 0;
};

// Pages made by each host: the same bytes but for what the host says of itself.
class PageOfCheck : public PageInBrowser, public testing::WithParamInterface<MadeBy> {};
INSTANTIATE_TEST_SUITE_P(Hosts, PageOfCheck, testing::Values(kNativeHost, kWin32Host),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PageOfCheck, RendersWithoutErrorsOrRequests)
{
    skipWithoutTheHost(GetParam());
    const BrowserResult seen = open(checkPage(GetParam()));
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

TEST_P(PageOfCheck, NamesEveryProblemFrame)
{
    skipWithoutTheHost(GetParam());
    const std::string page = checkPage(GetParam());
    const json document = embeddedDocument(page);
    const BrowserResult seen = open(page);
    ASSERT_EQ(document["problems"].size(), 5u);
    EXPECT_EQ(occurrences(seen.dom, R"(class="problem")"), 5);
    for (const char* heading :
         {"Frame 10: missing (shot0010.png)",
          "Frames 20\xE2\x80\x93"
          "21: missing (shot0020.png to shot0021.png)",
          "Frame 30: damaged (shot0030.png)", "Frame 35: other size (shot0035.png)",
          "Frame 120: damaged (shot0120.png)"})
        EXPECT_NE(seen.dom.find(heading), std::string::npos) << heading;
    for (const json& problem : document["problems"])
        EXPECT_NE(seen.dom.find(asHtmlText(problem["detail"].get<std::string>())),
                  std::string::npos)
            << problem["detail"];
    EXPECT_NE(seen.dom.find("80x40 instead of 64x36, delivered clipped"), std::string::npos);
    // Each gap with the files on either side, and the counts.
    EXPECT_NE(seen.dom.find("Numbers 20\xE2\x80\x93"
                            "21 missing: after shot0019.png, before "
                            "shot0022.png."),
              std::string::npos);
    EXPECT_NE(seen.dom.find("Number 10 missing: after shot0009.png, before shot0011.png."),
              std::string::npos);
    for (const char* count : {">144 sound</li>", ">3 missing</li>", ">2 damaged</li>",
                              ">1 other size</li>", ">6 with problems</li>"})
        EXPECT_NE(seen.dom.find(count), std::string::npos) << count;
    EXPECT_NE(seen.dom.find("A host opening "), std::string::npos);
    EXPECT_NE(seen.dom.find("sees 9 frames of 64\xC3\x97"
                            "36 (numbers 1\xE2\x80\x93"
                            "9)."),
              std::string::npos);
}

// bytes of base64 text; false for text that is none.
bool fromBase64(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    static const std::string kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t bits = 0;
    int held = 0;
    for (char letter : text) {
        if (letter == '=') break;
        const auto at = kLetters.find(letter);
        if (at == std::string::npos) return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(at);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    return true;
}

TEST_P(PageOfCheck, HoldsTheThumbnails)
{
    skipWithoutTheHost(GetParam());
    const std::string page = checkPage(GetParam());
    const json document = embeddedDocument(page);
    const BrowserResult seen = open(page);
    // Each problem's frame beside the files before and after it, a gap's files on either side,
    // and the sheet's frames: each one that has a file.
    int pictures = 0;
    for (const json& problem : document["problems"]) {
        const std::int64_t first = problem.value("first", problem["number"].get<std::int64_t>());
        const std::int64_t last = problem.value("last", problem["number"].get<std::int64_t>());
        pictures += hasFile(first - 1) + hasFile(last + 1);
        if (problem["kind"] != "missing") pictures += hasFile(first);
    }
    for (const json& gap : document["gaps"])
        pictures += hasFile(gap["first"].get<std::int64_t>() - 1) +
                    hasFile(gap["last"].get<std::int64_t>() + 1);
    const json& sheet = document["pictures"]["sheet"];
    EXPECT_EQ(sheet.size(), static_cast<std::size_t>(kLast - kFirst + 1));
    for (const json& number : sheet) pictures += hasFile(number.get<std::int64_t>());
    EXPECT_EQ(occurrences(seen.dom, "<img "), pictures);
    // Each a PNG of the frame as it is made small: the frames are smaller than the box.
    const std::string start = R"(<img src="data:image/png;base64,)";
    int decoded = 0;
    for (auto at = seen.dom.find(start); at != std::string::npos;
         at = seen.dom.find(start, at + 1)) {
        const auto from = at + start.size();
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(fromBase64(seen.dom.substr(from, seen.dom.find('"', from) - from), png));
        const fs::path file = scratch_.path() / "thumbnail.png";
        writeFileBytes(file, png);
        ReferenceFrame frame;
        std::string error;
        ASSERT_TRUE(decodeReference(file, frame, error)) << error;
        EXPECT_EQ(frame.width, kWidth);
        EXPECT_EQ(frame.height, kHeight);
        ++decoded;
    }
    EXPECT_EQ(decoded, pictures);
    // A missing frame has its place, said in words.
    EXPECT_NE(seen.dom.find("10 missing"), std::string::npos);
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

TEST_P(PageOfCheck, TimelineShowsEachStateAtItsPlace)
{
    skipWithoutTheHost(GetParam());
    const std::string page = checkPage(GetParam());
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

// Names made of markup; any that ran would mark the body. A series of such a name is made on
// disk and checked; a name no file may have (one with "/") stands in the real document for
// frame 120's, so the page is made of the document as check makes it with that one name.
struct MarkupCase {
    const char* label;
    const char* prefix;  // the series' prefix, on disk
    const char* name;    // frame 120's name in the document
};

constexpr MarkupCase kMarkupCases[] = {
    {"ImageOnDisk", "<img src=x onerror=document.body.dataset.hacked=1>_", nullptr},
    {"QuotedImageOnDisk", R"(<img src=x onerror="document.body.dataset.hacked=1">_)", nullptr},
    {"CommentOnDisk", "<!--<script>document.body.dataset.hacked=1<", nullptr},
    {"EntitiesOnDisk", "&lt;b&gt;<b>", nullptr},
    {"ImageInDocument", nullptr,
     R"(<img src=x onerror="document.body.dataset.hacked=1">_0120.png)"},
    {"ScriptEndInDocument", nullptr, R"(</script><script>document.body.dataset.hacked=1</script>)"},
    {"CommentInDocument", nullptr, R"(<!--<script>document.body.dataset.hacked=1</script>)"},
    {"EntitiesInDocument", nullptr, R"(&lt;b&gt;0120.png)"},
};

class MarkupNames : public PageInBrowser, public testing::WithParamInterface<MarkupCase> {};
INSTANTIATE_TEST_SUITE_P(Names, MarkupNames, testing::ValuesIn(kMarkupCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Each string of value that is from, made to.
void replaceText(json& value, const std::string& from, const std::string& to)
{
    if (value.is_string() && value.get<std::string>() == from) value = to;
    if (value.is_structured())
        for (json& inner : value) replaceText(inner, from, to);
}

TEST_P(MarkupNames, StayText)
{
    const MarkupCase& markup = GetParam();
    std::string page;
    std::string name;
    if (markup.prefix != nullptr) {
        page = checkPage(kNativeHost, markup.prefix);
        name = numbered(markup.prefix, 120);
    } else {
        json document = embeddedDocument(checkPage(kNativeHost));
        name = markup.name;
        replaceText(document, nameOf(120), name);
        page = pageWith(document.dump());
    }
    const BrowserResult seen = open(page);
    EXPECT_NE(seen.dom.find(R"(data-rendered="yes")"), std::string::npos) << seen.dom;
    EXPECT_EQ(seen.dom.find("data-hacked"), std::string::npos);
    EXPECT_NE(seen.dom.find(asHtmlText("Frame 120: damaged (" + name + ")")), std::string::npos);
    EXPECT_EQ(consoleLines(seen), std::vector<std::string>{});
    // No element comes of a name: one script runs, and every picture is a thumbnail.
    const std::string shown = withoutTheDocument(seen.dom);
    EXPECT_EQ(occurrences(shown, "<script"), 2);
    EXPECT_GT(occurrences(shown, "<img "), 0);
    EXPECT_EQ(occurrences(shown, "<img "),
              occurrences(shown, R"(<img src="data:image/png;base64,)"));
    EXPECT_EQ(occurrences(shown, "<b>"), 0);
}

}  // namespace
