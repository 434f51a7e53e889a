#include "host_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <mutex>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

namespace {

// What the console control handler needs, the one mutable state of the host. The handler runs on
// a thread of its own, so every change is made under the mutex, and once interrupted is set the
// main thread changes nothing more: it parks in parkIfInterrupted until the process ends.
struct InterruptCleanup {
    std::mutex mutex;
    bool interrupted = false;
    HANDLE child = nullptr;   // the process startPipedProcess started, until it is closed
    HANDLE parked = nullptr;  // set when the main thread has parked
    bool kept = false;
    char path[32768] = {};
};
InterruptCleanup interruptCleanup;

// Called with the mutex held; when an interrupt is being handled, gives the mutex up and waits
// for the handler to end the process.
void parkIfInterrupted(std::unique_lock<std::mutex>& lock)
{
    if (!interruptCleanup.interrupted) return;
    lock.unlock();
    if (interruptCleanup.parked != nullptr) SetEvent(interruptCleanup.parked);
    for (;;) Sleep(INFINITE);
}

BOOL WINAPI onConsoleControl(DWORD /*event*/)
{
    HANDLE child;
    {
        const std::lock_guard<std::mutex> lock(interruptCleanup.mutex);
        interruptCleanup.interrupted = true;
        child = interruptCleanup.child;
    }
    // From here on the main thread changes neither the child nor the path. The child's output
    // is thrown away, so it is ended at once; once it has ended, its file is closed.
    if (child != nullptr) {
        TerminateProcess(child, STATUS_CONTROL_C_EXIT);
        WaitForSingleObject(child, INFINITE);
    }
    if (interruptCleanup.kept && !DeleteFileA(interruptCleanup.path) &&
        GetLastError() == ERROR_SHARING_VIOLATION) {
        // The host itself is still writing the file (frame's PNG); it parks, at the latest
        // when it commits or drops the output, only after closing it.
        WaitForSingleObject(interruptCleanup.parked, INFINITE);
        DeleteFileA(interruptCleanup.path);
    }
    // Not ExitProcess: a worker ended inside the C library could hold a lock its exit needs.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

std::string systemMessage(DWORD code)
{
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof(text), nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty()) message = "system error " + std::to_string(code);
    return message;
}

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
    Win32PipedProcess(HANDLE process, HANDLE input) : process_(process), input_(input) {}
    ~Win32PipedProcess() override
    {
        finish();
        std::unique_lock<std::mutex> lock(interruptCleanup.mutex);
        parkIfInterrupted(lock);
        interruptCleanup.child = nullptr;
        CloseHandle(process_);
    }

    bool write(const void* bytes, std::size_t count) override
    {
        const auto* next = static_cast<const unsigned char*>(bytes);
        while (count > 0) {
            const DWORD chunk = count > 0x10000000u ? 0x10000000u : static_cast<DWORD>(count);
            DWORD written = 0;
            if (!WriteFile(input_, next, chunk, &written, nullptr) || written == 0) return false;
            next += written;
            count -= written;
        }
        return true;
    }

    int finish() override
    {
        if (input_ != nullptr) {
            CloseHandle(input_);
            input_ = nullptr;
        }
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

void keepFreedMemoryForReuse()
{
    // The Windows heap keeps freed blocks for reuse by itself.
}

namespace {

constexpr char kDialogClass[] = "#32770";
constexpr int kMessageTextId = 0xFFFF;  // a message box's text control
constexpr int kTextSize = 1024;

// A dialog of the calling thread: Wine also reports other programs' windows being activated
// when the foreground moves, and those are not the plug-in's.
bool isOwnDialog(HWND window)
{
    if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) return false;
    char className[16] = {};
    GetClassNameA(window, className, sizeof(className));
    return std::strcmp(className, kDialogClass) == 0;
}

struct BoxCatcher {
    HHOOK hook = nullptr;
    HWND lastBox = nullptr;  // a box may be activated more than once; it is taken once
    std::vector<PluginMessage> messages;

    void onActivate(HWND window)
    {
        if (window == lastBox || !isOwnDialog(window)) return;
        lastBox = window;
        char caption[kTextSize] = {};
        GetWindowTextA(window, caption, kTextSize);
        char text[kTextSize] = {};
        GetDlgItemTextA(window, kMessageTextId, text, kTextSize);
        try {
            messages.push_back({caption, text});
        } catch (...) {
            // Out of memory: the text is lost, but nothing may escape into the plug-in's call.
        }
        // OK ends the box's modal loop, and the plug-in's call goes on.
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
};

// A CBT hook procedure gets no pointer of its own, so it finds its thread's catcher here.
thread_local BoxCatcher* activeCatcher = nullptr;

LRESULT CALLBACK onCbtEvent(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && activeCatcher != nullptr)
        activeCatcher->onActivate(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void prepareMessageCatching()
{
    // Each MessageCatch hooks its own thread; nothing is shared.
}

struct MessageCatch::State {
    BoxCatcher catcher;
    BoxCatcher* previous = nullptr;
};

MessageCatch::MessageCatch() : state_(std::make_unique<State>())
{
    state_->catcher.hook = SetWindowsHookExA(WH_CBT, onCbtEvent, nullptr, GetCurrentThreadId());
    state_->previous = activeCatcher;
    activeCatcher = &state_->catcher;
}

MessageCatch::~MessageCatch()
{
    if (state_->catcher.hook != nullptr) UnhookWindowsHookEx(state_->catcher.hook);
    activeCatcher = state_->previous;
}

std::vector<PluginMessage> MessageCatch::take()
{
    std::vector<PluginMessage> messages;
    messages.swap(state_->catcher.messages);
    state_->catcher.lastBox = nullptr;
    return messages;
}

const char* pluginCompanionLibrary()
{
    return "libpng16.dll";
}

PluginModule::PluginModule(const std::string& path)
{
    // A full path, so that a bare name is the file in the current directory, not a name for
    // the DLL search, which looks beside the host first.
    char full[MAX_PATH * 8] = {};
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    if (length == 0 || length >= sizeof(full)) {
        error_ = systemMessage(GetLastError());
        return;
    }
    HMODULE module = LoadLibraryA(full);
    if (module == nullptr) {
        error_ = systemMessage(GetLastError());
        return;
    }
    module_ = module;
}

PluginModule::~PluginModule()
{
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
}

void* PluginModule::find(const char* name) const
{
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
}

std::size_t fileNameStart(const std::string& path)
{
    std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == '/' || path[i] == '\\') start = i + 1;
    return start;
}

namespace {

bool isMissingReason(DWORD reason)
{
    return reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND;
}

// What path itself is, as a handle to it would show: with no access asked, so neither sharing
// nor permissions stand in the way, and with backup semantics, without which a directory
// cannot be opened. Links are followed.
HANDLE openForLooking(const std::string& path)
{
    return CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// text in the ANSI code page into out; false when the code page lacks one of its letters, which
// are then '?' in out. No best fit: a letter changed into a look-alike would name another file.
bool toCodePage(const wchar_t* text, int length, std::string& out)
{
    if (length == 0) {
        out.clear();
        return true;
    }
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, length, nullptr, 0,
                                         nullptr, &usedDefault);
    if (size <= 0) return false;
    out.assign(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, length, out.data(), size, nullptr,
                        &usedDefault);
    return usedDefault == FALSE;
}

}  // namespace

PathKind pathKind(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return isMissingReason(GetLastError()) ? PathKind::Missing : PathKind::Other;
    // The attributes are the link's own; what it leads to shows through a handle.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const HANDLE target = openForLooking(path);
        if (target == INVALID_HANDLE_VALUE)
            return isMissingReason(GetLastError()) ? PathKind::Missing : PathKind::Other;
        BY_HANDLE_FILE_INFORMATION information{};
        const bool known = GetFileInformationByHandle(target, &information) != 0;
        CloseHandle(target);
        if (!known) return PathKind::Other;
        attributes = information.dwFileAttributes;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::Other;
    return PathKind::RegularFile;
}

namespace {

FileStamp stampFrom(const BY_HANDLE_FILE_INFORMATION& information)
{
    FileStamp stamp;
    stamp.volume = information.dwVolumeSerialNumber;
    stamp.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    stamp.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    stamp.modified = static_cast<std::int64_t>(
        (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
        information.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

}  // namespace

OpenResult openRegularFile(const std::string& path, std::FILE*& file, FileStamp& stamp,
                           std::string& reason)
{
    file = nullptr;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return OpenResult::Missing;
    } else if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return OpenResult::NotAFile;
    }
    // Shared for writing and deleting too: a renderer may be writing the series meanwhile.
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return OpenResult::Missing;
        reason = systemMessage(code);
        return OpenResult::Unreadable;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return OpenResult::NotAFile;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        reason = "cannot be opened";
        return OpenResult::Unreadable;
    }
    file = _fdopen(fd, "rb");
    if (file == nullptr) {
        _close(fd);
        reason = "cannot be opened";
        return OpenResult::Unreadable;
    }
    stamp = stampFrom(information);
    return OpenResult::Opened;
}

bool stampOf(const std::string& path, FileStamp& stamp)
{
    // No access asked for, and backup semantics, so folders and files in use answer too.
    const HANDLE handle =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (known) stamp = stampFrom(information);
    return known;
}

bool pathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isSymbolicLink(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    // Other reparse points (files kept in the cloud, deduplicated files) are the files themselves.
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return IsReparseTagNameSurrogate(found.dwReserved0);
}

bool resolveLinks(const std::string& path, std::string& resolved, std::string& error)
{
    const HANDLE target = openForLooking(path);
    if (target == INVALID_HANDLE_VALUE) {
        error = systemMessage(GetLastError());
        return false;
    }
    // Asked for in UTF-16, so a letter the code page lacks is noticed instead of becoming '?'.
    std::vector<wchar_t> full(32768);
    const DWORD length =
        GetFinalPathNameByHandleW(target, full.data(), static_cast<DWORD>(full.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const DWORD reason = GetLastError();
    CloseHandle(target);
    if (length == 0 || length >= full.size()) {
        error = systemMessage(length == 0 ? reason : ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::wstring name(full.data(), length);
    // The answer is in the \\?\ form; the host's other names are not.
    constexpr wchar_t kUncPrefix[] = L"\\\\?\\UNC\\";
    constexpr wchar_t kLocalPrefix[] = L"\\\\?\\";
    if (name.compare(0, std::size(kUncPrefix) - 1, kUncPrefix) == 0)
        name = L"\\\\" + name.substr(std::size(kUncPrefix) - 1);
    else if (name.compare(0, std::size(kLocalPrefix) - 1, kLocalPrefix) == 0)
        name = name.substr(std::size(kLocalPrefix) - 1);
    if (!toCodePage(name.c_str(), static_cast<int>(name.size()), resolved)) {
        error = "it leads to a name with letters that the system's code page (" +
                std::to_string(GetACP()) + ") cannot hold";
        return false;
    }
    return true;
}

bool fileSize(const std::string& path, std::uint64_t& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

bool renameReplacing(const std::string& from, const std::string& to, std::string& error)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    error = systemMessage(GetLastError());
    return false;
}

bool removeFile(const std::string& path)
{
    return DeleteFileA(path.c_str()) != 0;
}

bool listFolder(const std::string& folder, std::vector<std::string>& names)
{
    std::string pattern = folder.empty() ? "." : folder;
    if (pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return true;
}

std::string textAsUtf8(const std::string& text)
{
    if (text.empty()) return text;
    const int wideLength =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wideLength <= 0) return text;
    std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength));
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        wideLength);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return text;
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, converted.data(), length, nullptr,
                        nullptr);
    return converted;
}

std::string executablePath()
{
    std::vector<char> buffer(32768);
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) return {};
    return std::string(buffer.data(), length);
}

namespace {

// A console, told from other character devices (NUL, a serial port), which the C runtime's
// _isatty counts as terminals too.
bool isConsole(DWORD standardHandle)
{
    const HANDLE handle = GetStdHandle(standardHandle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

// Why name cannot reach the host whole, or empty when it can.
std::string refusalOf(const wchar_t* name)
{
    // Shown as the code page gives it, which is how the host would have seen it.
    std::string shown;
    if (toCodePage(name, static_cast<int>(std::wcslen(name)), shown)) return {};
    return "the name '" + shown + "' has letters that the system's code page (" +
           std::to_string(GetACP()) +
           ") cannot hold; the plug-in takes names in that code page only, so rename the file or "
           "folder";
}

}  // namespace

bool standardErrorIsTerminal()
{
    return isConsole(STD_ERROR_HANDLE);
}

bool standardOutputIsTerminal()
{
    return isConsole(STD_OUTPUT_HANDLE);
}

unsigned usableProcessors()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count > 0 ? count : 1;
}

const char* ffmpegInstallAdvice()
{
    return "install ffmpeg for Windows and put the folder that holds ffmpeg.exe on PATH, then try "
           "again";
}

std::string namesOutsideTheCodePage()
{
    // The C runtime made argv from the ANSI command line, where such letters are already lost;
    // the UTF-16 one still has them.
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string refusal;
    if (arguments != nullptr) {
        for (int i = 1; i < count && refusal.empty(); ++i) refusal = refusalOf(arguments[i]);
        LocalFree(arguments);
    }
    if (!refusal.empty()) return refusal;
    // The plug-in beside the host is found through the host's own path.
    std::vector<wchar_t> self(32768);
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length > 0 && length < self.size()) return refusalOf(self.data());
    return {};
}

void prepareStandardOutput()
{
    _setmode(_fileno(stdout), _O_BINARY);
}

WriteResult writeStandardOutput(const void* bytes, std::size_t count, std::string& error)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const DWORD chunk = count > 0x10000000u ? 0x10000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(output, next, chunk, &written, nullptr)) {
            const DWORD reason = GetLastError();
            // A pipe whose reader has closed it: ERROR_NO_DATA, or ERROR_BROKEN_PIPE once the
            // reading end is gone altogether; Wine gives ERROR_PIPE_NOT_CONNECTED for a POSIX
            // pipe it was handed as standard output.
            if (reason == ERROR_NO_DATA || reason == ERROR_BROKEN_PIPE ||
                reason == ERROR_PIPE_NOT_CONNECTED)
                return WriteResult::ReaderGone;
            error = systemMessage(reason);
            return WriteResult::Failed;
        }
        next += written;
        count -= written;
    }
    return WriteResult::Written;
}

void endForGoneReader()
{
    constexpr int kAsAPosixShellShowsSigpipe = 141;
    std::exit(kAsAPosixShellShowsSigpipe);
}

void cleanUpOnInterrupt()
{
    {
        const std::lock_guard<std::mutex> lock(interruptCleanup.mutex);
        if (interruptCleanup.parked == nullptr)
            interruptCleanup.parked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool removeOnInterrupt(const std::string& path)
{
    std::unique_lock<std::mutex> lock(interruptCleanup.mutex);
    parkIfInterrupted(lock);
    interruptCleanup.kept = false;
    if (path.empty() || path.size() >= sizeof(interruptCleanup.path)) return path.empty();
    std::memcpy(interruptCleanup.path, path.c_str(), path.size() + 1);
    interruptCleanup.kept = true;
    return true;
}

void stopIfInterrupted()
{
    std::unique_lock<std::mutex> lock(interruptCleanup.mutex);
    parkIfInterrupted(lock);
}

StartResult startPipedProcess(const std::vector<std::string>& argv,
                              std::unique_ptr<PipedProcess>& process, std::string& error)
{
    if (argv.empty()) {
        error = "no program given";
        return StartResult::Failed;
    }
    std::string commandLine;
    for (const std::string& argument : argv) {
        if (!commandLine.empty()) commandLine.push_back(' ');
        commandLine += quoteArgument(argument);
    }

    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        error = systemMessage(GetLastError());
        return StartResult::Failed;
    }
    // Only the read end goes to the child; a write end held there would keep the pipe open.
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);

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
    const DWORD reason = GetLastError();
    CloseHandle(readEnd);
    if (!created) {
        CloseHandle(writeEnd);
        error = systemMessage(reason);
        return (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND)
                   ? StartResult::NotFound
                   : StartResult::Failed;
    }
    CloseHandle(started.hThread);
    interruptCleanup.child = started.hProcess;
    process = std::make_unique<Win32PipedProcess>(started.hProcess, writeEnd);
    return StartResult::Started;
}
