#pragma once

// Processes: starting a program (ffmpeg, ffprobe) with its standard input on a pipe the host
// writes and what it says on a pipe the host reads when asked for, and
// the two ways the host takes an interrupt, noted for a command to end in its own time or cleaned
// up after at once. What an interrupt finds (the child started, the file to remove) has one
// record, kept by this concern alone.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// What a user without ffmpeg does on this system, as the end of a sentence that starts
// "ffmpeg is not installed (no ffmpeg on PATH); ".
const char* ffmpegInstallAdvice();

// Which of a started program's output streams come back to the host on a pipe; the others are
// the host's own.
enum class Captured { Nothing, StandardError, StandardOutputAndError };

// A program started with its standard input on a pipe that this object writes, and the streams
// asked for on a pipe that it reads. write and read may be called on two threads at once.
class PipedProcess {
public:
    virtual ~PipedProcess() = default;
    // Writes all bytes; false when the program has stopped reading.
    virtual bool write(const void* bytes, std::size_t count) = 0;
    // Closes the pipe to the program's standard input, so that it sees the end of its input.
    virtual void closeInput() = 0;
    // Appends what the program wrote next on the captured streams to text, waiting for it;
    // false once the program has closed them (or when nothing is captured).
    virtual bool read(std::string& text) = 0;
    // Closes the pipe, waits for the program and returns its exit status (-1 when it died
    // from a signal or could not be waited for). Called at most once.
    virtual int finish() = 0;
    // Ends the program at once (SIGKILL, TerminateProcess), so that a read waiting on it ends
    // once the program's end of the pipe is closed. May be called on another thread while read
    // waits, never once finish has begun.
    virtual void stop() = 0;
};

enum class StartResult { Started, NotFound, Failed };

// argv as one line that this system's shell gives back as the same words, to be shown to a user
// who may copy it: on POSIX each word that needs it in single quotes; on Windows the command
// line startPipedProcess hands to CreateProcess.
std::string shownCommandLine(const std::vector<std::string>& argv);

// Whether startPipedProcess would find program, without starting it: a name without a folder
// as it looks it up on PATH (on Windows where CreateProcess looks, ".exe" added when the name has
// no extension), a path as it is. A program found may still fail to start.
bool programFound(const std::string& program);

// Starts argv[0], looked up on PATH, with the arguments as they are: no shell sees them.
// NotFound when no such program is on PATH; Failed (with the reason in error) otherwise.
StartResult startPipedProcess(const std::vector<std::string>& argv,
                              std::unique_ptr<PipedProcess>& process, std::string& error,
                              Captured captured = Captured::Nothing);

// An interrupt while an output is being made: the child ended, the temporary file removed, and
// the host ended as the system ends a program for that interrupt. From this call on, an interrupt
// (on POSIX every signal from outside that would end the host: SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR and the
// real-time ones, but not SIGPIPE, which the host ignores; on Windows the console's Ctrl-C,
// Ctrl-Break and close events) ends the host after ending and waiting for the program
// startPipedProcess started and removing the file named to removeOnInterrupt. The host then ends
// as the system ends a program for that interrupt: on POSIX by the same signal with its default
// action (128 + its number in a shell: 130 for SIGINT, 143 for SIGTERM), on Windows with
// STATUS_CONTROL_C_EXIT (0xC000013A). A signal the host was started with ignored stays ignored.
// Call it on the main thread.
void cleanUpOnInterrupt();

// Names the file an interrupt removes, replacing the one named before; an empty path names
// none. Name a file before it can exist and stop naming it only once it is gone or renamed.
// False when the path is too long to be kept; nothing is named then.
bool removeOnInterrupt(const std::string& path);

// Names the line an interrupt that cleanUpOnInterrupt takes writes to standard error once its
// cleanup is done, replacing the one named before; an empty line names none. The line is
// written as it is, so a name in it must be escaped already (shownText), and a newline follows
// it. False when the line is too long to be kept; nothing is named then.
bool sayOnInterrupt(const std::string& line);

// Returns at once, except on Windows while an interrupt is being handled on the system's thread
// for it: then it never returns, as the host is about to end. removeOnInterrupt and ending the
// child do the same, so no failure the interrupt causes is reported as an error meanwhile.
void stopIfInterrupted();

// Called before a child's failure is reported, once cleanUpOnInterrupt has been called. On
// Windows a console interrupt reaches the child too, which may end on it before the host's own
// handler runs: this waits up to a second for an interrupt being handled, and then never
// returns, so the host ends as interrupted rather than blaming the child. On POSIX the handler
// runs before the host's main thread can see the child gone, so it returns at once.
void waitForInterruptBehindChild();

// From this call on, an interrupt no longer ends the host: what it would stop is done (OUT has
// its name), and the host ends with the status that says so. Call it on the main thread once
// every other thread of the host has ended.
void holdInterruptsToTheEnd();

// An interrupt that a command ends in its own time: from catchInterrupts on, SIGINT and
// SIGTERM (on Windows the console's Ctrl-C, Ctrl-Break and close events) only set a flag that
// the command looks at between frames. It then says what it has so far and calls
// endAsInterrupted, so the host still ends as the system ends a program for that interrupt.
// For commands that must clean up at once instead (video, frame), see cleanUpOnInterrupt.
// Call it on the main thread, before other threads start. A signal the host was started with
// ignored stays ignored.
void catchInterrupts();

// True once an interrupt has come.
bool interruptCame();

// Ends the host as the interrupt that came would have: on POSIX by the same signal with its
// default action (130 for SIGINT, 143 for SIGTERM in a shell), on Windows with
// STATUS_CONTROL_C_EXIT. Call it with no other thread running.
[[noreturn]] void endAsInterrupted();
