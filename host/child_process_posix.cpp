#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_internal_posix.h"

extern char** environ;

namespace {

class PosixPipedProcess : public PipedProcess {
public:
    PosixPipedProcess(pid_t pid, int input) : pid_(pid), input_(input) {}
    ~PosixPipedProcess() override
    {
        if (input_ >= 0 || !waited_) finish();
    }

    bool write(const void* bytes, std::size_t count) override
    {
        std::size_t done = 0;
        return writeAll(input_, bytes, count, done);
    }

    int finish() override
    {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
        if (waited_) return status_;
        waited_ = true;
        // Waited for without being reaped first, so the interrupt handler never signals or waits
        // for a process id that may already belong to another program.
        siginfo_t ended{};
        while (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {}
        interruptCleanup.child = 0;
        int status = 0;
        pid_t result;
        do {
            result = waitpid(pid_, &status, 0);
        } while (result < 0 && errno == EINTR);
        status_ = (result == pid_ && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    pid_t pid_;
    int input_;
    bool waited_ = false;
    int status_ = -1;
};

// Owns the spawn attributes and file actions so every return path destroys them.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool haveActions = false;
    bool haveAttributes = false;
    ~SpawnSetup()
    {
        if (haveActions) posix_spawn_file_actions_destroy(&actions);
        if (haveAttributes) posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

const char* ffmpegInstallAdvice()
{
    return "install it, on Debian with 'apt-get install ffmpeg', and try again";
}

StartResult startPipedProcess(const std::vector<std::string>& argv,
                              std::unique_ptr<PipedProcess>& process, std::string& error)
{
    if (argv.empty()) {
        error = "no program given";
        return StartResult::Failed;
    }
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    // Both ends close on exec: the child gets the read end only through the dup2 onto 0, so it
    // sees end of input as soon as the host closes its write end.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return StartResult::Failed;
    }
    SpawnSetup setup;
    int result = posix_spawn_file_actions_init(&setup.actions);
    setup.haveActions = result == 0;
    if (result == 0)
        result = posix_spawn_file_actions_adddup2(&setup.actions, ends[0], STDIN_FILENO);
    if (result == 0) result = posix_spawnattr_init(&setup.attributes);
    setup.haveAttributes = setup.haveActions && result == 0;
    // The host ignores SIGPIPE for itself; the child starts with the default again, and with
    // the signal mask the host had before it held interrupts back here.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    const InterruptsHeld held;
    if (result == 0) result = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    if (result == 0) result = posix_spawnattr_setsigmask(&setup.attributes, &held.previous());
    if (result == 0)
        result = posix_spawnattr_setflags(&setup.attributes,
                                          POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    if (result == 0)
        result = posix_spawnp(&pid, arguments[0], &setup.actions, &setup.attributes,
                              arguments.data(), environ);
    close(ends[0]);
    if (result != 0) {
        close(ends[1]);
        error = std::strerror(result);
        return result == ENOENT ? StartResult::NotFound : StartResult::Failed;
    }
    interruptCleanup.child = pid;
    process = std::make_unique<PosixPipedProcess>(pid, ends[1]);
    return StartResult::Started;
}
