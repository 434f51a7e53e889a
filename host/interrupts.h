#pragma once

// What an interrupt does while an output is being made: the child ended, the temporary file
// removed, and the host ended as the system ends a program for that interrupt. The little it
// needs (the temporary file and the child) is kept between calls for the handler.

#include <string>

// From this call on, an interrupt (SIGINT or SIGTERM; on Windows the console's Ctrl-C, Ctrl-Break
// and close events) ends the host after ending and waiting for the program startPipedProcess
// started and removing the file named to removeOnInterrupt. The host then ends as the system
// ends a program for that interrupt: on POSIX by the same signal with its default action (130
// for SIGINT, 143 for SIGTERM in a shell), on Windows with STATUS_CONTROL_C_EXIT (0xC000013A).
// A signal the host was started with ignored stays ignored. Call it on the main thread.
void cleanUpOnInterrupt();

// Names the file an interrupt removes, replacing the one named before; an empty path names
// none. Name a file before it can exist and stop naming it only once it is gone or renamed.
// False when the path is too long to be kept; nothing is named then.
bool removeOnInterrupt(const std::string& path);

// Returns at once, except on Windows while an interrupt is being handled on the system's thread
// for it: then it never returns, as the host is about to end. removeOnInterrupt and ending the
// child do the same, so no failure the interrupt causes is reported as an error meanwhile.
void stopIfInterrupted();
