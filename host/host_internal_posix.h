#pragma once

// What the host's POSIX files share: the state an interrupt handler needs, kept by
// interrupts_posix.cpp and told about the child by child_process_posix.cpp, and writing every
// byte to a file descriptor.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

// What the interrupt handler needs, kept between calls. The handler runs on the main thread only,
// which is the only thread that changes this, so it never sees a half-written path: the path is
// written while kept is false.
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

// Makes handler take SIGINT and SIGTERM, restarting interrupted calls, with mask held while it
// runs. A signal the host was started with ignored (nohup, a shell's "&") stays ignored.
void takeInterrupts(void (*handler)(int), const sigset_t& mask);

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

// Writes all count bytes to fd, going on after a signal interrupts a write. False, with errno
// set, when a write fails; done is how many bytes went before it.
inline bool writeAll(int fd, const void* bytes, std::size_t count, std::size_t& done)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    done = 0;
    while (done < count) {
        const ssize_t written = ::write(fd, next + done, count - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}
