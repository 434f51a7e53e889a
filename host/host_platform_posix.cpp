#include "host_platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// What the interrupt handler needs, the one mutable state of the host. The handler runs on the
// main thread only, which is the only thread that changes this, so it never sees a half-written
// path: the path is written while kept is false.
struct InterruptCleanup {
    pthread_t mainThread{};
    std::atomic<pid_t> child{0};
    std::atomic<bool> kept{false};
    char path[4096] = {};
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the interrupt handler may only use lock-free atomics");
InterruptCleanup interruptCleanup;

constexpr int kInterrupts[] = {SIGINT, SIGTERM};

sigset_t interruptSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kInterrupts) sigaddset(&set, signalNumber);
    return set;
}

// Only async-signal-safe calls from here on.
void onInterrupt(int signalNumber)
{
    // A worker thread hands the signal on, so the main thread stops where it is instead of
    // going on to report the failures the cleanup causes.
    if (!pthread_equal(pthread_self(), interruptCleanup.mainThread)) {
        const int savedErrno = errno;
        pthread_kill(interruptCleanup.mainThread, signalNumber);
        errno = savedErrno;
        return;
    }
    // Killed rather than asked: its output is thrown away, and ffmpeg asked with SIGTERM goes on
    // waiting to read the pipe this thread still holds open. It has closed the file once it is
    // waited for, so no write can bring the file back after the unlink.
    const pid_t child = interruptCleanup.child.load();
    if (child > 0) {
        kill(child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    }
    if (interruptCleanup.kept.load()) unlink(interruptCleanup.path);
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

// Holds SIGINT and SIGTERM back on this thread while it lives, so the handler sees a child
// either not started or known.
class InterruptsHeld {
public:
    InterruptsHeld()
    {
        const sigset_t interrupts = interruptSet();
        pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
    }
    ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

    const sigset_t& previous() const { return previous_; }

private:
    sigset_t previous_;
};

}  // namespace

void keepFreedMemoryForReuse()
{
    // Frame-sized blocks stay in the heap instead of being mapped and unmapped per frame.
    constexpr int kMappedBlocksFrom = 32 << 20;
    constexpr int kTrimAbove = 512 << 20;
    mallopt(M_MMAP_THRESHOLD, kMappedBlocksFrom);
    mallopt(M_TRIM_THRESHOLD, kTrimAbove);
    mallopt(M_TOP_PAD, kMappedBlocksFrom);
}

namespace {

// The standard error that prepareMessageCatching put in place; set once, on the main thread.
struct MessageRouting {
    std::FILE* stream = nullptr;
};
MessageRouting messageRouting;

// What the catching thread's writes to standard error go to; null on every other thread.
thread_local std::string* caughtText = nullptr;

ssize_t routeWrite(void* /*cookie*/, const char* bytes, std::size_t size)
{
    if (caughtText != nullptr) {
        try {
            caughtText->append(bytes, size);
        } catch (...) {
            // Out of memory: the text is lost, but nothing may escape into the plug-in's call.
        }
        return static_cast<ssize_t>(size);
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(STDERR_FILENO, bytes + done, size - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<std::size_t>(written);
    }
    return static_cast<ssize_t>(size);
}

}  // namespace

void prepareMessageCatching()
{
    if (messageRouting.stream != nullptr) return;
    cookie_io_functions_t functions{};
    functions.write = routeWrite;
    std::FILE* stream = fopencookie(nullptr, "w", functions);
    if (stream == nullptr) return;
    // Unbuffered, so each write happens on the thread that made it, during its call.
    setvbuf(stream, nullptr, _IONBF, 0);
    std::fflush(stderr);
    // The plug-in writes its messages to the C library's stderr, which this process shares.
    stderr = stream;
    messageRouting.stream = stream;
}

struct MessageCatch::State {
    std::string text;
    std::string* previous = nullptr;
};

MessageCatch::MessageCatch() : state_(std::make_unique<State>())
{
    state_->previous = caughtText;
    caughtText = &state_->text;
}

MessageCatch::~MessageCatch()
{
    caughtText = state_->previous;
}

std::vector<PluginMessage> MessageCatch::take()
{
    std::vector<PluginMessage> messages;
    std::size_t start = 0;
    while (start < state_->text.size()) {
        auto end = state_->text.find('\n', start);
        if (end == std::string::npos) end = state_->text.size();
        const std::string line = state_->text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const auto colon = line.find(": ");
        if (colon == std::string::npos)
            messages.push_back({"", line});
        else
            messages.push_back({line.substr(0, colon), line.substr(colon + 2)});
    }
    state_->text.clear();
    return messages;
}

const char* pluginCompanionLibrary()
{
    return nullptr;
}

PluginModule::PluginModule(const std::string& path)
{
    // dlopen searches the library path for a name without a slash.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        const char* reason = dlerror();
        error_ = reason != nullptr ? reason : "cannot be loaded";
    }
}

PluginModule::~PluginModule()
{
    if (module_ != nullptr) dlclose(module_);
}

void* PluginModule::find(const char* name) const
{
    return module_ != nullptr ? dlsym(module_, name) : nullptr;
}

std::size_t fileNameStart(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

PathKind pathKind(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    if (S_ISREG(status.st_mode)) return PathKind::RegularFile;
    if (S_ISDIR(status.st_mode)) return PathKind::Directory;
    return PathKind::Other;
}

namespace {

FileStamp stampFrom(const struct stat& status)
{
    FileStamp stamp;
    stamp.volume = static_cast<std::uint64_t>(status.st_dev);
    stamp.index = static_cast<std::uint64_t>(status.st_ino);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace

OpenResult openRegularFile(const std::string& path, std::FILE*& file, FileStamp& stamp,
                           std::string& reason)
{
    file = nullptr;
    // O_NONBLOCK: a FIFO put under the name opens at once instead of waiting for a writer,
    // and fstat on what was opened then tells it from a file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return OpenResult::Missing;
        if (errno == EISDIR || errno == ENXIO) return OpenResult::NotAFile;
        reason = std::strerror(errno);
        return OpenResult::Unreadable;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return OpenResult::NotAFile;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file = fdopen(fd, "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        close(fd);
        return OpenResult::Unreadable;
    }
    stamp = stampFrom(status);
    return OpenResult::Opened;
}

bool stampOf(const std::string& path, FileStamp& stamp)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    stamp = stampFrom(status);
    return true;
}

bool pathExists(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool isSymbolicLink(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool resolveLinks(const std::string& path, std::string& resolved, std::string& error)
{
    char* full = realpath(path.c_str(), nullptr);
    if (full == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    resolved = full;
    std::free(full);
    return true;
}

bool fileSize(const std::string& path, std::uint64_t& size)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool renameReplacing(const std::string& from, const std::string& to, std::string& error)
{
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::strerror(errno);
    return false;
}

bool removeFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

bool listFolder(const std::string& folder, std::vector<std::string>& names)
{
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return false;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(directory);
    return true;
}

std::string textAsUtf8(const std::string& text)
{
    return text;
}

std::string executablePath()
{
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

bool standardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

bool standardOutputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

unsigned usableProcessors()
{
    // A set as large as the kernel may hand back: CPU_SETSIZE (1024) is no limit of the system.
    for (std::size_t processors = CPU_SETSIZE;; processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) return 1;
        const std::size_t bytes = CPU_ALLOC_SIZE(processors);
        const int result = sched_getaffinity(0, bytes, set);
        const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (result == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
        if (errno != EINVAL || processors >= (std::size_t{1} << 20)) return 1;
    }
}

const char* ffmpegInstallAdvice()
{
    return "install it, on Debian with 'apt-get install ffmpeg', and try again";
}

std::string namesOutsideTheCodePage()
{
    return {};
}

void prepareStandardOutput()
{
    std::signal(SIGPIPE, SIG_IGN);
}

WriteResult writeStandardOutput(const void* bytes, std::size_t count, std::string& error)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) return WriteResult::ReaderGone;
            error = std::strerror(errno);
            return WriteResult::Failed;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return WriteResult::Written;
}

void endForGoneReader()
{
    std::signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}

void cleanUpOnInterrupt()
{
    interruptCleanup.mainThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // One cleanup at a time: the other interrupt waits until this one has ended the host.
    action.sa_mask = interruptSet();
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kInterrupts) {
        struct sigaction previous {};
        sigaction(signalNumber, &action, &previous);
        // Started in the background with interrupts ignored (nohup, a shell's "&"): so it stays.
        if (previous.sa_handler == SIG_IGN) sigaction(signalNumber, &previous, nullptr);
    }
}

bool removeOnInterrupt(const std::string& path)
{
    interruptCleanup.kept = false;
    if (path.empty() || path.size() >= sizeof(interruptCleanup.path)) return path.empty();
    std::memcpy(interruptCleanup.path, path.c_str(), path.size() + 1);
    interruptCleanup.kept = true;
    return true;
}

void stopIfInterrupted()
{
    // The handler runs on the main thread and ends the host itself; there is nothing to wait for.
}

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
        const auto* next = static_cast<const unsigned char*>(bytes);
        while (count > 0) {
            const ssize_t written = ::write(input_, next, count);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            next += written;
            count -= static_cast<std::size_t>(written);
        }
        return true;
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
