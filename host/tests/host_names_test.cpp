// What qorix-host shows of names that hold control characters: escaped on the terminal and in
// logs (info, check, error lines, raw's lines), exact in JSON. A name such as
// "\x1b]0;pwned\x07" would otherwise set a terminal's title, and one with a newline would make
// a line of its own that reads like the host's.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/text_output.h"
#include "host/system/system.h"
#include "host_program_test.h"
#include "png_writer.h"

namespace {

namespace fs = std::filesystem;

// The first control character in text other than the newline, as "byte 27 at 12"; "" when
// there is none. Where names are UTF-8, U+0080 to U+009F count too (the lone bytes of that
// range are the callers' to look for: they stand in letters as well).
std::string firstControlIn(const std::string& text)
{
    const bool utf8 = systemNamesAreUtf8();
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const bool c1 = utf8 && byte == 0xC2 && at + 1 < text.size() &&
                        static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1)
            return "byte " + std::to_string(byte) + " at " + std::to_string(at);
    }
    return "";
}

// A text, what shownText makes of it where names are UTF-8, and where they are in an ANSI code
// page (nullptr: the same).
struct ShownCase {
    const char* name;
    const char* text;
    const char* utf8;
    const char* ansi;
};

const ShownCase kShownCases[] = {
    {"Plain", "shots/shot0001.png", "shots/shot0001.png", nullptr},
    {"Empty", "", "", nullptr},
    {"TitleSequence",
     "a\x1b]0;pwned\x07"
     "b",
     "a\\x1b]0;pwned\\x07b", nullptr},
    {"CarriageReturn", "a\rb", "a\\rb", nullptr},
    {"Newline", "a\nb\n", "a\\nb\\n", nullptr},
    {"Tab", "a\tb", "a\\tb", nullptr},
    {"OtherC0", "a\x01\x1f", "a\\x01\\x1f", nullptr},
    {"Delete",
     "a\x7f"
     "b",
     "a\\x7fb", nullptr},
    {"BackslashesStay", "C:\\shots\\x1b.png", "C:\\shots\\x1b.png", nullptr},
    {"LoneC1Byte",
     "a\x9b"
     "31mb",
     "a\\x9b31mb",
     "a\x9b"
     "31mb"},
    {"C1Letter",
     "a\xc2\x9b"
     "31mb",
     "a\\xc2\\x9b31mb",
     "a\xc2\x9b"
     "31mb"},
    {"C1LetterLast", "a\xc2\x80", "a\\xc2\\x80", "a\xc2\x80"},
    {"LettersStay", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\x9e \xc2\xa0", nullptr, nullptr},
    // A letter cut short leaves its lead byte, which no terminal takes for a command; the
    // continuation byte that follows in the C1 range is a lone one.
    {"CutLetter", "a\xe2\x80", "a\xe2\\x80", "a\xe2\x80"},
    {"Latin1Byte", "caf\xe9", "caf\xe9", nullptr},
    {"OverlongC1", "a\xc1\x9b", "a\xc1\\x9b", "a\xc1\x9b"},
};

class ShownText : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, EscapesEveryControlCharacter)
{
    const ShownCase& c = GetParam();
    const char* utf8 = c.utf8 != nullptr ? c.utf8 : c.text;
    const std::string expected = systemNamesAreUtf8() || c.ansi == nullptr ? utf8 : c.ansi;
    EXPECT_EQ(shownText(c.text), expected);
    // What is shown has nothing left to escape.
    EXPECT_EQ(shownText(expected), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShownText, testing::ValuesIn(kShownCases),
                         [](const testing::TestParamInfo<ShownCase>& info) {
                             return info.param.name;
                         });

// A series whose prefix holds control characters, and how the host shows the prefix where names
// are UTF-8 and in an ANSI code page (nullptr: the same).
struct NameCase {
    const char* name;
    const char* prefix;
    const char* utf8;
    const char* ansi;
};

const NameCase kNameCases[] = {
    {"TitleSequence",
     "a\x1b]0;pwned\x07"
     "b",
     "a\\x1b]0;pwned\\x07b", nullptr},
    {"ColourSequence", "\x1b[31mred", "\\x1b[31mred", nullptr},
    {"CarriageReturn", "a\rb", "a\\rb", nullptr},
    {"Newline", "a\nqorix-host: b", "a\\nqorix-host: b", nullptr},
    {"Tab", "a\tb", "a\\tb", nullptr},
    {"Delete",
     "a\x7f"
     "b",
     "a\\x7fb", nullptr},
    {"LoneC1Byte",
     "a\x9b"
     "31mb",
     "a\\x9b31mb",
     "a\x9b"
     "31mb"},
    {"C1Letter",
     "a\xc2\x9b"
     "31mb",
     "a\\xc2\\x9b31mb",
     "a\xc2\x9b"
     "31mb"},
};

class HostNames : public HostProgramTest, public testing::WithParamInterface<NameCase> {
protected:
    void SetUp() override
    {
        HostProgramTest::SetUp();
        const NameCase& c = GetParam();
        try {
            files_ = makeFrames(c.prefix, SeriesVariant::Rgb8, 3, 8, 8);
        } catch (const std::exception& error) {
            GTEST_SKIP() << "no file of that name can be made here: " << error.what();
        }
        for (const std::string& file : files_)
            if (!fs::is_regular_file(file)) GTEST_SKIP() << "no file of that name can be made here";
        shownPrefix_ = systemNamesAreUtf8() || c.ansi == nullptr ? c.utf8 : c.ansi;
    }

    // The file of frameIndex, its path and its name as the host shows them.
    std::string shownPath(std::size_t frameIndex) const
    {
        std::string path = files_.at(frameIndex);
        const std::string prefix = GetParam().prefix;
        return path.replace(path.rfind(prefix), prefix.size(), shownPrefix_);
    }
    std::string shownName(std::size_t frameIndex) const
    {
        const std::string name = fs::path(files_.at(frameIndex)).filename().string();
        return shownPrefix_ + name.substr(std::string(GetParam().prefix).size());
    }

    // Checks that text holds no control character and not the prefix as it is.
    void expectNothingRaw(const std::string& text, const char* what) const
    {
        EXPECT_EQ(firstControlIn(text), "") << what << ": " << text;
        if (shownPrefix_ != GetParam().prefix) {
            EXPECT_EQ(text.find(GetParam().prefix), std::string::npos) << what << ": " << text;
        }
    }

    std::vector<std::string> files_;
    std::string shownPrefix_;
};

TEST_P(HostNames, InfoShowsThemEscaped)
{
    const ProgramResult result = host({"info", files_[0]});
    EXPECT_EQ(result.exitCode, 0) << lines(result.err);
    EXPECT_NE(lines(result.out).find("file:           " + shownPath(0) + "\n"), std::string::npos)
        << lines(result.out);
    expectNothingRaw(lines(result.out), "standard output");
    expectNothingRaw(lines(result.err), "standard error");
}

TEST_P(HostNames, CheckShowsThemEscaped)
{
    truncateFile(files_[1], 100);
    const ProgramResult result = host({"check", files_[0]});
    EXPECT_EQ(result.exitCode, 3) << lines(result.err);
    const std::string out = lines(result.out);
    EXPECT_NE(out.find("file:           " + shownPath(0) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("frame 1, " + shownName(1) + ": "), std::string::npos) << out;
    expectNothingRaw(out, "standard output");
    expectNothingRaw(lines(result.err), "standard error");
}

TEST_P(HostNames, JsonKeepsThemExact)
{
    truncateFile(files_[1], 100);
    // The names are UTF-8 in JSON: a byte outside UTF-8 is replaced there.
    const bool exact = std::string(GetParam().name) != "LoneC1Byte" || !systemNamesAreUtf8();
    for (const char* command : {"info", "check"}) {
        SCOPED_TRACE(command);
        const ProgramResult result = host({command, files_[0], "--json"});
        EXPECT_EQ(result.exitCode, std::string(command) == "info" ? 0 : 3) << lines(result.err);
        const std::string out = lines(result.out);
        // JSON escapes C0 itself; DEL and C1 are letters to it, and stay as they are.
        for (const char byte : out)
            EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 && byte != '\n') << out;
        nlohmann::json document;
        ASSERT_NO_THROW(document = nlohmann::json::parse(out)) << out;
        if (exact && systemNamesAreUtf8()) {
            EXPECT_EQ(document.at("file").get<std::string>(), files_[0]);
            EXPECT_EQ(document.at("firstFrameFile").get<std::string>(),
                      fs::path(files_[0]).filename().string());
        }
    }
}

TEST_P(HostNames, ErrorLinesShowThemEscaped)
{
    truncateFile(files_[1], 100);
    const ProgramResult raw = host({"raw", files_[0]});
    EXPECT_EQ(raw.exitCode, 1) << lines(raw.err);
    const std::string rawErr = lines(raw.err);
    EXPECT_NE(rawErr.find("qorix-host: frame 1 (" + shownName(1) + ") cannot be read: "),
              std::string::npos)
        << rawErr;
    expectNothingRaw(rawErr, "raw's standard error");

    truncateFile(files_[0], 20);
    const ProgramResult info = host({"info", files_[0]});
    EXPECT_EQ(info.exitCode, 1) << lines(info.err);
    const std::string infoErr = lines(info.err);
    EXPECT_EQ(
        infoErr.rfind("qorix-host: the first frame, " + shownName(0) + ", cannot be read: ", 0), 0u)
        << infoErr;
    expectNothingRaw(infoErr, "info's standard error");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostNames, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info) {
                             return info.param.name;
                         });

}  // namespace
