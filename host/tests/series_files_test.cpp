#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "host/core/file_look.h"
#include "host/core/finding_words.h"
#include "host/core/series_files.h"
#include "png_writer.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// A frame file spoilt one way, and what the host's own look says of it. The file is a sound
// 16 x 8 RGB PNG file, cut to `keep` bytes (`kWhole` keeps it whole); {N} in the words is the
// size it is left with, {IHDR} and {IDAT} where those chunks end in the whole file.
struct LookCase {
    const char* name;
    std::int64_t keep;
    const char* look;
};

constexpr std::int64_t kWhole = -1;
// Keep up to where a chunk ends: -2 for IHDR, -3 for the last IDAT; -4 for 3 bytes past IHDR.
constexpr std::int64_t kToIhdrEnd = -2;
constexpr std::int64_t kToIdatEnd = -3;
constexpr std::int64_t kPastIhdrEnd = -4;

const LookCase kLookCases[] = {
    {"Whole", kWhole, ""},
    {"Empty", 0, "the file is empty"},
    {"InsideTheSignature", 5, "it is cut short: it ends at byte 5, inside the PNG signature"},
    {"SignatureOnly", 8, "it is cut short: it ends at byte 8, right after the PNG signature"},
    {"InsideTheFirstChunksLength", 12,
     "it is cut short: it ends at byte 12, inside the length and type of its first chunk"},
    {"InsideALaterChunksLength", kPastIhdrEnd,
     "it is cut short: it ends at byte {N}, inside the length and type of the chunk after its "
     "IHDR chunk"},
    {"InsideTheHeader", 20,
     "it is cut short: it ends at byte 20, inside its IHDR chunk, which runs to byte {IHDR}"},
    {"AfterTheHeader", kToIhdrEnd,
     "it is cut short: it ends at byte {N}, after its IHDR chunk, without the IEND chunk that "
     "ends a PNG file"},
    {"AfterTheData", kToIdatEnd,
     "it is cut short: it ends at byte {N}, after its IDAT chunk, without the IEND chunk that "
     "ends a PNG file"},
};

class FrameFileLook : public testing::TestWithParam<LookCase> {
protected:
    ScratchDir scratch_;
};

std::string replaced(std::string text, const std::string& placeholder, std::size_t value)
{
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder))
        text.replace(at, placeholder.size(), std::to_string(value));
    return text;
}

TEST_P(FrameFileLook, SaysWhatTheFileIs)
{
    const LookCase& c = GetParam();
    const std::string path = scratch_.file("frame0001.png");
    writePng(path, makeImage(16, 8, PNG_COLOR_TYPE_RGB));
    std::vector<std::uint8_t> bytes = readFileBytes(path);
    // Where the header and the image data end, from the chunks themselves.
    std::size_t offset = 8, ihdrEnd = 0, idatEnd = 0;
    for (const PngChunk& chunk : splitChunks(bytes)) {
        offset += 12 + chunk.data.size();
        if (chunk.type == "IHDR") ihdrEnd = offset;
        if (chunk.type == "IDAT") idatEnd = offset;
    }
    ASSERT_GT(ihdrEnd, 0u);
    ASSERT_GT(idatEnd, ihdrEnd);
    const std::size_t keep = c.keep == kWhole         ? bytes.size()
                             : c.keep == kToIhdrEnd   ? ihdrEnd
                             : c.keep == kToIdatEnd   ? idatEnd
                             : c.keep == kPastIhdrEnd ? ihdrEnd + 3
                                                      : static_cast<std::size_t>(c.keep);
    bytes.resize(keep);
    writeFileBytes(path, bytes);
    std::string expected = replaced(c.look, "{N}", keep);
    expected = replaced(expected, "{IHDR}", ihdrEnd);
    EXPECT_EQ(wordsOf(frameFileLook(path)), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameFileLook, testing::ValuesIn(kLookCases),
                         [](const testing::TestParamInfo<LookCase>& info) {
                             return info.param.name;
                         });

// What is no PNG file, or not there, is for the caller's own look to word.
TEST(FrameFileLookOf, LeavesOtherFilesToTheCaller)
{
    ScratchDir scratch;
    writeFileBytes(scratch.file("notes.png"), {'n', 'o', 't', 'e', 's', '\n'});
    EXPECT_FALSE(frameFileLook(scratch.file("notes.png")).found());
    EXPECT_FALSE(frameFileLook(scratch.file("absent.png")).found());
    fs::create_directory(scratch.path() / "folder.png");
    EXPECT_EQ(frameFileLook(scratch.file("folder.png")).kind, FindingKind::Folder);
    EXPECT_EQ(wordsOf(frameFileLook(scratch.file("folder.png"))),
              "it is a folder, not a regular file");
}

// The hint's wildcard matcher: a shell's *, ? and [set], and stars that would make a matcher
// that tries every split take longer than any run (ten stars before a byte the name lacks).
struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

const WildcardCase kWildcardCases[] = {
    {"*", "", true},
    {"*", "shot0001.png", true},
    {"", "", true},
    {"", "a", false},
    {"?", "", false},
    {"?", "a", true},
    {"??", "a", false},
    {"shot????.png", "shot0001.png", true},
    {"shot????.png", "shot001.png", false},
    {"*.png", "shot0001.png", true},
    {"*.png", "shot0001.png.txt", false},
    {"*.png", ".png", true},
    {"shot*", "shot", true},
    {"*shot*", "a shot of it", true},
    {"a*b*c", "abc", true},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "acb", false},
    {"a*b", "abab", true},
    {"a*b", "abba", false},
    {"*ab", "aab", true},
    {"**a**", "xax", true},
    {"*a*a*", "aa", true},
    {"*a*a*", "a", false},
    {"shot[0-9]*.png", "shot0001.png", true},
    {"shot[0-9]*.png", "shotx001.png", false},
    {"take[!0-8]*.png", "take9.png", true},
    {"take[!0-8]*.png", "take8.png", false},
    {"take[^0-8].png", "take9.png", true},
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"*[xy]", "aaay", true},
    {"[]]", "]", true},
    {"[a", "[a", true},
    {"[a", "a", false},
    {"a*[0-9]?z", "abc1yz", true},
    {"a*[0-9]?z", "abc1z", false},
    {"*a*a*a*a*a*a*a*a*a*a*x.png",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.png", false},
    {"*a*a*a*a*a*a*a*a*a*a*.png",
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.png", true},
    {"*?*?*?*?*?*?*?*?*?*?*x", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     false},
};

class WildcardMatches : public testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardMatches, AsAShellWould)
{
    const WildcardCase& c = GetParam();
    EXPECT_EQ(wildcardMatches(c.pattern, c.name), c.matches)
        << "'" << c.pattern << "' and '" << c.name << "'";
}

INSTANTIATE_TEST_SUITE_P(Cases, WildcardMatches, testing::ValuesIn(kWildcardCases));

// Each kind of finding has a key of its own in the JSON documents, and words of its own.
TEST(FindingWords, EachKindHasItsOwnKeyAndWords)
{
    std::vector<std::string> keys;
    for (int kind = static_cast<int>(FindingKind::Missing);
         kind <= static_cast<int>(FindingKind::Warning); ++kind) {
        const Finding finding = findingOf(static_cast<FindingKind>(kind));
        SCOPED_TRACE(keyOf(finding.kind));
        EXPECT_FALSE(wordsOf(finding).empty());
        EXPECT_EQ(std::count(keys.begin(), keys.end(), keyOf(finding.kind)), 0);
        keys.push_back(keyOf(finding.kind));
    }
}

}  // namespace
