// What the driver asks of the system, one implementation per kind of host:
// platform_posix.cpp and platform_windows.cpp.
//
// The output is written beside its name and takes that name only once it
// is complete: open_output gives a stream on a new file in the output's
// folder, and commit_output, after the stream has closed without error,
// renames that file over the output.  A run that ends at any moment leaves
// the old output or the new one, never a mix.  An output that is no regular
// file (a device, a pipe, a name for an open descriptor) is written in
// place, and so is an existing, writable one whose folder refuses the new
// file or the rename for permission reasons.
#ifndef DESGEN_PLATFORM_H
#define DESGEN_PLATFORM_H

#include <cstdio>

// Gives each of the descriptors 0, 1 and 2 that is closed at start the null
// device, so that the output never becomes one of them; ends the process
// with a report where that fails.
void open_standard_descriptors();

// Makes a write to a pipe that nobody reads fail with EPIPE rather than end
// the process, where the system would end it.
void ignore_broken_pipes();

// The stream that the text of `filename` is to be written to, open for
// writing as text; nullptr with errno set when there is none, in which case
// nothing was created and the output is as it was.
std::FILE *open_output(char const *filename);

// After the stream from open_output has been closed without error: puts the
// text under the output's name.  Returns 0, or the error number of the
// failure; the new file is gone then, and the output is as it was unless
// the rename was refused and the text was being written over it in place.
int commit_output();

// After a failed write or close of the stream: removes the new file, so that
// the output is as it was.
void discard_output();

#endif
