/*
 * Stores the number of an arriving SIGINT or SIGTERM for the command to poll, and later ends the
 * process by that signal.
 */
#include "interrupt_flag.h"

#include <atomic>
#include <csignal>

#include <unistd.h>

#include "host_internal_posix.h"

namespace {

// The signal that came, 0 before; set by the handler, the one thing it does.
std::atomic<int> interruptSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only use lock-free atomics");

void onInterrupt(int signalNumber)
{
    interruptSignal.store(signalNumber);
}

}  // namespace

void catchInterrupts()
{
    sigset_t nothingHeld;
    sigemptyset(&nothingHeld);
    takeInterrupts(onInterrupt, nothingHeld);
}

bool interruptCame()
{
    return interruptSignal.load() != 0;
}

void endAsInterrupted()
{
    const int signalNumber = interruptSignal.load() != 0 ? interruptSignal.load() : SIGINT;
    // With onInterrupt still installed, raise would only store the number again and return.
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    // Reached if raise returns, as with a blocked signal; SIGINT gives 128 + 2 = 130.
    _exit(128 + signalNumber);
}
