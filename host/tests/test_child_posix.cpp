#include "test_child.h"

void makeStandardInputBinary()
{
    // Standard input is bytes already.
}
