/*
 * A console control event, delivered on a system thread, sets a flag the command polls.
 */
#include "interrupt_flag.h"

#include <atomic>
#include <cstdio>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI onConsoleControl(DWORD /*event*/)
{
    interrupted.store(true);
    return TRUE;
}

}  // namespace

void catchInterrupts()
{
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool interruptCame()
{
    return interrupted.load();
}

void endAsInterrupted()
{
    // TerminateProcess skips the C runtime's exit work, so buffered output must be written first.
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
