#include "interrupts.h"

#include <cstring>
#include <mutex>
#include <string>

#include "host_internal_win32.h"

InterruptCleanup interruptCleanup;

void parkIfInterrupted(std::unique_lock<std::mutex>& lock)
{
    if (!interruptCleanup.interrupted) return;
    lock.unlock();
    if (interruptCleanup.parked != nullptr) SetEvent(interruptCleanup.parked);
    for (;;) Sleep(INFINITE);
}

namespace {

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

}  // namespace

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
