#pragma once

// The host's text on standard output and standard error. Every write to standard output is
// checked, so output that is lost (a full disk, a closed pipe, /dev/full) is a failure and never
// passes for success. On a console (Windows) text is written as the letters it spells, converted
// from the code page the names came in; anywhere else its bytes go out as they are: names and
// words in the system's character set (the ANSI code page on Windows), JSON in UTF-8.

#include <string>

// Writes text, in the system's character set, to standard output through the C library's
// buffer (on a console, as its letters). Throws ReaderGone when standard output is a pipe whose
// reader has gone, HostError with the system's reason when the write fails otherwise.
void printOut(const std::string& text);

// printOut for UTF-8 text, such as a JSON document: its bytes are UTF-8 anywhere, and a console
// shows its letters.
void printOutUtf8(const std::string& text);

// printOut, then flushes, so a reader of a pipe has the text at once.
void printOutNow(const std::string& text);

// Flushes standard output. Throws HostError with the system's reason when what was buffered
// cannot be written. Call it once the command's output is complete.
void finishStandardOutput();

// Writes text, in the system's character set, to standard error (on a console, as its letters).
// A failure is not reported: there is nowhere left to report it.
void printError(const std::string& text);
