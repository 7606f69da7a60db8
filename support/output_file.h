// How the driver writes its output (output_file.cpp).
//
// The output is written beside its name and takes that name only once it
// is complete: open_output gives a stream on a new file in the output's
// folder, and commit_output, after the stream has closed without error,
// renames that file over the output.  A run that ends at any moment leaves
// the old output or the new one, never a mix.  Written in place instead:
// an output that is no regular file (a device, a pipe, a name for an open
// descriptor), and an existing, writable one where the system refuses the
// replacement (see refused() in output_file.cpp).
#ifndef DESGEN_OUTPUT_FILE_H
#define DESGEN_OUTPUT_FILE_H

#include <cstdio>

// Makes a write to a pipe that nobody reads, or past the file size limit,
// fail with an error rather than end the process, where the system would
// end it.
void ignore_write_signals();

// The stream that the text of `filename` is to be written to, open for
// writing as text; nullptr with errno set when there is none, in which case
// nothing was created and the output is as it was.
std::FILE *open_output(char const *filename);

// After the stream from open_output has been closed without error: puts the
// text under the output's name.  Returns 0, or the error number of the
// failure; the new file is gone then, and the output is as it was unless
// the text was being copied over it in place.
int commit_output();

// After a failed write or close of the stream: removes the new file, so that
// the output is as it was.
void discard_output();

// Names the routine that a signal ending the run (SIGINT, SIGTERM, SIGHUP)
// calls once the writer's handler has removed its new file, and before the
// process ends as the signal would: a program's own clean-up, which must be
// async-signal-safe.
void on_ending_signal(void (*cleanup)(int sig));

#endif
