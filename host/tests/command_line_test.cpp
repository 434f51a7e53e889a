/*
 * Feeds whole command lines to HostCommandLine and compares what comes back with text written out
 * in tables. A row's words become an argv array, parse either throws a UsageError or returns a
 * ParsedLine, and outcomeOf folds the two ways into one string that a single equality check can
 * judge. Help texts are compared in full with files in a folder named at build time, while the
 * line table looks at no more than their first line. The last two tests cover the hint that
 * follows an error and the agreement of video's help with the defaults the code reports. Each test
 * builds its own HostCommandLine, so no parsing state passes from one to another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/commands/video_defaults.h"

namespace {

// What a command line comes to, in one line: "run: COMMAND NAME=VALUE ..." for a command with
// the values its options and arguments were given ("--plugin=PATH" first when given), "text: "
// and the first line of what is printed instead, or "refused (COMMAND): MESSAGE" for a usage
// error whose usage hint is that command's (none: the program's).
std::string outcomeOf(const std::vector<std::string>& arguments)
{
    // Argument zero is the program's name by convention, so the words of a row start at index 1.
    // Rows leave the name out.
    std::vector<const char*> argv = {"qorix-host"};
    // The pointers borrow the characters of the caller's strings. They stay valid because
    // arguments is a reference to a vector that outlives this call and is not changed during it.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    // Kept as a named object, not a temporary, because the loops below read the parsed options
    // back out of it after parse has returned. A fresh one per call also keeps the values of one
    // row out of the next.
    HostCommandLine line(kHostCommands);
    ParsedLine parsed;
    try {
        // The count passed is what bounds the array, since no null pointer is appended after the
        // last word. An exception of another type than UsageError is not caught here, so it leaves
        // the function and googletest reports the row as failed.
        parsed = line.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const UsageError& error) {
        // An error raised without a command leaves the parentheses empty: an empty command line
        // gives "refused (): no command given", while {"check"} gives "refused (check): 'check'
        // needs FILE". The rows therefore pin down which command's usage the user is pointed to as
        // well as the message.
        return "refused (" + error.command() + "): " + error.what();
    }
    // Help and version requests end here, before any option is read back. When the text holds no
    // newline, find returns npos and substr keeps all of it, so a one-line text needs no case of
    // its own.
    if (!parsed.run) return "text: " + parsed.text.substr(0, parsed.text.find('\n'));
    std::string outcome = "run:";
    // The path comes from the ParsedLine and not from the command's options, which is why it has a
    // fixed place at the front wherever it was typed: PluginFirst and PluginLast expect the same
    // string. An empty path stands for no --plugin, and nothing is printed for it.
    if (!parsed.pluginPath.empty()) outcome += " --plugin=" + parsed.pluginPath;
    // Handled like the plugin path: VerboseLast types the word at the very end, yet its outcome
    // has --verbose ahead of "raw".
    if (parsed.verbose) outcome += " --verbose";
    // Called without a filter, get_subcommands gives the subcommands that were met in the last
    // parse, not all that are declared. This loop must therefore come after parse, on the same
    // object.
    for (const CLI::App* command : line.app().get_subcommands()) {
        outcome += " " + command->get_name();
        // Positional arguments are options too in CLI11, so FILE and OUT come out of this loop
        // along with the --names. The order is that of declaration and not of typing: the Sheet
        // row types --every 10 before --columns 4, and its outcome reads "--columns=4 --every=10".
        // Reordering the declarations of a command changes the expected strings here.
        for (const CLI::Option* option : command->get_options()) {
            // Options that were not on the line are left out, so an outcome shows what was given
            // and not which defaults apply. In the FrameNumber row INDEX is absent for this
            // reason, as --number took its place.
            if (option->count() == 0) continue;
            std::string values;
            // An option that takes several words is joined by commas into one value: -c:v ffv1
            // -level 3 after the separator becomes "-c:v,ffv1,-level,3". The "--" itself is not
            // among the results, so BareSeparator shows no FFMPEG-OUTPUT-OPTIONS at all.
            for (const std::string& value : option->results())
                values += (values.empty() ? "" : ",") + value;
            // For an option with a short and a long spelling the long one is printed, so -y
            // appears as --overwrite. A flag has no word of its own on the line, and its result
            // reads "true", as in "--json=true".
            outcome += " " + option->get_name() + "=" + values;
        }
    }
    return outcome;
}

// One row of the table below: a command line and the exact string outcomeOf must make of it.
struct LineCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores; googletest stops the run on a duplicate or another
    // character.
    const char* name;
    // The words as the program gets them after the shell has split and unquoted them, so an empty
    // string here is a real, empty argument.
    std::vector<std::string> arguments;
    const char* outcome;
};

// Messages are spelled out in full, so rewording one in the parser means changing its rows here
// too. Limits are probed just past their edge: threads run from 1 to 1024 and the rows try 0 and
// 1025, columns end at 100 and the row tries 101, and a range ending in 2147483648 is one more
// than the largest 32-bit signed integer, 2147483647. The Version row joins its text with
// QORIX_PROJECT_VERSION at compile time, which works only while that macro is a string literal.
const LineCase kLineCases[] = {
    // What runs.
    {"Info", {"info", "a0001.png"}, "run: info FILE=a0001.png"},
    {"PluginFirst", {"--plugin", "p.vfp", "info", "a.png"}, "run: --plugin=p.vfp info FILE=a.png"},
    {"PluginLast", {"info", "a.png", "--plugin=p.vfp"}, "run: --plugin=p.vfp info FILE=a.png"},
    {"JsonFlag", {"check", "a.png", "--json"}, "run: check FILE=a.png --json=true"},
    {"ReadingOptions",
     {"raw", "a.png", "--frames=2-5", "--threads", "3", "--fps", "30000/1001", "--bad-frames",
      "black"},
     "run: raw FILE=a.png --frames=2-5 --threads=3 --fps=30000/1001 --bad-frames=black"},
    {"OneFrameAsRange",
     {"bench", "a.png", "--frames", "4", "--repeat", "2"},
     "run: bench FILE=a.png --frames=4 --repeat=2"},
    {"FfmpegOptionsAfterSeparator",
     {"video", "a.png", "o.mkv", "--fps", "29.97", "--", "-c:v", "ffv1", "-level", "3"},
     "run: video FILE=a.png OUT=o.mkv --fps=29.97 FFMPEG-OUTPUT-OPTIONS=-c:v,ffv1,-level,3"},
    {"BareSeparator", {"video", "a.png", "o.mkv", "--"}, "run: video FILE=a.png OUT=o.mkv"},
    {"VideoFfmpegAndOverwrite",
     {"video", "a.png", "o.mp4", "-y", "--ffmpeg", "/usr/local/bin/ffmpeg", "--no-ffmpeg-defaults",
      "--", "-crf", "18"},
     "run: video FILE=a.png OUT=o.mp4 --ffmpeg=/usr/local/bin/ffmpeg --no-ffmpeg-defaults=true "
     "--overwrite=true FFMPEG-OUTPUT-OPTIONS=-crf,18"},
    // -y after "--" is ffmpeg's, for the file it writes.
    {"FfmpegsOwnOverwrite",
     {"video", "a.png", "o.mkv", "--", "-y"},
     "run: video FILE=a.png OUT=o.mkv FFMPEG-OUTPUT-OPTIONS=-y"},
    {"FrameOverwrite",
     {"frame", "a.png", "0", "f.png", "--overwrite"},
     "run: frame FILE=a.png INDEX=0 OUT.png=f.png --overwrite=true"},
    {"ArgumentsAfterSeparator",
     {"frame", "--", "-dash0001.png", "1", "f.png"},
     "run: frame FILE=-dash0001.png INDEX=1 OUT.png=f.png"},
    {"FileAfterSeparator", {"info", "--", "-dash0001.png"}, "run: info FILE=-dash0001.png"},
    // --verbose, like --plugin, may stand before the command or among its options.
    {"VerboseFirst", {"--verbose", "info", "a.png"}, "run: --verbose info FILE=a.png"},
    {"VerboseLast", {"raw", "a.png", "--verbose"}, "run: --verbose raw FILE=a.png"},
    {"VerboseWithAValue",
     {"info", "a.png", "--verbose=1"},
     "refused (info): --verbose takes no value"},
    // Frames by the numbers of their names; one of the two ways at a time.
    {"Numbers",
     {"raw", "shot1001.png", "--numbers", "1001-1010"},
     "run: raw FILE=shot1001.png --numbers=1001-1010"},
    {"OneNumber", {"check", "a.png", "--numbers=7"}, "run: check FILE=a.png --numbers=7"},
    {"NumbersAndFrames",
     {"video", "a.png", "v.mkv", "--frames", "1-2", "--numbers", "3-4"},
     "refused (video): --frames and --numbers both choose the frames; give one of them"},
    {"NumbersBackwards",
     {"bench", "a.png", "--numbers", "1010-1001"},
     "refused (bench): --numbers 1010-1001: FIRST is after LAST"},
    {"NumbersNotARange",
     {"raw", "a.png", "--numbers", "1001-"},
     "refused (raw): --numbers needs FIRST-LAST (the numbers in the files' names), not "
     "'1001-'"},
    {"NumbersPastWhatThePluginCounts",
     {"raw", "a.png", "--numbers", "1-2147483648"},
     "refused (raw): --numbers needs FIRST-LAST (the numbers in the files' names), not "
     "'1-2147483648'"},
    {"NumbersForInfo",
     {"info", "a.png", "--numbers", "1"},
     "refused (info): 'info' has no option --numbers"},
    // frame takes a number in INDEX's place, before or after OUT.png.
    {"FrameNumber",
     {"frame", "a.png", "--number", "1005", "f.png"},
     "run: frame FILE=a.png OUT.png=f.png --number=1005"},
    {"FrameNumberLast",
     {"frame", "a.png", "f.png", "--number=1005"},
     "run: frame FILE=a.png OUT.png=f.png --number=1005"},
    {"FrameNumberAndIndex",
     {"frame", "a.png", "3", "f.png", "--number", "1005"},
     "refused (frame): 'frame' takes INDEX or --number N, not both"},
    {"FrameNumberWithoutOut",
     {"frame", "a.png", "--number", "1005"},
     "refused (frame): 'frame' needs FILE, --number N and OUT.png"},
    {"FrameNumberNegative",
     {"frame", "a.png", "--number", "-5", "f.png"},
     "refused (frame): --number needs a whole number from 0 to 2147483647, not '-5'"},
    {"FrameNumberToAnotherFormat",
     {"frame", "a.png", "--number", "5", "f.jpg"},
     "refused (frame): 'frame' writes a PNG file, so OUT must end in .png, not 'f.jpg'"},
    {"FrameAlone", {"frame"}, "refused (frame): 'frame' needs FILE, INDEX and OUT.png"},
    {"Sheet",
     {"sheet", "a.png", "s.png", "--every", "10", "--columns", "4", "-y"},
     "run: sheet FILE=a.png OUT.png=s.png --columns=4 --every=10 --overwrite=true"},
    {"SheetNotPng",
     {"sheet", "a.png", "s.jpg"},
     "refused (sheet): 'sheet' writes a PNG file, so OUT must end in .png, not 's.jpg'"},
    {"SheetEveryZero",
     {"sheet", "a.png", "s.png", "--every", "0"},
     "refused (sheet): --every needs a whole number from 1 to 2147483647, not '0'"},
    {"SheetTooManyColumns",
     {"sheet", "a.png", "s.png", "--columns", "101"},
     "refused (sheet): --columns needs a whole number from 1 to 100, not '101'"},
    {"PngInAnyLetterCase",
     {"frame", "a.png", "0", "F.PNG"},
     "run: frame FILE=a.png INDEX=0 OUT.png=F.PNG"},
    // A word after the command is its argument, even one that names a command.
    {"CommandNameAsOut",
     {"video", "shot0001.png", "raw", "--", "-f", "matroska"},
     "run: video FILE=shot0001.png OUT=raw FFMPEG-OUTPUT-OPTIONS=-f,matroska"},
    // Without an extension, the container is not known unless -f gives it.
    {"OutWithoutExtension",
     {"video", "shot0001.png", "raw"},
     "refused (video): the container of raw cannot be told from its name, which has no "
     "extension: name it with one, such as .mkv (lossless), .mp4, .mov or .webm, or give the "
     "container as -- -f FORMAT (-- -f matroska)"},
    {"CommandNameAsFile", {"check", "info"}, "run: check FILE=info"},
    {"CommandNameAfterFile", {"raw", "a.png", "info"}, "refused (raw): unexpected argument 'info'"},
    // What prints instead.
    {"Help", {"--help"}, "text: usage: qorix-host [--plugin PATH] COMMAND FILE ... [OPTIONS]"},
    {"ShortHelp", {"-h"}, "text: usage: qorix-host [--plugin PATH] COMMAND FILE ... [OPTIONS]"},
    {"CommandHelp",
     {"check", "--help"},
     "text: usage: qorix-host check FILE [--frames A-B | --numbers A-B] [--as-host] [--threads "
     "N] [--json] [--html OUT.html [-y]]"},
    {"HelpWord",
     {"help", "frame"},
     "text: usage: qorix-host frame FILE INDEX|--number N OUT.png [-y]"},
    {"HelpWordAlone",
     {"help"},
     "text: usage: qorix-host [--plugin PATH] COMMAND FILE ... [OPTIONS]"},
    {"HelpAfterFile",
     {"bench", "x.png", "--help"},
     "text: usage: qorix-host bench FILE [--frames A-B | --numbers A-B] [--threads N] [--repeat "
     "K]"},
    {"HelpBeforeCommand", {"--help", "info"}, "text: usage: qorix-host info FILE [--json]"},
    {"Version", {"--version"}, "text: qorix-host " QORIX_PROJECT_VERSION},
    // Refused.
    {"NoCommand", {}, "refused (): no command given"},
    {"PluginWithoutCommand", {"--plugin", "p.vfp"}, "refused (): no command given"},
    {"EmptyPlugin", {"--plugin", "", "info", "a.png"}, "refused (info): --plugin needs a path"},
    // "--NAME=" with nothing after it never takes the next word as its value.
    {"EmptyPluginAfterEquals",
     {"--plugin=", "info", "a.png"},
     "refused (info): --plugin needs a value"},
    {"EmptyPluginAfterEqualsLast",
     {"raw", "a.png", "--plugin="},
     "refused (raw): --plugin needs a value"},
    {"EmptyFramesAfterEquals",
     {"raw", "--frames=", "a.png"},
     "refused (raw): --frames needs a value"},
    {"EmptyFfmpegAfterEquals",
     {"video", "a.png", "--ffmpeg=", "v.mkv"},
     "refused (video): --ffmpeg needs a value"},
    // A "--" before the command would make the command and FILE words of their own.
    {"SeparatorBeforeInfo",
     {"--", "info", "a.png"},
     "refused (): '--' stands before the command; give the command first: qorix-host COMMAND "
     "FILE ... [-- ARGUMENTS]"},
    {"SeparatorBeforeRaw",
     {"--", "raw", "a.png"},
     "refused (): '--' stands before the command; give the command first: qorix-host COMMAND "
     "FILE ... [-- ARGUMENTS]"},
    {"SeparatorAfterPlugin",
     {"--plugin", "p.vfp", "--", "video", "a.png", "v.mkv"},
     "refused (): '--' stands before the command; give the command first: qorix-host COMMAND "
     "FILE ... [-- ARGUMENTS]"},
    {"SeparatorAlone", {"--"}, "refused (): no command given"},
    {"UnknownCommand", {"play", "a.png"}, "refused (): unknown command 'play'"},
    {"MistypedCommand",
     {"chek", "a.png"},
     "refused (): unknown command 'chek'; did you mean 'check'?"},
    {"MistypedOption",
     {"check", "a.png", "--thread", "2"},
     "refused (check): unknown option --thread; did you mean '--threads'?"},
    {"CommandWithoutFile", {"check"}, "refused (check): 'check' needs FILE"},
    {"VideoWithoutOut", {"video", "a.png"}, "refused (video): 'video' needs FILE and OUT"},
    {"FrameWithoutOut",
     {"frame", "a.png", "1"},
     "refused (frame): 'frame' needs FILE, INDEX and OUT.png"},
    {"EmptyFile", {"info", ""}, "refused (info): FILE must not be empty"},
    {"EmptyOut", {"video", "a.png", ""}, "refused (video): the output must not be empty"},
    {"ThreadsZero",
     {"raw", "a.png", "--threads", "0"},
     "refused (raw): --threads needs a whole number from 1 to 1024, not '0'"},
    {"ThreadsPastTheMost",
     {"raw", "a.png", "--threads=1025"},
     "refused (raw): --threads needs a whole number from 1 to 1024, not '1025'"},
    {"ThreadsNotANumber",
     {"raw", "a.png", "--threads", "4x"},
     "refused (raw): --threads needs a whole number from 1 to 1024, not '4x'"},
    {"ThreadsWithoutValue",
     {"bench", "a.png", "--threads"},
     "refused (bench): --threads needs a value"},
    {"FramesBackwards",
     {"raw", "a.png", "--frames", "4-2"},
     "refused (raw): --frames 4-2: FIRST is after LAST"},
    {"FramesNotARange",
     {"raw", "a.png", "--frames", "a-b"},
     "refused (raw): --frames needs FIRST-LAST (frame indices from 0), not 'a-b'"},
    {"FramesPastWhatThePluginCounts",
     {"raw", "a.png", "--frames", "0-2147483648"},
     "refused (raw): --frames needs FIRST-LAST (frame indices from 0), not '0-2147483648'"},
    {"FpsZero",
     {"video", "a.png", "v.mkv", "--fps", "0"},
     "refused (video): --fps needs a positive rate such as 24, 30000/1001 or 29.97, not '0'"},
    {"FpsZeroDenominator",
     {"video", "a.png", "v.mkv", "--fps", "24/0"},
     "refused (video): --fps needs a positive rate such as 24, 30000/1001 or 29.97, not '24/0'"},
    {"FpsWithShellText",
     {"video", "a.png", "v.mkv", "--fps", "24;rm"},
     "refused (video): --fps needs a positive rate such as 24, 30000/1001 or 29.97, not "
     "'24;rm'"},
    {"BadFramesUnknown",
     {"raw", "a.png", "--bad-frames", "skip"},
     "refused (raw): --bad-frames needs stop, black or previous, not 'skip'"},
    {"RepeatZero",
     {"bench", "a.png", "--repeat", "0"},
     "refused (bench): --repeat needs a whole number from 1 to 1000000, not '0'"},
    {"OptionOfAnotherCommand",
     {"info", "a.png", "--threads", "2"},
     "refused (info): 'info' has no option --threads"},
    {"OptionOfAnotherCommandLast",
     {"info", "a.png", "--threads"},
     "refused (info): 'info' has no option --threads"},
    {"OptionBeforeItsCommand",
     {"--repeat", "2", "bench", "a.png"},
     "refused (bench): --repeat goes after the command: qorix-host bench FILE ... --repeat"},
    // An unknown option is unknown wherever it stands, last on the line included.
    {"UnknownOptionLast", {"info", "a.png", "--bogus"}, "refused (info): unknown option --bogus"},
    {"UnknownOptionBeforeCommand",
     {"--bogus", "info", "a.png"},
     "refused (info): unknown option --bogus"},
    {"UnknownOptionBeforeFile",
     {"raw", "--bogus", "a.png"},
     "refused (raw): unknown option --bogus"},
    {"UnknownOptionWithValue",
     {"video", "a.png", "v.mkv", "--bogus=3"},
     "refused (video): unknown option --bogus"},
    {"UnknownOptionBetweenArguments",
     {"frame", "a.png", "--bogus", "0", "f.png"},
     "refused (frame): unknown option --bogus"},
    {"UnknownShortOption", {"bench", "a.png", "-x"}, "refused (bench): unknown option -x"},
    {"UnknownOptionBeforeFfmpegOptions",
     {"video", "a.png", "v.mkv", "--codec", "--", "-c:v"},
     "refused (video): unknown option --codec"},
    // ffmpeg's options before "--" are ffmpeg's, never a misspelt option of the host's.
    {"FfmpegOptionBeforeSeparator",
     {"video", "a.png", "v.mp4", "-crf", "18"},
     "refused (video): unknown option -crf; ffmpeg's options go after --, as in qorix-host "
     "video FILE OUT -- -crf ..."},
    {"FfmpegRateBeforeSeparator",
     {"video", "a.png", "v.mp4", "-r", "25"},
     "refused (video): unknown option -r; ffmpeg's options go after --, as in qorix-host video "
     "FILE OUT -- -r ..."},
    {"EmptyFfmpeg",
     {"video", "a.png", "v.mkv", "--ffmpeg", ""},
     "refused (video): --ffmpeg needs a path"},
    {"FfmpegWithoutValue",
     {"video", "a.png", "v.mkv", "--ffmpeg"},
     "refused (video): --ffmpeg needs a value"},
    {"OverwriteWithAValue",
     {"frame", "a.png", "0", "f.png", "--overwrite=yes"},
     "refused (frame): --overwrite takes no value"},
    {"NoDefaultsWithAValue",
     {"video", "a.png", "v.mkv", "--no-ffmpeg-defaults=1"},
     "refused (video): --no-ffmpeg-defaults takes no value"},
    {"OverwriteForRaw", {"raw", "a.png", "-y"}, "refused (raw): 'raw' has no option -y"},
    // A flag given a value is found on the line, and so is an option left without its value at
    // its end; the first flag with a value is what is said.
    {"JsonGivenFalse", {"info", "a.png", "--json=0"}, "refused (info): --json takes no value"},
    {"JsonAgainWithAValue",
     {"check", "a.png", "--json", "--json=false"},
     "refused (check): --json takes no value"},
    {"FlagWithAValueBeforeAMissingValue",
     {"info", "a.png", "--json=1", "--plugin"},
     "refused (info): --json takes no value"},
    {"PluginWithoutValueLast",
     {"info", "a.png", "--plugin"},
     "refused (info): --plugin needs a value"},
    {"PluginWithoutValueAlone", {"--plugin"}, "refused (): --plugin needs a value"},
    {"FrameNumberWithoutValue",
     {"frame", "a.png", "f.png", "--number"},
     "refused (frame): --number needs a value"},
    // The options that exclude each other are named in the order they are declared.
    {"NumbersBeforeFrames",
     {"raw", "a.png", "--numbers", "3-4", "--frames", "1-2"},
     "refused (raw): --frames and --numbers both choose the frames; give one of them"},
    {"NumbersAndFramesForCheck",
     {"check", "a.png", "--numbers=3-4", "--frames=1-2"},
     "refused (check): --frames and --numbers both choose the frames; give one of them"},
    // A refusal is the validator's whole message, whatever the value holds.
    {"RefusedValueWithAColon",
     {"raw", "a.png", "--bad-frames", "a: b"},
     "refused (raw): --bad-frames needs stop, black or previous, not 'a: b'"},
    {"FrameIndexWithAColon",
     {"frame", "a.png", "1: 2", "f.png"},
     "refused (frame): INDEX needs a whole number from 0 to 2147483647, not '1: 2'"},

    {"HelpWithAValue", {"--help=all"}, "refused (): --help takes no value"},
    {"JsonWithAValue", {"info", "a.png", "--json=1"}, "refused (info): --json takes no value"},
    // Past "--" every word is an argument: raw has room for one only.
    {"FfmpegOptionsForRaw",
     {"raw", "a.png", "--", "-c:v", "ffv1"},
     "refused (raw): unexpected argument '-c:v'"},
    {"VideoArgumentsAfterSeparator",
     {"video", "a.png", "--", "v.mkv", "-c:v", "ffv1"},
     "refused (video): 'video' needs FILE and OUT before --"},
    {"FrameIndexNegative",
     {"frame", "a.png", "-1", "f.png"},
     "refused (frame): INDEX needs a whole number from 0 to 2147483647, not '-1'"},
    {"FrameToAnotherFormat",
     {"frame", "a.png", "0", "f.jpg"},
     "refused (frame): 'frame' writes a PNG file, so OUT must end in .png, not 'f.jpg'"},
    {"ExtraArgument",
     {"frame", "a.png", "1", "f.png", "g.png"},
     "refused (frame): unexpected argument 'g.png'"},
    // What the shell makes of an unquoted shots/*.png.
    {"ExpandedPattern",
     {"check", "s0001.png", "s0002.png", "s0003.png"},
     "refused (check): unexpected argument 's0002.png': give one file of the series, such as "
     "s0001.png, and the whole series is read (a pattern such as *.png is expanded by the shell "
     "into every file)"},
    {"ExpandedPatternForVideo",
     {"video", "s0001.png", "s0002.png", "v.mkv"},
     "refused (video): unexpected argument 'v.mkv': give one file of the series, such as "
     "s0001.png, and the whole series is read (a pattern such as *.png is expanded by the shell "
     "into every file)"},
};

// Empty because the base class already provides GetParam; the class exists to give the suite its
// name and its parameter type.
class CommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, ComesTo)
{
    // The left side is a std::string, so the comparison is by characters and not by pointer. It
    // covers the whole outcome: an option too many, or one in another order, fails as surely as a
    // wrong value.
    EXPECT_EQ(outcomeOf(GetParam().arguments), GetParam().outcome);
}

// The last argument names each test after its row, such as Cases/CommandLine.ComesTo/Info. Without
// it the tests would be numbered by position, and a row put in the middle would rename all those
// after it.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return info.param.name;
                         });

// Reads a whole file into a string. A file that cannot be opened is recorded as a failure with its
// path, and the function still returns, with an empty string.
std::string fileText(const std::string& path)
{
    // Binary mode keeps line endings as they are on disk, so a help file saved with "\r\n" differs
    // from a text that uses "\n", on every platform.
    std::ifstream in(path, std::ios::binary);
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so do
    // not compile in a function that returns a string.
    EXPECT_TRUE(in) << path;
    // These iterators take the raw characters, whereas istream_iterator would skip spaces and
    // newlines. The default-constructed one marks the end of the stream.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One row of the help table: the words that ask for a help text and the file that holds the text
// expected.
struct HelpCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* file;  // in the folder of help texts
};

// The rows ask in different ways, with --help, -h, the word help before the command, and --help
// after a FILE, and all must lead to the same kind of full text. A command's help is compared here
// only if it has a row, so a new command needs both a row and a file.
const HelpCase kHelpCases[] = {
    {"Overview", {"--help"}, "qorix-host.txt"},
    {"Info", {"info", "--help"}, "info.txt"},
    {"Raw", {"raw", "-h"}, "raw.txt"},
    {"Video", {"video", "--help"}, "video.txt"},
    {"Frame", {"help", "frame"}, "frame.txt"},
    {"Bench", {"bench", "x.png", "--help"}, "bench.txt"},
    {"Check", {"check", "--help"}, "check.txt"},
    {"Sheet", {"sheet", "--help"}, "sheet.txt"},
};

// A fixture of its own, since a suite has one parameter type and this one takes HelpCase.
class HelpText : public testing::TestWithParam<HelpCase> {};

TEST_P(HelpText, IsTheOneOnFile)
{
    std::vector<const char*> argv = {"qorix-host"};
    for (const std::string& argument : GetParam().arguments) argv.push_back(argument.c_str());
    HostCommandLine line(kHostCommands);
    // No try block is needed: a UsageError here would mean that help was refused, and googletest
    // turns the escaping exception into a failure of this test.
    const ParsedLine parsed = line.parse(static_cast<int>(argv.size()), argv.data());
    // Checked without stopping the test, so the text is still compared, and shown, when the line
    // was wrongly taken for a command to run.
    EXPECT_FALSE(parsed.run);
    // Equality holds down to the last newline, so any edit to a help text must be made in its file
    // as well.
    EXPECT_EQ(parsed.text, fileText(std::string(QORIX_HELP_DIR) + "/" + GetParam().file));
}

// Tests are named by row here too, for example Commands/HelpText.IsTheOneOnFile/Raw.
INSTANTIATE_TEST_SUITE_P(Commands, HelpText, testing::ValuesIn(kHelpCases),
                         [](const testing::TestParamInfo<HelpCase>& info) {
                             return info.param.name;
                         });

// The hint after a usage error is the command's own usage, or the program's without one.
TEST(UsageHint, NamesTheCommandsUsage)
{
    // Nothing is parsed before the hints are asked for, and the object is const: the hint depends
    // on the command table and the error alone, and "qorix-host" in it does not come from an argv.
    const HostCommandLine line(kHostCommands);
    // The message "x" must not show up in the hint, which is built from the error's command. The
    // closing newline is part of the string.
    EXPECT_EQ(
        line.usageHint(UsageError("x", "check")),
        "usage: qorix-host check FILE [--frames A-B | --numbers A-B] [--as-host] [--threads N] "
        "[--json] [--html OUT.html [-y]] (more: qorix-host check --help)\n");
    // A UsageError made from a message alone names no command, and the hint then falls back to the
    // program's usage and to the plain --help.
    EXPECT_EQ(line.usageHint(UsageError("x")),
              "usage: qorix-host [--plugin PATH] COMMAND FILE ... [OPTIONS] (more: qorix-host "
              "--help)\n");
}

// video's help tells of the defaults the code chooses, in the table's words: a default changed in
// the table and not in the help, or the other way round, fails here.
TEST(VideoHelp, TellsTheDefaultsTheCodeChooses)
{
    // The count 3 given to parse below must match the number of words in this array.
    const char* const argv[] = {"qorix-host", "video", "--help"};
    HostCommandLine line(kHostCommands);
    // The text is taken out of a ParsedLine that lasts only for this statement; the string owns
    // its characters, so it can be changed and searched afterwards.
    std::string text = line.parse(3, argv).text;
    // The help is broken into lines, and the sentence looked for may run over a break. Turning
    // each newline into one space joins "a,\nb" into "a, b", so where the breaks fall does not
    // matter. An indented continuation line would still fail, as its indent would leave extra
    // spaces inside the sentence.
    std::replace(text.begin(), text.end(), '\n', ' ');
    // The words before and the semicolon after fix both ends of the list: a default that the help
    // adds at the end, beyond those in videoDefaultsWords, puts something else where the semicolon
    // must be. The expected words are printed on failure because the check itself would show no
    // more than two positions.
    EXPECT_NE(text.find("The defaults: " + videoDefaultsWords() + ";"), std::string::npos)
        << videoDefaultsWords();
}

}  // namespace
