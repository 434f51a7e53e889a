#pragma once

// An interrupt that a command ends in its own time: from catchInterrupts on, SIGINT and
// SIGTERM (on Windows the console's Ctrl-C, Ctrl-Break and close events) only set a flag that
// the command looks at between frames. It then says what it has so far and calls
// endAsInterrupted, so the host still ends as the system ends a program for that interrupt.
// For commands that must clean up at once instead (video, frame), see cleanUpOnInterrupt.

// Call on the main thread, before other threads start. A signal the host was started with
// ignored stays ignored.
void catchInterrupts();

// True once an interrupt has come.
bool interruptCame();

// Ends the host as the interrupt that came would have: on POSIX by the same signal with its
// default action (130 for SIGINT, 143 for SIGTERM in a shell), on Windows with
// STATUS_CONTROL_C_EXIT. Call it with no other thread running.
[[noreturn]] void endAsInterrupted();
