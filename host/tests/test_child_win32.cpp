/*
 * Switches standard input to binary and installs one of two console handlers, one that swallows
 * interrupts and one that exits on them.
 */
#include "test_child.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

BOOL WINAPI ignoreEvent(DWORD /*event*/)
{
    // TRUE marks the event as handled, so the default handler, which would end the process, is not
    // reached.
    return TRUE;
}

BOOL WINAPI endAtOnce(DWORD /*event*/)
{
    ExitProcess(255);
}

}  // namespace

void makeStandardInputBinary()
{
    _setmode(_fileno(stdin), _O_BINARY);
}

void ignoreConsoleInterrupts()
{
    SetConsoleCtrlHandler(ignoreEvent, TRUE);
}

void endOnConsoleInterrupts()
{
    SetConsoleCtrlHandler(endAtOnce, TRUE);
}
