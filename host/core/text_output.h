#pragma once

// The host's text on standard output and standard error. Every write to standard output is
// checked, so output that is lost (a full disk, a closed pipe, /dev/full) is a failure and never
// passes for success. On a console (Windows) text is written as the letters it spells, converted
// from the code page the names came in; anywhere else its bytes go out as they are: names and
// words in the system's character set (the ANSI code page on Windows), JSON in UTF-8. No
// control character of a name reaches a terminal or a log as it is: printOut and printError
// escape every one but the newline, and the lines that carry names are escaped whole
// (shownText), so a name cannot start a line of its own either.

#include <string>

// text as it may be shown on a terminal or written to a log: every control character escaped,
// as \n, \r, \t or \xHH (lower-case hexadecimal), so that a name in it can neither start a
// line, nor move the cursor, nor send the terminal a command. Control characters are C0, DEL
// and C1: where names are UTF-8 (systemNamesAreUtf8), U+0080 to U+009F and the bytes 0x80 to
// 0x9F that are no part of a UTF-8 letter; in an ANSI code page, whose bytes 0x80 to 0x9F are
// letters, C0 and DEL only. Every other byte stays as it is, backslashes included (a Windows
// path's separators).
std::string shownText(const std::string& text);

// Writes text, in the system's character set, to standard output through the C library's
// buffer (on a console, as its letters), every control character but the newline escaped as
// shownText does. Throws ReaderGone when standard output is a pipe whose
// reader has gone, HostError with the system's reason when the write fails otherwise.
void printOut(const std::string& text);

// printOut of line escaped whole (shownText), newlines included, and a newline after it.
void printOutLine(const std::string& line);

// printOut for UTF-8 text, such as a JSON document, which escapes its own control characters:
// its bytes go out as they are, UTF-8 anywhere, and a console shows its letters.
void printOutUtf8(const std::string& text);

// printOut, then flushes, so a reader of a pipe has the text at once.
void printOutNow(const std::string& text);

// Flushes standard output. Throws HostError with the system's reason when what was buffered
// cannot be written. Call it once the command's output is complete.
void finishStandardOutput();

// Writes text, in the system's character set, to standard error (on a console, as its letters),
// every control character but the newline escaped as shownText does. A failure is not
// reported: there is nowhere left to report it. Never throws.
void printError(const std::string& text) noexcept;

// printError of line escaped whole (shownText), newlines included, and a newline after it.
void printErrorLine(const std::string& line) noexcept;

// Writes text to standard error as it is: only for the host's own control sequences, such as
// the progress line's, never for text that holds a name.
void printErrorControls(const char* text) noexcept;
