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

void printOutAs(const std::string& text, TextEncoding encoding)
{
    std::string error;
    switch (writeConsoleText(StandardStream::Output, text, encoding, error)) {
    case ConsoleWrite::Written: return;
    case ConsoleWrite::Failed: throw HostError("cannot write to standard output: " + error);
    case ConsoleWrite::NotAConsole: break;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout))
        failWriting(errno);
}

}  // namespace

void printOut(const std::string& text)
{
    printOutAs(text, TextEncoding::SystemNames);
}

void printOutUtf8(const std::string& text)
{
    printOutAs(text, TextEncoding::Utf8);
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

void printError(const std::string& text)
{
    std::string error;
    if (writeConsoleText(StandardStream::Error, text, TextEncoding::SystemNames, error) !=
        ConsoleWrite::NotAConsole)
        return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    // Standard error may be buffered (a file on Windows is), and the host may end at once after
    // this line, by an interrupt.
    std::fflush(stderr);
}
