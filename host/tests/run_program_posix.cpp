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
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ProgramResult runProgram(const ProgramRun& run, const std::filesystem::path& captureDirectory)
{
    ProgramResult result;
    const std::string outPath = (captureDirectory / "stdout").string();
    const std::string errPath = (captureDirectory / "stderr").string();

    std::vector<char*> argv;
    for (const std::string& argument : run.argv) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (run.path && std::strncmp(*entry, "PATH=", 5) == 0) continue;
        environment.emplace_back(*entry);
    }
    if (run.path) environment.push_back("PATH=" + *run.path);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.startError = std::strerror(spawned);
        return result;
    }
    result.started = true;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kProgramTimeLimitSeconds);
    for (;;) {
        const pid_t waited = waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string out = readAll(outPath);
    result.out.assign(out.begin(), out.end());
    result.err = readAll(errPath);
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);
    std::filesystem::remove(errPath, ignored);
    return result;
}

ProgramResult runProgramOnTerminal(const ProgramRun& run, const std::filesystem::path& captureDirectory)
{
    ProgramResult result;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 || ptsname(terminal) == nullptr) {
        result.startError = std::strerror(errno);
        if (terminal >= 0) close(terminal);
        return result;
    }
    const std::string terminalName = ptsname(terminal);
    const std::string outPath = (captureDirectory / "stdout").string();

    std::vector<char*> argv;
    for (const std::string& argument : run.argv) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, terminalName.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        close(terminal);
        result.startError = std::strerror(spawned);
        return result;
    }
    result.started = true;
    // Read while the program runs, so a full terminal buffer never blocks it; once its side is
    // closed, reading fails with EIO and everything has been read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kProgramTimeLimitSeconds);
    char buffer[4096];
    for (;;) {
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            const ssize_t count = read(terminal, buffer, sizeof(buffer));
            if (count > 0) {
                result.err.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            if (count < 0 && errno == EINTR) continue;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(terminal);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string out = readAll(outPath);
    result.out.assign(out.begin(), out.end());
    std::error_code ignored;
    std::filesystem::remove(outPath, ignored);
    return result;
}

ProgramResult runProgramWithHook(const ProgramRun& run, const std::filesystem::path& captureDirectory,
                                 std::size_t hookAfter, const std::function<void()>& hook)
{
    ProgramResult result;
    const std::string errPath = (captureDirectory / "stderr").string();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        result.startError = std::strerror(errno);
        return result;
    }
    std::vector<char*> argv;
    for (const std::string& argument : run.argv) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        result.startError = std::strerror(spawned);
        return result;
    }
    result.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kProgramTimeLimitSeconds);
    bool hooked = false;
    char buffer[4096];
    for (;;) {
        pollfd ready{ends[0], POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            // Small reads, so the hook runs soon after its byte count, not a pipeful later.
            const ssize_t count = read(ends[0], buffer, sizeof(buffer));
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            result.out.insert(result.out.end(), buffer, buffer + count);
            if (!hooked && result.out.size() >= hookAfter) {
                hooked = true;
                hook();
            }
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readAll(errPath);
    std::error_code ignored;
    std::filesystem::remove(errPath, ignored);
    return result;
}
