#include "interrupt_flag.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

#include <unistd.h>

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
    for (int signalNumber : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        sigaction(signalNumber, &action, &previous);
        if (previous.sa_handler == SIG_IGN) sigaction(signalNumber, &previous, nullptr);
    }
}

bool interruptCame()
{
    return interruptSignal.load() != 0;
}

void endAsInterrupted()
{
    const int signalNumber = interruptSignal.load() != 0 ? interruptSignal.load() : SIGINT;
    std::signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    _exit(128 + signalNumber);
}
