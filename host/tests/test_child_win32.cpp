#include "test_child.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

void makeStandardInputBinary()
{
    _setmode(_fileno(stdin), _O_BINARY);
}
