#include "host/system/processes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/system/host_internal_posix.h"

extern char** environ;

namespace {

// The interrupts a command may end in its own time.
constexpr int kInterrupts[] = {SIGINT, SIGTERM};

// Every signal sent from outside whose default action ends the host: each one ends it with the
// temporary file removed, as an interrupt does. SIGPIPE is not among them: the host ignores it
// and sees a closed pipe as a failed write. The faults (SIGSEGV, SIGABRT, ...) are left to their
// default, and to the sanitizers that take them.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

// Every signal that ends the host when it comes, the real-time ones included.
sigset_t endingSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kEndingSignals) sigaddset(&set, signalNumber);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        sigaddset(&set, signalNumber);
    return set;
}

// SIGINT and SIGTERM.
sigset_t interruptSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kInterrupts) sigaddset(&set, signalNumber);
    return set;
}

// Makes handler take the signals in taken, restarting interrupted calls, with mask held while it
// runs. A signal the host was started with ignored (nohup, a shell's "&") stays ignored.
void takeInterrupts(void (*handler)(int), const sigset_t& taken, const sigset_t& mask)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = SA_RESTART;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&taken, signalNumber) != 1) continue;
        struct sigaction previous {};
        sigaction(signalNumber, &action, &previous);
        if (previous.sa_handler == SIG_IGN) sigaction(signalNumber, &previous, nullptr);
    }
}

// What an interrupt finds, the one record of it for both ways of taking one (noted for the
// command, or cleaned up after at once) and for the child the host starts. The handlers run on
// the main thread only, which is the only thread that changes this, so they never see a
// half-written path: the path is written while kept is false.
struct InterruptState {
    std::atomic<int> noted{0};  // the signal that came, where it is only noted; 0 before
    pthread_t mainThread{};
    std::atomic<pid_t> child{0};
    std::atomic<bool> kept{false};
    char path[4096] = {};
    std::atomic<bool> saying{false};
    char line[8192] = {};
    std::size_t lineLength = 0;
};

InterruptState interrupts;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the interrupt handler may only use lock-free atomics");

// Holds every ending signal back on this thread while it lives, so the handler sees a child
// either not started or known.
class InterruptsHeld {
public:
    InterruptsHeld()
    {
        const sigset_t ending = endingSet();
        pthread_sigmask(SIG_BLOCK, &ending, &previous_);
    }
    ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

    const sigset_t& previous() const { return previous_; }

private:
    sigset_t previous_;
};

}  // namespace

namespace {

class PosixPipedProcess : public PipedProcess {
public:
    PosixPipedProcess(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output)
    {
    }
    ~PosixPipedProcess() override
    {
        if (input_ >= 0 || !waited_) finish();
        if (output_ >= 0) close(output_);
    }

    bool write(const void* bytes, std::size_t count) override
    {
        std::size_t done = 0;
        return writeAll(input_, bytes, count, done);
    }

    void closeInput() override
    {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
    }

    bool read(std::string& text) override
    {
        if (output_ < 0) return false;
        char buffer[4096];
        ssize_t got;
        do {
            got = ::read(output_, buffer, sizeof(buffer));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        text.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int finish() override
    {
        closeInput();
        if (waited_) return status_;
        waited_ = true;
        // Waited for without being reaped first, so the interrupt handler never signals or waits
        // for a process id that may already belong to another program.
        siginfo_t ended{};
        while (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {}
        interrupts.child = 0;
        int status = 0;
        pid_t result;
        do {
            result = waitpid(pid_, &status, 0);
        } while (result < 0 && errno == EINTR);
        status_ = (result == pid_ && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
        return status_;
    }

    void stop() override
    {
        // Not yet waited for, so the id is still this program's.
        kill(pid_, SIGKILL);
    }

private:
    pid_t pid_;
    int input_;
    int output_;  // the read end of the captured streams, or -1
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

std::string shownCommandLine(const std::vector<std::string>& argv)
{
    // Letters, digits and these marks mean nothing to a shell in a word, '=' only after its
    // start (zsh reads "=name" as a program's path).
    constexpr char kPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                              "%+,-./:=@_";
    std::string line;
    for (const std::string& word : argv) {
        if (!line.empty()) line.push_back(' ');
        if (!word.empty() && word[0] != '=' &&
            word.find_first_not_of(kPlain) == std::string::npos) {
            line += word;
            continue;
        }
        // Inside single quotes nothing is special but the quote itself, which closes them.
        line.push_back('\'');
        for (const char c : word) {
            if (c == '\'')
                line += "'\\''";
            else
                line.push_back(c);
        }
        line.push_back('\'');
    }
    return line;
}

bool programFound(const std::string& program)
{
    const auto isFile = [](const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
    };
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return isFile(program);
    // posix_spawnp's own search: an empty entry is the current folder, and without PATH the
    // system's default is searched.
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
    for (std::size_t start = 0;;) {
        const std::size_t end = folders.find(':', start);
        const std::string folder =
            folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (isFile((folder.empty() ? std::string(".") : folder) + "/" + program)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

StartResult startPipedProcess(const std::vector<std::string>& argv,
                              std::unique_ptr<PipedProcess>& process, std::string& error,
                              Captured captured)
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
    int output[2] = {-1, -1};
    if (captured != Captured::Nothing && pipe2(output, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return StartResult::Failed;
    }
    SpawnSetup setup;
    int result = posix_spawn_file_actions_init(&setup.actions);
    setup.haveActions = result == 0;
    if (result == 0)
        result = posix_spawn_file_actions_adddup2(&setup.actions, ends[0], STDIN_FILENO);
    if (result == 0 && captured == Captured::StandardOutputAndError)
        result = posix_spawn_file_actions_adddup2(&setup.actions, output[1], STDOUT_FILENO);
    if (result == 0 && captured != Captured::Nothing)
        result = posix_spawn_file_actions_adddup2(&setup.actions, output[1], STDERR_FILENO);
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
    // Only the child holds the write end now, so reading ends when the child has gone.
    if (output[1] >= 0) close(output[1]);
    if (result != 0) {
        close(ends[1]);
        if (output[0] >= 0) close(output[0]);
        error = std::strerror(result);
        return result == ENOENT ? StartResult::NotFound : StartResult::Failed;
    }
    interrupts.child = pid;
    process = std::make_unique<PosixPipedProcess>(pid, ends[1], output[0]);
    return StartResult::Started;
}

namespace {

// Only async-signal-safe calls from here on.
void onInterruptCleaning(int signalNumber)
{
    // A worker thread hands the signal on, so the main thread stops where it is instead of
    // going on to report the failures the cleanup causes.
    if (!pthread_equal(pthread_self(), interrupts.mainThread)) {
        const int savedErrno = errno;
        pthread_kill(interrupts.mainThread, signalNumber);
        errno = savedErrno;
        return;
    }
    // Killed rather than asked: its output is thrown away, and ffmpeg asked with SIGTERM goes on
    // waiting to read the pipe this thread still holds open. It has closed the file once it is
    // waited for, so no write can bring the file back after the unlink.
    const pid_t child = interrupts.child.load();
    if (child > 0) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    }
    if (interrupts.kept.load()) unlink(interrupts.path);
    if (interrupts.saying.load()) {
        std::size_t done = 0;
        writeAll(STDERR_FILENO, interrupts.line, interrupts.lineLength, done);
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

}  // namespace

void cleanUpOnInterrupt()
{
    interrupts.mainThread = pthread_self();
    // One cleanup at a time: the other interrupt waits until this one has ended the host.
    const sigset_t ending = endingSet();
    takeInterrupts(onInterruptCleaning, ending, ending);
}

bool removeOnInterrupt(const std::string& path)
{
    interrupts.kept = false;
    if (path.empty() || path.size() >= sizeof(interrupts.path)) return path.empty();
    std::memcpy(interrupts.path, path.c_str(), path.size() + 1);
    interrupts.kept = true;
    return true;
}

bool sayOnInterrupt(const std::string& line)
{
    interrupts.saying = false;
    if (line.empty() || line.size() + 1 > sizeof(interrupts.line)) return line.empty();
    std::memcpy(interrupts.line, line.data(), line.size());
    interrupts.line[line.size()] = '\n';
    interrupts.lineLength = line.size() + 1;
    interrupts.saying = true;
    return true;
}

void stopIfInterrupted()
{
    // The handler runs on the main thread and ends the host itself; there is nothing to wait for.
}

void waitForInterruptBehindChild()
{
    // A terminal's interrupt is pending in the host as soon as in its child, and the handler
    // stops the main thread where it is; ffmpeg, which the child is, ends on it in its own time.
}

void holdInterruptsToTheEnd()
{
    // Held on the one thread left; a signal stays pending until the host has ended.
    const sigset_t held = endingSet();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

namespace {

// Where an interrupt is only noted, noting it is all the handler does.
void onInterruptNoted(int signalNumber)
{
    interrupts.noted.store(signalNumber);
}

}  // namespace

void catchInterrupts()
{
    sigset_t nothingHeld;
    sigemptyset(&nothingHeld);
    takeInterrupts(onInterruptNoted, interruptSet(), nothingHeld);
}

bool interruptCame()
{
    return interrupts.noted.load() != 0;
}

void endAsInterrupted()
{
    const int signalNumber = interrupts.noted.load() != 0 ? interrupts.noted.load() : SIGINT;
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    _exit(128 + signalNumber);
}
