// The ending signals on POSIX systems.
#include "signals.h"

#include <atomic>
#include <cassert>
#include <csignal>

#include <signal.h>
#include <unistd.h>

int const ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
int const ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];

namespace {

// Whether the ending signals are held, and those that came meanwhile: bit
// i for ending_signals[i].
volatile std::sig_atomic_t held = 0;
volatile std::sig_atomic_t deferred = 0;

} // namespace

// SA_RESTART, as signal() gives it: a call that the signal meets goes on.
void catch_signal(int sig, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < ending_signal_count; ++i)
        sigaddset(&action.sa_mask, ending_signals[i]);
    action.sa_flags = SA_RESTART;
    struct sigaction old {};
    if (sigaction(sig, &action, &old) == 0 && old.sa_handler == SIG_IGN)
        sigaction(sig, &old, nullptr);
}

// A flag that the handler reads, rather than the signal mask: a run that
// meets no signal makes no system call for it.  The signals that came are
// raised again once the moment is over.
void hold_signals()
{
    assert(held == 0 && "a hold of the ending signals does not nest");
    held = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void let_signals()
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    held = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // Each that came, in turn: one ignored by now (caught for an instant
    // by catch_ending_signals) does nothing, and the next ends the run.
    if (int const came = deferred) {
        deferred = 0;
        for (int i = 0; i < ending_signal_count; ++i) {
            if ((came & (1 << i)) != 0)
                std::raise(ending_signals[i]);
        }
    }
}

// The handler runs with the other ending signals blocked: nothing here is
// interrupted by another.
bool defer_signal(int sig)
{
    if (held == 0)
        return false;
    for (int i = 0; i < ending_signal_count; ++i) {
        if (ending_signals[i] == sig)
            deferred = deferred | (1 << i);
    }
    return true;
}

void end_by(int sig)
{
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    // Blocked, as in the signal's own handler: it acts once that returns.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + sig);
}
