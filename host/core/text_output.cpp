#include "host/core/text_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/core/errors.h"
#include "host/system/system.h"

namespace {

// The length of the UTF-8 letter that starts at text[at] (a byte of 0x80 or more), or 0 when
// no letter starts there: a stray continuation byte, an overlong form, a surrogate, a letter
// past U+10FFFF or one cut short.
std::size_t utf8LetterLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

// Hands text to put piece by piece (pointer and length), every control character escaped as
// shownText says; the newline stays as it is when keepNewlines.
template <typename Put>
void putEscaped(const std::string& text, bool keepNewlines, Put put)
{
    constexpr char kHexDigits[] = "0123456789abcdef";
    const auto putByteEscaped = [&](unsigned char byte) {
        const char* named = byte == '\n'   ? "\\n"
                            : byte == '\r' ? "\\r"
                            : byte == '\t' ? "\\t"
                                           : nullptr;
        if (named != nullptr) return put(named, 2);
        const char escaped[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
        put(escaped, 4);
    };
    const bool utf8 = systemNamesAreUtf8();
    std::size_t plainFrom = 0;
    const auto putPlainUpTo = [&](std::size_t at) {
        if (at > plainFrom) put(text.data() + plainFrom, at - plainFrom);
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        bool control = false;
        if (byte < 0x20 || byte == 0x7F) {
            control = !(byte == '\n' && keepNewlines);
        } else if (byte >= 0x80 && utf8) {
            length = utf8LetterLength(text, at);
            // U+0080 to U+009F are C1's; a byte of that range outside a letter is taken as C1
            // by a terminal that reads bytes.
            control = length == 0 ? byte <= 0x9F
                                  : length == 2 && byte == 0xC2 &&
                                        static_cast<unsigned char>(text[at + 1]) <= 0x9F;
            if (length == 0) length = 1;
        }
        if (control) {
            putPlainUpTo(at);
            for (std::size_t i = 0; i < length; ++i)
                putByteEscaped(static_cast<unsigned char>(text[at + i]));
            plainFrom = at + length;
        }
        at += length;
    }
    putPlainUpTo(text.size());
}

std::string escaped(const std::string& text, bool keepNewlines)
{
    std::string shown;
    shown.reserve(text.size());
    putEscaped(text, keepNewlines,
               [&](const char* bytes, std::size_t count) { shown.append(bytes, count); });
    return shown;
}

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

std::string shownText(const std::string& text)
{
    return escaped(text, false);
}

void printOut(const std::string& text)
{
    printOutAs(escaped(text, true), TextEncoding::SystemNames);
}

void printOutLine(const std::string& line)
{
    printOut(shownText(line) + "\n");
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

void printError(const std::string& text) noexcept
{
    try {
        const std::string shown = escaped(text, true);
        std::string error;
        if (writeConsoleText(StandardStream::Error, shown, TextEncoding::SystemNames, error) !=
            ConsoleWrite::NotAConsole)
            return;
        std::fwrite(shown.data(), 1, shown.size(), stderr);
    } catch (const std::bad_alloc&) {
        // With no memory for the escaped copy, its pieces go out one by one.
        putEscaped(text, true, [](const char* bytes, std::size_t count) {
            std::fwrite(bytes, 1, count, stderr);
        });
    }
    // Standard error may be buffered (a file on Windows is), and the host may end at once after
    // this line, by an interrupt.
    std::fflush(stderr);
}

void printErrorLine(const std::string& line) noexcept
{
    try {
        printError(shownText(line) + "\n");
    } catch (const std::bad_alloc&) {
        putEscaped(line, false, [](const char* bytes, std::size_t count) {
            std::fwrite(bytes, 1, count, stderr);
        });
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

void printErrorControls(const char* text) noexcept
{
    std::fputs(text, stderr);
}
