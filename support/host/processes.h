// This process and the children it runs: its standard descriptors, a seed
// that differs from run to run, starting a child, waiting for it and
// stopping it.  processes_posix.cpp and processes_windows.cpp.
#ifndef DESGEN_HOST_PROCESSES_H
#define DESGEN_HOST_PROCESSES_H

#include <cstddef>
#include <cstdint>

// Gives each of the descriptors 0, 1 and 2 that is closed at start the null
// device, so that an output never becomes one of them; ends the process
// with a report where that fails.
void open_standard_descriptors();

// A seed for fresh names that differs from run to run.
std::uint64_t seed_of_run();

// How a child ended.
struct child_end {
    enum { exited, signalled, not_started } how;
    unsigned long value;   // the status, the signal or exception, the error number
};

// Runs argv[0] (found on PATH when `search`) with argv and waits for it,
// its standard input and output those of this process; with `capture`, its
// standard input and output go to the null device and up to `size` - 1
// bytes of its standard error go into `capture`, terminated, read until
// the child ends (a process it leaves behind holding its standard error
// is not waited for).  The child is recorded, within a hold of the ending
// signals, before any signal that stop_child() handles can act.
child_end run_child(char const *const *argv, bool search, char *capture, std::size_t size);

// How long stop_child gives the child to end before it kills it, in
// milliseconds.
constexpr int stop_grace_ms = 10000;

// Stops the running child, if any, and waits for it: asked to end, then
// killed where it has not ended within stop_grace_ms; async-signal-safe.
void stop_child();

// The name of a signal or exception that ended a child ("SIGKILL").
void name_of_end(unsigned long value, char *name, std::size_t size);

#endif
