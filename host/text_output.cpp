#include "text_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "system.h"

namespace {

[[noreturn]] void failWriting(int error)
{
    // A reader that has gone ends every command alike, quietly.
    if (readerHasGone(error)) throw ReaderGone();
    throw HostError(std::string("cannot write to standard output: ") +
                    (error != 0 ? std::strerror(error) : "the write failed"));
}

}  // namespace

void printOut(const std::string& text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout))
        failWriting(errno);
}

void finishStandardOutput()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) failWriting(errno);
}

void printOutNow(const std::string& text)
{
    printOut(text);
    finishStandardOutput();
}
