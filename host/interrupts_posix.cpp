#include "interrupts.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_internal_posix.h"

InterruptCleanup interruptCleanup;

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM};

}  // namespace

sigset_t interruptSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kInterrupts) sigaddset(&set, signalNumber);
    return set;
}

void takeInterrupts(void (*handler)(int), const sigset_t& mask)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = mask;
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kInterrupts) {
        struct sigaction previous {};
        sigaction(signalNumber, &action, &previous);
        if (previous.sa_handler == SIG_IGN) sigaction(signalNumber, &previous, nullptr);
    }
}

namespace {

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

}  // namespace

void cleanUpOnInterrupt()
{
    interruptCleanup.mainThread = pthread_self();
    // One cleanup at a time: the other interrupt waits until this one has ended the host.
    takeInterrupts(onInterrupt, interruptSet());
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
