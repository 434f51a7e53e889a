#pragma once

// Runs a program the way a user's shell would, from an argument list (no shell involved), and
// collects what it wrote and how it ended.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ProgramResult {
    bool started = false;
    std::string startError;         // the system's reason when it could not be started
    bool timedOut = false;          // still running after the time limit, so it was killed
    int exitCode = -1;              // -1 when it ended by a signal
    int signal = 0;                 // the signal that ended it (POSIX), 0 when it exited
    std::vector<std::uint8_t> out;  // standard output, byte for byte
    std::string err;                // standard error
    std::string setupError;         // why a run's oneProcessor or console event could not be had

    // The status a POSIX shell shows: the exit code, or 128 + the signal.
    int shellStatus() const { return signal != 0 ? 128 + signal : exitCode; }
};

struct ProgramRun {
    std::vector<std::string> argv;  // argv[0] is a path, or a name looked up on PATH
    // Replaces PATH for the program when set; the program's own path is resolved before.
    std::optional<std::string> path;
    // runProgram: an existing file (a device such as /dev/full) that standard output goes to,
    // instead of being captured.
    std::optional<std::string> standardOutput;
    // runProgram: the directory the program starts in, instead of this process's.
    std::optional<std::filesystem::path> workingDirectory;
    // runProgram: the arguments are UTF-8 and reach the program as the letters they spell, as
    // from a shell with letters outside the ANSI code page (Windows); bytes as they are (POSIX).
    bool unicodeArguments = false;
    // runProgramOnTerminal: standard input is the terminal too, and this is typed on it once the
    // program has asked a question there (what it said ends in "? [y/N] ").
    std::optional<std::string> terminalAnswer;
    // runProgram: the program may run on one processor only, the first this process may use
    // (its affinity mask); when the system refuses, the program does not run and setupError says
    // why.
    bool oneProcessor = false;
    // runProgramOnTerminal: standard output is a pipe, read as the program writes, instead of
    // a file.
    bool outputOnPipe = false;
};

// Whether a program here can end by a signal (POSIX), not only with an exit code (Windows).
bool programsEndBySignals();

// Whether file names are bytes a program is handed as they are (POSIX), rather than text in
// the ANSI code page, which decides what a byte outside ASCII is (Windows).
bool fileNamesAreBytes();

// The system's device that takes any bytes and keeps none: /dev/null, NUL.
const char* nullDevice();

// Makes the folder path, named in the system's character set (the ANSI code page on Windows,
// which std::filesystem does not take narrow names in); false when that fails.
bool makeFolder(const std::string& path);

// Whether this process can make a window, as a message box needs one: false on a desktop
// that can show none (Windows without a display or a graphics driver) and on POSIX, where
// messages are lines on standard error.
bool windowsCanBeMade();

// A program that runs longer is killed: a hang fails its test instead of stalling the run.
constexpr int kProgramTimeLimitSeconds = 120;

// Runs to the end with standard input empty. Standard output and error go through files in
// captureDirectory, which must exist.
ProgramResult runProgram(const ProgramRun& run, const std::filesystem::path& captureDirectory);

// The same with standard output on a pipe that is read as the program writes: once at least
// hookAfter bytes have arrived, hook runs, while the program is held up writing the rest.
ProgramResult runProgramWithHook(const ProgramRun& run,
                                 const std::filesystem::path& captureDirectory,
                                 std::size_t hookAfter, const std::function<void()>& hook);

// The same, but once at least keepBytes have arrived the pipe is closed, as by a reader that
// has read all it wants; out holds what was read.
ProgramResult runProgramClosingOutput(const ProgramRun& run,
                                      const std::filesystem::path& captureDirectory,
                                      std::size_t keepBytes);

// The same as runProgramWithHook, the hook sending the program signalNumber (SIGINT, SIGTERM).
// started is false, with the reason in startError, where programs take no signals (Windows).
ProgramResult runProgramSignalled(const ProgramRun& run,
                                  const std::filesystem::path& captureDirectory,
                                  std::size_t signalAfter, int signalNumber);

// The same with standard error on a terminal of its own, whose output comes back in err.
// started is false, with the reason in startError, where tests get no terminal.
ProgramResult runProgramOnTerminal(const ProgramRun& run,
                                   const std::filesystem::path& captureDirectory);

// runProgram with standard output and error on a console of their own, as a user's Command
// Prompt window; out holds what the console shows, as UTF-8, one line a row up to the last row
// written, its trailing blanks cut, and err stays empty. started is false, with the reason in
// startError, where programs get no console (POSIX).
ProgramResult runProgramOnConsole(const ProgramRun& run,
                                  const std::filesystem::path& captureDirectory);

// runProgram with a FIFO made at fifo (which must not exist) that is read while the program
// runs; what arrives in it comes back in received. A writer held open here meanwhile keeps the
// reading from ending before the program has opened the FIFO, and from blocking after it never
// does. started is false, with the reason in startError, where there are no FIFOs (Windows).
ProgramResult runProgramWritingFifo(const ProgramRun& run,
                                    const std::filesystem::path& captureDirectory,
                                    const std::filesystem::path& fifo,
                                    std::vector<std::uint8_t>& received);

// Makes a FIFO at fifo, which must not exist. False, with the reason in error, where there are
// no FIFOs (Windows).
bool makeFifo(const std::filesystem::path& fifo, std::string& error);
// The console events a Windows user sends a program: Ctrl-C and Ctrl-Break.
enum class ConsoleEvent { CtrlC, CtrlBreak };

// The same as runProgramWithHook, the hook sending the program event: Ctrl-Break to the
// program started in a process group of its own, Ctrl-C to the program started with a console
// of its own, which this process attaches to for the moment (with Ctrl-C ignored here). When
// the event cannot be sent, the program is ended and setupError says why; where there are no
// console events (POSIX), started is false, with the reason in startError.
ProgramResult runProgramWithConsoleEvent(const ProgramRun& run,
                                         const std::filesystem::path& captureDirectory,
                                         std::size_t eventAfter, ConsoleEvent event);
