#include "run_program.h"

#include <cstring>
#include <fstream>
#include <iterator>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Quoting that the C runtime's parser undoes exactly: backslashes double only before a quote.
std::string quoteArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

// Waits for the program within the time limit, takes its exit code and its standard error
// from errPath, and closes its handles. Standard error is text, which Windows ends with CR LF;
// a CR of its own still shows.
void finishProgram(PROCESS_INFORMATION& started, const std::filesystem::path& errPath,
                   ProgramResult& result)
{
    if (WaitForSingleObject(started.hProcess, kProgramTimeLimitSeconds * 1000) != WAIT_OBJECT_0) {
        result.timedOut = true;
        TerminateProcess(started.hProcess, 1);
        WaitForSingleObject(started.hProcess, INFINITE);
    }
    DWORD code = 0;
    if (GetExitCodeProcess(started.hProcess, &code)) result.exitCode = static_cast<int>(code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    for (char c : readAll(errPath)) {
        if (c == '\n' && !result.err.empty() && result.err.back() == '\r') result.err.pop_back();
        result.err.push_back(c);
    }
}

// The writable, NUL-terminated command line CreateProcessA takes, each argument quoted.
std::vector<char> commandLineOf(const std::vector<std::string>& argv)
{
    std::string commandLine;
    for (const std::string& argument : argv) {
        if (!commandLine.empty()) commandLine.push_back(' ');
        commandLine += quoteArgument(argument);
    }
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    return line;
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The parent's environment block with PATH replaced: NUL-separated entries, one more NUL.
std::vector<char> environmentWithPath(const std::string& path)
{
    std::vector<char> block;
    char* strings = GetEnvironmentStringsA();
    for (const char* entry = strings; entry != nullptr && *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (_strnicmp(entry, "PATH=", 5) == 0) continue;
        block.insert(block.end(), entry, entry + std::strlen(entry) + 1);
    }
    if (strings != nullptr) FreeEnvironmentStringsA(strings);
    const std::string entry = "PATH=" + path;
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back('\0');
    block.push_back('\0');
    return block;
}

// Runs the program with standard output on a pipe read here as it writes. Once at least
// hookAfter bytes have arrived, hook runs; when it returns false, the pipe is closed at once
// instead of being read to its end.
ProgramResult runReadingOutput(const ProgramRun& run, const std::filesystem::path& captureDirectory,
                               std::size_t hookAfter, const std::function<bool()>& hook)
{
    ProgramResult result;
    const std::string errPath = (captureDirectory / "stderr").string();
    std::vector<char> line = commandLineOf(run.argv);
    std::vector<char> environment;
    if (run.path) environment = environmentWithPath(*run.path);

    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        result.startError = "CreatePipe failed with error " + std::to_string(GetLastError());
        return result;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE error = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = error;
    PROCESS_INFORMATION started{};
    const BOOL created = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                        environment.empty() ? nullptr : environment.data(),
                                        nullptr, &startup, &started);
    const DWORD reason = GetLastError();
    for (HANDLE handle : {input, error, writeEnd})
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!created) {
        CloseHandle(readEnd);
        result.startError = "CreateProcessA failed with error " + std::to_string(reason);
        return result;
    }
    result.started = true;
    bool hooked = false;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &count, nullptr) && count > 0) {
        result.out.insert(result.out.end(), buffer, buffer + count);
        if (!hooked && result.out.size() >= hookAfter) {
            hooked = true;
            if (!hook()) break;
        }
    }
    CloseHandle(readEnd);
    finishProgram(started, errPath, result);
    std::error_code ignored;
    std::filesystem::remove(errPath, ignored);
    return result;
}

}  // namespace

bool fileNamesAreBytes()
{
    return false;
}

bool programsEndBySignals()
{
    return false;
}

ProgramResult runProgramWithHook(const ProgramRun& run, const std::filesystem::path& captureDirectory,
                                 std::size_t hookAfter, const std::function<void()>& hook)
{
    return runReadingOutput(run, captureDirectory, hookAfter, [&] {
        hook();
        return true;
    });
}

ProgramResult runProgramClosingOutput(const ProgramRun& run, const std::filesystem::path& captureDirectory,
                                      std::size_t keepBytes)
{
    return runReadingOutput(run, captureDirectory, keepBytes, [] { return false; });
}

ProgramResult runProgramSignalled(const ProgramRun&, const std::filesystem::path&, std::size_t, int)
{
    ProgramResult result;
    result.startError = "a console control event cannot be sent to one program here";
    return result;
}

ProgramResult runProgramOnTerminal(const ProgramRun&, const std::filesystem::path&)
{
    ProgramResult result;
    result.startError = "a console cannot be captured here";
    return result;
}

ProgramResult runProgram(const ProgramRun& run, const std::filesystem::path& captureDirectory)
{
    ProgramResult result;
    const std::string outPath = run.standardOutput.value_or((captureDirectory / "stdout").string());
    const std::string errPath = (captureDirectory / "stderr").string();
    std::vector<char> line = commandLineOf(run.argv);
    std::vector<char> environment;
    if (run.path) environment = environmentWithPath(*run.path);

    HANDLE input = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE output = inheritable(outPath, GENERIC_WRITE, run.standardOutput ? OPEN_EXISTING : CREATE_ALWAYS);
    HANDLE error = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION started{};
    const BOOL created = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0,
                                        environment.empty() ? nullptr : environment.data(),
                                        run.workingDirectory ? run.workingDirectory->string().c_str() : nullptr,
                                        &startup, &started);
    const DWORD reason = GetLastError();
    for (HANDLE handle : {input, output, error})
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!created) {
        result.startError = "CreateProcessA failed with error " + std::to_string(reason);
        return result;
    }
    result.started = true;
    finishProgram(started, errPath, result);
    std::error_code ignored;
    if (!run.standardOutput) {
        const std::string out = readAll(outPath);
        result.out.assign(out.begin(), out.end());
        std::filesystem::remove(outPath, ignored);
    }
    std::filesystem::remove(errPath, ignored);
    return result;
}

ProgramResult runProgramWritingFifo(const ProgramRun&, const std::filesystem::path&,
                                    const std::filesystem::path&, std::vector<std::uint8_t>&)
{
    ProgramResult result;
    result.startError = "Windows has no FIFOs";
    return result;
}

bool makeFifo(const std::filesystem::path&, std::string& error)
{
    error = "Windows has no FIFOs";
    return false;
}
