#pragma once

// What differs between systems for the tests' child program (test_child.cpp).

// Makes standard input deliver its bytes as they are: no CR LF translation, no end at Ctrl-Z.
void makeStandardInputBinary();

// Leaves the console's interrupts to the program that started this one. On Windows Ctrl-C and
// Ctrl-Break reach every program of the console, so a stand-in for ffmpeg would otherwise end
// on its own, racing the host that is meant to end it; on POSIX the tests signal the host alone.
void ignoreConsoleInterrupts();

// Ends this program with status 255 as soon as a console interrupt reaches it, as ffmpeg ends on
// one, so that it may end before the host has heard the same interrupt. On POSIX, where the tests
// signal the host alone, it does nothing.
void endOnConsoleInterrupts();
