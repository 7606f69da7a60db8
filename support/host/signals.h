// The signals that end a run: catching them, holding them for a moment that
// none may split, and ending the process as one would have.
// signals_posix.cpp and signals_windows.cpp.
#ifndef DESGEN_HOST_SIGNALS_H
#define DESGEN_HOST_SIGNALS_H

// The signals that end a run from a terminal, a job control or a service
// manager (SIGINT, SIGTERM, and SIGHUP where there is one), and their count.
extern int const ending_signals[];
extern int const ending_signal_count;

// Has `handler` called for the ending signal `sig`, with the other ending
// signals blocked while it runs, unless `sig` is ignored, which it stays;
// called while they are held (hold_signals).
void catch_signal(int sig, void (*handler)(int));

// Holds the ending signals until let_signals: one that comes meanwhile acts
// right after.  The handler of one calls defer_signal first: true where the
// signal came while they are held, and is to act once let_signals ends the
// moment (the handler then returns at once).  On Windows, whose console
// runs the handler on a thread of its own, that waits for the moment to
// end, and keeps the program from entering another.
//
// A hold does not nest: a second hold_signals before let_signals is a
// fault of the caller's (on Windows it would wait for itself for ever),
// and ends a debug build at once.  A hold costs no system call unless a
// signal comes.
void hold_signals();
void let_signals();
bool defer_signal(int sig);

// Ends the process as `sig` would have, its handler set back to the default.
[[noreturn]] void end_by(int sig);

#endif
