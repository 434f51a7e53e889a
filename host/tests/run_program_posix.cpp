/*
 * Starts test programs on POSIX with posix_spawnp and gathers their output and ending in a
 * ProgramResult. A run first builds the argument, environment and signal settings, then the list
 * of descriptor changes the child carries out, then spawns, and at last waits against a deadline
 * and fills in the exit code or signal. Output comes back through temporary files, a pipe or a
 * pseudo-terminal; the hook, signal and early-close variants share one pipe-reading loop and
 * differ only in the callback they give it. The child must not be waited for before that loop is
 * done, as its process id is used until then.
 */
#include "run_program.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Gives an empty string when the file cannot be opened, so a capture file that was never made
// reads as no output.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The argv and environment arrays posix_spawnp takes, pointing into this object, and its
// attributes: the signals a program may be sent at their default action and none blocked, as
// an interactive shell starts a command, whatever this test process was started with.
class SpawnArguments {
public:
    // run.argv must hold at least the program's name: program() hands out its first entry. The
    // arguments are copied because posix_spawnp takes pointers to non-const characters.
    explicit SpawnArguments(const ProgramRun& run) : arguments_(run.argv)
    {
        sigset_t defaults, none;
        sigemptyset(&defaults);
        // A signal ignored in this process would stay ignored across exec, and the program would
        // then outlive a SIGINT or a closed pipe that a test expects to end it.
        for (int signalNumber : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, signalNumber);
        sigemptyset(&none);
        posix_spawnattr_init(&attributes_);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setsigmask(&attributes_, &none);
        // The two sets above count only with these flags; without them posix_spawnp leaves them
        // unused.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        for (std::string& argument : arguments_) argv_.push_back(argument.data());
        argv_.push_back(nullptr);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            // The five characters include the equals sign, so a variable such as PATHS=x is kept.
            // The old entry is left out so that the program finds a single PATH, the one added
            // below.
            if (run.path && std::strncmp(*entry, "PATH=", 5) == 0) continue;
            environment_.emplace_back(*entry);
        }
        if (run.path) environment_.push_back("PATH=" + *run.path);
        // Pointers are taken only once environment_ is complete: adding a string later could move
        // the others and leave these pointing at freed memory.
        for (std::string& entry : environment_) envp_.push_back(entry.data());
        envp_.push_back(nullptr);
    }
    ~SpawnArguments() { posix_spawnattr_destroy(&attributes_); }
    // A copy would hold pointers into the first object's strings, and both would destroy the same
    // attributes.
    SpawnArguments(const SpawnArguments&) = delete;
    SpawnArguments& operator=(const SpawnArguments&) = delete;

    char* program() { return argv_[0]; }
    char** argv() { return argv_.data(); }
    char** envp() { return envp_.data(); }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    // argv_ and envp_ own nothing: they point into arguments_ and environment_, which must not
    // change after the constructor, and each ends with the null pointer that posix_spawnp looks
    // for.
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

using Deadline = std::chrono::steady_clock::time_point;

// The steady clock keeps a change of the system's time from shortening or stretching the limit.
Deadline deadlineFromNow()
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(kProgramTimeLimitSeconds);
}

// Waits for the program to end, killing it once the deadline has passed, and takes its status.
void finishProgram(pid_t pid, Deadline deadline, ProgramResult& result)
{
    int status = 0;
    for (;;) {
        // Asking without blocking, every 2 ms, leaves room to check the deadline between two
        // looks.
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            // A caller may have sent SIGKILL already. Sending it again is harmless, since the id
            // stays the child's until it has been waited for. The blocking wait then collects the
            // status, so a killed program shows signal 9 and a shellStatus() of 137.
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A program that exits with 3 gives exitCode 3 and signal 0; one ended by SIGTERM gives -1 and
    // 15, which shellStatus() turns into 143.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Runs the program with standard output on a pipe read here as it writes. Once at least
// hookAfter bytes have arrived, hook runs with the program's id; when it returns false, the
// pipe is closed at once instead of being read to its end.
ProgramResult runReadingOutput(const ProgramRun& run, const std::filesystem::path& captureDirectory,
                               std::size_t hookAfter, const std::function<bool(pid_t)>& hook)
{
    ProgramResult result;
    const std::string errPath = (captureDirectory / "stderr").string();
    int ends[2];
    // Close-on-exec keeps both original ends out of the program; the copy that dup2 makes as
    // descriptor 1 does not carry the flag. With a reading end of its own, the program would not
    // notice that the reader here has gone.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        result.startError = std::strerror(errno);
        return result;
    }
    SpawnArguments arguments(run);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, arguments.program(), &actions, arguments.attributes(),
                                     arguments.argv(), arguments.envp());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a writing end, the read below would never report the end of the
    // output.
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        result.startError = std::strerror(spawned);
        return result;
    }
    result.started = true;
    const Deadline deadline = deadlineFromNow();
    bool hooked = false;
    char buffer[4096];
    for (;;) {
        pollfd ready{ends[0], POLLIN, 0};
        // A program that is silent makes poll return 0 after 100 ms, which leads to the deadline
        // check. The end of the output also counts as ready, and read then returns 0.
        if (poll(&ready, 1, 100) > 0) {
            // Small reads, so the hook runs soon after its byte count, not a pipeful later.
            const ssize_t count = read(ends[0], buffer, sizeof(buffer));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            result.out.insert(result.out.end(), buffer, buffer + count);
            // Tested only after a read that brought bytes. With hookAfter 10, reads of 4 and 8
            // bytes run the hook at 12; a program that writes fewer than 10 in total ends without
            // the hook having run, and with hookAfter 0 it waits for the first byte.
            if (!hooked && result.out.size() >= hookAfter) {
                hooked = true;
                if (!hook(pid)) break;
            }
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    // Closed before the wait: a program still writing then gets SIGPIPE, at its default action
    // through SpawnArguments, instead of blocking on a full pipe.
    close(ends[0]);
    finishProgram(pid, deadline, result);
    result.err = readAll(errPath);
    std::error_code ignored;
    std::filesystem::remove(errPath, ignored);
    return result;
}

}  // namespace

bool fileNamesAreBytes()
{
    return true;
}

bool programsEndBySignals()
{
    return true;
}

bool windowsCanBeMade()
{
    return false;
}

const char* nullDevice()
{
    return "/dev/null";
}

// Makes only the last folder of the path: a missing parent, or a path that already exists, gives
// false.
bool makeFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0755) == 0;
}

ProgramResult runProgramWithConsoleEvent(const ProgramRun&, const std::filesystem::path&,
                                         std::size_t, ConsoleEvent)
{
    ProgramResult result;
    result.startError = "POSIX has no console events; SIGINT and SIGTERM are tested with signals";
    return result;
}

ProgramResult runProgram(const ProgramRun& run, const std::filesystem::path& captureDirectory)
{
    ProgramResult result;
    const std::string outPath = run.standardOutput.value_or((captureDirectory / "stdout").string());
    const std::string errPath = (captureDirectory / "stderr").string();
    SpawnArguments arguments(run);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A file the caller names is opened without being created or emptied, so a wrong path shows up
    // as a failure instead of leaving a new file behind.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                     run.standardOutput ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Last, so the files above are opened where this process stands.
    if (run.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, run.workingDirectory->c_str());
    // A child starts with the affinity of the thread that spawns it: this one, for the moment.
    cpu_set_t previous;
    CPU_ZERO(&previous);
    const bool narrowed = run.oneProcessor;
    if (narrowed) {
        cpu_set_t one;
        CPU_ZERO(&one);
        if (sched_getaffinity(0, sizeof(previous), &previous) == 0) {
            // Takes the lowest processor in the mask: if this thread may use 2 and 3, the program
            // gets 2. When the mask could not be read, the set stays empty and the count below is
            // 0, so nothing is spawned.
            for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
                if (CPU_ISSET(processor, &previous)) {
                    CPU_SET(processor, &one);
                    break;
                }
            }
        }
        if (CPU_COUNT(&one) != 1 || sched_setaffinity(0, sizeof(one), &one) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            result.setupError = std::string("sched_setaffinity: ") + std::strerror(errno);
            return result;
        }
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, arguments.program(), &actions, arguments.attributes(),
                                     arguments.argv(), arguments.envp());
    // Put back before the spawn's outcome is looked at, so a failed start leaves this thread's
    // mask as it was too. The child already has its own copy.
    if (narrowed) sched_setaffinity(0, sizeof(previous), &previous);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.startError = std::strerror(spawned);
        return result;
    }
    result.started = true;
    finishProgram(pid, deadlineFromNow(), result);
    std::error_code ignored;
    // A caller's own file or device is neither read nor removed, and out stays empty; reading a
    // device such as /dev/full would never come to an end.
    if (!run.standardOutput) {
        const std::string out = readAll(outPath);
        result.out.assign(out.begin(), out.end());
        std::filesystem::remove(outPath, ignored);
    }
    result.err = readAll(errPath);
    std::filesystem::remove(errPath, ignored);
    return result;
}

ProgramResult runProgramOnTerminal(const ProgramRun& run,
                                   const std::filesystem::path& captureDirectory)
{
    ProgramResult result;
    // O_NOCTTY keeps the new terminal from becoming this process's controlling one. The program
    // opens the other side by its name.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 ||
        ptsname(terminal) == nullptr) {
        result.startError = std::strerror(errno);
        if (terminal >= 0) close(terminal);
        return result;
    }
    // Copied at once, as ptsname returns a buffer that a later call overwrites.
    const std::string terminalName = ptsname(terminal);
    const std::string outPath = (captureDirectory / "stdout").string();
    SpawnArguments arguments(run);
    // -1 stands for no pipe or a closed one, and the code below tests for it before each use.
    int output[2] = {-1, -1};
    if (run.outputOnPipe && pipe2(output, O_CLOEXEC) != 0) {
        result.startError = std::strerror(errno);
        close(terminal);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (run.terminalAnswer)
        posix_spawn_file_actions_addopen(&actions, 0, terminalName.c_str(), O_RDWR | O_NOCTTY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (run.outputOnPipe)
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    posix_spawn_file_actions_addopen(&actions, 2, terminalName.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, arguments.program(), &actions, arguments.attributes(),
                                     arguments.argv(), arguments.envp());
    posix_spawn_file_actions_destroy(&actions);
    if (output[1] >= 0) close(output[1]);
    if (spawned != 0) {
        close(terminal);
        if (output[0] >= 0) close(output[0]);
        result.startError = std::strerror(spawned);
        return result;
    }
    result.started = true;
    // Read while the program runs, so a full terminal buffer never blocks it; once its side is
    // closed, reading fails with EIO and everything has been read.
    const Deadline deadline = deadlineFromNow();
    char buffer[4096];
    // Counts as answered from the start when there is nothing to type, so the question is then not
    // looked for.
    bool answered = !run.terminalAnswer;
    constexpr char kQuestionEnd[] = "? [y/N] ";
    std::string piped;
    for (;;) {
        // The pipe is read alongside, so the program is never held up writing to it.
        pollfd pipeReady{output[0], POLLIN, 0};
        // This poll does not wait; the pause of up to 100 ms in each round belongs to the
        // terminal's poll below.
        if (output[0] >= 0 && poll(&pipeReady, 1, 0) > 0) {
            const ssize_t count = read(output[0], buffer, sizeof(buffer));
            if (count > 0) piped.append(buffer, static_cast<std::size_t>(count));
            // At the end of the pipe the descriptor is closed and marked -1, so later rounds skip
            // it and the loop after this one has nothing left to do.
            if (count == 0 || (count < 0 && errno != EINTR)) {
                close(output[0]);
                output[0] = -1;
            }
        }
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            const ssize_t count = read(terminal, buffer, sizeof(buffer));
            if (count > 0) {
                result.err.append(buffer, static_cast<std::size_t>(count));
                const std::size_t end = sizeof(kQuestionEnd) - 1;
                // Compared with the end of everything received, not with the last read alone, so a
                // question arriving as "Replace? [y" and then "/N] " is recognised after the
                // second part.
                if (!answered && result.err.size() >= end &&
                    result.err.compare(result.err.size() - end, end, kQuestionEnd) == 0) {
                    // Set before typing, so the answer goes in once and a later question gets
                    // none. While the terminal echoes, the typed text comes back here and lands in
                    // err as well.
                    answered = true;
                    const std::string& answer = *run.terminalAnswer;
                    if (write(terminal, answer.data(), answer.size()) !=
                        static_cast<ssize_t>(answer.size()))
                        result.setupError = std::strerror(errno);
                }
                continue;
            }
            if (count < 0 && errno == EINTR) continue;
            // Reached when read returns 0 or fails for a reason other than an interruption, EIO
            // being the usual one.
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(terminal);
    // What the program wrote after its terminal closed: its side of the pipe is closed too
    // once it has ended.
    while (output[0] >= 0) {
        const ssize_t count = read(output[0], buffer, sizeof(buffer));
        if (count > 0) {
            piped.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            close(output[0]);
            output[0] = -1;
        }
    }
    finishProgram(pid, deadline, result);
    const std::string out = run.outputOnPipe ? piped : readAll(outPath);
    result.out.assign(out.begin(), out.end());
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);
    return result;
}

ProgramResult runProgramWithHook(const ProgramRun& run,
                                 const std::filesystem::path& captureDirectory,
                                 std::size_t hookAfter, const std::function<void()>& hook)
{
    // The hook runs on the reading thread, so nothing is read until it returns, and its time
    // counts against the deadline set at the start. Returning true has the rest of the output
    // read.
    return runReadingOutput(run, captureDirectory, hookAfter, [&](pid_t) {
        hook();
        return true;
    });
}

// out is not cut to keepBytes: with 1000 asked for and a first read of 4096 bytes, it holds 4096.
ProgramResult runProgramClosingOutput(const ProgramRun& run,
                                      const std::filesystem::path& captureDirectory,
                                      std::size_t keepBytes)
{
    return runReadingOutput(run, captureDirectory, keepBytes, [](pid_t) { return false; });
}

ProgramResult runProgramSignalled(const ProgramRun& run,
                                  const std::filesystem::path& captureDirectory,
                                  std::size_t signalAfter, int signalNumber)
{
    // The id is still the child's even if the program has just ended, because it is waited for
    // only after the reading loop. If fewer than signalAfter bytes arrive, no signal is sent.
    return runReadingOutput(run, captureDirectory, signalAfter, [&](pid_t pid) {
        kill(pid, signalNumber);
        return true;
    });
}

ProgramResult runProgramOnConsole(const ProgramRun&, const std::filesystem::path&)
{
    ProgramResult result;
    result.startError = "there are no consoles here: a terminal takes the bytes as they are";
    return result;
}

ProgramResult runProgramWritingFifo(const ProgramRun& run,
                                    const std::filesystem::path& captureDirectory,
                                    const std::filesystem::path& fifo,
                                    std::vector<std::uint8_t>& received)
{
    ProgramResult result;
    // Fails when something already exists at that path. The FIFO stays on disk after the run, for
    // the caller to remove.
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        result.startError = std::string("mkfifo: ") + std::strerror(errno);
        return result;
    }
    // Opening the reading end without waiting for a writer, then the held writer, which
    // succeeds at once as there is a reader.
    const int reading = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int held = reading >= 0 ? open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    // Clearing the flags makes reads wait again. Left non-blocking, the first read of the empty
    // FIFO would fail with EAGAIN and the thread would stop before the program had written.
    if (reading < 0 || held < 0 || fcntl(reading, F_SETFL, 0) != 0) {
        result.startError = std::string("opening the FIFO: ") + std::strerror(errno);
        if (reading >= 0) close(reading);
        if (held >= 0) close(held);
        return result;
    }
    // Appends to received without clearing it. The caller's vector belongs to this thread until
    // the join below.
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t count = read(reading, buffer, sizeof(buffer));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            received.insert(received.end(), buffer, buffer + count);
        }
    });
    // A program that fails to start takes the same way out: closing the held writer ends the
    // reader. The held writer is close-on-exec, so no copy in the program can keep the FIFO open.
    result = runProgram(run, captureDirectory);
    // The program has ended and closed its end: with the held writer gone, the reader sees the end.
    close(held);
    // Joined before the reading end is closed, so the descriptor is not taken away from under a
    // read and received is complete on return.
    reader.join();
    close(reading);
    return result;
}

// error is written only on failure; on success it keeps what it held.
bool makeFifo(const std::filesystem::path& fifo, std::string& error)
{
    if (mkfifo(fifo.c_str(), 0600) == 0) return true;
    error = std::string("mkfifo: ") + std::strerror(errno);
    return false;
}
