// What the output's writer (output_file.cpp) asks of the system, one
// implementation per kind of host: platform_posix.cpp, platform_windows.cpp.
// Descriptors are the C runtime's; a call that fails returns -1 with errno
// set, or the error number itself where it returns an int error.
#ifndef DESGEN_PLATFORM_H
#define DESGEN_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Gives each of the descriptors 0, 1 and 2 that is closed at start the null
// device, so that the output never becomes one of them; ends the process
// with a report where that fails.
void open_standard_descriptors();

// What the output's name leads to, once its links are followed.
enum class target_kind {
    none,   // no file yet: one is made there
    file,   // a regular file, which the new file replaces
    other,  // written in place, as named: no regular file, a name for an open
            // descriptor, a name that ends in no file name
};

// Follows `filename` to the file the text replaces, as far as the system
// itself follows links.  Returns 0 and sets *kind, and *output and *folder
// such that temporary_name(..., *output, *folder, ...) names the new file
// as the calls below take it; or the error number for which the output
// cannot be written, as opening it would report it.
int find_target(char const *filename, target_kind *kind, char const **output, std::size_t *folder);

// The target, opened for writing; -1 with errno set where it cannot be.
int open_target();

// Creates the new file `name` exclusively, with the bits that a new output
// gets (0666 less the umask), open for writing as text.
int create_new(char const *name);

// Gives the new file `fd` what the existing output `existing` carries
// (owner, group, permission bits, extended attributes and access ACL, or
// their counterparts); returns 0 or the error number of the failure.
int keep_attributes(int fd, int existing);

// Renames `name` over the target; returns 0 or the error number.
int replace_target(char const *name);

// Removes `name`; async-signal-safe where signals are.
void remove_new(char const *name);

// The new file `name` opened for reading its bytes as they are.
int open_new_for_reading(char const *name);

// Plain descriptor calls, bytes as they are.
long read_some(int fd, char *buffer, std::size_t size);
long write_some(int fd, char const *buffer, std::size_t size);
int empty_file(int fd);
int close_file(int fd);

// A text stream for writing on `fd`, which it then owns.
std::FILE *stream_on(int fd);

// A seed for the new file's name that differs from run to run.
std::uint64_t seed_of_run();

#endif
