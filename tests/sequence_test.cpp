#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "png_writer.h"
#include "scratch_dir.h"
#include "sequence/sequence.h"
#include "sequence/series_name.h"

namespace {

// ---- From a path to a pattern -------------------------------------------------------------

struct PatternCase {
    const char* path;
    const char* pattern;
    std::int32_t firstNumber;
    std::int32_t width;
    std::int32_t probedNumber;  // a frame number to name
    const char* probedName;     // the name it gets
};

constexpr PatternCase kPatternCases[] = {
    {"C:\\clips\\shot0007.png", "C:\\clips\\shot%04d.png", 7, 4, 7, "C:\\clips\\shot0007.png"},
    {"D:\\out\\take.2.0150.png", "D:\\out\\take.2.%04d.png", 150, 4, 151,
     "D:\\out\\take.2.0151.png"},
    {"C:\\seq2\\frame.png", "C:\\seq2\\frame%00d.png", 0, 0, 0, "C:\\seq2\\frame0.png"},
    {"shot0003", "shot%04d", 3, 4, 12345, "shot12345"},
    {"0001.png", "%04d.png", 1, 4, 2, "0002.png"},
    {"C:\\100%\\shot01.png", "C:\\100%%\\shot%02d.png", 1, 2, 1, "C:\\100%\\shot01.png"},
    // Digits in the extension are not the run.
    {"shot.0007", "shot%00d.0007", 0, 0, 0, "shot0.0007"},
    // A directory's digits do not feed the run: the walk stops at the separator.
    {"/tmp/take12/shot.png", "/tmp/take12/shot%00d.png", 0, 0, 5, "/tmp/take12/shot5.png"},
    {"C:\\take12\\0042", "C:\\take12\\%04d", 42, 4, 43, "C:\\take12\\0043"},
    // A full stop in a directory is not an extension.
    {"/tmp/a.b/shot0001", "/tmp/a.b/shot%04d", 1, 4, 1, "/tmp/a.b/shot0001"},
    // A drive with no separator: the name starts after the colon.
    {"C:shot01.png", "C:shot%02d.png", 1, 2, 2, "C:shot02.png"},
    {"C:.0005", "C:%00d.0005", 0, 0, 0, "C:0.0005"},
    {"\\\\server\\share\\take_0009.png", "\\\\server\\share\\take_%04d.png", 9, 4, 10,
     "\\\\server\\share\\take_0010.png"},
    // Conversions in the path print as themselves.
    {"dir\\%s%n%x0003.png", "dir\\%%s%%n%%x%04d.png", 3, 4, 4, "dir\\%s%n%x0004.png"},
    {"shot0001.%d", "shot%04d.%%d", 1, 4, 1, "shot0001.%d"},
    // Bytes of 0x80 and above end the run.
    {"caf\xE9"
     "12.png",
     "caf\xE9%02d.png", 12, 2, 12,
     "caf\xE9"
     "12.png"},
    {"\xB9\xB2"
     "7.png",
     "\xB9\xB2%01d.png", 7, 1, 8,
     "\xB9\xB2"
     "8.png"},
    {"00000000001.png", "%011d.png", 1, 11, 2, "00000000002.png"},
    {"2147483647.png", "%010d.png", 2147483647, 10, 2147483647, "2147483647.png"},
    {".png", "%00d.png", 0, 0, 3, "3.png"},
    {"shot0007.", "shot%04d.", 7, 4, 7, "shot0007."},
    {"", "%00d", 0, 0, 1, "1"},
    {"////", "////%00d", 0, 0, 0, "////0"},
    {"1234", "%04d", 1234, 4, 1234, "1234"},
};

class PatternFromPath : public testing::TestWithParam<PatternCase> {};

TEST_P(PatternFromPath, SplitsAndNamesAlike)
{
    const PatternCase& c = GetParam();
    SequenceHandle handle{};
    handle.frameCount = -7;
    ASSERT_EQ(describeSeries(c.path, handle), Reason::None);
    EXPECT_STREQ(handle.pattern, c.pattern);
    EXPECT_EQ(handle.firstNumber, c.firstNumber);
    EXPECT_EQ(handle.digitWidth, c.width);
    EXPECT_EQ(handle.frameCount, -7);
    char name[kNameSize];
    ASSERT_TRUE(formatFrameName(handle, c.probedNumber, name));
    EXPECT_STREQ(name, c.probedName);
}

INSTANTIATE_TEST_SUITE_P(Paths, PatternFromPath, testing::ValuesIn(kPatternCases));

TEST(DescribeSeries, RefusesWhatDoesNotFit)
{
    const std::string longestPrefix(kNameSize - 1, 'p');
    const std::string longestExtension = "." + std::string(kExtensionSize - 2, 'e');
    struct Case {
        std::string what;
        std::string path;
        Reason reason;
    };
    const Case cases[] = {
        {"prefix of 259", longestPrefix + "1", Reason::None},
        {"prefix of 260", longestPrefix + "p1", Reason::NameTooLong},
        {"extension of 255", "a1" + longestExtension, Reason::None},
        {"extension of 256", "a1" + longestExtension + "e", Reason::NameTooLong},
        {"run of 2^31 - 1", "a2147483647.png", Reason::None},
        {"run of 2^31", "a2147483648.png", Reason::NumberTooLarge},
        {"run of 11 digits over 2^31", "a12345678901.png", Reason::NumberTooLarge},
        {"run of 300 zeros", "a" + std::string(300, '0'), Reason::NameTooLong},
        // The pattern only shows the rule; a path that fits is served when it does not.
        {"doubled percents outgrow the pattern", std::string(150, '%') + "1.png", Reason::None},
        {"doubled percents that fit", std::string(120, '%') + "1.png", Reason::None},
        {"doubled percents in the extension", "a1." + std::string(140, '%'), Reason::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SequenceHandle handle{};
        EXPECT_EQ(describeSeries(c.path.c_str(), handle), c.reason);
    }
}

TEST(DescribeSeries, PatternTooLongForItsBufferStaysEmpty)
{
    const std::string path = std::string(200, '%') + "7.png";
    SequenceHandle handle{};
    ASSERT_EQ(describeSeries(path.c_str(), handle), Reason::None);
    EXPECT_STREQ(handle.pattern, "");
    char name[kNameSize];
    ASSERT_TRUE(formatFrameName(handle, 8, name));
    EXPECT_EQ(std::string(name), std::string(200, '%') + "8.png");
}

// The rule itself, as qorix-host and the benchmark use it too: a name that fits its buffer to
// the last byte is written, one byte more is refused, and so is a negative number.
TEST(FormatSeriesName, FitsOrRefuses)
{
    struct Case {
        const char* prefix;
        std::size_t width;
        std::int64_t number;
        const char* extension;
        std::size_t outSize;
        const char* expected;  // nullptr: refused
    };
    const Case cases[] = {
        {"shot", 4, 7, ".png", 13, "shot0007.png"},      {"shot", 4, 7, ".png", 12, nullptr},
        {"shot", 4, 12345, ".png", 14, "shot12345.png"}, {"shot", 0, 0, "", 6, "shot0"},
        {"", 2, 2147483647, "", 11, "2147483647"},       {"shot", 4, -1, ".png", 64, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " " + std::to_string(c.number));
        char out[64];
        const bool written =
            formatSeriesName(c.prefix, std::strlen(c.prefix), c.width, c.number, c.extension,
                             std::strlen(c.extension), out, c.outSize);
        EXPECT_EQ(written, c.expected != nullptr);
        if (written && c.expected != nullptr) {
            EXPECT_STREQ(out, c.expected);
        }
    }
}

TEST(FormatFrameName, RefusesNamesThatDoNotFit)
{
    SequenceHandle handle{};
    const std::string path = std::string(kNameSize - 7, 'n') + "98.png";  // 259 bytes
    ASSERT_EQ(describeSeries(path.c_str(), handle), Reason::None);
    char name[kNameSize];
    EXPECT_TRUE(formatFrameName(handle, 99, name));
    EXPECT_EQ(std::string(name).size(), kNameSize - 1);
    EXPECT_FALSE(formatFrameName(handle, 100, name));
}

// ---- Opening and counting a series ---------------------------------------------------------

class OpenFile : public testing::Test {
protected:
    void write(const std::string& name) { writePng(dir_.file(name), tiny_); }

    // Opens through the operation itself; the handle is closed by the fixture.
    HRESULT open(const std::string& path)
    {
        handle_ = nullptr;
        const HRESULT result = openFile(path.c_str(), &handle_);
        if (result == S_OK) opened_.push_back(handle_);
        return result;
    }

    void TearDown() override
    {
        for (SequenceHandle* handle : opened_) closeFile(handle);
    }

    // A folder named name in the scratch directory, with directories inside it that make its
    // path `length` bytes long, so that long names are that long on disk too.
    std::filesystem::path makeFolder(const std::string& name, std::size_t length)
    {
        std::filesystem::path folder = dir_.path() / name;
        while (folder.string().size() + 1 < length) {
            const std::size_t left = length - folder.string().size() - 1;
            // At most 90 bytes a directory, and never a single byte left for a directory of none.
            std::size_t directory = std::min<std::size_t>(left, 90);
            if (left - directory == 1) --directory;
            folder /= std::string(directory, 'd');
        }
        std::filesystem::create_directories(folder);
        return folder;
    }

    ScratchDir dir_;
    PngImage tiny_ = makeImage(2, 2, PNG_COLOR_TYPE_RGB);
    SequenceHandle* handle_ = nullptr;
    std::vector<SequenceHandle*> opened_;
};

struct CountCase {
    const char* what;
    std::vector<const char*> files;
    const char* opened;
    std::int32_t firstNumber;
    std::int32_t frameCount;
};

TEST_F(OpenFile, CountsConsecutiveFramesFromTheOpenedOne)
{
    const CountCase cases[] = {
        {"whole series",
         {"shot0007.png", "shot0008.png", "shot0009.png", "shot0010.png", "shot0011.png",
          "shot0012.png"},
         "shot0007.png",
         7,
         6},
        {"a gap ends it", {"gap0007.png", "gap0008.png", "gap0010.png"}, "gap0007.png", 7, 2},
        {"numbers outgrow the width",
         {"img98.png", "img99.png", "img100.png", "img101.png"},
         "img98.png",
         98,
         4},
        {"opened in the middle",
         {"mid0007.png", "mid0008.png", "mid0009.png", "mid0010.png", "mid0011.png", "mid0012.png"},
         "mid0009.png",
         9,
         4},
        {"no digits, no frame0", {"frame.png"}, "frame.png", 0, 0},
        {"no digits, frame0 and frame1", {"clip.png", "clip0.png", "clip1.png"}, "clip.png", 0, 2},
        {"digits in the extension", {"shot.0007"}, "shot.0007", 0, 0},
        {"all digits", {"0001.png", "0002.png"}, "0001.png", 1, 2},
        {"a wider run is another series", {"w007.png", "w0008.png"}, "w007.png", 7, 1},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* file : c.files) write(file);
        ASSERT_EQ(open(dir_.file(c.opened)), S_OK);
        EXPECT_EQ(handle_->firstNumber, c.firstNumber);
        EXPECT_EQ(handle_->frameCount, c.frameCount);
    }
}

TEST_F(OpenFile, OnlyTheOpenedFileIsChecked)
{
    write("mix01.png");
    writeFileBytes(dir_.file("mix02.png"), {'n', 'o', 't', ' ', 'P', 'N', 'G'});
    std::filesystem::create_directory(dir_.file("mix03.png"));  // passes the access test too
    write("mix04.png");
    ASSERT_EQ(open(dir_.file("mix01.png")), S_OK);
    EXPECT_EQ(handle_->frameCount, 4);
}

TEST_F(OpenFile, SeriesIsFixedAtOpen)
{
    write("fix1.png");
    write("fix2.png");
    ASSERT_EQ(open(dir_.file("fix1.png")), S_OK);
    write("fix3.png");
    std::filesystem::remove(dir_.file("fix1.png"));
    EXPECT_EQ(handle_->frameCount, 2);
}

TEST_F(OpenFile, RefusesFilesThatAreNotPng)
{
    const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Reason reason;
    };
    const Case cases[] = {
        {"empty", {}, Reason::NotPng},
        {"7 bytes of the signature", {signature.begin(), signature.end() - 1}, Reason::NotPng},
        {"8 bytes, last one wrong", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B}, Reason::NotPng},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, Reason::NotPng},
        {"the signature alone", signature, Reason::None},
    };
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.file("sig" + std::to_string(number++) + ".png");
        writeFileBytes(path, c.bytes);
        SequenceHandle* opened = nullptr;
        AllocationLimit unlimited;
        EXPECT_EQ(openSeries(path.c_str(), opened, unlimited), c.reason);
        if (opened != nullptr) closeFile(opened);
        SequenceHandle* const untouched = reinterpret_cast<SequenceHandle*>(std::uintptr_t{0x77});
        handle_ = untouched;
        const HRESULT result = openFile(path.c_str(), &handle_);
        EXPECT_EQ(result, resultOf(c.reason));
        if (result == S_OK)
            opened_.push_back(handle_);
        else
            EXPECT_EQ(handle_, untouched);
    }
}

TEST_F(OpenFile, RefusesBadArgumentsAndUnopenablePaths)
{
    write("ok01.png");
    std::filesystem::create_directory(dir_.file("dir01.png"));
    SequenceHandle* const untouched = reinterpret_cast<SequenceHandle*>(std::uintptr_t{0x77});
    const std::string missing = dir_.file("missing01.png");
    const std::string directory = dir_.file("dir01.png");
    const std::string tooLong(kNameSize, 'n');
    struct Case {
        const char* what;
        const char* path;
        Reason reason;  // for a path that is given
    };
    const Case cases[] = {{"null path", nullptr, Reason::None},
                          {"missing file", missing.c_str(), Reason::Missing},
                          {"a directory", directory.c_str(), Reason::NotAFile},
                          {"a name of 260 bytes", tooLong.c_str(), Reason::NameTooLong}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handle_ = untouched;
        EXPECT_EQ(openFile(c.path, &handle_), E_FAIL);
        EXPECT_EQ(handle_, untouched);
        if (c.path == nullptr) continue;
        SequenceHandle* opened = untouched;
        AllocationLimit unlimited;
        EXPECT_EQ(openSeries(c.path, opened, unlimited), c.reason);
        EXPECT_EQ(opened, nullptr);
    }
    EXPECT_EQ(openFile(dir_.file("ok01.png").c_str(), nullptr), E_FAIL);
}

// Series whose names reach the longest a name may be. Each case has a folder of its own, as
// deep as the longest of its files allows, and "./" steps give the opened path its length: so
// every file can be made, also one whose name through the steps would not fit.
struct LongNameCase {
    const char* what;
    std::size_t openedLength;          // bytes of the opened path
    const char* opened;                // the opened name after "shot"
    std::vector<std::string> present;  // the names after "shot" of the files that exist
    HRESULT result;
    std::int32_t frameCount;
};

TEST_F(OpenFile, CountEndsAtTheLastNameThatFits)
{
    const auto numbered = [](int first, int last) {
        std::vector<std::string> names;
        for (int number = first; number <= last; ++number)
            names.push_back(std::to_string(number) + ".png");
        return names;
    };
    constexpr std::size_t kLongest = kNameSize - 1;
    const LongNameCase cases[] = {
        // shot10000.png would take 260 bytes: the series ends before it though it exists.
        {"the longest name, whose next number needs another digit",
         kLongest,
         "9998.png",
         {"9998.png", "9999.png", "10000.png"},
         S_OK,
         2},
        {"the last name that fits, opened",
         kLongest,
         "9999.png",
         {"9998.png", "9999.png", "10000.png"},
         S_OK,
         1},
        {"one byte shorter: the next digit fits and counts",
         kLongest - 1,
         "9998.png",
         {"9998.png", "9999.png", "10000.png", "10001.png"},
         S_OK,
         4},
        {"one byte shorter: a missing 10000 ends it",
         kLongest - 1,
         "9998.png",
         {"9998.png", "9999.png", "10001.png"},
         S_OK,
         2},
        // From 258 bytes (8, 9) through 259 (10 to 99) to 100, which would take 260.
        {"a series that runs up to the limit", kLongest - 1, "8.png", numbered(8, 100), S_OK, 92},
        {"the largest number at the longest name",
         kLongest,
         "2147483646.png",
         {"2147483646.png", "2147483647.png"},
         S_OK,
         2},
        // Without digits frame 0 is shot0.png, a byte longer than the opened name.
        {"no digits at the longest name", kLongest, ".png", {".png", "0.png"}, S_OK, 0},
        {"an opened name one byte too long",
         kLongest + 1,
         "9998.png",
         {"9998.png", "9999.png"},
         E_FAIL,
         0},
    };
    int folderNumber = 0;
    for (const LongNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A file's path is the folder's, a separator, the stem and the name after it.
        const std::string stem = "shot";
        std::size_t folderLength = c.openedLength - 1 - stem.size() - std::strlen(c.opened);
        for (const std::string& name : c.present)
            folderLength = std::min(folderLength, kLongest - 1 - stem.size() - name.size());
        const auto folder = makeFolder("case" + std::to_string(folderNumber++), folderLength);
        ASSERT_EQ(folder.string().size(), folderLength);
        for (const std::string& name : c.present) writePng(folder / (stem + name), tiny_);
        const std::string opened = pathOfLength(folder, stem + c.opened, c.openedLength);
        ASSERT_EQ(opened.size(), c.openedLength);
        const HRESULT result = open(opened);
        EXPECT_EQ(result, c.result);
        if (result == S_OK) {
            EXPECT_EQ(handle_->frameCount, c.frameCount);
        }
    }
}

TEST_F(OpenFile, CountStopsAtTheLargestFrameNumber)
{
    write("2147483646.png");
    write("2147483647.png");
    ASSERT_EQ(open(dir_.file("2147483646.png")), S_OK);
    EXPECT_EQ(handle_->firstNumber, 2147483646);
    EXPECT_EQ(handle_->frameCount, 2);
    ASSERT_EQ(open(dir_.file("2147483647.png")), S_OK);
    EXPECT_EQ(handle_->frameCount, 1);
    write("2147483648.png");
    EXPECT_EQ(open(dir_.file("2147483648.png")), E_FAIL);
}

}  // namespace
