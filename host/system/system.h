#pragma once

// What the system lends the host: its standard output and error (whether they are terminals,
// and frame bytes written past the C library's buffer), the processors it may run on, the memory
// it may hold, and the allocator's habits.

#include <cstddef>
#include <cstdint>
#include <string>

// True when standard error is a terminal, so a progress line can be redrawn in place. A
// device that is no terminal (/dev/null, NUL) is none.
bool standardErrorIsTerminal();

// True when standard input is a terminal (on Windows a console), where a user can answer a
// question. A device that is no terminal (/dev/null, NUL) is none.
bool standardInputIsTerminal();

// True when standard output is a terminal, where frame bytes would only garble the screen. A
// device that is no terminal (/dev/null, NUL) is none.
bool standardOutputIsTerminal();

// True when standard output is a pipe (a FIFO or a socket), whose reader, such as ffmpeg, may
// draw a progress line of its own on the same terminal.
bool standardOutputIsPipe();

// True when path names what standard output is (/dev/stdout, /dev/fd/1, the file or pipe it was
// sent to), links followed.
bool standardOutputIs(const std::string& path);

// True when standard output is a file that is written at its end (opened by the shell's ">>"):
// on POSIX when it was opened with O_APPEND; on Windows, which keeps no such mark, when it is a
// disk file whose position is past its start, where ">>" leaves it.
bool standardOutputAppends();

// Puts standard output in binary mode (no newline translation) and makes a write to a closed
// pipe fail with an error instead of ending the process.
void prepareStandardOutput();

// The standard streams that text goes to.
enum class StandardStream { Output, Error };

// What a text's bytes are: names and words as the system hands names in (the ANSI code page on
// Windows, bytes on POSIX), or UTF-8 (JSON).
enum class TextEncoding { SystemNames, Utf8 };

// Whether names in the system's character set are UTF-8 (POSIX, or Windows with UTF-8 as its
// ANSI code page), where U+0080 to U+009F are control characters; in any other ANSI code page
// bytes 0x80 to 0x9F are letters, or the first bytes of letters.
bool systemNamesAreUtf8();

enum class ConsoleWrite { NotAConsole, Written, Failed };

// Writes text to stream as the letters it spells when stream is a console: on Windows the C
// library's buffer of the stream is flushed, and the text is converted from encoding to UTF-16
// and written with WriteConsoleW, whatever code page the console shows. NotAConsole, with
// nothing written, for a file, a pipe or a device (and always on POSIX, whose terminals take
// bytes): the caller writes the bytes as they are. Failed, with the system's reason in error.
ConsoleWrite writeConsoleText(StandardStream stream, const std::string& text, TextEncoding encoding,
                              std::string& error);

enum class WriteResult { Written, ReaderGone, Failed };

// Writes all bytes to standard output, past the C library's buffer. ReaderGone when standard
// output is a pipe whose reader has closed it (EPIPE; on Windows ERROR_NO_DATA,
// ERROR_BROKEN_PIPE or ERROR_PIPE_NOT_CONNECTED); Failed, with the system's reason in error,
// for any other failure.
WriteResult writeStandardOutput(const void* bytes, std::size_t count, std::string& error);

// Whether a write of the C library's to standard output that failed with errno error failed
// because standard output is a pipe whose reader has gone: EPIPE, and on Windows also the
// system's ERROR_NO_DATA, ERROR_BROKEN_PIPE or ERROR_PIPE_NOT_CONNECTED, which the C runtime
// may give as another errno. Ask it right after the failure.
bool readerHasGone(int error);

// Ends the host as a pipe's producer conventionally ends once its reader has gone: on POSIX by
// SIGPIPE with its default action, so a shell shows 141; on Windows, which has no such signal,
// with exit status 141 all the same. Call it with no other thread running.
[[noreturn]] void endForGoneReader();

// The processors this process may run on (its affinity mask), at least 1.
unsigned usableProcessors();

// Asks the C library's allocator to keep freed memory for reuse. Every frame read allocates and
// frees a frame's worth of rows inside libpng; handing those pages back to the system and
// faulting them in again costs about a tenth of the time when many threads read at once.
void keepFreedMemoryForReuse();

// About how many bytes this process can hold at most: the least of its address space, the limits
// it runs under, and the system's memory with its swap or page file. Asked before large buffers
// are made, so they are refused in words instead of failing part-way.
std::uint64_t memoryThisProcessCanHold();
