#include "host_platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <dlfcn.h>
#include <malloc.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

void keepFreedMemoryForReuse()
{
    // Frame-sized blocks stay in the heap instead of being mapped and unmapped per frame.
    constexpr int kMappedBlocksFrom = 32 << 20;
    constexpr int kTrimAbove = 512 << 20;
    mallopt(M_MMAP_THRESHOLD, kMappedBlocksFrom);
    mallopt(M_TRIM_THRESHOLD, kTrimAbove);
    mallopt(M_TOP_PAD, kMappedBlocksFrom);
}

PluginModule::PluginModule(const std::string& path)
{
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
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
    if (result == 0) result = posix_spawn_file_actions_adddup2(&setup.actions, ends[0], STDIN_FILENO);
    if (result == 0) result = posix_spawnattr_init(&setup.attributes);
    setup.haveAttributes = setup.haveActions && result == 0;
    // The host ignores SIGPIPE for itself; the child starts with the default again.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (result == 0) result = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    if (result == 0) result = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF);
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
    process = std::make_unique<PosixPipedProcess>(pid, ends[1]);
    return StartResult::Started;
}
