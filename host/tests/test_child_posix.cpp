#include "test_child.h"

void makeStandardInputBinary()
{
    // Standard input is bytes already.
}

void ignoreConsoleInterrupts()
{
    // Signals reach only the program they are sent to.
}

void endOnConsoleInterrupts()
{
    // Signals reach only the program they are sent to.
}
