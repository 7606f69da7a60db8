// The ending signals on Windows: SIGINT and SIGTERM, whose handlers the C
// runtime calls on the console's own thread.
#include "signals.h"

#include <cassert>
#include <csignal>
#include <cstdlib>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int const ending_signals[] = {SIGINT, SIGTERM};
int const ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];

namespace {

// Held by the moments that no ending signal may split, and taken for good
// by the console's handler of one; the thread that holds it, for the
// debug check that a hold does not nest.
SRWLOCK moment = SRWLOCK_INIT;
DWORD volatile holder = 0;

} // namespace

void catch_signal(int sig, void (*handler)(int))
{
    if (std::signal(sig, handler) == SIG_IGN)
        std::signal(sig, SIG_IGN);
}

void hold_signals()
{
    assert(holder != GetCurrentThreadId() && "a hold of the ending signals does not nest");
    AcquireSRWLockExclusive(&moment);
    holder = GetCurrentThreadId();
}

void let_signals()
{
    holder = 0;
    ReleaseSRWLockExclusive(&moment);
}

// The console's handler runs on a thread of its own: it waits for the
// program to leave a held moment, and keeps it from entering another.
bool defer_signal(int)
{
    AcquireSRWLockExclusive(&moment);
    return false;
}

void end_by(int sig)
{
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(3);
}
