#pragma once

// The host's text on standard output. Every write is checked, so output that is lost (a full
// disk, a closed pipe, /dev/full) is a failure and never passes for success.

#include <string>

// Writes text to standard output through the C library's buffer. Throws ReaderGone when
// standard output is a pipe whose reader has gone, HostError with the system's reason when the
// write fails otherwise.
void printOut(const std::string& text);

// printOut, then flushes, so a reader of a pipe has the text at once.
void printOutNow(const std::string& text);

// Flushes standard output. Throws HostError with the system's reason when what was buffered
// cannot be written. Call it once the command's output is complete.
void finishStandardOutput();
