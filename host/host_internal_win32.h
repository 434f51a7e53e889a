#pragma once

// What the host's Windows files share: the state the console control handler needs, kept by
// interrupts_win32.cpp and told about the child by child_process_win32.cpp, how a child's
// command line and pipe are made, writing every byte to a handle, and the system's words for an
// error code.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// What the console control handler needs, kept between calls. The handler runs on a thread of its
// own, so every change is made under the mutex, and once interrupted is set the main thread changes
// nothing more: it parks in parkIfInterrupted until the process ends.
struct InterruptCleanup {
    std::mutex mutex;
    bool interrupted = false;
    HANDLE child = nullptr;   // the process startPipedProcess started, until it is closed
    HANDLE parked = nullptr;  // set when the main thread has parked
    bool kept = false;
    char path[32768] = {};
};

// Defined in interrupts_win32.cpp.
extern InterruptCleanup interruptCleanup;

// Called with the mutex held; when an interrupt is being handled, gives the mutex up and waits
// for the handler to end the process.
void parkIfInterrupted(std::unique_lock<std::mutex>& lock);

// The command line CreateProcess takes for argv, each argument quoted so that the C runtime's
// parser gives it back unchanged. Defined in child_process_win32.cpp.
std::string commandLineOf(const std::vector<std::string>& argv);

// A pipe for a child process: the end the child inherits and the end that stays in this process
// only (a copy of it held by the child would keep the pipe open). Defined in
// child_process_win32.cpp.
enum class ChildPipeEnd { ChildReads, ChildWrites };
bool createChildPipe(ChildPipeEnd childEnd, HANDLE& inherited, HANDLE& kept);

// Writes all count bytes to handle, in pieces that WriteFile takes. False when a write fails or
// takes nothing (then ERROR_WRITE_FAULT); GetLastError says why.
inline bool writeAll(HANDLE handle, const void* bytes, std::size_t count)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const DWORD piece = count > 0x10000000u ? 0x10000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(handle, next, piece, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        next += written;
        count -= written;
    }
    return true;
}

// Whether an error code says that a file or a folder on its path is not there.
inline bool isMissingReason(DWORD code)
{
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// The system's text for an error code, without its trailing full stop and line end.
std::string systemMessage(DWORD code);
