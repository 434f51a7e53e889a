#pragma once

// What the host's Windows files share: how a child's command line and pipe are made (for the
// tests' runner too), writing every byte to a handle, and the system's words for an error code.

#include <cstddef>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The command line CreateProcess takes for argv, each argument quoted so that the C runtime's
// parser gives it back unchanged. Defined in processes_win32.cpp.
std::string commandLineOf(const std::vector<std::string>& argv);

// A pipe for a child process: the end the child inherits and the end that stays in this process
// only (a copy of it held by the child would keep the pipe open). Defined in
// processes_win32.cpp.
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

// Points module's imports of user32's message boxes (MessageBoxA, MessageBoxW and their Ex and
// Indirect forms) at the host's own, which give a message to the calling thread's MessageCatch
// without making a box, and show the box as before on a thread without one. The module's file
// is not changed. Returns how many imports were redirected, or -1 when one could not be.
// Defined in message_catch_win32.cpp.
int redirectMessageBoxes(HMODULE module);
