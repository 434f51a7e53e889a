// A child program for the host's tests, started through the host's own startPipedProcess or in
// ffmpeg's place.
//
//   qorix-test-child RECORD ACTION ARGUMENT...
// writes the arguments after ACTION as it received them, and what it read on standard input,
// to the file RECORD (see host_platform_test.cpp for the layout). ACTION is
//   exit=N   read standard input to its end, then exit with status N;
//   stop=N   read N bytes of standard input (or up to its end), then exit with status 0
//            without reading more.
//
// Named ffmpeg (a copy on a PATH of the test's own), it stands in for ffmpeg held up: it makes
// the file its last argument names after "file:", prints that name on standard output and
// then sleeps without reading its input, so the host waits until it is interrupted. When that
// file's name holds ".short-WHAT.", it stands in for an ffmpeg that calls a short file done
// instead: it reads its input to the end, writes a few bytes to the file, says on standard
// error what WHAT names in kShortFileSayings and exits 0. When the name holds ".args.", it
// stands in for an ffmpeg that does its work: it reads its input to the end, writes its
// arguments to the file (each as LENGTH:TEXT and a newline) and reports the end with every
// frame it was given, counted by the -video_size among them. Held up, it does not answer
// interrupts itself: the host ends it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "test_child.h"

namespace {

bool calledFfmpeg(const char* program)
{
    std::string name = program;
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return name == "ffmpeg" || name == "ffmpeg.exe" || name == "FFMPEG.EXE";
}

// What the stand-in for an ffmpeg that calls a short file done says, by the WHAT of its output's
// name: nothing, an error or fatal line as ffmpeg's "level" flag shows them, or the progress
// report of an end with fewer or all of the 6 frames the tests give it.
struct ShortFileSaying {
    const char* what;
    const char* says;
};
constexpr ShortFileSaying kShortFileSayings[] = {
    {"nothing", ""},
    {"error", "[matroska @ 0x1] [error] Error writing trailer: No space left on device\n"},
    {"fatal", "[fatal] Conversion failed!\n"},
    {"fewer", "frame=4\nprogress=end\n"},
    {"every", "frame=6\nprogress=end\n"},
};

int standInForShortFile(const std::string& output, const std::string& what)
{
    makeStandardInputBinary();
    char buffer[65536];
    while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {}
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) return 1;
    std::fputs("short", file);
    std::fclose(file);
    for (const ShortFileSaying& saying : kShortFileSayings)
        if (what == saying.what) {
            std::fputs(saying.says, stderr);
            return 0;
        }
    return 104;
}

void appendField(std::string& record, const std::string& value)
{
    record += std::to_string(value.size()) + ":" + value + "\n";
}

int standInRecordingArguments(int argc, char** argv, const std::string& output)
{
    makeStandardInputBinary();
    char buffer[65536];
    unsigned long long bytes = 0;
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), stdin)) > 0;) bytes += got;
    unsigned long long frameBytes = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        unsigned width = 0, height = 0;
        if (std::strcmp(argv[i], "-video_size") == 0 &&
            std::sscanf(argv[i + 1], "%ux%u", &width, &height) == 2)
            frameBytes = 3ull * width * height;
    }
    std::string record;
    for (int i = 1; i < argc; ++i) appendField(record, argv[i]);
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) return 1;
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    if (std::fclose(file) != 0 || !written || frameBytes == 0) return 1;
    std::fprintf(stderr, "frame=%llu\nprogress=end\n", bytes / frameBytes);
    return 0;
}

int standInForFfmpeg(int argc, char** argv)
{
    std::string output = argc > 1 ? argv[argc - 1] : "";
    if (output.compare(0, 5, "file:") == 0) output = output.substr(5);
    if (output.find(".args.") != std::string::npos)
        return standInRecordingArguments(argc, argv, output);
    const auto shortFile = output.find(".short-");
    if (shortFile != std::string::npos) {
        const auto start = shortFile + 7;
        return standInForShortFile(output, output.substr(start, output.find('.', start) - start));
    }
    if (output.find(".ends-on-interrupt.") != std::string::npos)
        endOnConsoleInterrupts();
    else
        ignoreConsoleInterrupts();
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) return 1;
    std::fclose(file);
    std::printf("%s\n", output.c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(300));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 0 && calledFfmpeg(argv[0])) return standInForFfmpeg(argc, argv);
    if (argc < 3) return 100;
    makeStandardInputBinary();
    const std::string action = argv[2];
    int status = 0;
    long limit = -1;
    if (action.compare(0, 5, "exit=") == 0)
        status = std::atoi(action.c_str() + 5);
    else if (action.compare(0, 5, "stop=") == 0)
        limit = std::atol(action.c_str() + 5);
    else
        return 101;
    std::string input;
    char buffer[65536];
    while (limit < 0 || static_cast<long>(input.size()) < limit) {
        std::size_t wanted = sizeof(buffer);
        if (limit >= 0 && static_cast<long>(wanted) > limit - static_cast<long>(input.size()))
            wanted = static_cast<std::size_t>(limit - static_cast<long>(input.size()));
        const std::size_t got = std::fread(buffer, 1, wanted, stdin);
        if (got == 0) break;
        input.append(buffer, got);
    }
    std::string record;
    record += std::to_string(argc - 3) + "\n";
    for (int i = 3; i < argc; ++i) appendField(record, argv[i]);
    appendField(record, input);
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) return 102;
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    if (std::fclose(file) != 0 || !written) return 103;
    return status;
}
