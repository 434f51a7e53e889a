/*
 * Starts a program whose standard input is a pipe the host writes, and keeps its process handle
 * where the control handler can reach it. The arguments are quoted into one command line, a pipe
 * is made with one inheritable end, and the child is created under interruptCleanup.mutex and
 * recorded in interruptCleanup.child before the lock is let go. The returned object then owns the
 * process handle and the write end: write feeds the pipe, finish closes it and waits, and the
 * destructor withdraws the record before it closes the handle.
 */
#include "child_process.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_internal_win32.h"

namespace {

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged:
// backslashes count only before a quote, where each one must be doubled.
std::string quoteArgument(const std::string& argument)
{
    // An empty argument must still be quoted, or it would vanish from the line; backslashes alone
    // need no quotes.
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
            // The run is doubled and one more backslash escapes the quote itself, so a quote after
            // one backslash ends up behind three.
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
    Win32PipedProcess(HANDLE process, HANDLE input) : process_(process), input_(input) {}
    ~Win32PipedProcess() override
    {
        // Waits before taking the mutex, so the handler is not locked out while the child finishes
        // its work.
        finish();
        std::unique_lock<std::mutex> lock(interruptCleanup.mutex);
        parkIfInterrupted(lock);
        interruptCleanup.child = nullptr;
        CloseHandle(process_);
    }

    bool write(const void* bytes, std::size_t count) override
    {
        return writeAll(input_, bytes, count);
    }

    int finish() override
    {
        if (input_ != nullptr) {
            CloseHandle(input_);
            input_ = nullptr;
        }
        // A repeated call, such as the destructor's after an explicit finish, gets the stored
        // status.
        if (waited_) return status_;
        waited_ = true;
        DWORD code = 0;
        if (WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process_, &code))
            status_ = static_cast<int>(code);
        return status_;
    }

private:
    HANDLE process_;
    HANDLE input_;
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
    // With ChildReads, a child that inherited this end as well would hold its own input open and
    // never see it end.
    SetHandleInformation(kept, HANDLE_FLAG_INHERIT, 0);
    return true;
}

StartResult startPipedProcess(const std::vector<std::string>& argv,
                              std::unique_ptr<PipedProcess>& process, std::string& error)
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

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back('\0');
    // Started and made known under the mutex, so the control handler sees it either not
    // started or known.
    std::unique_lock<std::mutex> lock(interruptCleanup.mutex);
    parkIfInterrupted(lock);
    const BOOL created = CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &started);
    // Read before CloseHandle, which may replace the last error.
    const DWORD reason = GetLastError();
    // While the host kept a read end open, writes would not fail after the child had gone.
    CloseHandle(readEnd);
    if (!created) {
        CloseHandle(writeEnd);
        error = systemMessage(reason);
        return isMissingReason(reason) ? StartResult::NotFound : StartResult::Failed;
    }
    CloseHandle(started.hThread);
    interruptCleanup.child = started.hProcess;
    process = std::make_unique<Win32PipedProcess>(started.hProcess, writeEnd);
    return StartResult::Started;
}
