#include "run_program.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/system/host_internal_win32.h"

namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

// The writable, NUL-terminated command line CreateProcessA takes, each argument quoted as
// qorix-host quotes ffmpeg's.
std::vector<char> writableCommandLine(const std::vector<std::string>& argv)
{
    const std::string commandLine = commandLineOf(argv);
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
    for (const char* entry = strings; entry != nullptr && *entry != '\0';
         entry += std::strlen(entry) + 1) {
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

// Quoted as writableCommandLine does, from UTF-8 to UTF-16, started with CreateProcessW.
BOOL createFromUtf8(const std::vector<std::string>& argv, DWORD flags,
                    std::vector<char>& environment,
                    const std::optional<std::filesystem::path>& workingDirectory,
                    const STARTUPINFOA& narrow, PROCESS_INFORMATION& started)
{
    const std::vector<char> utf8 = writableCommandLine(argv);
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), -1, nullptr, 0);
    if (length <= 0) return FALSE;
    std::vector<wchar_t> line(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), -1, line.data(), length);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = narrow.dwFlags;
    startup.hStdInput = narrow.hStdInput;
    startup.hStdOutput = narrow.hStdOutput;
    startup.hStdError = narrow.hStdError;
    // The environment block stays ANSI: without CREATE_UNICODE_ENVIRONMENT it is taken so.
    return CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                          environment.empty() ? nullptr : environment.data(),
                          workingDirectory ? workingDirectory->wstring().c_str() : nullptr,
                          &startup, &started);
}

// Starts the program of run with standard input on NUL, standard output on output and standard
// error into errPath, with run's arguments, PATH and working directory. Empty, or why not.
// With standardError given, standard error goes there instead of into errPath.
std::string startChild(const ProgramRun& run, HANDLE output, const std::string& errPath,
                       DWORD flags, PROCESS_INFORMATION& started, HANDLE standardError = nullptr)
{
    std::vector<char> line = writableCommandLine(run.argv);
    std::vector<char> environment;
    if (run.path) environment = environmentWithPath(*run.path);
    HANDLE input = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE error = standardError != nullptr ? INVALID_HANDLE_VALUE
                                            : inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = standardError != nullptr ? standardError : error;
    const BOOL created =
        run.unicodeArguments
            ? createFromUtf8(run.argv, flags, environment, run.workingDirectory, startup, started)
            : CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                             environment.empty() ? nullptr : environment.data(),
                             run.workingDirectory ? run.workingDirectory->string().c_str()
                                                  : nullptr,
                             &startup, &started);
    const DWORD reason = GetLastError();
    for (HANDLE handle : {input, error})
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!created) return "CreateProcess failed with error " + std::to_string(reason);
    return {};
}

// Lets the process run on the first processor this one may use; empty, or why not.
std::string limitToOneProcessor(HANDLE process)
{
    DWORD_PTR own = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &own, &system) || own == 0)
        return "GetProcessAffinityMask failed with error " + std::to_string(GetLastError());
    const DWORD_PTR first = own & (~own + 1);
    if (!SetProcessAffinityMask(process, first))
        return "SetProcessAffinityMask failed with error " + std::to_string(GetLastError());
    DWORD_PTR set = 0;
    if (!GetProcessAffinityMask(process, &set, &system) || set != first)
        return "the system keeps no affinity mask for another process (asked for one processor, it "
               "reports the mask " +
               std::to_string(set) + ")";
    return {};
}

// Runs the program with standard output on a pipe read here as it writes. Once at least
// hookAfter bytes have arrived, hook runs; when it returns false, the pipe is closed at once
// instead of being read to its end.
ProgramResult runReadingOutput(const ProgramRun& run, const std::filesystem::path& captureDirectory,
                               std::size_t hookAfter, const std::function<bool()>& hook)
{
    ProgramResult result;
    const std::string errPath = (captureDirectory / "stderr").string();
    HANDLE writeEnd = nullptr;
    HANDLE readEnd = nullptr;
    if (!createChildPipe(ChildPipeEnd::ChildWrites, writeEnd, readEnd)) {
        result.startError = "CreatePipe failed with error " + std::to_string(GetLastError());
        return result;
    }
    PROCESS_INFORMATION started{};
    result.startError = startChild(run, writeEnd, errPath, 0, started);
    CloseHandle(writeEnd);
    if (!result.startError.empty()) {
        CloseHandle(readEnd);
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

ProgramResult runProgramWithHook(const ProgramRun& run,
                                 const std::filesystem::path& captureDirectory,
                                 std::size_t hookAfter, const std::function<void()>& hook)
{
    return runReadingOutput(run, captureDirectory, hookAfter, [&] {
        hook();
        return true;
    });
}

ProgramResult runProgramClosingOutput(const ProgramRun& run,
                                      const std::filesystem::path& captureDirectory,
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
    HANDLE output =
        inheritable(outPath, GENERIC_WRITE, run.standardOutput ? OPEN_EXISTING : CREATE_ALWAYS);
    PROCESS_INFORMATION started{};
    // Held at its start until its processors are set, so no thread of it runs on another one.
    result.startError =
        startChild(run, output, errPath, run.oneProcessor ? CREATE_SUSPENDED : 0, started);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (!result.startError.empty()) return result;
    if (run.oneProcessor) {
        result.setupError = limitToOneProcessor(started.hProcess);
        if (!result.setupError.empty()) {
            TerminateProcess(started.hProcess, 1);
            WaitForSingleObject(started.hProcess, INFINITE);
            CloseHandle(started.hThread);
            CloseHandle(started.hProcess);
            return result;
        }
        ResumeThread(started.hThread);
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

ProgramResult runProgramOnConsole(const ProgramRun& run,
                                  const std::filesystem::path& captureDirectory)
{
    ProgramResult result;
    // A console of this process's own, which the program shares: a test case runs in a process
    // of its own, so no other case sees it.
    FreeConsole();
    if (!AllocConsole()) {
        result.startError = "AllocConsole failed with error " + std::to_string(GetLastError());
        return result;
    }
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    const HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE) {
        result.startError =
            "CreateConsoleScreenBuffer failed with error " + std::to_string(GetLastError());
        FreeConsole();
        return result;
    }
    // Wide enough that no line of a scratch folder's paths wraps.
    constexpr SHORT kColumns = 600;
    SetConsoleScreenBufferSize(screen, COORD{kColumns, 200});
    const std::string errPath = (captureDirectory / "stderr").string();
    PROCESS_INFORMATION started{};
    result.startError = startChild(run, screen, errPath, 0, started, screen);
    if (result.startError.empty()) {
        result.started = true;
        finishProgram(started, errPath, result);
        CONSOLE_SCREEN_BUFFER_INFO shown{};
        GetConsoleScreenBufferInfo(screen, &shown);
        const SHORT rows =
            static_cast<SHORT>(shown.dwCursorPosition.Y + (shown.dwCursorPosition.X > 0 ? 1 : 0));
        std::vector<wchar_t> row(static_cast<std::size_t>(shown.dwSize.X));
        for (SHORT y = 0; y < rows; ++y) {
            DWORD read = 0;
            ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()),
                                        COORD{0, y}, &read);
            while (read > 0 && row[read - 1] == L' ') --read;
            std::string line;
            if (read > 0) {
                const int size = WideCharToMultiByte(CP_UTF8, 0, row.data(), static_cast<int>(read),
                                                     nullptr, 0, nullptr, nullptr);
                line.assign(static_cast<std::size_t>(size), '\0');
                WideCharToMultiByte(CP_UTF8, 0, row.data(), static_cast<int>(read), line.data(),
                                    size, nullptr, nullptr);
            }
            result.out.insert(result.out.end(), line.begin(), line.end());
            result.out.push_back('\n');
        }
    }
    CloseHandle(screen);
    FreeConsole();
    std::error_code ignored;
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

bool windowsCanBeMade()
{
    const HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) return false;
    DestroyWindow(window);
    return true;
}

const char* nullDevice()
{
    return "NUL";
}

bool makeFolder(const std::string& path)
{
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

namespace {

// Sends event to the program, which was started with a console of its own (and for Ctrl-Break
// in a process group of its own): events go to the processes of a console, so this process
// joins the program's for the moment. Empty, or why the event was not sent.
std::string sendConsoleEvent(DWORD processId, ConsoleEvent event)
{
    FreeConsole();
    if (!AttachConsole(processId))
        return "AttachConsole failed with error " + std::to_string(GetLastError());
    BOOL sent = FALSE;
    if (event == ConsoleEvent::CtrlBreak) {
        sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, processId);
    } else {
        // Ctrl-C reaches every process of the console in this one's group, this one too: it is
        // ignored here from now on, as the event may arrive after any moment chosen to stop.
        SetConsoleCtrlHandler(nullptr, TRUE);
        sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    }
    const DWORD reason = GetLastError();
    FreeConsole();
    if (!sent)
        return std::string("GenerateConsoleCtrlEvent(") +
               (event == ConsoleEvent::CtrlBreak ? "CTRL_BREAK_EVENT" : "CTRL_C_EVENT") +
               ") failed with error " + std::to_string(reason);
    return {};
}

}  // namespace

ProgramResult runProgramWithConsoleEvent(const ProgramRun& run,
                                         const std::filesystem::path& captureDirectory,
                                         std::size_t eventAfter, ConsoleEvent event)
{
    ProgramResult result;
    const std::string errPath = (captureDirectory / "stderr").string();

    // Everything the program starts (ffmpeg, or what stands in for it) goes into the job, so
    // that nothing is left running, holding the pipe open, when the event fails.
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job == nullptr ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        result.startError = "CreateJobObject failed with error " + std::to_string(GetLastError());
        if (job != nullptr) CloseHandle(job);
        return result;
    }
    HANDLE writeEnd = nullptr;
    HANDLE readEnd = nullptr;
    if (!createChildPipe(ChildPipeEnd::ChildWrites, writeEnd, readEnd)) {
        result.startError = "CreatePipe failed with error " + std::to_string(GetLastError());
        CloseHandle(job);
        return result;
    }
    PROCESS_INFORMATION started{};
    const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_CONSOLE |
                        (event == ConsoleEvent::CtrlBreak ? CREATE_NEW_PROCESS_GROUP : 0);
    result.startError = startChild(run, writeEnd, errPath, flags, started);
    CloseHandle(writeEnd);
    if (!result.startError.empty()) {
        CloseHandle(readEnd);
        CloseHandle(job);
        return result;
    }
    AssignProcessToJobObject(job, started.hProcess);
    ResumeThread(started.hThread);
    result.started = true;
    // Reading blocks; past the time limit the job is ended, which closes the pipe's last writers.
    const HANDLE finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread watchdog([&] {
        if (WaitForSingleObject(finished, kProgramTimeLimitSeconds * 1000) != WAIT_OBJECT_0) {
            result.timedOut = true;
            TerminateJobObject(job, 1);
        }
    });
    bool sent = false;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &count, nullptr) && count > 0) {
        result.out.insert(result.out.end(), buffer, buffer + count);
        if (!sent && result.out.size() >= eventAfter) {
            sent = true;
            result.setupError = sendConsoleEvent(started.dwProcessId, event);
            if (!result.setupError.empty()) TerminateJobObject(job, 1);
        }
    }
    CloseHandle(readEnd);
    WaitForSingleObject(started.hProcess, INFINITE);
    SetEvent(finished);
    watchdog.join();
    CloseHandle(finished);
    // What the program left running, were it any, goes with the job.
    TerminateJobObject(job, 1);
    CloseHandle(job);
    finishProgram(started, errPath, result);
    std::error_code ignored;
    std::filesystem::remove(errPath, ignored);
    return result;
}
