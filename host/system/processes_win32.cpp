#include "host/system/processes.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/system/host_internal_win32.h"
#include "host/system/system.h"

namespace {

// What an interrupt finds, the one record of it for both ways of taking one (noted for the
// command, or cleaned up after at once) and for the child the host starts. The console control
// handler runs on a thread of its own, so every change is made under the mutex, and once
// interrupted is set the main thread changes nothing more: it parks in parkIfInterrupted until
// the process ends.
struct InterruptState {
    std::atomic<bool> noted{false};  // where an interrupt is only noted: it came
    std::mutex mutex;
    bool interrupted = false;
    HANDLE child = nullptr;   // the process startPipedProcess started, until it is closed
    HANDLE parked = nullptr;  // set when the main thread has parked
    bool kept = false;
    char path[32768] = {};
    std::string line;  // said once the cleanup is done; empty: nothing
};

InterruptState interrupts;

// Called with the mutex held; when an interrupt is being handled, gives the mutex up and waits
// for the handler to end the process.
void parkIfInterrupted(std::unique_lock<std::mutex>& lock)
{
    if (!interrupts.interrupted) return;
    lock.unlock();
    if (interrupts.parked != nullptr) SetEvent(interrupts.parked);
    for (;;) Sleep(INFINITE);
}

}  // namespace

namespace {

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged:
// backslashes count only before a quote, where each one must be doubled.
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
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

class Win32PipedProcess : public PipedProcess {
public:
    Win32PipedProcess(HANDLE process, HANDLE input, HANDLE output)
        : process_(process), input_(input), output_(output)
    {
    }
    ~Win32PipedProcess() override
    {
        finish();
        if (output_ != nullptr) CloseHandle(output_);
        std::unique_lock<std::mutex> lock(interrupts.mutex);
        parkIfInterrupted(lock);
        interrupts.child = nullptr;
        CloseHandle(process_);
    }

    bool write(const void* bytes, std::size_t count) override
    {
        return writeAll(input_, bytes, count);
    }

    void closeInput() override
    {
        if (input_ != nullptr) {
            CloseHandle(input_);
            input_ = nullptr;
        }
    }

    bool read(std::string& text) override
    {
        if (output_ == nullptr) return false;
        char buffer[4096];
        DWORD got = 0;
        // The pipe ends with ERROR_BROKEN_PIPE once the program has closed its end.
        if (!ReadFile(output_, buffer, sizeof(buffer), &got, nullptr) || got == 0) return false;
        text.append(buffer, got);
        return true;
    }

    int finish() override
    {
        closeInput();
        if (waited_) return status_;
        waited_ = true;
        DWORD code = 0;
        if (WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process_, &code))
            status_ = static_cast<int>(code);
        return status_;
    }

    void stop() override { TerminateProcess(process_, 1); }

private:
    HANDLE process_;
    HANDLE input_;
    HANDLE output_;  // the read end of the captured streams, or null
    bool waited_ = false;
    int status_ = -1;
};

}  // namespace

const char* ffmpegInstallAdvice()
{
    return "install ffmpeg for Windows and put the folder that holds ffmpeg.exe on PATH, then try "
           "again";
}

std::string commandLineOf(const std::vector<std::string>& argv)
{
    std::string commandLine;
    for (const std::string& argument : argv) {
        if (!commandLine.empty()) commandLine.push_back(' ');
        commandLine += quoteArgument(argument);
    }
    return commandLine;
}

std::string shownCommandLine(const std::vector<std::string>& argv)
{
    return commandLineOf(argv);
}

bool createChildPipe(ChildPipeEnd childEnd, HANDLE& inherited, HANDLE& kept)
{
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    const bool childReads = childEnd == ChildPipeEnd::ChildReads;
    inherited = childReads ? readEnd : writeEnd;
    kept = childReads ? writeEnd : readEnd;
    SetHandleInformation(kept, HANDLE_FLAG_INHERIT, 0);
    return true;
}

bool programFound(const std::string& program)
{
    if (program.empty()) return false;
    const auto isFile = [](const std::string& path) {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    const std::size_t nameStart = program.find_last_of("\\/:");
    const bool hasExtension =
        program.find('.', nameStart == std::string::npos ? 0 : nameStart + 1) != std::string::npos;
    if (nameStart != std::string::npos)
        return isFile(program) || (!hasExtension && isFile(program + ".exe"));
    // Where CreateProcess looks for a bare name: the host's folder, the current one, the
    // system's folders and PATH.
    char found[MAX_PATH];
    const DWORD length =
        SearchPathA(nullptr, program.c_str(), ".exe", sizeof(found), found, nullptr);
    return length > 0 && length < sizeof(found) && isFile(found);
}

StartResult startPipedProcess(const std::vector<std::string>& argv,
                              std::unique_ptr<PipedProcess>& process, std::string& error,
                              Captured captured)
{
    if (argv.empty()) {
        error = "no program given";
        return StartResult::Failed;
    }
    const std::string commandLine = commandLineOf(argv);

    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!createChildPipe(ChildPipeEnd::ChildReads, readEnd, writeEnd)) {
        error = systemMessage(GetLastError());
        return StartResult::Failed;
    }

    HANDLE childOutput = nullptr;
    HANDLE outputKept = nullptr;
    if (captured != Captured::Nothing &&
        !createChildPipe(ChildPipeEnd::ChildWrites, childOutput, outputKept)) {
        error = systemMessage(GetLastError());
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return StartResult::Failed;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = captured == Captured::StandardOutputAndError
                             ? childOutput
                             : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError =
        captured != Captured::Nothing ? childOutput : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back('\0');
    // Started and made known under the mutex, so the control handler sees it either not
    // started or known.
    std::unique_lock<std::mutex> lock(interrupts.mutex);
    parkIfInterrupted(lock);
    const BOOL created = CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &started);
    const DWORD reason = GetLastError();
    CloseHandle(readEnd);
    // Only the child holds the write end now, so reading ends when the child has gone.
    if (childOutput != nullptr) CloseHandle(childOutput);
    if (!created) {
        CloseHandle(writeEnd);
        if (outputKept != nullptr) CloseHandle(outputKept);
        error = systemMessage(reason);
        return isMissingReason(reason) ? StartResult::NotFound : StartResult::Failed;
    }
    CloseHandle(started.hThread);
    interrupts.child = started.hProcess;
    process = std::make_unique<Win32PipedProcess>(started.hProcess, writeEnd, outputKept);
    return StartResult::Started;
}

namespace {

BOOL WINAPI onConsoleControlCleaning(DWORD /*event*/)
{
    HANDLE child;
    {
        const std::lock_guard<std::mutex> lock(interrupts.mutex);
        interrupts.interrupted = true;
        child = interrupts.child;
    }
    // From here on the main thread changes neither the child nor the path. The child's output
    // is thrown away, so it is ended at once; once it has ended, its file is closed.
    if (child != nullptr) {
        TerminateProcess(child, STATUS_CONTROL_C_EXIT);
        WaitForSingleObject(child, INFINITE);
    }
    if (interrupts.kept && !DeleteFileA(interrupts.path) &&
        GetLastError() == ERROR_SHARING_VIOLATION) {
        // The host itself is still writing the file (frame's PNG); it parks, at the latest
        // when it commits or drops the output, only after closing it.
        WaitForSingleObject(interrupts.parked, INFINITE);
        DeleteFileA(interrupts.path);
    }
    // On this thread of its own the handler may write as any thread does; on a console, as
    // the line's letters.
    if (!interrupts.line.empty()) {
        const std::string line = interrupts.line + "\n";
        std::string error;
        if (writeConsoleText(StandardStream::Error, line, TextEncoding::SystemNames, error) ==
            ConsoleWrite::NotAConsole)
            writeAll(GetStdHandle(STD_ERROR_HANDLE), line.data(), line.size());
    }
    // Not ExitProcess: a worker ended inside the C library could hold a lock its exit needs.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

void cleanUpOnInterrupt()
{
    {
        const std::lock_guard<std::mutex> lock(interrupts.mutex);
        if (interrupts.parked == nullptr)
            interrupts.parked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(onConsoleControlCleaning, TRUE);
}

bool removeOnInterrupt(const std::string& path)
{
    std::unique_lock<std::mutex> lock(interrupts.mutex);
    parkIfInterrupted(lock);
    interrupts.kept = false;
    if (path.empty() || path.size() >= sizeof(interrupts.path)) return path.empty();
    std::memcpy(interrupts.path, path.c_str(), path.size() + 1);
    interrupts.kept = true;
    return true;
}

bool sayOnInterrupt(const std::string& line)
{
    std::unique_lock<std::mutex> lock(interrupts.mutex);
    parkIfInterrupted(lock);
    interrupts.line = line;
    return true;
}

void stopIfInterrupted()
{
    std::unique_lock<std::mutex> lock(interrupts.mutex);
    parkIfInterrupted(lock);
}

void waitForInterruptBehindChild()
{
    // The child may have ended on the console's interrupt (ffmpeg with 255, another program with
    // STATUS_CONTROL_C_EXIT, or 0 under Wine) before the system's thread for the host's own
    // handler has run; a second is ample for that thread to come.
    for (int waited = 0; waited < 1000; waited += 10) {
        {
            std::unique_lock<std::mutex> lock(interrupts.mutex);
            if (interrupts.parked == nullptr) return;  // no interrupt cleans up in this host
            parkIfInterrupted(lock);
        }
        Sleep(10);
    }
}

namespace {

// Registered after onConsoleControlCleaning, so the system asks it first, and it answers for
// both.
BOOL WINAPI onConsoleControlHeld(DWORD /*event*/)
{
    return TRUE;
}

}  // namespace

void holdInterruptsToTheEnd()
{
    std::unique_lock<std::mutex> lock(interrupts.mutex);
    parkIfInterrupted(lock);
    SetConsoleCtrlHandler(onConsoleControlHeld, TRUE);
}

namespace {

BOOL WINAPI onConsoleControlNoted(DWORD /*event*/)
{
    interrupts.noted.store(true);
    return TRUE;
}

}  // namespace

void catchInterrupts()
{
    SetConsoleCtrlHandler(onConsoleControlNoted, TRUE);
}

bool interruptCame()
{
    return interrupts.noted.load();
}

void endAsInterrupted()
{
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
