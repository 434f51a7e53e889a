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
// frame it was given, counted by the -video_size among them, and at the end of the file the
// line "frames=N rate=R" that the stand-in for ffprobe reads back: N frames at R, the -r after
// the input when there is one (N then as many as that rate gives for the same time), else the
// -framerate. When the name holds ".appears." as well, it makes the file the host renames the
// output to before it ends, holding "appeared meanwhile", as another program would. Held up,
// it does not answer interrupts itself: the host ends it.
//
// Named ffprobe, it stands in for ffprobe: it prints the frames and rate that the stand-in for
// ffmpeg wrote at the end of the file its last argument names after "file:", as ffprobe's
// "-of default=noprint_wrappers=1" gives them, or an error line and exits 1 for any other file.
// When the name holds ".hangs.", it sleeps instead without ever ending on its own.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "test_child.h"

namespace {

bool calledAs(const char* program, const std::string& wanted)
{
    std::string name = program;
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name == wanted || name == wanted + ".exe";
}

// "24", "30000/1001" as a number.
double rateOf(const char* text)
{
    double numerator = 0, denominator = 1;
    if (std::sscanf(text, "%lf/%lf", &numerator, &denominator) < 1 || denominator == 0) return 0;
    return numerator / denominator;
}

// The name the host renames output to: without the dot before it and the tag after the stem.
std::string finalNameOf(const std::string& output)
{
    const auto slash = output.find_last_of("/\\");
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const auto tag = output.find(".qorix-", start);
    if (output.compare(start, 1, ".") != 0 || tag == std::string::npos) return {};
    return output.substr(0, start) + output.substr(start + 1, tag - start - 1) +
           output.substr(tag + 7 + 8);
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
    const char* inputRate = "25";
    const char* outputRate = nullptr;
    bool pastInput = false;
    for (int i = 1; i + 1 < argc; ++i) {
        unsigned width = 0, height = 0;
        if (std::strcmp(argv[i], "-video_size") == 0 &&
            std::sscanf(argv[i + 1], "%ux%u", &width, &height) == 2)
            frameBytes = 3ull * width * height;
        if (std::strcmp(argv[i], "-framerate") == 0 && !pastInput) inputRate = argv[i + 1];
        if (std::strcmp(argv[i], "-i") == 0) pastInput = true;
        if (std::strcmp(argv[i], "-r") == 0 && pastInput) outputRate = argv[i + 1];
    }
    if (frameBytes == 0) return 1;
    unsigned long long frames = bytes / frameBytes;
    const char* rate = outputRate != nullptr ? outputRate : inputRate;
    if (outputRate != nullptr && rateOf(inputRate) > 0)
        frames = static_cast<unsigned long long>(
            std::ceil(static_cast<double>(frames) * rateOf(outputRate) / rateOf(inputRate)));
    std::string record;
    for (int i = 1; i < argc; ++i) appendField(record, argv[i]);
    record += "frames=" + std::to_string(frames) + " rate=" + rate + "\n";
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file == nullptr) return 1;
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    if (std::fclose(file) != 0 || !written) return 1;
    if (output.find(".appears.") != std::string::npos) {
        std::FILE* other = std::fopen(finalNameOf(output).c_str(), "wb");
        if (other == nullptr) return 1;
        std::fputs("appeared meanwhile", other);
        std::fclose(other);
    }
    std::fprintf(stderr, "frame=%llu\nprogress=end\n", frames);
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

int standInForFfprobe(int argc, char** argv)
{
    std::string input = argc > 1 ? argv[argc - 1] : "";
    if (input.compare(0, 5, "file:") == 0) input = input.substr(5);
    if (input.find(".hangs.") != std::string::npos)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(300));
    std::string bytes;
    if (std::FILE* file = std::fopen(input.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    const auto last = bytes.rfind("frames=");
    unsigned long long frames = 0;
    char rate[64] = {};
    if (last == std::string::npos ||
        std::sscanf(bytes.c_str() + last, "frames=%llu rate=%63s", &frames, rate) != 2) {
        std::printf("[error] %s: Invalid data found when processing input\n", input.c_str());
        return 1;
    }
    const std::string fraction =
        std::strchr(rate, '/') != nullptr ? rate : std::string(rate) + "/1";
    std::printf("r_frame_rate=%s\navg_frame_rate=%s\nnb_read_packets=%llu\n", fraction.c_str(),
                fraction.c_str(), frames);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 0 && calledAs(argv[0], "ffmpeg")) return standInForFfmpeg(argc, argv);
    if (argc > 0 && calledAs(argv[0], "ffprobe")) return standInForFfprobe(argc, argv);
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
