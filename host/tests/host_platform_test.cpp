// The host's own platform code, called directly: the child processes it starts (ffmpeg's
// place is taken by qorix-test-child), and the file-system calls it makes with names as the
// system hands them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/errors.h"
#include "host/core/video_check.h"
#include "host/lib/message_catch.h"
#include "host/system/file_system.h"
#include "host/system/processes.h"
#include "host/system/system.h"
#include "platform/platform.h"
#include "run_program.h"
#include "scratch_dir.h"

using namespace std::string_literals;

namespace {

// What qorix-test-child received: its arguments after ACTION, and its standard input.
struct ChildRecord {
    bool read = false;
    std::vector<std::string> arguments;
    std::string input;
};

// The record's layout: the argument count on a line, then each argument and the input as
// "<length>:<bytes>\n", so any byte may stand in them.
ChildRecord readChildRecord(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ChildRecord record;
    std::size_t at = 0;
    const auto field = [&](std::string& value) {
        const auto colon = bytes.find(':', at);
        if (colon == std::string::npos) return false;
        const std::size_t length = std::stoul(bytes.substr(at, colon - at));
        if (colon + 1 + length >= bytes.size() + 1) return false;
        value = bytes.substr(colon + 1, length);
        at = colon + 1 + length + 1;
        return true;
    };
    const auto newline = bytes.find('\n');
    if (newline == std::string::npos) return record;
    const std::size_t count = std::stoul(bytes.substr(0, newline));
    at = newline + 1;
    record.arguments.resize(count);
    for (std::string& argument : record.arguments)
        if (!field(argument)) return record;
    record.read = field(record.input) && at == bytes.size();
    return record;
}

class ChildProcess : public testing::Test {
protected:
    // The host ignores SIGPIPE so that a write to a reader that has gone fails instead of
    // ending it; PipedProcess relies on that, so the test does the same.
    void SetUp() override { prepareStandardOutput(); }

    std::vector<std::string> child(const std::string& action,
                                   const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> argv = {QORIX_TEST_CHILD_PATH, record_, action};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    std::unique_ptr<PipedProcess> start(const std::vector<std::string>& argv)
    {
        std::unique_ptr<PipedProcess> process;
        std::string error;
        EXPECT_EQ(startPipedProcess(argv, process, error), StartResult::Started) << error;
        return process;
    }

    ScratchDir scratch_;
    const std::string record_ = (scratch_.path() / "record").string();
};

struct QuotingCase {
    const char* name;
    std::vector<std::string> arguments;
};

// What Windows' command line must carry through CreateProcess and the C runtime's parser:
// backslashes count only before a quote and at the end of a quoted argument.
const QuotingCase kQuotingCases[] = {
    {"Plain", {"-f", "rawvideo", "pipe:0", "file:out.mkv"}},
    {"Spaces", {"two words", " leading", "trailing ", "  "}},
    {"Quotes", {"say \"cheese\"", "\"", "\"\"", "a\"b\"c"}},
    {"TabsAndNewLines", {"tab\there", "\t", "line\nbreak"}},
    {"Empty", {"", "between", ""}},
    {"Backslashes", {"C:\\renders\\shot0001.png", "\\\\server\\share\\x.mkv", "a\\\\b"}},
    {"BackslashesBeforeQuotes", {"a\\\"b", "a\\\\\"b", "\\\"", "x \\\" y", "\\\\\\\""}},
    {"BackslashesAtTheEnd", {"folder\\", "with space\\", "two\\\\", "\\", "spaced \\\\"}},
    {"CodePageLetter", {"sorti\xE9.png", "D:\\My Renders \xE9\\x.mkv"}},
    {"ShellText", {"a&b", "|", "%PATH%", "$HOME", "*", ";rm", "^"}},
    {"ShellQuotes", {"it's", "'", "''", "`id`", "$(id)", "~", "=x", "!x", "#x", "a b'c\"d"}},
};

void PrintTo(const QuotingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChildArguments : public ChildProcess, public testing::WithParamInterface<QuotingCase> {};

TEST_P(ChildArguments, ArriveUnchanged)
{
    const QuotingCase& c = GetParam();
    auto process = start(child("exit=0", c.arguments));
    ASSERT_NE(process, nullptr);
    const std::string input = "rows\r\n\x1A\0 more"s;
    EXPECT_TRUE(process->write(input.data(), input.size()));
    EXPECT_EQ(process->finish(), 0);
    const ChildRecord record = readChildRecord(record_);
    ASSERT_TRUE(record.read);
    EXPECT_EQ(record.arguments, c.arguments);
    EXPECT_EQ(record.input, input);
}

INSTANTIATE_TEST_SUITE_P(Quoting, ChildArguments, testing::ValuesIn(kQuotingCases),
                         [](const testing::TestParamInfo<QuotingCase>& info) {
                             return info.param.name;
                         });

// The command line shown to a user is one a shell gives back as the same words, so it can be
// copied and run. On Windows it is the line CreateProcess gets, which ChildArguments runs.
class ShownCommandLine : public ChildProcess, public testing::WithParamInterface<QuotingCase> {};

TEST_P(ShownCommandLine, AShellGivesTheWordsBack)
{
    if (!programsEndBySignals()) GTEST_SKIP() << "the line shown is the one ChildArguments runs";
    const QuotingCase& c = GetParam();
    auto process = start({"sh", "-c", shownCommandLine(child("exit=0", c.arguments))});
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->finish(), 0);
    const ChildRecord record = readChildRecord(record_);
    ASSERT_TRUE(record.read);
    EXPECT_EQ(record.arguments, c.arguments);
}

INSTANTIATE_TEST_SUITE_P(Quoting, ShownCommandLine, testing::ValuesIn(kQuotingCases),
                         [](const testing::TestParamInfo<QuotingCase>& info) {
                             return info.param.name;
                         });

// Frames go in pieces of many sizes, more than any pipe holds, and arrive in order; finish
// gives the program's own status.
TEST_F(ChildProcess, BytesArriveInOrderAndFinishGivesTheStatus)
{
    std::string frames(std::size_t{5} << 20, '\0');
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<char>((i * 131) ^ (i >> 12));
    for (int status : {0, 1, 7, 200}) {
        SCOPED_TRACE(status);
        auto process = start(child("exit=" + std::to_string(status)));
        ASSERT_NE(process, nullptr);
        constexpr std::size_t kPieces[] = {1, 3, 4096, 1000003, 1 << 20};
        std::size_t done = 0;
        for (std::size_t turn = 0; done < frames.size(); ++turn) {
            const std::size_t count =
                std::min(kPieces[turn % std::size(kPieces)], frames.size() - done);
            ASSERT_TRUE(process->write(frames.data() + done, count));
            done += count;
        }
        EXPECT_EQ(process->finish(), status);
        const ChildRecord record = readChildRecord(record_);
        ASSERT_TRUE(record.read);
        EXPECT_TRUE(record.input == frames)
            << record.input.size() << " bytes arrived of " << frames.size();
    }
}

// A program that stops reading (ffmpeg failing on its output) makes write fail instead of
// blocking or ending the host.
TEST_F(ChildProcess, WriteFailsOnceTheProgramStopsReading)
{
    auto process = start(child("stop=1000"));
    ASSERT_NE(process, nullptr);
    const std::string piece(std::size_t{1} << 20, 'x');
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i) failed = !process->write(piece.data(), piece.size());
    EXPECT_TRUE(failed);
    EXPECT_EQ(process->finish(), 0);
    const ChildRecord record = readChildRecord(record_);
    ASSERT_TRUE(record.read);
    EXPECT_EQ(record.input, piece.substr(0, 1000));
}

TEST_F(ChildProcess, MissingProgramIsNotFound)
{
    std::unique_ptr<PipedProcess> process;
    std::string error;
    EXPECT_EQ(startPipedProcess({"qorix-no-such-program"}, process, error), StartResult::NotFound)
        << error;
    EXPECT_EQ(process, nullptr);
}

// Names with a letter outside ASCII, in the system's character set (on Windows the ANSI code
// page, where 0xE9 is a letter), through every file-system call the output file makes.
TEST(FileNames, ReachTheSystemAsGiven)
{
    ScratchDir scratch;
    const std::string folder = scratch.path().string() + "/My Renders \xE9";
    ASSERT_TRUE(makeFolder(folder));
    EXPECT_EQ(pathKind(folder), PathKind::Directory);
    const auto write = [](const std::string& path, const std::string& bytes) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        EXPECT_EQ(std::fclose(file), 0);
    };
    const std::string written = folder + "/sorti\xE9.png";
    const std::string earlier = folder + "/.sorti\xE9.qorix-0123abcd.png";
    write(written, "12345");
    write(earlier, "abc");
    EXPECT_EQ(pathKind(written), PathKind::RegularFile);
    EXPECT_TRUE(pathExists(written));
    EXPECT_FALSE(isSymbolicLink(written));
    std::uint64_t size = 0;
    ASSERT_TRUE(fileSize(written, size));
    EXPECT_EQ(size, 5u);
    std::vector<std::string> names;
    ASSERT_TRUE(listFolder(folder, names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".sorti\xE9.qorix-0123abcd.png", "sorti\xE9.png"}));

    std::string resolved, error;
    ASSERT_TRUE(resolveLinks(written, resolved, error)) << error;
    EXPECT_EQ(resolved.substr(resolved.size() - 10), "sorti\xE9.png");
    ASSERT_TRUE(fileSize(resolved, size));
    EXPECT_EQ(size, 5u);

    // The temporary file replaces the final one, as commit does.
    ASSERT_TRUE(renameReplacing(written, earlier, error)) << error;
    EXPECT_FALSE(pathExists(written));
    ASSERT_TRUE(fileSize(earlier, size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(renameReplacing(written, earlier, error));
    EXPECT_FALSE(error.empty());

    EXPECT_TRUE(removeFile(earlier));
    EXPECT_EQ(pathKind(earlier), PathKind::Missing);
    EXPECT_FALSE(pathExists(earlier));
    EXPECT_FALSE(removeFile(earlier));
    EXPECT_FALSE(fileSize(earlier, size));
    EXPECT_EQ(pathKind(folder + "/absent\xE9/x.png"), PathKind::Missing);
}

// A message shown other than through the plug-in's imports, which the host redirects (as a
// message function found at run time would be): where windows can be made, the window hook
// takes the box with its caption, text and icon; where none can be, the box never comes up and
// the catch says that a message was lost rather than nothing, so no frame passes for sound.
// Elsewhere the line on standard error is taken. The Win32 build runs it in a prefix without a
// display too (QORIX_TEST_NO_DESKTOP).
TEST(MessageCatch, BoxOutsideTheImportsIsTakenOrReportedLost)
{
    if (std::getenv("QORIX_TEST_NO_DESKTOP") != nullptr) {
        ASSERT_FALSE(windowsCanBeMade()) << "this desktop can make windows: the case shows nothing";
    }
    prepareMessageCatching();
    MessageCatch caught;
    showMessage("Warning", "gAMA: CRC error", MessageIcon::Error);
    const std::vector<PluginMessage> messages = caught.take();
    ASSERT_EQ(messages.size(), 1u);
    if (messagesShowIcons() && !windowsCanBeMade()) {
        EXPECT_EQ(messages[0].caption, "");
        EXPECT_EQ(messages[0].text, "the plug-in showed a message box that this desktop could not "
                                    "make, so its text is lost");
        return;
    }
    EXPECT_EQ(messages[0].caption, "Warning");
    EXPECT_EQ(messages[0].text, "gAMA: CRC error");
    if (messagesShowIcons()) {
        EXPECT_EQ(messages[0].icon, 0x10u);
    }
    // Taken once: the next take starts afresh.
    EXPECT_TRUE(caught.take().empty());
}

}  // namespace

// ffprobe read back under a bound: a stand-in that never ends is ended once the bound has
// passed, and a sound one gives the frames and rate it reads.
class FfprobeReadBack : public ChildProcess {
protected:
    void SetUp() override
    {
        ChildProcess::SetUp();
        std::filesystem::copy_file(QORIX_TEST_CHILD_PATH, ffprobe_);
    }

    const std::string ffprobe_ =
        (scratch_.path() /
         ("ffprobe" + std::filesystem::path(QORIX_TEST_CHILD_PATH).extension().string()))
            .string();
};

TEST_F(FfprobeReadBack, FfprobeThatNeverEndsIsEndedAtTheBound)
{
    const std::string file = (scratch_.path() / "clip.hangs.mkv").string();
    std::ofstream(file) << "frames=3 rate=24\n";
    try {
        ::readBack(ffprobe_, file, std::chrono::milliseconds(300));
        ADD_FAILURE() << "no failure";
    } catch (const HostError& error) {
        EXPECT_STREQ(error.what(),
                     "ffprobe had not read the finished file back after 300 ms, and was ended");
    }
}

TEST_F(FfprobeReadBack, FramesAndRateAsFfprobeGivesThem)
{
    struct RateCase {
        const char* written;
        const char* shown;
    };
    constexpr RateCase kRates[] = {{"6", "6"}, {"30000/1001", "30000/1001"}, {"50/2", "25"}};
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(c.written);
        const std::string file = (scratch_.path() / "clip.mkv").string();
        std::ofstream(file) << "frames=7 rate=" << c.written << "\n";
        const ReadBack found = ::readBack(ffprobe_, file, std::chrono::seconds(60));
        EXPECT_TRUE(found.found);
        EXPECT_EQ(found.frames, 7);
        EXPECT_EQ(found.rate, c.shown);
    }
    const ::ReadBack none =
        ::readBack((scratch_.path() / "no-ffprobe").string(),
                   (scratch_.path() / "clip.mkv").string(), std::chrono::seconds(60));
    EXPECT_FALSE(none.found);
}

// 30 s, and a second more for every 100 frames and every 32 MiB.
TEST(ReadBackTimeLimit, GrowsWithTheWork)
{
    struct LimitCase {
        std::int64_t frames;
        std::uint64_t bytes;
        std::int64_t seconds;
    };
    constexpr LimitCase kLimits[] = {{0, 0, 30},
                                     {-1, 0, 30},
                                     {99, 0, 30},
                                     {100, 0, 31},
                                     {100000, 0, 1030},
                                     {0, std::uint64_t{32} << 20, 31},
                                     {1000, std::uint64_t{320} << 20, 50}};
    for (const LimitCase& c : kLimits) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(readBackTimeLimit(c.frames, c.bytes), std::chrono::seconds(c.seconds));
    }
}

// A rename that keeps what stands under the new name: refused, both files as they were.
TEST(FileNames, RenameKeepingLeavesAFileUnderTheName)
{
    ScratchDir scratch;
    const std::string from = (scratch.path() / ".out.qorix-0123abcd.mkv").string();
    const std::string to = (scratch.path() / "out.mkv").string();
    std::ofstream(from, std::ios::binary) << "new";
    std::ofstream(to, std::ios::binary) << "earlier";
    std::string error;
    EXPECT_EQ(renameKeeping(from, to, error), RenameResult::NameTaken);
    std::uint64_t size = 0;
    ASSERT_TRUE(fileSize(to, size));
    EXPECT_EQ(size, 7u);
    ASSERT_TRUE(fileSize(from, size));
    EXPECT_EQ(size, 3u);
    ASSERT_TRUE(removeFile(to));
    EXPECT_EQ(renameKeeping(from, to, error), RenameResult::Renamed) << error;
    EXPECT_FALSE(pathExists(from));
    ASSERT_TRUE(fileSize(to, size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(renameKeeping(from, to, error), RenameResult::Failed);
    EXPECT_FALSE(error.empty());
}
