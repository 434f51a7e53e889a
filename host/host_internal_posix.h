#pragma once

// What the host's POSIX files share: the state an interrupt handler needs, kept by
// interrupts_posix.cpp and told about the child by child_process_posix.cpp.

#include <atomic>
#include <csignal>

#include <pthread.h>
#include <sys/types.h>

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

// Defined in interrupts_posix.cpp.
extern InterruptCleanup interruptCleanup;

// SIGINT and SIGTERM.
sigset_t interruptSet();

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
