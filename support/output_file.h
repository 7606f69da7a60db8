// How a program writes its output (output_file.cpp).
//
// The output is written beside its name and takes that name only once it
// is complete: open_output gives a stream on a new file in the output's
// folder, and commit_output closes the stream and, once it has closed
// without error, renames that file over the output.  A run that ends at
// any moment, by a signal too, leaves the old output or the new one, whole,
// and no new file; one that is killed (SIGKILL) may leave its new file
// (see open_output's letters).
// Written in place instead: an output that is no regular file (a device, a
// pipe, a name for an open descriptor), as it goes, where the caller takes
// such outputs (output_kinds); and an existing, writable one where the
// system refuses the replacement (see refused() in output_file.cpp), with
// the complete text, over room set aside for it first where the file
// system can.
//
// One output_file is one replacement, from open_output to commit_output or
// discard_output; a program may make any number, one after another.
#ifndef DESGEN_OUTPUT_FILE_H
#define DESGEN_OUTPUT_FILE_H

#include "replace.h"

#include <cstdio>

// How a replacement puts its text in place.
enum class output_plan {
    as_named,   // written as it goes, as the name is opened: no regular file
    make_new,   // a new file, renamed to the name where there is none
    replace,    // a new file, renamed over the old output
    copy_over,  // a new file, whose complete text is then copied over the old
                // output in place
    in_place,   // held in memory, then written over the old output in place
};

struct output_file {
    system_target target;     // the output and the new file, as the system names them
    char new_name[new_name_max];  // the new file's name, as made
    output_plan plan;
    std::FILE *stream;        // what open_output gave, until commit or discard
};

// Makes a write to a pipe that nobody reads, or past the file size limit,
// fail with an error rather than end the process, where the system would
// end it.
void ignore_write_signals();

// Has SIGINT, SIGTERM and SIGHUP remove the new file of the replacement
// under way, then end the process as the signal would have.  A signal that
// is ignored stays ignored; a handler of the program's own is replaced
// (its work belongs in on_ending_signal).  Called once at the start of a
// program, or again, or not at all: open_output and on_ending_signal call
// it too.
void catch_ending_signals();

// Registers one async-signal-safe routine that the handler of an ending
// signal calls with the signal after it has removed the new file, and
// before the signal ends the process; nullptr for none.  Catches the ending
// signals as catch_ending_signals does.
void on_ending_signal(void (*cleanup)(int sig));

// Which outputs open_output takes.
enum class output_kinds {
    any,           // a regular file or none replaced, anything else written as named
    regular_only,  // a regular file or none replaced, anything else refused
                   // without being opened, so that no FIFO is waited on: a
                   // folder with EISDIR, as opening it would, others with ENOTSUP
};

// The stream that the text of `filename` is to be written to, open for
// writing as text, for the replacement `out`; nullptr with errno set when
// there is none, in which case nothing was created and the output is as it
// was.  The new file's six letters are `letters` where given (a run's
// staging folder's, by which a later run tells whose a leftover is), and
// random where not or where that name is taken.  `kinds`: which outputs it
// takes.
std::FILE *open_output(output_file *out, char const *filename, char const *letters = nullptr,
                       output_kinds kinds = output_kinds::any);

// Closes the stream from open_output and, once it has closed without error,
// puts the text under the output's name.  Returns 0, or the error number of
// the first failure (never the error that a failed write elsewhere left in
// errno); the new file is gone then, and the output is as it was unless it
// was being written as it goes, or in place on a file system that could
// not set room aside for it or a full copy-on-write one (see desgen.7).
int commit_output(output_file *out);

// Closes the stream from open_output and removes the new file, so that the
// output is as it was (unless it was being written as it goes).
void discard_output(output_file *out);

#endif
